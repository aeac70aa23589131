// A map object: one interactive thing of a level that a player or a being
// can use, open, break or talk to (doors, chests, barrels, talking objects,
// area objects ...).
//
// Cells name the object that occupies them (cell bits 4-13) and the area
// object that covers them (bits 25-30). Each object has up to two graphics
// parts in the level's scene, which it tints to show the mouse hovering over
// it, a player targeting it, its detected trap and its mark.
//
// The kind is bits 2-5 of the flags:
//   0 door: its cells block while the state's bit 14 equals the cell's bit 14
//   1 chest or other container: its cells always block
//   5 falling bridge: free until the state's bit 14 is set, then blocked
//     where the cell's bit 14 is set
//   6 its cells always block
//   7 danger field: never blocks; while active it hurts beings standing in it
//     at the rate in the state's low 12 bits per second
//   9 barrel or other container: blocks while the state's bit 14 differs from
//     the cell's bit 14
//   10 talking object: gets a dialogue from its link name when the map loads
//   12 area object: named by cell bits 25-30; its first sound name names a
//      sound area
// Only kinds 0, 1, 5, 6, 7 and 9 may be named by a cell's object index.
#pragma once

#include <cstdint>

#include "foundation/Containers/DynArray.h"
#include "world/map/MapLists.h"

class Interactive;
class Map;
class MapDialogue;
class TileGfx;

class IAObj {
public:
    // Stored sizes of the text fields; each array has one more byte, always 0.
    static constexpr int kNameSize = 45;
    static constexpr int kScriptNameSize = 30;
    static constexpr int kSoundNameSize = 40;
    static constexpr int kSoundCount = 4;

    // Kinds.
    static constexpr int kDoor = 0;
    static constexpr int kChest = 1;
    static constexpr int kFallingBridge = 5;
    static constexpr int kBlocker = 6;
    static constexpr int kDangerField = 7;
    static constexpr int kBarrel = 9;
    static constexpr int kTalking = 10;
    static constexpr int kAreaObject = 12;

    // Flags.
    static constexpr uint32_t kKindMask = 0x3C;         // bits 2-5
    static constexpr uint32_t kNoHoverTint = 0x40000000; // bit 30: no tint under the mouse
    // State word.
    static constexpr uint32_t kStateValueMask = 0x3FFF; // lock number, or a danger field's rate in bits 0-11
    static constexpr uint32_t kOpen = 0x4000;           // open or active
    static constexpr uint32_t kNoReoperate = 0x8000;    // an open door that cannot be operated again
    // Mark values.
    static constexpr uint16_t kMarkNone = 0;
    static constexpr uint16_t kMarkShown = 0xFFFF;

    // Highlight colours.
    static constexpr uint32_t kNoColour = 0xFFFFFFFFu;
    static constexpr uint32_t kHoverColour = 0x01CCCCCCu;
    static constexpr uint32_t kMarkColour = 0xFF5555FFu;
    static constexpr uint32_t kTrapColour = 0xFFFF0000u;
    static constexpr uint32_t kHighlightAlphaMark = 0x7FFFFFFFu;
    static constexpr uint64_t kMarkPulsePeriod = 3000; // ms
    static constexpr uint64_t kTrapPulsePeriod = 2000; // ms

    IAObj();
    ~IAObj();
    // Copies are made with CopyFrom: every field, the points deeply, no dialogue.
    IAObj(const IAObj& other);
    IAObj& operator=(const IAObj& other);
    // Moves hand the dialogue over.
    IAObj(IAObj&& other) noexcept;
    IAObj& operator=(IAObj&& other) noexcept;

    // Copies every field and the points; the copy owns no dialogue. False
    // (no points) when memory runs out.
    bool CopyFrom(const IAObj& other);

    int GetKind() const { return static_cast<int>((flags & kKindMask) >> 2); }
    bool IsOpen() const { return (state & kOpen) != 0; }
    uint32_t GetStateValue() const { return state & kStateValueMask; }
    uint32_t GetState() const { return state; }
    uint32_t GetFlags() const { return flags; }

    // A player targets the object with this colour (kNoColour: none).
    void SetTargetHighlight(uint32_t colour);
    // The mouse is over the object or not.
    void SetHoverHighlight(bool over);
    // A being found the object's trap: a pending mark becomes kMarkShown.
    void SetMarked();
    // Recomputes the tint and applies it to the parts; nothing without a
    // first part.
    void UpdateHighlight();
    // True when a part reports a hit.
    bool HitTest(int x, int y, int hitFlags);

    // The tint a pulse of `colour` shows `elapsed` ms into a period.
    static uint32_t PulseTint(uint32_t colour, uint64_t elapsed, uint64_t period);

    char name[kNameSize + 1];
    char scriptName[kScriptNameSize + 1];
    uint32_t flags;
    Interactive* parts[2];  // graphics parts in the scene (not owned)
    int32_t partValues[2];  // alpha mark of each part when it was found
    TileGfx* partNodes[2];  // scene node each part was found in
    uint32_t state;
    uint32_t extra;         // two 16-bit values handed on when the object talks
    char linkName[kNameSize + 1];
    DynArray<MapPoint> points;
    int32_t x;              // explicit position; (-1, -1) none
    int32_t y;
    char sounds[kSoundCount][kSoundNameSize + 1];
    int32_t lives;
    int32_t defence;
    int32_t trapId;         // -1 none
    uint16_t mark;
    // Runtime.
    uint32_t currentTint;
    uint64_t tintStart;     // rules clock (ms) at which the current tint was chosen
    MapDialogue* dialogue;  // owned
    uint32_t targetColour;
    uint32_t hoverFlags;    // bit 0: the mouse is over the object
    Map* map;
};

// For a text longer than 3 characters ending in " ex", a new copy ending in
// " in"; ending in " in", a copy ending in " ex"; otherwise null. The caller
// frees the copy with delete[].
char* SwapExInSuffix(const char* npText);
