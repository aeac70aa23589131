// The keeper of button states: the one release button held down with the
// mouse, the radio groups of the HUD and menu pages, and the reads and
// writes of state words. Writes show the state still (130), except the
// pressed-button tracker, which plays the run once (129).
//
// Radio groups (members by exact name; a missing member is skipped):
//   frame buttons   inv, journal, ssbook, stats _btn and automap_btr
//   left / right    l/r mapchar_btn and l/r bag1..4_btn (the two halves of
//                   the inventory, which may not show the same thing)
//   quick weapons   l/r qweapon1..3_btn, one selection shown on both halves
//   shop, chest     shop1..5_btn, chest1..5_btn (tabs past the count unusable)
//   books           questbook, notebook, provebook _btn
//   spell schools   fire, earth, air, water, body, magic, human _btn, skillbook_bt2
//   menu buttons    the main menu's entries (a disabled entry stays disabled)
#pragma once

#include "ui/objects/UIObjectId.h"

class Interactive;
class InteractiveTree;
class TileGfx;
class UI;

class UIButtonManager {
public:
    // ---- state access
    static UIObjectId GetState(Interactive* npObject);
    // The state of the tree's first object of that name; null when none.
    static UIObjectId GetStateByName(TileGfx* tree, const char* npName);
    static bool SetState(Interactive* npObject, UIObjectId state);
    static bool SetStateByName(TileGfx* npTree, const char* npName, UIObjectId state);
    // Every clickable object of the tree (children included) to "normal".
    static void SetAllButtonsToNormal(TileGfx* npTree);

    // ---- the pressed-button tracker
    // Shows "lock" once and remembers the button.
    void PressButton(Interactive* npObject, bool inside);
    void OnMouseMoved(UI* npUI, int x, int y);
    // Applies the click of a button released over it.
    void OnMouseReleased(UI* npUI);
    // Forgets the pressed button when the container holds it.
    void ForgetPressedButtonIn(InteractiveTree* npContainer);
    Interactive* GetPressedButton() const { return pressed; }

    // ---- radio groups (tree: the page root that holds the group, never null)
    void SelectFrameButton(TileGfx* tree, UIObjectId name);
    UIObjectId RefreshFrameButtons(TileGfx* tree);
    void SelectBagButtons(TileGfx* tree, UIObjectId left, UIObjectId right, UIObjectId quick);
    void RefreshBagButtons(TileGfx* tree, UIObjectId* npLeft = nullptr, UIObjectId* npRight = nullptr,
                           UIObjectId* npQuick = nullptr);
    void SelectShopButton(TileGfx* tree, UIObjectId name);
    UIObjectId RefreshShopButtons(TileGfx* tree);
    void SelectChestButton(TileGfx* tree, UIObjectId name);
    UIObjectId RefreshChestButtons(TileGfx* tree);
    void SelectBookButton(TileGfx* tree, UIObjectId name);
    UIObjectId RefreshBookButtons(TileGfx* tree);
    void SelectSpellSchoolButton(TileGfx* tree, UIObjectId name);
    UIObjectId RefreshSpellSchoolButtons(TileGfx* tree);
    void SelectMenuButton(TileGfx* tree, UIObjectId name);
    UIObjectId RefreshMenuButtons(TileGfx* tree);

    int bagCount = 4;      // usable bags, 0..4
    int shopTabCount = 5;  // usable shop tabs
    int chestTabCount = 5; // usable chest tabs

private:
    // Tabs 1..5 of a shop or chest page, the selection clamped to the count.
    void SelectTab(TileGfx* tree, const char* const* tabs, int count, UIObjectId name);

    Interactive* pressed = nullptr;
    bool pressedInside = false;
};
