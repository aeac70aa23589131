/*
 * Produces the four corner colours a sprite is drawn with, either by blending between timed keys
 * or by drifting a random grey level. SpriteVertexColors owns at most one such record, chosen by
 * its kind, and forwards calls to it; without a record, or in play state 0, it gives the neutral
 * colour for the texture operations. Both records keep a start time that stays unset until the
 * first Update or Evaluate stamps it, and both calls move the animation on, so Evaluate changes
 * state too. The packed and the loose file formats store the settings and keys, but not the start
 * time or play mode.
 */
#include "scene/sprites/VertexColors.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "scene/animation/Animation.h"
#include "scene/LooseIO.h"
#include "scene/SerialIO.h"

namespace {

int64_t Now() { return GameClock::gameTime; }

// v + 0.5 or v - 0.5 by its sign, then truncated.
int RoundHalfAway(double v) { return int(v < 0 ? v - 0.5 : v + 0.5); }

// The largest number of keys a packed colour animation may hold.
constexpr int32_t kMaxPackedKeys = 1 << 20;

} // namespace

// ---- ColorAnim ---------------------------------------------------------------------------------

void ColorAnim::SetKey(int corner, int index, uint32_t color, int durationMs, bool insert, uint32_t defaultColor)
{
    if (index < 0)
        return;
    const int count = GetKeyCount();
    // An index past the end appends: with 3 keys, index 7 creates key 3. Corners are numbered from
    // 1, so a corner outside 1 to 4 gives a new key that has the default colour everywhere.
    if (index >= count || insert) {
        ColorKey key;
        for (int c = 0; c < 4; ++c)
            key.colors[c] = (corner == c + 1) ? color : defaultColor;
        key.durationMs = durationMs;
        key.ResetDuration();
        keys.insert(keys.begin() + std::min(index, count), key);
        return;
    }
    ColorKey& key = keys[size_t(index)];
    // For an existing key, a corner outside 1 to 4 changes the duration alone.
    if (corner >= 1 && corner <= 4)
        key.colors[corner - 1] = color;
    key.durationMs = durationMs;
    key.ResetDuration();
}

void ColorAnim::RemoveKey(int index)
{
    const int count = GetKeyCount();
    // Negative indices count from the end: with 4 keys, -1 removes key 3.
    if (index < 0)
        index += count;
    if (index < 0 || index >= count)
        return;
    keys.erase(keys.begin() + index);
    // The current key may have been the last one, and the playing code indexes the keys with it,
    // so it must stay inside them.
    if (currentKey >= GetKeyCount())
        currentKey = 0;
}

void ColorAnim::ResetDurations()
{
    for (ColorKey& key : keys)
        key.ResetDuration();
}

// Update and Evaluate need this check before their loops. If all durations were 0, stepping
// through the keys would use up no time and a looping animation would never leave the loop.
bool ColorAnim::HasPositiveDuration() const
{
    for (const ColorKey& key : keys)
        if (key.durationUs > 0)
            return true;
    return false;
}

void ColorAnim::Update(float speed)
{
    // A play-once animation resting on its last key has nothing left to advance, so its start time
    // is left alone.
    if (keys.empty() || (playMode == 1 && IsAtLastKey()))
        return;
    if (startTime == kUnsetTime) {
        startTime = Now();
        currentKey = 0;
    }
    if (keys.size() == 1 || !HasPositiveDuration())
        return;
    if (currentKey < 0 || currentKey >= GetKeyCount())
        currentKey = 0;
    int64_t elapsed = Now() - startTime;
    while (double(elapsed) * speed >= double(keys[size_t(currentKey)].durationUs)) {
        const int64_t d = keys[size_t(currentKey)].durationUs;
        startTime += d;
        elapsed -= d;
        // Tested before the step, so a play-once animation stays on its last key instead of
        // wrapping round to key 0.
        if (playMode == 1 && IsAtLastKey())
            break;
        currentKey = (currentKey + 1) % GetKeyCount();
    }
}

