// The members of the UI whose workings come with the panels, text windows,
// HUD widgets, new-game screens and automap: the declarations the controller
// and the game use of them.
#pragma once

#include <cstdint>

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/objects/UIObjectManager.h"
#include "ui/objects/UISlider.h"
#include "ui/hud/UIPortraits.h"
#include "ui/hud/UIProgressBar.h"
#include "ui/items/UIItemAreaManager.h"
#include "ui/map/UIMap.h"
#include "ui/newgame/UINewGame.h"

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
