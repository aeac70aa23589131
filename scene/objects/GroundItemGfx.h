// GroundItemGfx: the picture of one item lying in a level - a single
// animation centred on the object's position, with a footprint rectangle.
// It updates and draws its animation, hit-tests through it and takes no
// commands.
//
// Ground-item pictures come from .ani animations or single .tga images; a
// loose "git" file can carry a prepared object:
//   "E000", int32 footprint left, top, right, bottom, int32 absolute offset
//   of the animation's loose record (0: none), then that record.
#pragma once

#include "render/device/SpriteDraw.h"
#include "scene/Interactive.h"

class GroundItemGfx : public Movable {
public:
    GroundItemGfx() = default;
    ~GroundItemGfx() override;

    void Update() override;
    bool HitTest(int px, int py, bool boundsOnly) override;
    int DoCommand(int command, int a, int b) override { return 0; }
    int GetAutomatState(int level) override { return -1; }
    bool SetEventCallback(void (*callback)(int event, const void* data), void* data) override { return false; }
    void SetStartTime(int64_t time, bool force) override;
    bool IntersectsRect(const Rect* view) override;
    void Draw(int dx, int dy, const Rect* clip) override;
    void SetPosition(int newX, int newY) override;
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override;
    bool GetPileKey(PileKey& key) override;

    // The loose record at the file's position (an LHFS handle); the file is
    // left after the animation's offset. "Unknown version of IGT file" for
    // another tag; false also for a record or animation that ends early.
    bool Load(HANDLE file);
    // Writes the record at a disk file handle's position.
    bool Save(HANDLE file) const;
    bool SaveFile(const char* path) const;

    // Takes ownership of the animation and centres it on the position; the
    // footprint becomes its rectangle.
    void Wrap(Animation* picture);

    Animation* animation = nullptr; // owned
    Rect footprint{0, 0, 0, 0};     // relative to the position
};

// The object of a ".git" record, an ".ani" animation or a ".tga" image
// (extensions ignore case); null, with the reason logged, when it cannot be
// made, and null without a message for any other extension.
GroundItemGfx* CreateGroundItemGfx(const char* path);
// A character's graphics for a ".chr" file (through the character
// graphics), else CreateGroundItemGfx.
Movable* CreateGfxFromFile(const char* path);