void ColorAnim::Evaluate(CornerColors* out)
{
    auto copyKey = [&](const ColorKey& key) {
        for (int c = 0; c < 4; ++c)
            out->c[c] = key.colors[c];
    };
    if (keys.empty()) {
        // Without keys the corners are opaque white, whatever the texture operations are.
        for (DWORD& c : out->c)
            c = 0xFFFFFFFFu;
        return;
    }
    if (currentKey < 0 || currentKey >= GetKeyCount())
        currentKey = 0;
    if (playMode == 1 && IsAtLastKey()) {
        copyKey(keys.back());
        return;
    }
    if (startTime == kUnsetTime) {
        startTime = Now();
        currentKey = 0;
    }
    if (keys.size() == 1 || !HasPositiveDuration()) {
        copyKey(keys[0]);
        return;
    }
    int64_t elapsed = Now() - startTime;
    // Catches up on all the keys that have passed. In a loop with durations of 100000 and 200000,
    // an elapsed time of 250000 moves to key 1 with 150000 left, so the blend below is at 0.75 on
    // the way back to key 0.
    while (elapsed >= keys[size_t(currentKey)].durationUs) {
        const int64_t d = keys[size_t(currentKey)].durationUs;
        startTime += d;
        elapsed -= d;
        currentKey = (currentKey + 1) % GetKeyCount();
        // Tested after the step, because for a play-once animation arriving at the last key is the
        // end: there is no following key to blend towards.
        if (playMode == 1 && IsAtLastKey()) {
            copyKey(keys.back());
            return;
        }
    }
    const ColorKey& k = keys[size_t(currentKey)];
    // The modulo makes the last key of a looping animation blend into the first.
    const ColorKey& n = keys[size_t((currentKey + 1) % GetKeyCount())];
    const double f = k.durationUs == 0 ? 1.0 : double(elapsed) / double(k.durationUs);
    for (int c = 0; c < 4; ++c) {
        uint32_t result = 0;
        // Each byte is blended on its own, so that no carry or borrow spills into the neighbouring
        // channel. Going from 200 to 100 at 0.25 gives 175.
        for (int shift = 0; shift < 32; shift += 8) {
            const int from = int((k.colors[c] >> shift) & 0xFF);
            const int to = int((n.colors[c] >> shift) & 0xFF);
            const int v = RoundHalfAway(from + (to - from) * f);
            result |= uint32_t(v & 0xFF) << shift;
        }
        out->c[c] = result;
    }
}

// ---- RandomColorAnim ------------------------------------------------------------------------------

bool RandomColorAnim::Init(uint8_t min, uint8_t max, uint8_t dMin, uint8_t dMax, uint8_t uMin, uint8_t uMax,
                           int periodMsIn)
{
    periodMs = periodMsIn;
    // The product is taken in 32 bits and zero-extended, as for colour keys. It is therefore never
    // negative, but it wraps: 4294968 ms gives 704 microseconds.
    periodUs = int64_t(uint32_t(periodMsIn) * 1000u);
    // Reversed bounds are refused after the period has been stored, so a failed call still changes
    // the period but leaves the bounds and the level as they were.
    if (max < min || dMax < dMin || uMax < uMin)
        return false;
    minimum = min, maximum = max;
    downMin = dMin, downMax = dMax, upMin = uMin, upMax = uMax;
    current = uint8_t((min + max) / 2);
    return true;
}

uint8_t RandomColorAnim::Next()
{
    // Equal bounds leave no room to move, so no random number is drawn.
    if (minimum == maximum)
        return minimum;
    const uint8_t up = uint8_t(upMax - upMin);
    uint8_t down = uint8_t(downMax - downMin);
    // A byte overflow test: the sum is at or below down only if it wrapped. With up 200 and down
    // 100, 301 wraps to 45, so down is cut to 55 and the two widths together fit in 255.
    if (uint8_t(up + down + 1) <= down)
        down = uint8_t(255 - up);
    // One draw decides both direction and size. With down 4 and up 6, r runs from 0 to 11: 3
    // lowers the level by downMin + 3, while 7 raises it by upMin + 3.
    const int r = GameRand() * (int(up) + int(down) + 2) / 32768;
    if (r < down) {
        const int step = int(downMin) + r;
        if (step > 255) {
            current = minimum;
        } else {
            // Worked out as an int so that going below 0 can be seen: 10 - 30 is -20 and ends at
            // the minimum, where a byte would have wrapped to 236.
            const int level = int(current) - step;
            current = (level < 0 || level < minimum) ? minimum : uint8_t(level);
        }
    } else {
        const int step = int(upMin) + (r - down);
        if (step > 255) {
            current = minimum;
        } else {
            const int level = int(current) + step;
            current = (level > 255 || level > maximum) ? maximum : uint8_t(level);
        }
    }
    return current;
}

