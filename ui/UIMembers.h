// The members of the UI whose workings come with the panels, text windows,
// HUD widgets, new-game screens and automap: the declarations the controller
// and the game use of them.
#pragma once

#include <cstdint>

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/objects/UIObjectManager.h"
#include "ui/objects/UISlider.h"
#include "ui/windows/UIDlgWndManager.h"

class Animation;
class Interactive;
class InteractiveTree;
class LevelGfx;
class TileGfx;
class UI;
class UIItemGfx;
struct Rect;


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
    // The weapon and shield cells after the shown quick-weapon set changed.
    static void RefreshWeaponSlots(TileGfx* npRoot);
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
    // The class chosen on the class page (0 paladin, 1 priest, 2 thief).
    void SelectClass(UI* npUI, int chosenClass);
    // The next and the previous portrait of the attribute page, round.
    void NextPortrait();
    void PreviousPortrait();

    LevelGfx* classPage = nullptr;     // owned
    LevelGfx* attributePage = nullptr; // owned
};
