// The user interface: the one object that owns everything the player sees
// and clicks outside the game world - the pages (scene trees loaded from
// ".gfx" files), the managers of buttons, text windows, item areas, cursors
// and widgets, the automap, the new-game screens and the HUD bars.
//
// Pages: the main page (the HUD of the player's class), the menu page, the
// custom page (the act title screen), the modal page (a box over everything),
// the new-game screens and the automap. The game drives the UI from the main
// thread: it loads the main page for the class, feeds it the mouse and the
// bar values every frame, asks it to draw itself last in the frame and
// switches it between screens.
//
// Which page takes the input and which is drawn (first match wins):
//   input                     drawing
//   modal page when shown     (drawn in addition, over everything)
//   new-game screens          new-game screens
//   custom page               automap when shown
//   automap when shown        custom page
//   menu page in menu mode    menu page in menu mode
//   main page                 main page, with portraits, when shown
//
// Source files: UI.cpp (construction, pages, screens, queries), UIRender.cpp
// (the frame), buttons/UIMouse.cpp (mouse input, button states set by name,
// delayed and release buttons), buttons/UISetButtonState.cpp (the UI side of
// a click), buttons/UIButtonManager.cpp (tracker and radio groups),
// objects/ (names, the kind visitor, widgets), pages/ (modal page, loading
// page, renderer).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/UICursors.h"
#include "ui/UIMembers.h"
#include "ui/buttons/UIButtonManager.h"
#include "ui/objects/UIObjectId.h"
#include "ui/objects/UIObjectManager.h"
#include "ui/pages/LoadingPage.h"
#include "ui/pages/UIModalPage.h"

class Animation;
class Interactive;
class LevelGfx;
class TileGfx;
class UIItemGfx;
class UIRenderer;
struct Rect;

class UI {
public:
    // Screen modes of SetScreen.
    enum Screen { kScreenNormal = 0, kScreenAutomap = 1, kScreenClassSelection = 2, kScreenAttributes = 3 };
    // UI classes: the main page, cursors and portraits of each.
    enum Class : uint8_t { kThief = 0, kPriest = 1, kPaladin = 2 };

    // The loading page is the application's (null: one that does nothing).
    explicit UI(std::unique_ptr<LoadingPage> loading = nullptr);
    ~UI();
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;

    // ---- set-up and pages (UI.cpp)
    // Loads the main page of the class (0 thief, 1 priest, 2 paladin); false
    // for another class (reported) or a page without a root, which leave no
    // main page.
    bool Init(uint8_t npClass);
    // A new page set up as a UI page; null (nothing kept) without a root.
    LevelGfx* LoadPage(const char* npGfxPath);
    // Set-up of a freshly loaded page, and tear-down before one is deleted.
    void SetUpPage(LevelGfx& page);
    void TearDownPage(LevelGfx& page);
    // Takes the page as the custom page (null is ignored).
    void SetCustomPage(LevelGfx* npPage);
    void CloseCustomPage();
    // Loads the box and shows it with the game clock paused; nothing changes
    // when it cannot be loaded.
    void OpenModalPage(const char* npGfxPath);
    // Escape on the modal page: answered as its No (a box that only tells:
    // its OK) answers when clicked; a page without such a button just closes.
    void DismissModalPage();
    // 0 normal, 1 automap, 2 class selection, 3 attributes; others do nothing.
    void SetScreen(int mode);
    // The menu page's buttons lose their choice: the menu next opens on its
    // title page (a game that begins leaves the pages that started it).
    void ClearMenuChoice();
    // A new start time for the animations of the pages.
    void SetPagesStartTime(int64_t time, bool force);

    // ---- queries (null when the page or its root is missing)
    TileGfx* GetMainPageRoot();
    TileGfx* GetMenuPageRoot();
    // The root of the page that takes input.
    TileGfx* GetCurrentPageRoot();
    LevelGfx* GetCurrentPage();
    bool IsMainPageShown();
    bool IsAutomapShown() const { return automap.shown; }
    bool HasCustomPage() const { return customPage != nullptr; }
    bool IsModalPageShown() const { return modalPage.shown; }
    // The object belongs to one of the UI's pages (float boxes included).
    bool HoldsObject(const Interactive* npObject);
    // The state word of the named object of the current page; null when none.
    const char* GetButtonState(const char* npObject);