void RandomColorAnim::Update(float speed)
{
    // Two levels are drawn at the start because the blend needs both ends; afterwards each period
    // passes levelB on to levelA and draws one new level.
    if (startTime == kUnsetTime) {
        levelA = Next();
        levelB = Next();
        startTime = Now();
    }
    int64_t elapsed = Now() - startTime;
    while (double(periodUs) <= double(speed) * double(elapsed)) {
        levelA = levelB;
        levelB = Next();
        startTime += periodUs;
        elapsed -= periodUs;
        // A zero period takes nothing off the elapsed time, so the loop has to be left after one
        // step.
        if (periodUs == 0)
            break;
    }
}

void RandomColorAnim::Evaluate(CornerColors* out)
{
    if (startTime == kUnsetTime) {
        levelA = Next();
        levelB = Next();
        startTime = Now();
    }
    int64_t elapsed = Now() - startTime;
    while (elapsed >= periodUs) {
        levelA = levelB;
        levelB = Next();
        startTime = Now();
        if (periodUs == 0) {
            elapsed = 0;
            break;
        }
        elapsed -= periodUs;
    }
    // A period of 0 has no blend: the level is the one reached.
    const double f = periodUs == 0 ? 0.0 : double(elapsed) / double(periodUs);
    const int level = RoundHalfAway(levelA + (int(levelB) - int(levelA)) * f) & 0xFF;
    // Copies the level into all four bytes, alpha included: 90 is 0x5A and becomes 0x5A5A5A5A.
    const uint32_t color = uint32_t(level) * 0x01010101u;
    for (DWORD& c : out->c)
        c = color;
}

// ---- SpriteVertexColors ------------------------------------------------------------------------

SpriteVertexColors::SpriteVertexColors(int kindIn) : kind(kindIn)
{
    if (kind == kColorAnim)
        colorAnim = new ColorAnim;
    else if (kind == kRandom)
        random = new RandomColorAnim;
}

SpriteVertexColors::SpriteVertexColors(const SpriteVertexColors& other) { CopyRecord(other); }

SpriteVertexColors& SpriteVertexColors::operator=(const SpriteVertexColors& other)
{
    // Freeing first would destroy the source when an object is assigned to itself.
    if (this != &other) {
        FreeRecord();
        CopyRecord(other);
    }
    return *this;
}

SpriteVertexColors::~SpriteVertexColors() { FreeRecord(); }

// Clears the pointers and the kind together, so it can be called repeatedly. Callers that want a
// new record must set the kind after this call, not before.
void SpriteVertexColors::FreeRecord()
{
    delete colorAnim;
    delete random;
    colorAnim = nullptr;
    random = nullptr;
    kind = kNone;
}

// Makes a deep copy, so that each holder deletes its own record. The old pointers are overwritten
// without being freed, so this object must be new or have gone through FreeRecord first.
void SpriteVertexColors::CopyRecord(const SpriteVertexColors& other)
{
    kind = other.kind;
    colorAnim = other.colorAnim ? new ColorAnim(*other.colorAnim) : nullptr;
    random = other.random ? new RandomColorAnim(*other.random) : nullptr;
}

void SpriteVertexColors::Swap(SpriteVertexColors& other)
{
    std::swap(kind, other.kind);
    std::swap(colorAnim, other.colorAnim);
    std::swap(random, other.random);
}

void SpriteVertexColors::Clear() { FreeRecord(); }

// Finished means that the colours will not change any more: one key or none, or a play-once
// animation on its last key. A random record never finishes, and a holder without a record always
// counts as finished.
bool SpriteVertexColors::IsFinished() const
{
    if (ColorAnim* a = GetColorAnim())
        return a->GetKeyCount() <= 1 || (a->playMode == 1 && a->IsAtLastKey());
    if (GetRandom())
        return false;
    return true;
}

void SpriteVertexColors::Update(float speed)
{
    if (ColorAnim* a = GetColorAnim())
        a->Update(speed);
    else if (RandomColorAnim* r = GetRandom())
        r->Update(speed);
}

void SpriteVertexColors::SetStartTime(int64_t time, bool force)
{
    if (ColorAnim* a = GetColorAnim()) {
        // Without force, a record that has not started stays unset, and its first Update or
        // Evaluate still chooses the start time.
        if (force || a->startTime != kUnsetTime)
            a->startTime = time;
    } else if (RandomColorAnim* r = GetRandom()) {
        if (force || r->startTime != kUnsetTime)
            r->startTime = time;
    }
}

