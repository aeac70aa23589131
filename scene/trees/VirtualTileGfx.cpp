/*
 * Switches a group of borrowed animation pointers together by writing their play states directly,
 * keeping a saved state beside each pointer. DoCommand does the switching and records it in
 * lastCommand, which Update reads to stop animations that start again while hidden. Both readers
 * pass stored sprite numbers through AddStoredEntry and run ApplyStoredCommand after the last one,
 * since hiding only reaches entries already in the list. The writers turn pointers back into
 * numbers through SpriteNumbers, so a record needs the same sprite order when it is read as when
 * it was written.
 */
#include "scene/trees/VirtualTileGfx.h"

#include <algorithm>
#include <string>

#include "foundation/Report.h"
#include "scene/SerialIO.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TreeFileIO.h"

namespace {

// Compares pointers, not contents, and answers the first match. A null animation gives -1 even
// when the list itself has null slots.
int IndexIn(const Animation* animation, Animation* const* sprites, int spriteCount)
{
    if (!animation || !sprites)
        return -1;
    for (int i = 0; i < spriteCount; ++i)
        if (sprites[i] == animation)
            return i;
    return -1;
}

} // namespace

VirtualTileGfx::VirtualTileGfx(HANDLE file, Animation** sprites, int spriteCount)
{
    if (file != INVALID_HANDLE_VALUE && sprites && spriteCount > 0)
        ReadV000(file, sprites, spriteCount);
}

// ---- show, hide, update -----------------------------------------------------------------------------

void VirtualTileGfx::Update()
{
    if (lastCommand != kHideCommand)
        return;
    for (VTAnimInfo& e : entries) {
        // Stopped animations are passed over, or STOPPED would overwrite the state remembered when
        // the group was hidden.
        if (!e.animation || e.animation->state == Animation::STOPPED)
            continue;
        e.savedState = e.animation->state;
        e.animation->state = Animation::STOPPED; // directly: no state callbacks
    }
}

int VirtualTileGfx::DoCommand(int command, int a, int b)
{
    // A second hide in a row would save STOPPED over the remembered states, and the next show
    // would then start nothing.
    if (command == lastCommand)
        return 0;
    int answer = 0;
    if (command == kShowCommand) {
        for (VTAnimInfo& e : entries) {
            if (!e.animation)
                continue;
            e.animation->state = e.savedState;
            e.animation->Update();
        }
    } else if (command == kHideCommand) {
        for (VTAnimInfo& e : entries) {
            if (!e.animation)
                continue;
            e.savedState = e.animation->state;
            e.animation->state = Animation::STOPPED;
        }
        // Counts entries with a null animation too, although the loop skipped them: three entries
        // with one null answer 3.
        answer = int(entries.size());
    } else {
        return 0;
    }
    lastCommand = command;
    treeio::ForgetCachedBackground();
    return answer;
}

bool VirtualTileGfx::HitTest(int px, int py, bool boundsOnly)
{
    // The hidden state is not consulted here; the answer rests on each animation's own test, and
    // the first hit ends the search.
    for (const VTAnimInfo& e : entries)
        if (e.animation && e.animation->HitTest(px, py, boundsOnly ? 1 : 0))
            return true;
    return false;
}

// ---- entries ------------------------------------------------------------------------------------------

void VirtualTileGfx::AddEntry(Animation* animation, int32_t savedState) { entries.push_back({animation, savedState}); }

bool VirtualTileGfx::Contains(const Animation* animation) const
{
    return std::any_of(entries.begin(), entries.end(), [&](const VTAnimInfo& e) { return e.animation == animation; });
}

int VirtualTileGfx::OnAnimationState(Animation* animation, int state)
{
    for (VTAnimInfo& e : entries)
        if (e.animation == animation) {
            e.savedState = state;
            break;
        }
    return state;
}

// Drops every entry of the animation, duplicates included. The entries hold bare pointers that
// Update and DoCommand follow, so an animation must be taken out before it is destroyed.
void VirtualTileGfx::RemoveAnimation(const Animation* animation)
{
    std::erase_if(entries, [&](const VTAnimInfo& e) { return e.animation == animation; });
}

// With a null list or a count of 0 no animation can be found, so the group ends up empty.
void VirtualTileGfx::DropForeignAnimations(Animation* const* sprites, int spriteCount)
{
    std::erase_if(entries, [&](const VTAnimInfo& e) { return IndexIn(e.animation, sprites, spriteCount) < 0; });
}

// ---- stored forms ------------------------------------------------------------------------------------------

std::vector<int32_t> VirtualTileGfx::SpriteNumbers(Animation* const* sprites, int spriteCount) const
{
    std::vector<int32_t> numbers;
    numbers.reserve(entries.size());
    for (const VTAnimInfo& e : entries) {
        const int index = IndexIn(e.animation, sprites, spriteCount);
        if (index < 0)
            Report("VirtualTileGfx has content which is not in TileGfx");
        // A missing animation still takes its place as -1, because the writers have already stored
        // entries.size() as the count of numbers that follow.
        numbers.push_back(index);
    }
    return numbers;
}

