// The owner of every text window of the interface: windows for the "_ca_sb"
// (scrolled client area) and "_dw" objects of loaded pages, the free text
// boxes, and the float boxes (small scene trees) shown inside windows.
//
// Lookup by name: a scrolled window under its scroll bar's name (the client
// area's name with "_sb" in place of "_ca_sb"), compared with case; a "_dw"
// window under its object's name, ignoring case; free windows never. Both
// are found through an index by name (a long list of saves makes thousands
// of windows), which keeps each name's windows in the order of the lists.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/windows/DialogWindow.h"
#include "ui/windows/UIDialogWindow.h"
#include "ui/windows/UIScrollBar.h"

class Animation;
class Interactive;
class TileGfx;
class UI;

class UIDlgWndManager {
public:
    UIDlgWndManager() = default;
    ~UIDlgWndManager();
    UIDlgWndManager(const UIDlgWndManager&) = delete;
    UIDlgWndManager& operator=(const UIDlgWndManager&) = delete;

    // Windows and scroll bars for the tree's "_ca_sb" and "_dw" objects.
    bool CreateDlgWnds(TileGfx* npRoot);
    // The same for the HUD page, with its named windows configured.
    void SetUpDlgWnds(TileGfx* npRoot);
    // Removes every window made for the tree's nodes (before it is deleted).
    void RemoveDlgWnds(TileGfx* npRoot, UI* npUI = nullptr);
    // Removes the windows hanging on the node.
    void RemoveWindowsOf(TileGfx* npNode, UI* npUI);

    DialogWindow* FindDlgWnd(const char* npName);
    UIDialogWindow* FindUIDlgWnd(const char* npName);
    // The manager's window that wraps the text window; null for none.
    UIDialogWindow* FindOwner(const DialogWindow* npWindow);

    // ---- free windows (text boxes)
    UIDialogWindow* CreateFreeWindow();
    // Takes a free window out and deletes it; false when it is none of them.
    bool DeleteWindow(DialogWindow* npWindow);
    bool SetUpTextBox(UIDialogWindow* npWindow, int x, int y, int width, const char16_t* npText,
                      const Rect* npBound, const char16_t* npFont, float scaleX, float scaleY, int insetX, int insetY,
                      int hAlign, int vAlign, bool background, uint32_t backgroundColour);

    // ---- float boxes (trees shown inside a window)
    bool AddTileGfxToWindow(TileGfx* npTree, UIDialogWindow* npWindow);
    // Closes the window's float boxes and the windows made inside them.
    void RemoveTileGfxParts(UIDialogWindow* npWindow, UI* npUI);
    bool RemoveTileGfxPartByName(const char* npName, UI* npUI);
    // An icon and a text beside it, below the window's content; the index of
    // the text part or -1.
    int AddIconAndText(UIDialogWindow* npWindow, Animation* npIcon, const char16_t* npText, int iconX, int gapBelow,
                       int textDx, int textDy, int hAnchor, int vAnchor, int hEdge, int vEdge);

    // Moves the windows of the scroll bars and "_dw" objects that share an
    // animation with the object; every scroll bar goes back to idle.
    void MoveWindowsOf(int dx, int dy, Interactive* npObject);

    // ---- per frame and input
    // Each scroll bar's frame step, then every free window that is drawn
    // over the page.
    void DrawWindows(int x, int y);
    // The free windows drawn before the page (the world's labels).
    void DrawWindowsBelowPage(int x, int y);
    void OnMouseMoved(int oldX, int oldY, int x, int y);
    void OnMouseReleased(int x, int y);
    // A press on a scroll-bar part reaches every scroll bar.
    void OnScrollBarPressed(Interactive* npObject, int x, int y);

    int GetScrollBarCount() const { return int(scrollBars.size()); }
    int GetWindowCount() const { return int(windows.size()); }
    int GetFreeWindowCount() const { return int(freeWindows.size()); }

    std::vector<UIDialogWindow*> freeWindows;           // owned
    std::vector<UIScrollBar*> scrollBars;               // owned
    std::vector<UIDlgWndWithoutScrollBar*> windows;     // owned

    // Elements of the lists the lookups and removals have looked at since
    // the start: the work of the interface's name searches, for tests.
    static uint64_t StepsForTesting();

private:
    friend class UIDlgWndScrollBarCreator;
    void AddScrollBar(UIScrollBar* npBar);
    void AddWindow(UIDlgWndWithoutScrollBar* npWindow);
    void Unindex(UIScrollBar* npBar);
    void Unindex(UIDlgWndWithoutScrollBar* npWindow);
    // Takes the windows marked as gone out of the lists and deletes them,
    // once the outermost removal is over.
    void EndRemoval();

    std::unordered_map<std::string, std::vector<UIScrollBar*>> barIndex;
    std::unordered_map<std::string, std::vector<UIDlgWndWithoutScrollBar*>> windowIndex; // lower-case names
    // The manager's own windows, by what a node's chain holds: the scroll
    // bars', the "_dw" windows' (with their index key) and the free ones.
    std::unordered_map<const TileGfx::TileGfxCallback*, UIScrollBar*> barOfWindow;
    std::unordered_map<const TileGfx::TileGfxCallback*, std::string> plainWindows;
    std::unordered_set<const TileGfx::TileGfxCallback*> freeWindowSet;
    // Windows taken out of the chains during a removal, deleted at its end.
    std::unordered_set<const void*> gone;
    std::vector<UIScrollBar*> goneBars;
    std::vector<UIDialogWindow*> goneWindows;
    int removalDepth = 0;
};