void SpriteVertexColors::Evaluate(const Animation* animation, CornerColors* out)
{
    SpriteVertexColors* colors = animation->GetVertexColors();
    const int colorOp = animation->colorOp, alphaOp = animation->alphaOp;
    if (colors) {
        colors->Evaluate(animation->GetState(), colorOp, alphaOp, out);
        return;
    }
    const uint32_t c = DefaultCornerColor(colorOp, alphaOp);
    for (DWORD& corner : out->c)
        corner = c;
}

void SpriteVertexColors::Evaluate(int playState, int colorOp, int alphaOp, CornerColors* out)
{
    if (playState != 0) {
        if (ColorAnim* a = GetColorAnim()) {
            a->Evaluate(out);
            return;
        }
        if (RandomColorAnim* r = GetRandom()) {
            r->Evaluate(out);
            return;
        }
    }
    // Operations below 7 get 255 and the others 0, separately for colour and alpha: colorOp 7 with
    // alphaOp 4 gives 0xFF000000.
    const uint32_t c = DefaultCornerColor(colorOp, alphaOp);
    for (DWORD& corner : out->c)
        corner = c;
}

int SpriteVertexColors::GetKeyCount() const
{
    ColorAnim* a = GetColorAnim();
    return a ? a->GetKeyCount() : 0;
}

void SpriteVertexColors::RemoveKey(int index)
{
    if (ColorAnim* a = GetColorAnim())
        a->RemoveKey(index);
}

// Returns false only if there is no colour animation and mayReplace is false. A negative index
// returns true although no key is changed.
bool SpriteVertexColors::SetKey(int corner, int index, uint32_t color, int durationMs, bool insert, bool mayReplace,
                                uint32_t defaultColor)
{
    if (!GetColorAnim()) {
        if (!mayReplace)
            return false;
        // A random record is lost here, and the new animation starts without keys, so the key set
        // below becomes its first whatever the index, unless that is negative.
        FreeRecord();
        kind = kColorAnim;
        colorAnim = new ColorAnim;
    }
    colorAnim->SetKey(corner, index, color, durationMs, insert, defaultColor);
    return true;
}

bool SpriteVertexColors::InitRandom(uint8_t min, uint8_t max, uint8_t dMin, uint8_t dMax, uint8_t uMin, uint8_t uMax,
                                    int periodMs)
{
    RandomColorAnim* r = GetRandom();
    return r && r->Init(min, max, dMin, dMax, uMin, uMax, periodMs);
}

bool SpriteVertexColors::GetRandomParams(uint8_t* min, uint8_t* max, uint8_t* current, uint8_t* dMin, uint8_t* dMax,
                                         uint8_t* uMin, uint8_t* uMax) const
{
    RandomColorAnim* r = GetRandom();
    if (!r)
        return false;
    *min = r->minimum, *max = r->maximum, *current = r->current;
    *dMin = r->downMin, *dMax = r->downMax, *uMin = r->upMin, *uMax = r->upMax;
    return true;
}

void SpriteVertexColors::ResetDurations()
{
    if (ColorAnim* a = GetColorAnim())
        a->ResetDurations();
}

void SpriteVertexColors::Restart()
{
    if (ColorAnim* a = GetColorAnim()) {
        a->currentKey = 0;
        // Unset rather than the current time, so that the clock starts at the next Update or
        // Evaluate. A random record then draws two new levels, going on from its current one.
        a->startTime = kUnsetTime;
    } else if (RandomColorAnim* r = GetRandom()) {
        r->startTime = kUnsetTime;
    }
}

// Fills in only the fields that the present kind uses; the others, or all of them without a
// record, keep the caller's values.
void SpriteVertexColors::GetState(VertexColorsState& out) const
{
    if (ColorAnim* a = GetColorAnim()) {
        out.currentKey = a->currentKey;
        out.startTime = a->startTime;
        out.playMode = a->playMode;
    } else if (RandomColorAnim* r = GetRandom()) {
        out.levelA = r->levelA;
        out.levelB = r->levelB;
        out.startTime = r->startTime;
    }
}

void SpriteVertexColors::SetState(const VertexColorsState& in)
{
    if (ColorAnim* a = GetColorAnim()) {
        // The state may have been saved with a different number of keys, so an index that does not
        // fit falls back to key 0.
        a->currentKey = (in.currentKey >= 0 && in.currentKey < a->GetKeyCount()) ? in.currentKey : 0;
        a->startTime = in.startTime;
        a->playMode = in.playMode;
    } else if (RandomColorAnim* r = GetRandom()) {
        r->levelA = in.levelA;
        r->levelB = in.levelB;
        r->startTime = in.startTime;
    }
}

