/*
 * Turns one PDC particle frame into a compact byte stream and the set of transformed sprites it
 * draws. CreateFPFBuffer checks the frame, has FindCandidates and ChooseRuns pick stretches of
 * equal neighbours, then walks those runs twice: once to add up the size for Reserve, once to
 * write through WriteParticleGroup. The writer advances the creator's cursor and length and asks
 * GetShapeNum for an index whenever a record names a shape. Until the end the creator owns stream
 * and shapes, so a conversion that fails midway leaves them to its destructor; success passes both
 * to the caller.
 */
#include "scene/particles/FPFBufferCreator.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Report.h"
#include "scene/animation/Animation.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/particles/PDCParticles.h"
#include "scene/sprites/Sprite.h"

namespace {

constexpr uint8_t kVaryingBits = kFPFShape | kFPFAlpha | kFPFColor; // 0x38

// Rounds halves away from zero; NaN gives 0 and values beyond +-2^62
// saturate there (so the result can still be negated).
int64_t RoundAway(double v)
{
    // Half the magnitude of the int64_t range, so llround only gets values it can represent and
    // the negated y in WriteParticleGroup cannot overflow.
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    if (std::isnan(v))
        return 0;
    if (v >= kLimit)
        return int64_t(kLimit);
    if (v <= -kLimit)
        return -int64_t(kLimit);
    return int64_t(std::llround(v));
}

// A screen coordinate in the stream's int16 range (particles beyond it are
// far outside any view; they are held at the edge instead of wrapping).
int16_t ClampToInt16(int64_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return int16_t(v);
}

// Maps 0..1 to 0..255, halves rounding up: 0.5 gives 127.5 and is stored as 128.
uint8_t ColorByte(double v) { return uint8_t(uint64_t(RoundAway(255.0 * v)) & 0xFF); }

// Number of attribute kinds in a code, whatever their byte sizes. ChooseRuns ranks by this before
// it looks at the bytes saved.
int Kinds(uint8_t code)
{
    return ((code & kFPFShape) ? 1 : 0) + ((code & kFPFColor) ? 1 : 0) + ((code & kFPFAlpha) ? 1 : 0);
}

// The part of `set` whose attributes are equal in particles i and j.
uint8_t Shared(const PDCParticleSystem& p, uint8_t set, int32_t i, int32_t j)
{
    const int32_t n = p.GetCount();
    // FindCandidates asks about the pair (n - 1, n) at the end of the frame; answering 0 there is
    // what closes the last run.
    if (i < 0 || j < 0 || i >= n || j >= n)
        return 0;
    const PDCParticle& a = p.Particle(i);
    const PDCParticle& b = p.Particle(j);
    uint8_t result = 0;
    // A shape index stands for sprite number, both scales and twist together, so all four must
    // match before one index can serve both particles.
    if ((set & kFPFShape) && a.SpriteNum() == b.SpriteNum() && a.SpriteScaleX() == b.SpriteScaleX() &&
        a.SpriteScaleY() == b.SpriteScaleY() && a.SpriteTwist() == b.SpriteTwist())
        result |= kFPFShape;
    if ((set & kFPFColor) && a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue())
        result |= kFPFColor;
    if ((set & kFPFAlpha) && a.Opacity() == b.Opacity())
        result |= kFPFAlpha;
    return result;
}

uint8_t PerParticleCode(const PDCParticleSystem& p)
{
    // Count and position are in every counted group, hence 0x06; a sprite number per particle adds
    // the shape bit, giving 0x0E.
    uint8_t v = 0x06;
    if (p.particleFlags & PDC_PP_SPRITE_NUM)
        v = 0x0E;
    if (p.particleFlags & PDC_PP_OPACITY)
        v |= kFPFAlpha;
    if (p.particleFlags & PDC_PP_RGB)
        v |= kFPFColor;
    return v;
}

uint8_t HeaderCode(const PDCParticleSystem& p)
{
    uint8_t h = 0;
    if (p.onceFlags & PDC_ONCE_SPRITE_NUM)
        h |= kFPFShape;
    // One colour channel given for the whole frame is enough for the colour bit;
    // WriteParticleGroup fills the channels that are not given with 255.
    if (p.onceFlags & (PDC_ONCE_COLOR_RED | PDC_ONCE_COLOR_GREEN | PDC_ONCE_COLOR_BLUE))
        h |= kFPFColor;
    if (p.onceFlags & PDC_ONCE_OPACITY)
        h |= kFPFAlpha;
    return h;
}

// A run of m particles stores the shared values once instead of m times, so m - 1 copies are
// saved. With shape, colour and alpha shared (6 bytes), particles 0..17 save 17 * 6 = 102 bytes.
// The few bytes of the extra group headers are not counted.
int64_t Saving(const FPFRun& r) { return int64_t(FPFRecordSize(r.shared)) * (int64_t(r.last) - r.first); }

// The candidate runs: stretches of neighbours that share some of the varying
// attributes and save at least the minimum.
std::vector<FPFRun> FindCandidates(const PDCParticleSystem& p, uint8_t varying, int32_t minimumSaving)
{
    std::vector<FPFRun> runs;
    if (varying == 0)
        return runs;
    const int32_t n = p.GetCount();
    int32_t start = 0;
    while (start < n) {
        const int32_t s = start;
        int32_t next = -1;
        // The attributes that have stayed equal from s up to i. It can only lose bits while i
        // advances, since Shared returns a subset of the set it is given.
        uint8_t cur = varying;
        for (int32_t i = s; i < n; ++i) {
            const uint8_t b = Shared(p, cur, i, i + 1);
            if (b == cur)
                continue;
            // The first pair only settles what the run starts with; there is no stretch behind it
            // yet that could be recorded.
            if (i == s) {
                if (b == 0) {
                    next = s + 1;
                    break;
                }
                cur = b;
                continue;
            }
            if (int64_t(FPFRecordSize(cur)) * (int64_t(i) - s) < minimumSaving) {
                next = i + 1;
            } else {
                // The run is recorded with the bits it had before narrowing, and the scan goes on
                // from the same start with fewer bits, so candidates can overlap. If 0..40 share
                // shape and alpha and 0..200 share the shape, {0, 40} saves 40 * 3 = 120 and {0,
                // 200} saves 200 * 2 = 400; both are listed.
                runs.push_back({s, i, cur});
                if (next < 0)
                    next = i + 1;
            }
            if (b == 0)
                break;
            cur = b;
        }
        // The last particle never shares with the one after it, so the loop
        // always sets `next`; guard progress all the same.
        start = next > start ? next : start + 1;
    }
    return runs;
}

// Picks the best runs, trimming the others against each pick.
std::vector<FPFRun> ChooseRuns(std::vector<FPFRun> candidates, int32_t n, int32_t minimumSaving)
{
    std::vector<FPFRun> chosen;
    if (candidates.empty()) {
        // One run over the whole frame that shares nothing: its state group has code 0 and is not
        // written, which leaves a single counted group with full records.
        chosen.push_back({0, n - 1, 0});
        return chosen;
    }
    while (!candidates.empty()) {
        size_t best = 0;
        for (size_t k = 1; k < candidates.size(); ++k) {
            const int kb = Kinds(candidates[best].shared), kk = Kinds(candidates[k].shared);
            // More kinds win even over a larger saving; on a full tie the earlier candidate stays.
            if (kk > kb || (kk == kb && Saving(candidates[k]) > Saving(candidates[best])))
                best = k;
        }
        const FPFRun b = candidates[best];
        candidates.erase(candidates.begin() + ptrdiff_t(best));
        for (size_t k = 0; k < candidates.size();) {
            FPFRun& r = candidates[k];
            // Cuts the overlap off whichever end lies inside the pick: against 0..40, a run 0..200
            // becomes 41..200. A run wholly inside the pick ends up with last before first, so its
            // saving is negative and it falls below any minimum of zero or more.
            if (b.first <= r.first && r.first <= b.last)
                r.first = b.last + 1;
            if (b.first <= r.last && r.last <= b.last)
                r.last = b.first - 1;
            if (Saving(r) < minimumSaving)
                candidates.erase(candidates.begin() + ptrdiff_t(k));
            else
                ++k;
        }
        size_t at = 0;
        // Keeps the result sorted by first, which the single forward walk in CreateFPFBuffer
        // relies on.
        while (at < chosen.size() && chosen[at].first <= b.first)
            ++at;
        chosen.insert(chosen.begin() + ptrdiff_t(at), b);
    }
    return chosen;
}

} // namespace

