// The packed character file (".chr"), little-endian, field by field:
//
//   "CHAR", int32 version (0 or 1; 1 written), uint16 creature type (0..19),
//   per move of the type: a present byte, then a packed "ANIM" record when it
//   is not 0; step x[8], step y[8], short step x[8], short step y[8], fight
//   step x[8], fight step y[8] (int32 each); the event frames as a versioned
//   pair list; layer z[8]; the extra records (int32 version 0, int32 count,
//   then per inner list: int32 version 0, int32 count, records of four
//   int32); the base rect (left, top, right, bottom; put in order on read);
//   the properties as a versioned pair list; default x and y; version 1 only:
//   a present byte and the death animation's packed record.
//   Versioned pair list: int32 version 0, int32 count, count x (int32, int32).
//   A list of another version stops after its version; the file goes on.
//
// The file carries no automaton: a type read from it gets the standard
// automaton of its creature type.
#include <algorithm>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/automaton/StandardAutomata.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/types/FrameSource.h"
#include "foundation/Report.h"
#include "foundation/Stream/FileStreams.h"
#include "scene/Interactive.h"
#include "scene/LoadingFile.h"
#include "scene/SerialIO.h"
#include "scene/animation/Animation.h"

namespace {

constexpr const char* kDamaged = "ERROR: Damaged .CHR file.";

bool ReadInts(SerialReader& reader, int32_t* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!serial::ReadI32(reader, values[i]))
            return false;
    return true;
}

bool WriteInts(SerialWriter& writer, const int32_t* values, int count)
{
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = serial::WriteI32(writer, values[i]) && ok;
    return ok;
}

// A versioned list of pairs. `read` is false when the list has another
// version (nothing more was read); the pairs are collected one by one, so a
// count larger than the bytes left fails at the end of the data.
template <class Pair>
bool ReadPairList(SerialReader& reader, std::vector<Pair>& pairs, bool& read)
{
    read = false;
    int32_t version = 0, count = 0;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0)
        return true;
    if (!serial::ReadI32(reader, count) || count < 0)
        return false;
    pairs.clear();
    for (int32_t i = 0; i < count; ++i) {
        int32_t a = 0, b = 0;
        if (!serial::ReadI32(reader, a) || !serial::ReadI32(reader, b))
            return false;
        pairs.push_back(Pair{a, b});
    }
    read = true;
    return true;
}

template <class Pair>
void AssignPairs(SimpleArray<Pair>& list, const std::vector<Pair>& pairs)
{
    ResizeSimpleArray(list, 0);
    ResizeSimpleArray(list, int32_t(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i)
        list.data[i] = pairs[i];
}

int32_t Second(const EventFrame& e) { return e.frame; }
int32_t Second(const MoveProperty& p) { return p.value; }

template <class Pair>
bool WritePairList(SerialWriter& writer, const SimpleArray<Pair>& list)
{
    bool ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, list.count);
    for (const Pair& p : list)
        ok = serial::WriteI32(writer, p.move) && serial::WriteI32(writer, Second(p)) && ok;
    return ok;
}

// Reads a packed animation record; null when it cannot be read.
Animation* ReadAnimation(SerialReader& reader, FrameSource* npFrames)
{
    auto* animation = new Animation;
    if (!animation->Deserialize(reader, npFrames)) {
        delete animation;
        return nullptr;
    }
    return animation;
}

} // namespace

bool CharGfxType::ReadPacked(SerialReader& reader, FrameSource* npFrames)
{
    Ptr<FrameSource> hold(npFrames);
    char magic[4];
    if (!reader.Read(magic, 4) || magic[0] != 'C' || magic[1] != 'H' || magic[2] != 'A' || magic[3] != 'R')
        return false;
    int32_t version = 0;
    if (!serial::ReadI32(reader, version)) {
        Report(kDamaged);
        return false;
    }
    if (version != 0 && version != 1) {
        ReportLoading("Unknown version of .CHR file");
        return false;
    }
    CharGfxType scratch{EmptyTag{}};
    CopyStoredFieldsTo(scratch);
    if (!scratch.ReadPackedBody(reader, npFrames)) {
        Report(kDamaged);
        return false;
    }
    if (version == 1) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present)) {
            Report(kDamaged);
            return false;
        }
        if (present) {
            Animation* death = ReadAnimation(reader, npFrames);
            if (!death) {
                Report(kDamaged);
                return false;
            }
            scratch.deathGraphic = scratch.CreateDeathGraphic(death);
        }
    }
    SwapStoredFields(scratch, version == 1);
    UpdateMemorySize();
    return true;
}