    // ---- the frame (UIRender.cpp)
    void Render();
    // Tests draw through a recording renderer (null: the default one).
    void SetRenderer(UIRenderer* npRenderer);

    // ---- mouse input in page coordinates (buttons/UIMouse.cpp)
    void MouseLeftClicked(int x, int y, const char* npSubtree, bool ownObjectsOnly);
    bool MouseMoved(int oldX, int oldY, int x, int y, const char* npName, bool flag);
    bool MouseLeftButtonReleased(int x, int y, const char* npName, bool flag);

    // ---- button states (buttons/UIMouse.cpp, buttons/UISetButtonState.cpp)
    // The first object of that name in the current page, set at once or,
    // for "_btd" and "_btr" names, after its animation.
    bool SetButtonStateByName(const char* npObject, UIObjectId state, uint8_t flags, bool skipIfSame);
    bool SetButtonStateDelayedByName(const char* npObject, UIObjectId state, uint8_t flags, bool skipIfSame);
    bool PressReleaseButtonByName(const char* npObject, UIObjectId state, uint8_t flags, bool skipIfSame);
    // The state change asked of the game first; the UI side follows.
    bool SetButtonState(Interactive* npObject, UIObjectId state, uint8_t flags, bool skipIfSame);
    // Shows the state's run once and applies the change when it ends.
    bool SetButtonStateDelayed(Interactive* npObject, UIObjectId state, uint8_t flags, bool skipIfSame);
    // The press of a release button: it acts when released over it.
    bool PressReleaseButton(Interactive* npObject, UIObjectId state, uint8_t flags, bool skipIfSame);
    // 0..4 usable bags.
    void SetBagCount(int count);