// ---- creator ----------------------------------------------------------------------------------

FPFBufferCreator::FPFBufferCreator(const PDCParticleSystem* particles, Animation* owner, int32_t minimumSaving,
                                   int32_t originX, int32_t originY, float zoomX, float zoomY)
    : particles(particles), owner(owner), originX(originX), originY(originY), zoomX(zoomX), zoomY(zoomY),
      minimumSaving(minimumSaving)
{
}

FPFBufferCreator::~FPFBufferCreator()
{
    // Frees only what was not handed over: CreateFPFBuffer nulls both pointers on success.
    if (shapes) {
        for (Sprite* s : *shapes)
            delete s;
        delete shapes;
    }
    delete[] buffer;
}

bool FPFBufferCreator::Reserve(uint32_t newCapacity)
{
    // Starts a fresh stream, dropping whatever was written before. A capacity of 0 succeeds with a
    // null buffer.
    delete[] buffer;
    buffer = nullptr;
    capacity = 0;
    length = 0;
    if (newCapacity == 0)
        return true;
    buffer = new (std::nothrow) uint8_t[newCapacity];
    if (!buffer)
        return false;
    capacity = newCapacity;
    return true;
}

bool FPFBufferCreator::GetShapeNum(int32_t spriteNum, double scaleX, double scaleY, double twist,
                                   int16_t* shapeIndex)
{
    // Scales and twist are compared exactly, so values that differ in the last bit get separate
    // shapes.
    for (const ShapeCacheEntry& e : shapeCache) {
        if (e.spriteNum == spriteNum && e.scaleX == scaleX && e.scaleY == scaleY && e.twist == twist) {
            *shapeIndex = e.shapeIndex;
            return true;
        }
    }
    Sprite* source = owner ? owner->GetSprite(spriteNum) : nullptr;
    if (!source) {
        Report("FPFBufferCreator::GetShapeNum: sprite num out of bounds");
        return false;
    }
    // Shape indices are 16 bits in the stream.
    if (shapeCache.size() >= 0x10000) {
        Report("FPFBufferCreator::GetShapeNum: too many different shapes in one particle frame");
        return false;
    }
    Sprite* shape = source->Clone();
    uint32_t w = 0, h = 0;
    if (Bitmap* bitmap = shape->GetBitmap()) {
        bitmap->EnsureLoaded();
        w = bitmap->width > 0 ? uint32_t(bitmap->width) : 0;
        h = bitmap->height > 0 ? uint32_t(bitmap->height) : 0;
    }
    // The halves are converted to int before the minus sign, because negating the unsigned value
    // would wrap. A 33 by 20 bitmap moves by (-16, -10).
    shape->Move(-int(w / 2), -int(h / 2));
    if (scaleX != 1 || scaleY != 1 || twist != 0) {
        shape->Scale(float(scaleX), float(scaleY), 0, 0);
        // Twist is in degrees and is converted to radians here: 90 becomes about 1.5708.
        shape->Rotate(twist * 3.1415926535 / 180);
    }
    // FPFBuffer::SwitchBitmaps uses this number to find the owner's sprite and to recognise shapes
    // made from the same one.
    shape->bitmapId = spriteNum;
    if (!shapes)
        shapes = new std::vector<Sprite*>();
    shapes->push_back(shape);
    // Cache and shape array grow together, so the cache size before the insertion is the new
    // shape's position. The signed type only carries the 16 bits: 40000 is held as -25536, and its
    // two bytes read back as 40000.
    const int16_t index = int16_t(uint16_t(shapeCache.size()));
    shapeCache.push_back({spriteNum, scaleX, scaleY, twist, index});
    *shapeIndex = index;
    return true;
}

