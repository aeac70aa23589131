// The members of the UI whose workings come with the panels, text windows,
// HUD widgets, new-game screens and automap: the declarations the controller
// and the game use of them.
#pragma once

#include <cstdint>

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/objects/UIObjectManager.h"
#include "ui/objects/UISlider.h"

class Animation;
class Interactive;
class InteractiveTree;
class LevelGfx;
class TileGfx;
class UIItemGfx;
struct Rect;


// The text window of a "_dw" object.
class DialogWindow {
public:
    // Adds a text part with four layout values; null font: the window's.
    bool AddTextPart(const char16_t* npText, int a, int b, int c, int d, const char16_t* npFont, float scaleX,
                     float scaleY, const Rect* npRect);
    void ResetTextColours();
    // Removes every text part.
    void RemoveTextParts();
    // Removes one text part (the layout follows when relayout is set).
    void RemoveTextPart(int index, bool relayout);
    int GetTextPartCount();
    // The client width less both margins: one page of the scroll.
    int GetTextWidth();
    int GetScrollOffset();
    // Starts a smooth scroll to the clamped offset.
    void ScrollTo(int offset, float speed);
    // The window's rectangle in interface coordinates.
    bool GetWindowRect(Rect* npRect);
};

// The text windows, scroll bars, text boxes and float boxes of the pages.
class UIDlgWndManager {
public:
    // The windows of a freshly loaded page's "_dw" and "_ca_sb" objects.
    void CreateDlgWnds(TileGfx* npRoot);
    // The same for the main page, with its fixed windows prepared.
    void SetUpDlgWnds(TileGfx* npRoot);
    // Removes every window made for the tree's nodes.
    void RemoveDlgWnds(TileGfx* npRoot);
    // The window named by a "_dw" or "_sb" object; null when none.
    DialogWindow* FindDlgWnd(const char* npName);
    // Each scroll bar's frame step, then the free windows.
    void DrawWindows(int x, int y);
    void OnMouseMoved(int oldX, int oldY, int x, int y);
    void OnMouseReleased(int x, int y);
    // A press on a scroll-bar part reaches every scroll bar.
    void OnScrollBarPressed(Interactive* npObject, int x, int y);
};

// The item pictures of the item areas.
class UIItemAreaManager {
public:
    // An unplaced item picture from an animation or image file; null when none.
    static UIItemGfx* CreateItemGfx(const char* npPath);
    // Deletes every item picture placed in the component under the root.
    static void ClearArea(TileGfx* npRoot, const char* npComponent);
    // Deletes every item picture placed under the root.
    static void ClearAll(TileGfx* npRoot);
    // The default looks of the belt and paper-doll cells.
    static void ResetBeltSlotLooks(TileGfx* npRoot);
    static void ResetPaperDollSlotLooks(TileGfx* npRoot);
};

// The portraits drawn on the main page.
class UIPortraitList {
public:
    void Draw();
};

// A HUD bar ("_hpb", "_vpb").
class UIProgressBar {
public:
    // A bar of the kind over the object.
    UIProgressBar(Interactive* npObject, int kind) : object(npObject), kind(kind) {}
    void SetPercent(float percent);

    Interactive* object;
    int kind;
};

// The automap screen.
class UIMap {
public:
    bool shown = false;
    // The automap page; null while none is loaded.
    LevelGfx* GetPage();
    // The map layers and markers over the page.
    void Draw();
};

// The class-selection and attribute screens of a new game.
class UINewGame {
public:
    ~UINewGame();
    void ShowClassSelection();
    void ShowAttributes();
    void Update();
    void DisplayPages();
    void SetStartTime(int64_t time, bool force);
    // A button of a new-game page ("newgame-" names); the result of the click.
    bool HandleButton(Interactive* npObject, const char* npState, TileGfx* npRoot);

    LevelGfx* classPage = nullptr;     // owned
    LevelGfx* attributePage = nullptr; // owned
};
