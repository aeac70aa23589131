// What the click handler and the menu texts need of the game beyond the
// RulesSession: the keyboard and the held mouse buttons, the cursor in
// interface coordinates, hit tests of the interface (main page, portraits,
// item areas, the inventory frame), the player's attack mode, the creature
// estimate, and the menu pages with their text windows. A session that
// offers them derives from this class as well; without it a click does
// nothing and the menu texts stay as they are.
#pragma once

#include <cstdint>
#include <string>

class Animation;
class DialogWindow;

class RulesClickLinks {
public:
    virtual ~RulesClickLinks() = default;

    // ---- input
    // Either Shift key is down.
    virtual bool IsShiftDown() = 0;
    // The cursor, scaled to interface (menu) coordinates.
    virtual void GetCursorMenuPos(int* npX, int* npY) = 0;
    // Further presses of the action are held back until the button is let go
    // (block), or the rest of this press is ignored (ignore).
    virtual void BlockUntilRelease(uint32_t action) = 0;
    virtual void IgnoreUntilRelease(uint32_t action) = 0;

    // ---- the interface, in menu coordinates
    // The point hits an object of the main interface page.
    virtual bool HitTestMainPage(int x, int y) = 0;
    // The being of the level whose portrait lies under the point; -1 none.
    virtual int GetPortraitBeing(int levelSlot, int x, int y) = 0;
    // The item-area cell under the point among the shown item areas: the
    // area's name, column and row; false when none.
    virtual bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) = 0;
    // The point lies inside the inventory panel's frame "frame_uic".
    virtual bool IsInsideFrame(int x, int y) = 0;
    // The cell size of the bag page's first cell area; 0 without one.
    virtual int GetBagCellWidth() = 0;
    virtual int GetBagCellHeight() = 0;

    // ---- the spell book
    // The line of the book's left page "ssbookleft_sb" under the point: the
    // index of its text part; -1 when none, with *npIcon the icon of the
    // page under the point (null when none).
    virtual int GetBookLineAt(int x, int y, const Animation** npIcon) = 0;
    // The game's click record holds a book click (state 3): its point and
    // how many milliseconds ago it was made; false when it holds none.
    virtual bool GetBookClick(int* npX, int* npY, uint32_t* npAgeMs) = 0;
    // Stores a book click at the point now (state 3), or resets the record
    // (state 0).
    virtual void SetBookClick(bool store, int x, int y) = 0;

    // ---- the game
    virtual void SetPlayerAttackMode(int playerSlot, bool on) = 0;
    // Shows the estimate of a being of the level by the local player.
    virtual void ShowCreatureEstimate(int levelSlot, int being) = 0;

    // ---- the menu pages
    // Creates the menu pages on first use and loads the named one.
    virtual void LoadMenuPage(const char* npPage) = 0;
    // The text window of a "_dw" or "_sb" object; null when none.
    virtual DialogWindow* FindTextWindow(const char* npName) = 0;
    // The graphics-workaround flag of the start-up.
    virtual bool IsGraphicsWorkaround() = 0;
};