bool FPFBufferCreator::WriteParticleGroup(uint8_t code, int32_t count)
{
    auto noRoom = [](int which) {
        const std::string message =
            "FPFBufferCreator::WriteParticleGroup: not enough space in buffer(" + std::to_string(which) + ")";
        Report(message.c_str());
        return false;
    };
    // Subtracting from the capacity avoids the overflow that adding bytes to length could cause.
    auto room = [&](uint32_t bytes) { return length <= capacity && capacity - length >= bytes; };
    if (!room(1))
        return noRoom(1);
    // Counted groups are forced to have count and position; the header and state groups (count 0
    // or below) lose both bits, so they can never draw or move anything.
    const uint8_t c = count > 0 ? uint8_t(code | 0x06) : uint8_t(code & 0xF9);
    // Nothing to set, so not even the code byte is written. The room check above still wants one
    // free byte.
    if (c == 0)
        return true;
    buffer[length++] = c;
    const PDCParticleSystem& p = *particles;

    if (count == -1) {
        if (c & kFPFShape) {
            if (!room(2))
                return noRoom(2);
            int16_t index = 0;
            const double sx = (p.onceFlags & PDC_ONCE_SPRITE_SCALE_X) ? p.spriteScaleX : 1.0;
            const double sy = (p.onceFlags & PDC_ONCE_SPRITE_SCALE_Y) ? p.spriteScaleY : 1.0;
            const double tw = (p.onceFlags & PDC_ONCE_SPRITE_TWIST) ? p.spriteTwist : 0.0;
            if (!GetShapeNum(p.spriteNum, sx, sy, tw, &index))
                return false;
            buffer[length++] = uint8_t(uint16_t(index));
            buffer[length++] = uint8_t(uint16_t(index) >> 8);
        }
        if (c & kFPFColor) {
            if (!room(3))
                return noRoom(4);
            buffer[length++] = (p.onceFlags & PDC_ONCE_COLOR_BLUE) ? ColorByte(p.colorBlue) : 255;
            buffer[length++] = (p.onceFlags & PDC_ONCE_COLOR_GREEN) ? ColorByte(p.colorGreen) : 255;
            buffer[length++] = (p.onceFlags & PDC_ONCE_COLOR_RED) ? ColorByte(p.colorRed) : 255;
        }
        if (c & kFPFAlpha) {
            if (!room(1))
                return noRoom(3);
            buffer[length++] = ColorByte(p.opacity);
        }
        return true;
    }

    if (c & kFPFCount) {
        if (!room(4))
            return noRoom(5);
        const uint32_t n = uint32_t(count);
        buffer[length++] = uint8_t(n);
        buffer[length++] = uint8_t(n >> 8);
        buffer[length++] = uint8_t(n >> 16);
        buffer[length++] = uint8_t(n >> 24);
    }
    // A state group reads one particle, the one at the cursor, to get the values its run shares.
    const int32_t records = count > 0 ? count : 1;
    if (int64_t(cursor) + records > p.GetCount()) {
        Report("FPFBufferCreator::WriteParticleGroup: more particles asked than the frame holds");
        return false;
    }
    for (int32_t k = 0; k < records; ++k) {
        const PDCParticle& q = p.Particle(cursor + k);
        if (c & kFPFPosition) {
            if (!room(4))
                return noRoom(5);
            // The zoom applies to the point including the origin, which is then taken off again:
            // origin 100, position 10.5 and zoom 2 give 110.5 * 2 - 100 = 121.
            const int16_t x =
                ClampToInt16(RoundAway((double(originX) + q.PositionX()) * double(zoomX) - double(originX)));
            // The sign flips because y runs the other way in the stream. It flips after rounding:
            // 2.5 becomes 3, then -3.
            const int16_t y =
                ClampToInt16(-RoundAway((double(originY) + q.PositionY()) * double(zoomY) - double(originY)));
            buffer[length++] = uint8_t(uint16_t(x));
            buffer[length++] = uint8_t(uint16_t(x) >> 8);
            buffer[length++] = uint8_t(uint16_t(y));
            buffer[length++] = uint8_t(uint16_t(y) >> 8);
        }
        if (c & kFPFShape) {
            if (!room(2))
                return noRoom(6);
            int16_t index = 0;
            const double sx = (p.particleFlags & PDC_PP_SPRITE_SCALE_X) ? q.SpriteScaleX() : 1.0;
            const double sy = (p.particleFlags & PDC_PP_SPRITE_SCALE_Y) ? q.SpriteScaleY() : 1.0;
            const double tw = (p.particleFlags & PDC_PP_SPRITE_TWIST) ? q.SpriteTwist() : 0.0;
            if (!GetShapeNum(q.SpriteNum(), sx, sy, tw, &index))
                return false;
            buffer[length++] = uint8_t(uint16_t(index));
            buffer[length++] = uint8_t(uint16_t(index) >> 8);
        }
        if (c & kFPFColor) {
            if (!room(3))
                return noRoom(8);
            buffer[length++] = ColorByte(q.Blue());
            buffer[length++] = ColorByte(q.Green());
            buffer[length++] = ColorByte(q.Red());
        }
        if (c & kFPFAlpha) {
            if (!room(1))
                return noRoom(7);
            buffer[length++] = ColorByte(q.Opacity());
        }
    }
    // A state group leaves the cursor alone, so the counted group after it starts with the same
    // particle.
    cursor += count > 0 ? count : 0;
    return true;
}

