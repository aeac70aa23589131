// The picture of one item in the interface: a main animation drawn in the
// first panel of a pair and its copy with frames of its own drawn in the
// second, centred on their positions, with a tint that marks unidentified,
// broken and unusable items.
#pragma once

#include <cstdint>

#include "scene/animation/Animation.h"

class TileGfx;

class UIItemGfx {
public:
    // Tints of SetTint.
    enum Tint { kNoTint = 0, kUnidentified = 1, kBroken = 2, kUnusable = 3 };

    // A picture of an ".ani" file (any letter case) or of an image; null for
    // a null path, an animation without frames or an image that cannot be
    // loaded.
    static UIItemGfx* Create(const char* npPath);
    ~UIItemGfx();
    UIItemGfx(const UIItemGfx&) = delete;
    UIItemGfx& operator=(const UIItemGfx&) = delete;

    // 0 puts the saved look back; 1, 2 and 3 multiply both animations by
    // their tint colour.
    void SetTint(int state);
    void SetPositions(int x1, int y1, int x2, int y2);
    // Each animation joins its node's sprites (only when both nodes exist).
    void AddToNodes(TileGfx* npFirst, TileGfx* npSecond);
    // Takes both animations out of every node of the tree.
    void RemoveFromTree(TileGfx* npRoot);
    void Scale(float sx, float sy);
    int GetWidth();
    int GetHeight();

    Animation* main = nullptr;   // owned
    Animation* second = nullptr; // owned
    // A weapon that also takes the shield slot.
    bool coversShield = false;

    // The tint colours of states 1 to 3.
    static constexpr uint32_t kTintColours[4] = {0, 0xff9999ffu, 0xffff6666u, 0xff888888u};

private:
    UIItemGfx() = default;
    AnimationAppearance saved;
};
