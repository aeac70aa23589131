// The portraits drawn over the main page: the player's own picture and the
// pictures of other beings in a cell or jail frame with a blood overlay that
// follows their health. The being's portrait code fills and orders the list
// (world/beings/portraits); the UI makes the pictures and draws them.
#pragma once

#include <vector>

#include "world/beings/portraits/PortraitList.h"

class Animation;

class UIPortrait : public Portrait {
public:
    UIPortrait() = default;
    ~UIPortrait() override;
    UIPortrait(const UIPortrait&) = delete;
    UIPortrait& operator=(const UIPortrait&) = delete;

    // Kinds: 0 the player's own picture, centred on (39, 53); 1 a picture in
    // a cell frame, 2 in a jail frame, each with the blood overlay (class in
    // the UI numbering: 0 thief, 1 priest, 2 paladin). Null path: no picture.
    // False (left empty) when a file is missing or has no frames.
    bool Load(const char* npPath, int kind, int playerClass) override;
    // Shows the part of the overlay below the percentage of its height: 0
    // the whole overlay, 100 none. False without an overlay.
    bool SetBloodLevel(float percent);
    void SetBlood(float healthPercent) override { SetBloodLevel(healthPercent); }
    int GetAnimationCount() override { return int(animations.size()); }
    Animation* GetAnimation(int index) override
    {
        return index >= 0 && index < int(animations.size()) ? animations[size_t(index)] : nullptr;
    }

    // The picture, then the blood overlay, then the frame (owned).
    std::vector<Animation*> animations;
    const char* path = nullptr; // the caller's
    int kind = 0;
    Animation* blood = nullptr;

private:
    void Clear();
};

// Draws every animation (at the offset) in order.
void DrawAnimations(Portrait& portrait, int x, int y);
// True at the first animation whose hit test is true.
bool HitTestAnimations(Portrait& portrait, int x, int y, int flags);

class UIPortraitList : public PortraitList {
public:
    UIPortraitList();
    // Every portrait in list order.
    void Draw();

    // The local player's own portrait and whether it shows the harmful
    // picture.
    Portrait* playerPortrait = nullptr;
    bool playerPortraitHarmful = false;
};