// ---- packed record --------------------------------------------------------------------------------

bool SpriteVertexColors::ReadPacked(SerialReader& reader)
{
    FreeRecord();
    int32_t version = 0, kindRead = 0;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0) {
        Report("Unknown version of sprite vertex colors");
        return false;
    }
    if (!serial::ReadI32(reader, kindRead))
        return false;
    kind = kindRead;
    if (kind != kColorAnim && kind != kRandom)
        return true;
    uint8_t present = 0;
    if (!serial::ReadU8(reader, present))
        return false;
    if (!present)
        return true;
    if (kind == kColorAnim) {
        int32_t animVersion = 0, arrayVersion = 0;
        if (!serial::ReadI32(reader, animVersion))
            return false;
        if (animVersion != 0) {
            Report("Unknown version of color anim");
            return false;
        }
        if (!serial::ReadI32(reader, arrayVersion))
            return false;
        // Kept in a local until everything is read, so a failure can delete it and the holder
        // never refers to a half-read animation.
        auto* anim = new ColorAnim;
        // The keys are stored only under key-array version 0; with another
        // version the animation has none and the record goes on with the
        // current key.
        int32_t count = 0;
        // The count is checked before the loop, so a damaged file cannot ask for more than 1048576
        // keys.
        bool ok = arrayVersion != 0 || (serial::ReadI32(reader, count) && count >= 0 && count <= kMaxPackedKeys);
        for (int32_t i = 0; ok && i < count; ++i) {
            ColorKey key;
            for (int c = 0; ok && c < 4; ++c)
                ok = serial::ReadU32(reader, key.colors[c]);
            ok = ok && serial::ReadI32(reader, key.durationMs);
            key.ResetDuration();
            if (ok)
                anim->keys.push_back(key);
        }
        ok = ok && serial::ReadI32(reader, anim->currentKey);
        if (!ok) {
            delete anim;
            return false;
        }
        // A key index outside the keys would be read past their end.
        if (anim->currentKey < 0 || anim->currentKey >= anim->GetKeyCount())
            anim->currentKey = 0;
        colorAnim = anim;
        return true;
    }
    int32_t randomVersion = 0;
    if (!serial::ReadI32(reader, randomVersion))
        return false;
    if (randomVersion != 0) {
        Report("Unknown version of random color anim");
        return false;
    }
    uint8_t b[6];
    int32_t period = 0;
    for (uint8_t& v : b)
        if (!serial::ReadU8(reader, v))
            return false;
    if (!serial::ReadI32(reader, period))
        return false;
    random = new RandomColorAnim;
    // The bytes are stored in Init's parameter order. With reversed bounds the record is kept with
    // its levels at 0, and the read still succeeds.
    random->Init(b[0], b[1], b[2], b[3], b[4], b[5], period);
    return true;
}

// Must write the fields in the order ReadPacked takes them: version, kind, presence byte, then the
// record. The write stands before "&& ok", so later fields are still attempted after one has
// failed.
bool SpriteVertexColors::WritePacked(SerialWriter& writer) const
{
    bool ok = serial::WriteI32(writer, 0);
    ok = serial::WriteI32(writer, kind) && ok;
    if (kind == kColorAnim) {
        ok = serial::WriteU8(writer, colorAnim ? 1 : 0) && ok;
        if (colorAnim) {
            ok = serial::WriteI32(writer, 0) && ok;
            ok = serial::WriteI32(writer, 0) && ok;
            ok = serial::WriteI32(writer, colorAnim->GetKeyCount()) && ok;
            for (const ColorKey& key : colorAnim->keys) {
                for (uint32_t c : key.colors)
                    ok = serial::WriteU32(writer, c) && ok;
                ok = serial::WriteI32(writer, key.durationMs) && ok;
            }
            ok = serial::WriteI32(writer, colorAnim->currentKey) && ok;
        }
    } else if (kind == kRandom) {
        ok = serial::WriteU8(writer, random ? 1 : 0) && ok;
        if (random) {
            ok = serial::WriteI32(writer, 0) && ok;
            for (uint8_t v : {random->minimum, random->maximum, random->downMin, random->downMax, random->upMin,
                              random->upMax})
                ok = serial::WriteU8(writer, v) && ok;
            ok = serial::WriteI32(writer, random->periodMs) && ok;
        }
    }
    return ok;
}

// ---- loose records -------------------------------------------------------------------------------

