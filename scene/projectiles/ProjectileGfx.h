// ProjectileGfx: the scene object of one projectile. It draws the layer sets
// of a shared projectile graphics definition at its position: set 0, looped,
// while the projectile flies; set 1, played once and held on its last
// frame, after command 20 (the hit).
//
// Every projectile of one file shares the definition's animations, so each
// object keeps its own LayerSetState - the frame and time of each shared
// animation - and puts it into the animations before it updates, draws or
// tests them, and takes it back after updating.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/Interactive.h"
#include "scene/sprites/VertexColors.h"

class LayerSet;
class ProjectileDef;

// One object's play position in a layer set's shared animations: an entry
// for every present animation with more than one frame, followed, for an
// animation whose vertex colours are not finished, by one for the colours.
class LayerSetState {
public:
    struct Entry {
        int32_t frame = 0;
        int64_t time = kUnsetTime;
        VertexColorsState colors;
    };

    // Sizes the entries for the set and resets them (frame 0, time unset).
    bool Init(const LayerSet* set);
    // Takes the animations' frames, times and colour states.
    void Save(const LayerSet* set);
    // Puts them back and gives every animation the play state (PLAY_ONCE
    // becomes HELD_FRAME on the last frame).
    void Restore(const LayerSet* set, int playState);

    int Count() const { return int(entries.size()); }
    const Entry& At(int index) const { return entries[size_t(index)]; }

private:
    std::vector<Entry> entries;
};

class ProjectileGfx : public Movable {
public:
    static constexpr int kCommandHit = 20;
    // GetMoveState while flying, while the hit plays, and once it ended.
    static constexpr int kMoveFlying = 6;
    static constexpr int kMoveHitPlaying = 5;
    static constexpr int kMoveHitDone = 3;

    // Takes over one reference of the definition.
    explicit ProjectileGfx(ProjectileDef* def);
    // Releases the definition (it stays cached).
    ~ProjectileGfx() override;

    void Update() override;
    bool HitTest(int px, int py, bool boundsOnly) override;
    int DoCommand(int command, int a, int b) override;
    int GetAutomatState(int level) override { return int(hitFlag); }
    bool SetEventCallback(void (*callback)(int event, const void* data), void* data) override { return false; }
    bool IntersectsRect(const Rect* rect) override;
    void Draw(int dx, int dy, const Rect* clip) override;
    void DrawAbove(int dx, int dy, const Rect* clip) override;
    void SetPosition(int newX, int newY) override;
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override;
    const Rect* GetBaseRect() override;
    bool IsPastHalf() override;
    int GetMoveState() override;
    virtual void SetTime(int64_t time);

    // Resets the state for the current layer set; false without one.
    bool InitLayerState();
    // The current layer set (set 0 flying, set 1 after the hit) with this
    // object's state put into it; null when the definition lacks it.
    LayerSet* RestoreLayerState();
    void SaveLayerState(LayerSet* set);

    ProjectileDef* GetDefinition() const { return def; }
    const LayerSetState& GetLayerState() const { return state; }

    ProjectileDef* def;
    uint32_t hitFlag = 0;

private:
    LayerSetState state;
};

// A projectile object on the definition of the .PRO file (from the
// definition cache), or null when the file does not load.
ProjectileGfx* CreateProjectileGfx(const char* name);