void VirtualTileGfx::AddStoredEntry(int32_t number, Animation* const* sprites, int spriteCount)
{
    if (!sprites || number < 0 || number >= spriteCount || !sprites[number]) {
        Report("Wrong VTAnimInfo index");
        return;
    }
    // The sprite's current state becomes the saved one, so a group that is then hidden can be
    // shown again as it was at loading.
    AddEntry(sprites[number], sprites[number]->state);
}

void VirtualTileGfx::ApplyStoredCommand(int32_t stored)
{
    // Starting from "shown" lets DoCommand act only on a stored 22, which hides the entries. A
    // stored 21 equals lastCommand and changes nothing; a stored -1 is not a known command, so the
    // group ends as 21.
    lastCommand = kShowCommand;
    DoCommand(stored, 0, 0);
}

bool VirtualTileGfx::ReadPacked(SerialReader& reader, Animation* const* sprites, int spriteCount)
{
    int32_t version = -1;
    if (!serial::ReadI32(reader, version)) {
        Report("ERROR: Damaged VirtualTileGfx record.");
        return false;
    }
    if (version != 0) {
        Report("Unknown version of VirtualTileGfx file");
        return false;
    }
    std::string readName;
    int32_t stored = -1, count = 0;
    if (!serial::ReadName(reader, readName) || !serial::ReadI32(reader, stored) || !serial::ReadI32(reader, count)) {
        Report("ERROR: Damaged VirtualTileGfx record.");
        return false;
    }
    SetName(readName.empty() ? nullptr : readName.c_str());
    if (count < 0)
        return true; // nothing stored: no entries, the last command stays
    entries.clear();
    // Nothing is reserved from count, so an oversized value just ends at the first failed read.
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = -1;
        if (!serial::ReadI32(reader, number)) {
            Report("ERROR: Damaged VirtualTileGfx record.");
            return false;
        }
        AddStoredEntry(number, sprites, spriteCount);
    }
    ApplyStoredCommand(stored);
    return true;
}

bool VirtualTileGfx::WritePacked(SerialWriter& writer, Animation* const* sprites, int spriteCount) const
{
    bool ok = serial::WriteI32(writer, 0);
    // The write stands before "&& ok", so later fields are still written after a failure and the
    // answer only remembers it.
    ok = serial::WriteName(writer, name) && ok;
    ok = serial::WriteI32(writer, lastCommand) && ok;
    ok = serial::WriteI32(writer, int32_t(entries.size())) && ok;
    for (int32_t number : SpriteNumbers(sprites, spriteCount))
        ok = serial::WriteI32(writer, number) && ok;
    return ok;
}

bool VirtualTileGfx::ReadV000(HANDLE file, Animation* const* sprites, int spriteCount)
{
    if (!loose::ReadTag(file, "V000")) {
        Report("Unknown version of VirtualTileGfx file");
        return false;
    }
    int32_t stored = -1, count = 0;
    if (!loose::ReadI32(file, stored) || !loose::ReadI32(file, count)) {
        Report("ERROR: Damaged VirtualTileGfx file.");
        return false;
    }
    const DWORD size = LHFS::GetFileSize(file), at = loose::Tell(file);
    // The rest of the file must hold count numbers of 4 bytes and the 4-byte name offset: 3
    // entries need 16 bytes. Testing at > size first keeps size - at from wrapping, and the 64-bit
    // product keeps a count of 0x40000000 from becoming 0.
    if (count < 0 || size == 0xFFFFFFFFu || at > size || uint64_t(count) * 4 + 4 > uint64_t(size - at)) {
        Report("ERROR: Damaged VirtualTileGfx file.");
        return false;
    }
    entries.clear();
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = -1;
        if (!loose::ReadI32(file, number))
            return false;
        AddStoredEntry(number, sprites, spriteCount);
    }
    uint32_t nameOffset = 0;
    if (!loose::ReadU32(file, nameOffset))
        return false;
    // Comes before the name is read, so a bad name offset answers false with the entries and their
    // state already in place.
    ApplyStoredCommand(stored);
    if (nameOffset != 0) {
        std::string readName;
        if (!treeio::ReadLooseName(file, nameOffset, readName)) {
            Report("ERROR: Damaged VirtualTileGfx file: bad name offset.");
            return false;
        }
        SetName(readName.c_str());
    }
    return true;
}

bool VirtualTileGfx::WriteV000(HANDLE file, Animation* const* sprites, int spriteCount) const
{
    if (file == INVALID_HANDLE_VALUE || !sprites || spriteCount <= 0)
        return false;
    bool ok = loose::WriteBytes(file, "V000", 4) && loose::WriteI32(file, lastCommand) &&
              loose::WriteI32(file, int32_t(entries.size()));
    for (int32_t number : SpriteNumbers(sprites, spriteCount))
        ok = ok && loose::WriteI32(file, number);
    // Taken before the 0 is written, so AppendLooseName receives the position of the offset field
    // itself. Without a name the 0 stays, which ReadV000 takes as no name.
    const DWORD slot = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    if (ok && name)
        ok = treeio::AppendLooseName(file, slot, name);
    return ok;
}
