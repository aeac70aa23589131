// The loose character files of the content tools, read through the archive
// file interface and written with disk file calls. Little-endian, no padding;
// offsets are absolute file positions, 0 meaning none. Writers reserve an
// offset, append the record it points to at the end of the file and patch
// the offset.
//
// Character file, by tag:
//   "C000"  int32 count; two int32 (unused); default x, y; two bytes
//           (unused); the offset table
//   "C001"  uint16 (unused); int32 count; two int32 (unused); default x, y;
//           the step pairs; base rect (kept as stored); two int32 (unused);
//           the offset table
//   "C002"  uint16 creature type; default x, y; int32 type-record offset;
//           the offset table of the type's move count
//   "C003"  int32 property count and that many (move, value) pairs; then the
//           "C002" layout
// Offset table: one int32 per animation in move order, the position of a
// loose animation record or 0. "C000" and "C001" hold the old layout of at
// least 120 animations, turned into creature type 0 after reading.
// Step pairs: for direction 0..7 x then y, first the step, then the short
// step, then the fight step vectors (48 int32).
//
// Type record, by tag:
//   "T000"  the step pairs; base rect (put in order); two int32 (unused)
//   "T001"  per direction: layer z and two int32 (unused); then "T000"
//   "T002"  layer z[8]; then "T000"
//   "T003"  int32 event-frame count; per frame move, frame and two int32
//           (unused); then "T002"
//   "T004"  int32 event-frame count; per frame move and frame; then "T002"
#include <algorithm>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/automaton/StandardAutomata.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/Report.h"
#include "scene/LoadingFile.h"
#include "scene/LooseIO.h"
#include "scene/animation/Animation.h"

namespace {

constexpr const char* kDamagedChr = "ERROR: Damaged CHR file.";
// Entries of the old layout that the conversion uses.
constexpr int32_t kOldLayoutEntries = 120;

// The bytes between the file position and the end of the file.
uint64_t BytesLeft(HANDLE file)
{
    const DWORD size = LHFS::GetFileSize(file);
    const DWORD at = loose::Tell(file);
    if (size == 0xFFFFFFFFu || at == 0xFFFFFFFFu || at > size)
        return 0;
    return size - at;
}

bool ReadInts(HANDLE file, int32_t* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!loose::ReadI32(file, values[i]))
            return false;
    return true;
}

bool Skip(HANDLE file, int bytes)
{
    uint8_t scratch[8];
    return loose::ReadBytes(file, scratch, DWORD(bytes));
}

bool ReadStepPairs(HANDLE file, CharGfxType& type)
{
    for (auto [xs, ys] : {std::pair{type.stepX, type.stepY}, std::pair{type.shortStepX, type.shortStepY},
                          std::pair{type.fightStepX, type.fightStepY}})
        for (int d = 0; d < 8; ++d)
            if (!loose::ReadI32(file, xs[d]) || !loose::ReadI32(file, ys[d]))
                return false;
    return true;
}

bool WriteStepPairs(HANDLE file, const CharGfxType& type)
{
    bool ok = true;
    for (auto [xs, ys] : {std::pair{type.stepX, type.stepY}, std::pair{type.shortStepX, type.shortStepY},
                          std::pair{type.fightStepX, type.fightStepY}})
        for (int d = 0; d < 8; ++d)
            ok = ok && loose::WriteI32(file, xs[d]) && loose::WriteI32(file, ys[d]);
    return ok;
}

// The offset table at the file position: `count` entries, of which the first
// `used` are read (the others count as absent). Count 0 leaves no table.
bool ReadOffsetTable(HANDLE file, CharGfxType& type, int32_t count, int32_t used)
{
    type.animations.DestroyOwned();
    if (count == 0)
        return true;
    if (count < 0 || uint64_t(count) * 4 > BytesLeft(file))
        return false;
    const DWORD table = loose::Tell(file);
    used = std::min(used, count);
    ResizeSimpleArray(type.animations, used);
    for (int32_t i = 0; i < used; ++i) {
        type.animations.data[i] = nullptr;
        int32_t offset = 0;
        if (!loose::SeekTo(file, table + DWORD(i) * 4) || !loose::ReadI32(file, offset))
            return false;
        if (offset == 0)
            continue;
        auto* animation = new Animation;
        if (!loose::SeekTo(file, DWORD(offset)) || !animation->LoadAni(file)) {
            delete animation;
            return false;
        }
        type.animations.data[i] = animation;
    }
    // The reader goes on after the table.
    return loose::SeekTo(file, table + DWORD(count) * 4);
}