    // ---- what the panels, text windows, HUD and layout build
    // Lays the main page out again for a changed back-buffer size; true
    // (layout/UILayout.cpp).
    bool UpdateScreenSize();
    // One axis of the main page's layout from the laid-out size to the back
    // buffer's, and one centred panel.
    void LayoutMainPage(bool horizontal);
    void CentrePanel(const char* npPanel, bool horizontal);
    // Screen coordinates into the 1024 x 768 interface space while a
    // full-screen page is up (always with force).
    void ScreenToUICoords(int* x, int* y, bool force);
    // The HUD bars in per cent (hud/UIProgressBar.cpp); values outside 0..100
    // are ignored.
    void SetHealthBar(float percent);
    void SetManaBar(float percent);
    void SetStaminaBar(float percent);
    // Creates the menu page once, then loads the named "menu-" sub-page
    // unless the menu page holds it (a missing file is reported).
    void LoadMenuPage(const char* npPage);
    // Opens a float box (a small tree from the file) in the named window,
    // its object names prefixed (null: numbered against the HUD page), placed
    // below the window's content or in its client area; the tree or null.
    TileGfx* OpenFloatBox(const char* npWindow, const char* npFile, const char* npPrefix, int hAnchor, int vAnchor,
                          int hEdge, int vEdge, bool belowContent);
    // Closes every float box of the named window.
    void ClearFloatBoxes(const char* npWindow);
    // The text window named by a "_dw" or "_sb" object; null when none.
    DialogWindow* FindDlgWnd(const char* npName);
    // An entry of the spell book's left page ("ssbookleft_sb"): the icon
    // (owned from then on) below the entries and the text beside it; the
    // index of the text part or -1.
    int AddSpellBookSpell(Animation* npIcon, const char16_t* npText);
    int AddSpellBookSkill(Animation* npIcon, const char16_t* npText);
    // A free text box of one text part, kept inside the HUD page; null when
    // the font is missing or the text cannot be measured.
    DialogWindow* CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float scaleX,
                                float scaleY, int insetX, int insetY, int hAlign, int vAlign, int width,
                                bool background, uint32_t backgroundColour);
    // Draws the free text box before the page, under the HUD (the world's
    // labels); false when it is no free text box.
    bool PutTextBoxBelowPage(DialogWindow* npWindow);
    // The slider of that base name; null when none.
    Ui::Slider* FindSlider(const char* npName);
    // True when the named panel and all its parents are shown.
    bool IsComponentActive(const char* npPanel);
    // Shows the named "_uic" panel ("noui": none) as the current page.
    void ActivateComponent(const char* npPanel);
    // Item pictures in the item areas of the main page (items/UIItemAreas.cpp;
    // null or false without a main page): the picture as the mouse cursor
    // (false for none), deleting an unplaced one (refused for the cursor's),
    // putting one into and taking one out of an area (null cells: any), the
    // area object under a point.
    bool SetItemCursor(UIItemGfx* npPicture);
    bool DeleteItemGfx(UIItemGfx* npPicture);
    bool PutItemIntoArea(UIItemGfx* npPicture, const char* npPanel, const char* npArea, const Rect* npCells);
    UIItemGfx* TakeItemFromArea(const char* npPanel, const char* npArea, const Rect* npRect);
    UIObjectToken GetItemAreaTarget(int x, int y, int* npColumn, int* npRow, bool shownOnly);
    // Every picture deleted; refused (false) while a picture is the cursor.
    bool ClearItemAreas();
    void ClearChestItemAreas();
    void ClearShopItemAreas();
    // The point lies in the box of the main page's "frame_uic".
    bool IsPointInFrame(int x, int y);
    bool HitTestMainPage(int x, int y, bool boundsOnly);
    // The bounding rectangles of what the main page draws: every sprite of
    // a shown node, in screen coordinates (the HUD over the level).
    void GetMainPageRects(std::vector<Rect>* npOut);
    // The first object of that exact name on the current page is hit.
    bool HitTestObject(const char* npObject, int x, int y, bool shownOnly, bool boundsOnly);
    // The size of the left bag's first cell; 0 without one.
    int GetBagCellWidth();
    int GetBagCellHeight();
    // Tab 0 (character) to 4 (bag 4) of the inventory's left half, unless
    // it is selected already.
    void SelectInventoryTab(int tab);
    // The HUD widgets (hud/UIHudWidgets.cpp): both money counters show the
    // amount right-aligned; the indicator's rider goes to the fraction 0..1
    // of its shaft (false when it cannot).
    void UpdateMoneyCounters(int amount);
    bool SetGoodEvilIndicator(float fraction);
    // The title screen of act 1, 2 or 3 as the custom page; false for
    // another act or a page file without a tree.
    bool ShowActScreen(int act);
    // The default cursors of the class (UICursors.cpp).
    void InitDefCursors(uint8_t npClass);
    // The UI side of a click on a HUD object of the name tables; false in
    // *npHandled when the name is none of theirs.
    bool SetHudButtonState(Interactive* npObject, UIObjectId current, UIObjectId state, TileGfx* npRoot,
                           bool* npHandled);
    // The UI side of the "menu-" and "newgame-" buttons once the game
    // accepted the change (modalShownAgain: the game's reaction showed the
    // modal page again); the result of the click.
    bool HandleMenuButton(Interactive* npObject, UIObjectId requested, TileGfx* npRoot, bool modalShownAgain);
    bool HandleNewGameButton(Interactive* npObject, UIObjectId requested, TileGfx* npRoot);

    // ---- fields, in the order they are made
    UICursors cursors;
    UIButtonManager buttons;
    UIEventCallback eventCallback = nullptr;
    UIItemAreaManager itemAreas;
    std::unique_ptr<LoadingPage> loadingScreen;
    UIDlgWndManager dialogWindows;
    UIModalPage modalPage;
    UIPortraitList portraits;
    UIMap automap;
    Ui::ObjectManager objects;
    uint8_t playerClass = 0;
    LevelGfx* mainPage = nullptr; // owned
    LevelGfx* menuPage = nullptr; // owned
    bool menuMode = false;
    uint32_t laidOutWidth = 0, laidOutHeight = 0;
    int32_t designWidth = 0, designHeight = 0;
    UIProgressBar* healthBar = nullptr; // owned
    UIProgressBar* manaBar = nullptr;   // owned
    UIProgressBar* staminaBar = nullptr; // owned
    UINewGame* newGame = nullptr;       // owned
    LevelGfx* customPage = nullptr;     // owned

    Animation* worldMapCursor = nullptr; // the cursor over a world-map location

private:
    // Deletes the main page with its bars.
    void DropMainPage();
    // The back buffer's size, and a node's right or bottom edge moved to it.
    void GetBackBufferSize(int* npWidth, int* npHeight) const;
    void FitNodeToScreen(TileGfx* node, bool horizontal, bool grow);
    UIRenderer* renderer = nullptr;
};
