// The game's own mouse cursor: an animation drawn last in every frame and
// moved to the mouse position.
#pragma once

class Animation;

class UICursors {
public:
    // Moves the cursor animation to the position (window pixels).
    void SetPosition(int x, int y);
    // Makes the animation the mouse cursor at the old cursor's position.
    void SetCursor(Animation* npCursor);
};