// A copy of the animation played the other way: moved by the distance from
// its first to its last sprite, its sprites in reverse order.
Animation* ReversedCopy(const Animation* source)
{
    Animation* copy = source->Clone(true);
    const int n = copy->GetSpriteCount();
    if (n > 0) {
        const Sprite* first = copy->sprites.front();
        const Sprite* last = copy->sprites.back();
        copy->Move(last->x1 - first->x1, last->y1 - first->y1);
    }
    if (n >= 2)
        std::reverse(copy->sprites.begin(), copy->sprites.end());
    copy->InvalidateBounds();
    return copy;
}

} // namespace

void ConvertOldAnimationLayout(CharGfxType& type)
{
    // New action blocks and the old blocks they come from; reversed blocks
    // are copies of an old block that is also moved.
    struct Source {
        int32_t oldFirst;
        bool reversed;
    };
    static constexpr Source kSources[14] = {{0, false},   {56, false}, {64, false},  {72, false}, {80, false},
                                            {88, false},  {88, true},  {112, false}, {112, true}, {48, false},
                                            {32, false},  {96, false}, {16, false},  {24, false}};
    // The old table, entries beyond the file's count being absent.
    std::vector<Animation*> from(size_t(std::max(type.animations.count, kOldLayoutEntries)), nullptr);
    for (int32_t i = 0; i < type.animations.count; ++i)
        from[size_t(i)] = type.animations.data[i];
    ResizeSimpleArray(type.animations, 0); // frees the table, not the animations
    ResizeSimpleArray(type.animations, 112);
    for (int block = 0; block < 14; ++block) {
        for (int d = 0; d < 8; ++d) {
            Animation* source = from[size_t(kSources[block].oldFirst + d)];
            type.animations.data[block * 8 + d] =
                kSources[block].reversed ? (source ? ReversedCopy(source) : nullptr) : source;
        }
    }
    // What moved into the new table leaves the old one; the unused entries go.
    for (int block = 0; block < 14; ++block)
        if (!kSources[block].reversed)
            for (int d = 0; d < 8; ++d)
                from[size_t(kSources[block].oldFirst + d)] = nullptr;
    for (Animation* unused : from)
        delete unused;
    if (type.automat)
        type.automat->Release();
    type.automat = CreateStandardAutomat(0);
}

bool CharGfxType::ReadLoose(HANDLE file)
{
    CharGfxType scratch{EmptyTag{}};
    CopyStoredFieldsTo(scratch);
    if (!scratch.ReadLooseBody(file))
        return false;
    SwapStoredFields(scratch, false);
    UpdateMemorySize();
    return true;
}

bool CharGfxType::ReadLooseBody(HANDLE file)
{
    char tag[4] = {};
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'C' || tag[1] != '0' || tag[2] != '0' || tag[3] < '0' ||
        tag[3] > '3') {
        ReportLoading("Unknown version of CHR file");
        return false;
    }
    const int version = tag[3] - '0';
    bool ok = true;
    if (version <= 1) {
        int32_t count = 0, unused[2];
        if (version == 1)
            ok = Skip(file, 2);
        ok = ok && loose::ReadI32(file, count) && ReadInts(file, unused, 2) && loose::ReadI32(file, defaultX) &&
             loose::ReadI32(file, defaultY);
        if (ok && version == 0)
            ok = Skip(file, 2);
        if (ok && version == 1) {
            int32_t rect[4];
            ok = ReadStepPairs(file, *this) && ReadInts(file, rect, 4) && ReadInts(file, unused, 2);
            baseLeft = rect[0];
            baseTop = rect[1];
            baseRight = rect[2];
            baseBottom = rect[3];
        }
        ok = ok && ReadOffsetTable(file, *this, count, kOldLayoutEntries);
        if (!ok) {
            Report(kDamagedChr);
            return false;
        }
        ConvertOldAnimationLayout(*this);
        return true;
    }

    if (version == 3) {
        int32_t count = 0;
        if (!loose::ReadI32(file, count) || (count > 0 && uint64_t(count) * 8 > BytesLeft(file))) {
            Report(kDamagedChr);
            return false;
        }
        std::vector<MoveProperty> pairs;
        for (int32_t i = 0; i < count; ++i) {
            MoveProperty p;
            if (!loose::ReadI32(file, p.move) || !loose::ReadI32(file, p.value)) {
                Report(kDamagedChr);
                return false;
            }
            pairs.push_back(p);
        }
        ResizeSimpleArray(properties, 0);
        ResizeSimpleArray(properties, int32_t(pairs.size()));
        for (size_t i = 0; i < pairs.size(); ++i)
            properties.data[i] = pairs[i];
    }
    uint16_t type = 0;
    int32_t recordOffset = 0;
    if (!loose::ReadU16(file, type) || !IsCreatureType(type) || !loose::ReadI32(file, defaultX) ||
        !loose::ReadI32(file, defaultY) || !loose::ReadI32(file, recordOffset) ||
        !ReadOffsetTable(file, *this, ::GetMoveCount(type), ::GetMoveCount(type))) {
        Report(kDamagedChr);
        return false;
    }
    if (automat)
        automat->Release();
    automat = nullptr;
    if (recordOffset != 0) {
        const DWORD kept = loose::Tell(file);
        automat = CreateStandardAutomat(type);
        if (!loose::SeekTo(file, DWORD(recordOffset)) || !ReadTypeRecord(file))
            return false;
        loose::SeekTo(file, kept);
    }
    return true;
}