bool CharGfxType::ReadPackedBody(SerialReader& reader, FrameSource* npFrames)
{
    uint16_t type = 0;
    if (!serial::ReadU16(reader, type) || !IsCreatureType(type))
        return false;
    if (automat)
        automat->Release();
    automat = CreateStandardAutomat(type);
    DeleteAnimations();
    const int32_t count = ::GetMoveCount(type);
    ResizeSimpleArray(animations, count);
    for (int32_t m = 0; m < count; ++m) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present))
            return false;
        if (present && !(animations.data[m] = ReadAnimation(reader, npFrames)))
            return false;
    }
    for (int32_t* values : {stepX, stepY, shortStepX, shortStepY, fightStepX, fightStepY})
        if (!ReadInts(reader, values, 8))
            return false;
    if (!ReadEventFrames(reader, true) || !ReadInts(reader, layerZ, 8))
        return false;

    int32_t version = 0;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version == 0) {
        int32_t lists = 0;
        if (!serial::ReadI32(reader, lists) || lists < 0)
            return false;
        // Every inner list takes at least its version, so the lists are
        // gathered as they are read rather than made up front.
        std::vector<std::vector<ExtraRecord>> read;
        for (int32_t i = 0; i < lists; ++i) {
            int32_t innerVersion = 0, records = 0;
            if (!serial::ReadI32(reader, innerVersion))
                return false;
            read.emplace_back();
            if (innerVersion != 0)
                continue;
            if (!serial::ReadI32(reader, records) || records < 0)
                return false;
            for (int32_t r = 0; r < records; ++r) {
                ExtraRecord record;
                if (!ReadInts(reader, record.values, 4))
                    return false;
                read.back().push_back(record);
            }
        }
        ResizeSimpleArray(extraRecords, 0);
        ResizeSimpleArray(extraRecords, int32_t(read.size()));
        for (size_t i = 0; i < read.size(); ++i) {
            ResizeSimpleArray(extraRecords.data[i], int32_t(read[i].size()));
            for (size_t r = 0; r < read[i].size(); ++r)
                extraRecords.data[i].data[r] = read[i][r];
        }
    }

    int32_t rect[4];
    if (!ReadInts(reader, rect, 4))
        return false;
    baseLeft = std::min(rect[0], rect[2]);
    baseRight = std::max(rect[0], rect[2]);
    baseTop = std::min(rect[1], rect[3]);
    baseBottom = std::max(rect[1], rect[3]);
    return ReadProperties(reader, true) && serial::ReadI32(reader, defaultX) && serial::ReadI32(reader, defaultY);
}

bool CharGfxType::ReadEventFrames(SerialReader& reader, bool replace)
{
    std::vector<EventFrame> pairs;
    bool read = false;
    if (!ReadPairList(reader, pairs, read))
        return false;
    if (!read)
        return true;
    if (replace)
        AssignPairs(eventFrames, pairs);
    else
        for (const EventFrame& e : pairs)
            AddEventFrame(e.move, e.frame);
    return true;
}

bool CharGfxType::ReadProperties(SerialReader& reader, bool replace)
{
    std::vector<MoveProperty> pairs;
    bool read = false;
    if (!ReadPairList(reader, pairs, read))
        return false;
    if (!read)
        return true;
    if (!replace) {
        pairs.insert(pairs.begin(), properties.begin(), properties.end());
    }
    AssignPairs(properties, pairs);
    return true;
}

bool CharGfxType::WritePacked(SerialWriter& writer, FrameSource* npFrames) const
{
    Ptr<FrameSource> hold(npFrames);
    const uint16_t type = GetCreatureType();
    bool ok = writer.Write("CHAR", 4) && serial::WriteI32(writer, 1) && serial::WriteU16(writer, type);
    const int32_t count = ::GetMoveCount(type);
    for (int32_t m = 0; m < count; ++m) {
        const Animation* animation = m < animations.count ? animations.data[m] : nullptr;
        ok = serial::WriteU8(writer, animation ? 1 : 0) && ok;
        if (animation)
            ok = animation->Serialize(writer, npFrames) && ok;
    }
    for (const int32_t* values : {stepX, stepY, shortStepX, shortStepY, fightStepX, fightStepY})
        ok = WriteInts(writer, values, 8) && ok;
    ok = WritePairList(writer, eventFrames) && ok;
    ok = WriteInts(writer, layerZ, 8) && ok;
    ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, extraRecords.count) && ok;
    for (const SimpleArray<ExtraRecord>& list : extraRecords) {
        ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, list.count) && ok;
        for (const ExtraRecord& record : list)
            ok = WriteInts(writer, record.values, 4) && ok;
    }
    const int32_t rect[4] = {baseLeft, baseTop, baseRight, baseBottom};
    ok = WriteInts(writer, rect, 4) && ok;
    ok = WritePairList(writer, properties) && ok;
    ok = serial::WriteI32(writer, defaultX) && serial::WriteI32(writer, defaultY) && ok;
    Animation* death = deathGraphic ? deathGraphic->GetAnimation(0) : nullptr;
    ok = serial::WriteU8(writer, death ? 1 : 0) && ok;
    if (death)
        ok = death->Serialize(writer, npFrames) && ok;
    return ok;
}

bool CharGfxType::SaveToFile(const char* npPath) const
{
    FileWriterWin32 writer;
    if (!npPath || !writer.Open(npPath))
        return false;
    const bool ok = WritePacked(writer, nullptr);
    writer.Close();
    return ok;
}