bool SpriteVertexColors::ReadSvc(HANDLE file)
{
    FreeRecord();
    char tag[4];
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'a' || tag[1] != '0' || tag[2] != '0' || tag[3] != '0') {
        Report("Unknown version of SVC file");
        return false;
    }
    int32_t kindRead = 0;
    if (!loose::ReadI32(file, kindRead))
        return false;
    kind = kindRead;
    if (kind != kColorAnim && kind != kRandom)
        return true;
    int32_t offset = 0;
    if (!loose::ReadI32(file, offset))
        return false;
    if (offset == 0)
        return true; // that kind without a record
    // The position just after the offset field, restored once the record has been tried, so the
    // caller can read on behind the holder even if the record was bad.
    const DWORD back = loose::Tell(file);
    if (!loose::SeekTo(file, DWORD(offset)))
        return false;
    bool ok = false;
    if (kind == kColorAnim) {
        if (!loose::ReadTag(file, "c000")) {
            Report("Unknown version of CAN file");
        } else {
            auto* anim = new ColorAnim;
            int32_t count = 0;
            ok = loose::ReadI32(file, count) && count >= 0 && count <= kMaxPackedKeys;
            for (int32_t i = 0; ok && i < count; ++i) {
                uint32_t c[4];
                int32_t durationMs = 0;
                for (uint32_t& v : c)
                    ok = ok && loose::ReadU32(file, v);
                ok = ok && loose::ReadI32(file, durationMs);
                if (!ok)
                    break;
                // The key is built at the next free index: when a first key of
                // default colours was left out, the later keys move up one
                // instead of being split over two keys.
                const int target = anim->GetKeyCount();
                // White corners can be skipped because SetKey fills a new key with white. Each
                // call also overwrites the duration, so corner 4, which carries the real one, has
                // to come last.
                for (int corner = 1; corner <= 3; ++corner)
                    if (c[corner - 1] != 0xFFFFFFFFu)
                        anim->SetKey(corner, target, c[corner - 1], 0, false, 0xFFFFFFFFu);
                // For keys after the first this call is always made, so an all-white key with
                // duration 0 is dropped only in first place.
                if (i != 0 || c[3] != 0xFFFFFFFFu || durationMs != 0)
                    anim->SetKey(4, target, c[3], durationMs, false, 0xFFFFFFFFu);
            }
            if (ok) {
                anim->ResetDurations();
                colorAnim = anim;
            } else {
                delete anim;
            }
        }
    } else {
        if (!loose::ReadTag(file, "R000")) {
            Report("Unknown version of RCA file");
        } else {
            uint8_t b[6];
            int32_t period = 0;
            ok = loose::ReadBytes(file, b, 6) && loose::ReadI32(file, period);
            if (ok) {
                random = new RandomColorAnim;
                random->Init(b[0], b[1], b[2], b[3], b[4], b[5], period);
            }
        }
    }
    loose::SeekTo(file, back);
    return ok;
}

bool SpriteVertexColors::WriteSvc(HANDLE file) const
{
    bool ok = loose::WriteBytes(file, "a000", 4) && loose::WriteI32(file, kind);
    if (kind != kColorAnim && kind != kRandom)
        return ok;
    // The place of the offset field, written as 0 for now and patched once the record is complete.
    // For a holder at the start of the file the field is at 8 and the record at 12. If writing the
    // record fails, the field is not patched, and ReadSvc takes 0 to mean a kind without a record.
    const DWORD field = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    if (ColorAnim* a = GetColorAnim()) {
        const DWORD at = loose::WriteTell(file);
        ok = ok && loose::WriteBytes(file, "c000", 4) && loose::WriteI32(file, a->GetKeyCount());
        for (const ColorKey& key : a->keys) {
            for (uint32_t c : key.colors)
                ok = ok && loose::WriteU32(file, c);
            ok = ok && loose::WriteI32(file, key.durationMs);
        }
        ok = ok && loose::PatchU32(file, field, at);
    } else if (RandomColorAnim* r = GetRandom()) {
        const DWORD at = loose::WriteTell(file);
        const uint8_t b[6] = {r->minimum, r->maximum, r->downMin, r->downMax, r->upMin, r->upMax};
        ok = ok && loose::WriteBytes(file, "R000", 4) && loose::WriteBytes(file, b, 6) &&
             loose::WriteI32(file, r->periodMs);
        ok = ok && loose::PatchU32(file, field, at);
    }
    return ok;
}