bool CharGfxType::ReadTypeRecord(HANDLE file)
{
    char tag[4] = {};
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'T' || tag[1] != '0' || tag[2] != '0' || tag[3] < '0' ||
        tag[3] > '4') {
        Report("Unknown version of CHARGFXTYPE record");
        return false;
    }
    const int version = tag[3] - '0';
    std::vector<EventFrame> frames;
    int32_t depths[8];
    int32_t rect[4], unused[2];
    int32_t steps[3][2][8];
    bool ok = true;
    if (version >= 3) {
        int32_t count = 0;
        const int perFrame = version == 3 ? 16 : 8;
        ok = loose::ReadI32(file, count) && count >= 0 && uint64_t(count) * perFrame <= BytesLeft(file);
        for (int32_t i = 0; ok && i < count; ++i) {
            EventFrame e;
            ok = loose::ReadI32(file, e.move) && loose::ReadI32(file, e.frame) &&
                 (version == 4 || ReadInts(file, unused, 2));
            frames.push_back(e);
        }
    }
    if (ok && version == 1)
        for (int d = 0; ok && d < 8; ++d)
            ok = loose::ReadI32(file, depths[d]) && ReadInts(file, unused, 2);
    if (ok && version >= 2)
        ok = ReadInts(file, depths, 8);
    for (int kind = 0; ok && kind < 3; ++kind)
        for (int d = 0; ok && d < 8; ++d)
            ok = loose::ReadI32(file, steps[kind][0][d]) && loose::ReadI32(file, steps[kind][1][d]);
    ok = ok && ReadInts(file, rect, 4) && ReadInts(file, unused, 2);
    if (!ok) {
        Report("ERROR: Damaged CHARGFXTYPE record.");
        return false;
    }
    for (const EventFrame& e : frames)
        AddEventFrame(e.move, e.frame);
    if (version >= 1)
        std::copy(depths, depths + 8, layerZ);
    int32_t* targets[3][2] = {{stepX, stepY}, {shortStepX, shortStepY}, {fightStepX, fightStepY}};
    for (int kind = 0; kind < 3; ++kind)
        for (int axis = 0; axis < 2; ++axis)
            std::copy(steps[kind][axis], steps[kind][axis] + 8, targets[kind][axis]);
    baseLeft = std::min(rect[0], rect[2]);
    baseRight = std::max(rect[0], rect[2]);
    baseTop = std::min(rect[1], rect[3]);
    baseBottom = std::max(rect[1], rect[3]);
    return true;
}

bool CharGfxType::WriteLoose(HANDLE file) const
{
    const uint16_t type = GetCreatureType();
    const int32_t count = ::GetMoveCount(type);
    bool ok = loose::WriteBytes(file, "C003", 4) && loose::WriteI32(file, properties.count);
    for (const MoveProperty& p : properties)
        ok = ok && loose::WriteI32(file, p.move) && loose::WriteI32(file, p.value);
    ok = ok && loose::WriteU16(file, type) && loose::WriteI32(file, defaultX) && loose::WriteI32(file, defaultY);
    const DWORD recordField = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    const DWORD table = loose::WriteTell(file);
    for (int32_t m = 0; ok && m < count; ++m)
        ok = loose::WriteI32(file, 0);
    for (int32_t m = 0; ok && m < count; ++m) {
        const Animation* animation = m < animations.count ? animations.data[m] : nullptr;
        if (animation)
            ok = loose::PatchU32(file, table + DWORD(m) * 4, loose::WriteTell(file)) && animation->WriteAni(file);
    }
    ok = ok && loose::PatchU32(file, recordField, loose::WriteTell(file)) && WriteTypeRecord(file);
    return ok;
}

bool CharGfxType::WriteTypeRecord(HANDLE file) const
{
    bool ok = loose::WriteBytes(file, "T004", 4) && loose::WriteI32(file, eventFrames.count);
    for (const EventFrame& e : eventFrames)
        ok = ok && loose::WriteI32(file, e.move) && loose::WriteI32(file, e.frame);
    for (int d = 0; ok && d < 8; ++d)
        ok = loose::WriteI32(file, layerZ[d]);
    ok = ok && WriteStepPairs(file, *this);
    for (int32_t v : {baseLeft, baseTop, baseRight, baseBottom, 0, 0})
        ok = ok && loose::WriteI32(file, v);
    return ok;
}
