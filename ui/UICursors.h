// The game's own mouse cursor: an animation drawn last in every frame and
// moved to the mouse position.
#pragma once

class UICursors {
public:
    // Moves the cursor animation to the position (window pixels).
    void SetPosition(int x, int y);
};
