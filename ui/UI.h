// The user interface: pages, panels, buttons and the mouse cursor.
//
// Only what the game session, window and input use is declared so far.
#pragma once

#include <cstdint>

#include "app/LoadingScreen.h"
#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/UICursors.h"

class Animation;
class TileGfx;
class UIItemGfx;
struct Rect;

namespace Ui {

// A slider of a page; its callback hears when the rider moves.
class Slider : public PtrReferenced {
public:
    class Callback : public PtrReferenced {
    public:
        virtual ~Callback() = default;
        // The rider moved to the fraction 0..1.
        virtual bool OnRiderPosChange(Slider* slider, float fraction) { return true; }
        virtual float GetButtonStep() { return 0.02f; }
        virtual float GetShaftStep() { return 0.1f; }
        virtual int GetDragTolerance() { return 100; }
    };

    void SetCallback(Callback* npCallback);
    // Puts the rider at the fraction 0..1.
    void SetRiderPos(float fraction);
    // The slider's object name.
    StringBase GetName() const { return name; }

    StringBase name;
};

} // namespace Ui

// The text window of a "_dw" object.
class DialogWindow {
public:
    // Adds a text part with four layout values; null font: the window's.
    bool AddTextPart(const char16_t* npText, int a, int b, int c, int d, const char16_t* npFont, float scaleX,
                     float scaleY, const Rect* npRect);
    void ResetTextColours();
    // Removes every text part.
    void RemoveTextParts();
    // The client width less both margins: one page of the scroll.
    int GetTextWidth();
    int GetScrollOffset();
    // Starts a smooth scroll to the clamped offset.
    void ScrollTo(int offset, float speed);
    // The window's rectangle in interface coordinates.
    bool GetWindowRect(Rect* npRect);
};

// The item pictures of the item areas.
class UIItemAreaManager {
public:
    // An unplaced item picture from an animation or image file; null when none.
    static UIItemGfx* CreateItemGfx(const char* npPath);
    // Deletes every item picture placed in the component under the root.
    static void ClearArea(TileGfx* npRoot, const char* npComponent);
};

class UI {
public:
    // The three bars of the interface page.
    enum Bar { kHealthBar = 0, kManaBar = 1, kStaminaBar = 2 };

    UI() = default;
    ~UI() = default;
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;

    // Replaces the interface page by the class's (0 thief, 1 priest, 2 paladin).
    void Init(int classNumber);
    // The game's button handler becomes the interface's button callback.
    void InstallGameButtonHandler();
    // Lays the interface out again for a changed back-buffer size.
    void UpdateScreenSize();
    // Draws the pages of the current screen.
    void Draw();
    void SetBar(Bar bar, float percent);
    // A new start time for the animations of the pages.
    void SetStartTime(int64_t time, bool force);
    // Screen coordinates into the 1024 x 768 interface space.
    void ScreenToUICoords(int* x, int* y, bool force);

    bool LoadMenuPage(const char* npPage);
    // Adds a float box to a list window, its object names prefixed.
    bool OpenFloatBox(const char* npList, const char* npFile, const char* npPrefix, int a, int b, int c, int d,
                      int e);
    // Removes every float box of a list window.
    void ClearFloatBoxes(const char* npList);
    // The text window named by a "_dw" or "_sb" object; null when none.
    DialogWindow* FindDlgWnd(const char* npName);
    Ui::Slider* FindSlider(const char* npName);

    // Mouse input in 1024 x 768 interface coordinates.
    void MouseMoved(int previousX, int previousY, int x, int y, int a, int b);
    void MouseLeftClicked(int x, int y, const char* npObject, int flag);
    void MouseLeftButtonReleased(int x, int y, const char* npObject, int flag);
    // True when the named panel and all its parents are shown.
    bool IsComponentActive(const char* npPanel);
    // The state word ("normal", "lock", "unuse") of a named object; null
    // when there is no such object.
    const char* GetButtonState(const char* npObject);
    bool SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skipIfSame);
    // Item pictures: the cursor picture, deleting an unplaced one, taking
    // one out of an item area (null rectangle: any).
    void SetItemCursor(UIItemGfx* npPicture);
    void DeleteItemGfx(UIItemGfx* npPicture);
    UIItemGfx* TakeItemFromArea(const char* npPanel, const char* npArea, const Rect* npRect);
    // The root of the interface page; null without one.
    TileGfx* GetMainPageRoot();
    void ClearChestItemAreas();
    void ClearShopItemAreas();
    // Tab 0 to 4 of the inventory page.
    void SelectInventoryTab(int tab);
    void UpdateMoneyCounters(int amount);
    // Shows the named "_uic" panel ("noui": none) as the current page.
    void ActivateComponent(const char* npPanel);
    // The screen shown: 0 the pages, 1 the automap, 2 character creation,
    // 3 the act page.
    void SetScreen(int screen);
    int GetScreen();
    // A page shown over the others (the question box) and its scene.
    bool ShowPopupPage(const char* npFile);
    TileGfx* GetPopupScene();
    // The act page: its picture and its dialog.
    bool ShowActScreen(const char* npPicture, const char* npDialog);

    UICursors cursors;
    LoadingScreen loadingScreen;
    // Set together with a pause of the game clock while a modal page (the
    // question box) is shown.
    bool modalPage = false;
    // Not null while an interface object holds the pressed mouse button.
    const void* pressedObject = nullptr;
    Animation* worldMapCursor = nullptr; // the cursor over a world-map location
    bool sight = true;                   // cleared while the local character is blind
};
