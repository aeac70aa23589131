// What the game session's on-screen texts and maps ask of the user
// interface: the small text windows of tooltips, labels and floating
// numbers, the objects and item areas under the mouse, and the automap with
// its map scene, mask and markers.
//
// The game holds one GameScreen for its whole life. Coordinates are those of
// the interface (the 1024 x 768 menu space while a menu page is shown).
#pragma once

#include <cstdint>
#include <string>

#include "render/device/SpriteDraw.h"

class DialogWindow;
class LevelGfx;
class Movable;

class GameScreen {
public:
    virtual ~GameScreen() = default;

    // ---- text windows
    // A new text window of one text part, kept inside the interface page
    // (UI::CreateTextBox); null when none can be made.
    virtual DialogWindow* CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float scaleX,
                                        float scaleY, int layoutA, int layoutB, int layoutC, int layoutD,
                                        int maxWidth, bool layoutFlag, uint32_t background) = 0;
    // Takes the window out of the interface's window list and deletes it.
    virtual void DeleteWindow(DialogWindow* npWindow) = 0;
    // The window rectangle; an empty rectangle for a null window.
    virtual Rect GetWindowRect(DialogWindow* npWindow) = 0;
    virtual void MoveWindowBy(DialogWindow* npWindow, int dx, int dy) = 0;
    // Widens the window rectangle and the client rectangle by the amounts
    // on both sides.
    virtual void WidenWindow(DialogWindow* npWindow, int windowMargin, int clientMargin) = 0;
    // The colour of a text part (DialogWindow::HighlightTextPart) and its
    // current colour.
    virtual void SetTextColour(DialogWindow* npWindow, int part, uint32_t argb) = 0;
    virtual uint32_t GetTextColour(DialogWindow* npWindow, int part) = 0;
    virtual void RemoveTextPart(DialogWindow* npWindow, int part) = 0;
    virtual void AddTextPart(DialogWindow* npWindow, const char16_t* npText, int layoutA, int layoutB,
                             int layoutC, int layoutD, float scaleX, float scaleY) = 0;

    // ---- pages and objects
    // The size of the current menu page; false when no menu page is shown.
    virtual bool GetMenuPageSize(int* npWidth, int* npHeight) = 0;
    // The "_uic" panel and all its parents are shown.
    virtual bool IsComponentActive(const char* npName) = 0;
    // The named object is under the point.
    virtual bool HitTestObject(const char* npName, int x, int y) = 0;
    // The state word of a button ("normal", "lock", "unuse"); null when none.
    virtual const char* GetButtonState(const char* npName) = 0;
    // The shown item area under the point: its name and the cell; false
    // when there is none.
    virtual bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) = 0;
    // The name of the row of a list window under the point; false when none.
    virtual bool GetListRowUnderPoint(const char* npList, int x, int y, std::string* npRow) = 0;
    // The party portrait of a being is under the point.
    virtual bool IsPortraitUnderPoint(int levelSlot, int being, int x, int y) = 0;

    // ---- the automap
    // Loads the map picture of a level; false when it cannot be loaded.
    virtual bool LoadMap(const char* npPath) = 0;
    // The loaded map scene; null without one.
    virtual LevelGfx* GetMapScene() = 0;
    // The mask texture of columns x rows cells.
    virtual void CreateMask(int columns, int rows) = 0;
    // Locks the 16-bit mask texels; false when there is no mask or it cannot
    // be locked.
    virtual bool LockMask(uint8_t** npTexels, int* npPitch) = 0;
    virtual void UnlockMask() = 0;
    // Where the mask lies on the map (its corner points).
    virtual void SetMaskBounds(const Rect& bounds) = 0;
    // Markers on the map page: added ones belong to the page until removed.
    virtual void AddMarker(Movable* npMarker) = 0;
    virtual void RemoveMarker(Movable* npMarker) = 0;
};

// The interface the game uses until a test installs another.
GameScreen* CreateDefaultGameScreen();