// ---- conversion ---------------------------------------------------------------------------------

std::vector<FPFRun> ChooseFPFRuns(const PDCParticleSystem& particles, int32_t minimumSaving)
{
    const uint8_t varying = PerParticleCode(particles) & kVaryingBits;
    return ChooseRuns(FindCandidates(particles, varying, minimumSaving), particles.GetCount(), minimumSaving);
}

bool CreateFPFBuffer(FPFBufferCreator* creator, uint8_t** data, uint32_t* size, std::vector<Sprite*>** shapesOut)
{
    if (!creator || !creator->particles || !creator->owner) {
        Report("CreateFPFBuffer: no PDCParticleSystem or sprites given");
        return false;
    }
    const PDCParticleSystem& p = *creator->particles;
    const int32_t n = p.GetCount();
    if (n < 1) {
        Report("CreateFPFBuffer: PDCParticleSystem contains no particles");
        return false;
    }
    if (!(p.particleFlags & PDC_PP_POSITION)) {
        Report("PDC doesn't contain required position information!");
        return false;
    }
    if (!(p.particleFlags & PDC_PP_SPRITE_NUM) && !(p.onceFlags & PDC_ONCE_SPRITE_NUM)) {
        Report("PDC doesn't contain required sprite number information ( SPRITENUM or SPRITENUMPP )");
        return false;
    }
    // Shapes and cache are emptied together, since the cached indices refer to the array being
    // dropped.
    if (creator->shapes) {
        for (Sprite* s : *creator->shapes)
            delete s;
        delete creator->shapes;
    }
    creator->shapes = new std::vector<Sprite*>();
    creator->shapeCache.clear();

    const uint8_t v = PerParticleCode(p);
    const uint8_t h = HeaderCode(p);
    const std::vector<FPFRun> chosen = ChooseFPFRuns(p, creator->minimumSaving);

    // The walk over the chosen runs, once to size the stream and once to write it.
    auto walk = [&](auto&& gap, auto&& run) {
        // Particles between runs go to gap, runs to run. Both passes use this one walk, so the
        // size added up matches the groups written later.
        int32_t cursor = 0;
        for (const FPFRun& r : chosen) {
            if (cursor >= n)
                break;
            if (cursor < r.first) {
                if (!gap(cursor, r.first - cursor))
                    return false;
                cursor = r.first;
            }
            // False for a run that lies behind the cursor because an earlier, longer one already
            // covered it; it is then skipped.
            if (r.first <= cursor && cursor <= r.last) {
                if (!run(r, cursor))
                    return false;
                cursor = r.last + 1;
            }
        }
        if (cursor < n && !gap(cursor, n - cursor))
            return false;
        return true;
    };

    // An upper bound: the header is sized with all of h, though only the bits missing from v are
    // written.
    uint64_t capacity = h ? uint64_t(FPFRecordSize(h)) + 1 : 0;
    walk(
        [&](int32_t, int32_t count) {
            capacity += uint64_t(FPFRecordSize(v)) * uint64_t(count) + 5;
            return true;
        },
        [&](const FPFRun& r, int32_t cursor) {
            if (r.shared)
                capacity += uint64_t(FPFRecordSize(r.shared)) + 1;
            // The 5 is the code byte plus the 32-bit count. 100 full records of 10 bytes take 1005
            // bytes.
            capacity += uint64_t(FPFRecordSize(uint8_t(r.shared ^ v))) * uint64_t(r.last - cursor + 1) + 5;
            return true;
        });
    if (capacity > 0xFFFFFFFFull || !creator->Reserve(uint32_t(capacity))) {
        Report("CreateFPFBuffer: not enough memory for the particle stream");
        return false;
    }
    creator->cursor = 0;
    // Attributes that vary per particle are left out of the header. Run state groups set only bits
    // of v, so the header's values hold to the end of the stream.
    if (!creator->WriteParticleGroup(uint8_t(h & ~v), -1))
        return false;
    const bool ok = walk([&](int32_t, int32_t count) { return creator->WriteParticleGroup(v, count); },
                         [&](const FPFRun& r, int32_t cursor) {
                             // The shared bits are a subset of v, so the exclusive or removes
                             // exactly those from the counted records.
                             return creator->WriteParticleGroup(r.shared, 0) &&
                                    creator->WriteParticleGroup(uint8_t(r.shared ^ v), r.last - cursor + 1);
                         });
    if (!ok)
        return false;

    *data = creator->length ? creator->buffer : nullptr;
    if (!creator->length)
        delete[] creator->buffer;
    *size = creator->length;
    *shapesOut = creator->shapes;
    // The caller now owns stream and shapes; without these resets the destructor would delete them
    // as well.
    creator->buffer = nullptr;
    creator->capacity = 0;
    creator->length = 0;
    creator->shapes = nullptr;
    return true;
}
