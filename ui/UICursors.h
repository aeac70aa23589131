// The game's own mouse cursor: an animation drawn last in every frame and
// moved to the mouse position.
//
// The current cursor is one of the 14 default cursors (owned here) or the
// picture of an item the player carries (owned by the item areas). The mouse
// thread only moves it (MoveTo); everything else runs on the main thread.
// The cursor mutex guards the current-cursor pointer and its animation, so a
// move never meets a cursor that is being replaced, freed, updated or drawn.
#pragma once

#include "platform/core/Types.h"

class Animation;
class UI;

class UICursors {
public:
    // The default cursor animations, in this order.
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

    // The files of the default cursors, in the order above (the same for
    // every class).
    static const char* const kFiles[kCursorCount];

    UICursors();
    ~UICursors();
    UICursors(const UICursors&) = delete;
    UICursors& operator=(const UICursors&) = delete;

    // Loads the 14 default cursors for a UI class (0 thief, 1 priest, 2
    // paladin) and makes the first one current; another class is reported
    // and leaves no cursor.
    void LoadDefaultCursors(int npClass);
    // Makes the animation the cursor at the old cursor's position (null: no
    // cursor).
    void SetCursor(Animation* npCursor);
    // The same for an item picture, refused (nothing changes) for a null
    // animation or one without frames.
    void SetItemCursor(Animation* npCursor);
    // Moves the current cursor (window pixels). Any thread.
    void MoveTo(int x, int y);
    // There is a current cursor and it is none of the default ones. Main
    // thread only; takes no lock.
    bool IsItemCursor() const;
    Animation* GetCurrent() const { return current; }
    // Draws the current cursor (nothing while hidden).
    void Draw(UI* npUI);
    // No current cursor; the default cursors are deleted.
    void FreeCursors();

    // The loaded default cursors (null until loaded).
    Animation* animations[kCursorCount] = {};
    // Cleared while the local character is blind.
    bool shown = true;

    // For tests: the mutex handle is dropped (every operation then reports
    // and does nothing) or put back.
    void DropMutexForTesting();

private:
    // Takes the mutex; false (reported) without one.
    bool Lock();
    void Unlock();
    bool IsDefault(const Animation* animation) const;

    Animation* current = nullptr;
    HANDLE mutex = nullptr;
};
