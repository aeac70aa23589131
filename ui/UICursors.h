// The game's own mouse cursor: an animation drawn last in every frame and
// moved to the mouse position.
#pragma once

class Animation;
class UI;

class UICursors {
public:
    // The cursor animations of a player class, in this order.
    enum Cursor : int {
        kDefault = 0,
        kDialogue,
        kFight,
        kPickUp,
        kStairs,
        kSteal,
        kOpen,
        kPush,
        kDrop,
        kRepair,
        kStrike,
        kInsight,
        kIdentify,
        kThievery,
        kCursorCount,
    };

    // Moves the cursor animation to the position (window pixels).
    void SetPosition(int x, int y);
    // Makes the animation the mouse cursor at the old cursor's position.
    void SetCursor(Animation* npCursor);
    // Whether the current cursor is one of the default cursors (not an item
    // picture).
    bool IsDefaultCursor();
    // Draws the mouse cursor over the frame.
    void Draw(UI* npUI);

    // The loaded cursor animations (null until loaded).
    Animation* animations[kCursorCount] = {};
};
