// VirtualTileGfx: a named interactive made of some of the sprites of one scene
// node (a door, a lever, a window) that is shown, hidden, hit-tested and
// found by name as one object without owning those animations. Hiding it
// stops its animations and remembers their play states; showing it puts
// them back. The node owns its groups, tells them the play-state changes of
// its sprites and stores them by sprite number.
//
// Stored forms (sprite numbers index the owning node's sprite list; -1 for
// an animation that is not there):
//  - packed: int32 version 0, the name (int32 length and bytes), int32 last
//    command, int32 entry count, the sprite numbers;
//  - loose "V000": tag, int32 last command, int32 entry count, the sprite
//    numbers, int32 absolute offset of the zero-terminated name (0 none),
//    the name being written after the record.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/Interactive.h"

class Animation;
class SerialReader;
class SerialWriter;

class VirtualTileGfx : public Interactive {
public:
    static constexpr int32_t kShowCommand = 21;
    static constexpr int32_t kHideCommand = 22;

    struct VTAnimInfo {
        Animation* animation; // a sprite of the owning node, not owned
        int32_t savedState;
    };

    VirtualTileGfx() = default;
    // Reads a "V000" record at the file's position (an LHFS handle) when the
    // handle is valid and a sprite list is given.
    VirtualTileGfx(HANDLE file, Animation** sprites, int spriteCount);
    ~VirtualTileGfx() override = default;

    // While hidden, keeps the animations stopped (a restarted one's state
    // becomes its saved state).
    void Update() override;
    bool HitTest(int px, int py, bool boundsOnly) override;
    // 21 shows, 22 hides (answering the number of entries); the last command
    // again does nothing; others answer 0 and are not recorded.
    int DoCommand(int command, int a, int b) override;
    int GetAutomatState(int level) override { return -1; }
    bool SetEventCallback(void (*callback)(int event, const void* data), void* data) override { return false; }

    void AddEntry(Animation* animation, int32_t savedState);
    bool Contains(const Animation* animation) const;
    // The first entry of that animation saves the state; answers the state.
    int OnAnimationState(Animation* animation, int state);
    void RemoveAnimation(const Animation* animation);
    // Removes the entries whose animation is null or not in the sprite list.
    void DropForeignAnimations(Animation* const* sprites, int spriteCount);

    // Readers answer false for an unknown version or tag and for a short
    // record; a sprite number outside the list drops only that entry. A
    // group read is put into its stored state at once.
    bool ReadPacked(SerialReader& reader, Animation* const* sprites, int spriteCount);
    bool WritePacked(SerialWriter& writer, Animation* const* sprites, int spriteCount) const;
    bool ReadV000(HANDLE file, Animation* const* sprites, int spriteCount);
    // At a disk file handle's end; false for no sprite list or no handle.
    bool WriteV000(HANDLE file, Animation* const* sprites, int spriteCount) const;

    int32_t lastCommand = -1; // 21 shown, 22 hidden, -1 never commanded
    std::vector<VTAnimInfo> entries;

private:
    // The sprite number of each entry (-1, with a message, when missing).
    std::vector<int32_t> SpriteNumbers(Animation* const* sprites, int spriteCount) const;
    // Adds the entry of a stored sprite number; a bad number is logged and skipped.
    void AddStoredEntry(int32_t number, Animation* const* sprites, int spriteCount);
    // Puts a group just read into its stored state.
    void ApplyStoredCommand(int32_t stored);
};
