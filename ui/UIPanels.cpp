// Opening panels by name: menu mode, the buttons that lead to the panel, and
// the panel itself with its sub-panels.
#include <cstring>

#include "scene/Interactive.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/pages/UIComponentManager.h"

namespace {

// Both names must be non-null, as strcmp reads them at once; ActivateComponent returns on a null
// panel before its first comparison.
bool Is(const char* name, const char* other) { return std::strcmp(name, other) == 0; }

// Quick-weapon set 1..3 of the locked quick-weapon button.
int QuickWeaponSet(UIObjectId quick)
{
    // Either half's button decides the set. Whatever is not listed, an empty id included, falls
    // through to set 1, so the result can always serve as index set - 1 into the three character
    // panels.
    if (quick == "lqweapon2_btn" || quick == "rqweapon2_btn")
        return 2;
    if (quick == "lqweapon3_btn" || quick == "rqweapon3_btn")
        return 3;
    return 1;
}

// Indexed by quick-weapon set - 1, and the bag lists below by bag number - 1. Buttons and panels
// are matched by position alone, so a change of order in one list has to be made in its partner
// too.
const char* const kLeftCharacterPanels[] = {"mapcharq1dt-left_uic", "mapcharq2dt-left_uic", "mapcharq3dt-left_uic"};
const char* const kRightCharacterPanels[] = {"mapcharq1dt-right_uic", "mapcharq2dt-right_uic",
                                             "mapcharq3dt-right_uic"};
const char* const kLeftBagButtons[] = {"lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn"};
const char* const kRightBagButtons[] = {"rbag1_btn", "rbag2_btn", "rbag3_btn", "rbag4_btn"};
const char* const kLeftBagPanels[] = {"bag1dt-left_uic", "bag2dt-left_uic", "bag3dt-left_uic", "bag4dt-left_uic"};
const char* const kRightBagPanels[] = {"bag1dt-right_uic", "bag2dt-right_uic", "bag3dt-right_uic",
                                       "bag4dt-right_uic"};

// The bag number 1..4 of a bag button of the list; 0 for none.
int BagNumber(UIObjectId button, const char* const (&buttons)[4])
{
    for (int i = 0; i < 4; ++i)
        if (button == buttons[i])
            return i + 1;
    return 0;
}

// The panel of one inventory half for its locked button.
const char* HalfPanel(UIObjectId button, bool left, int set)
{
    // The set matters only for the character panel. For example "rmapchar_btn" with set 3 gives
    // "mapcharq3dt-right_uic", while "lbag2_btn" is bag 2 and gives "bag2dt-left_uic" whatever the
    // set. A button of the other half, or an empty id, gives null.
    if (button == (left ? "lmapchar_btn" : "rmapchar_btn"))
        return (left ? kLeftCharacterPanels : kRightCharacterPanels)[set - 1];
    const int bag = BagNumber(button, left ? kLeftBagButtons : kRightBagButtons);
    return bag ? (left ? kLeftBagPanels : kRightBagPanels)[bag - 1] : nullptr;
}

// The detail panel of tab 1..5 for the locked tab button.
const char* TabPanel(UIObjectId tab, const char* const (&buttons)[5], const char* const (&panels)[5])
{
    // Tab and panel share an index: "shop3_btn" is found at i = 2 and gives "shop3dt_uic".
    for (int i = 0; i < 5; ++i)
        if (tab == buttons[i])
            return panels[i];
    return nullptr;
}

// The buttons that open the side panels.
const char* const kPanelButtons[] = {"inv_btn", "journal_btn", "ssbook_btn", "stats_btn"};

// With every side panel closed, the panel buttons that the page still shows
// (buttons beside the panels rather than tabs inside the frame that opens
// them) are switched off: they light only while their panel is open. Tabs
// inside a hidden frame keep the one the frame opens on.
void SwitchOffShownPanelButtons(TileGfx* hud)
{
    for (const char* name : kPanelButtons) {
        // A new visitor for each name, so that a button found in one round is not taken for the
        // next.
        FindInteractiveVisitor shown(name);
        hud->EnumerateShownInteractives(shown, true, 0);
        if (shown.result)
            UIButtonManager::SetState(shown.result, kUIStateNormal);
    }
}

const char* const kShopButtons[] = {"shop1_btn", "shop2_btn", "shop3_btn", "shop4_btn", "shop5_btn"};
const char* const kShopPanels[] = {"shop1dt_uic", "shop2dt_uic", "shop3dt_uic", "shop4dt_uic", "shop5dt_uic"};
const char* const kChestButtons[] = {"chest1_btn", "chest2_btn", "chest3_btn", "chest4_btn", "chest5_btn"};
const char* const kChestPanels[] = {"chest1dt_uic", "chest2dt_uic", "chest3dt_uic", "chest4dt_uic",
                                    "chest5dt_uic"};

} // namespace

bool UI::IsComponentActive(const char* npPanel)
{
    // The mode picks the tree, so a panel is looked for only in the page that is in use: the menu
    // page in menu mode, the main page otherwise.
    return UIComponentManager::IsComponentActive(menuMode ? GetMenuPageRoot() : GetMainPageRoot(), npPanel);
}

void UI::ActivateComponent(const char* npPanel)
{
    if (!npPanel)
        return;
    // 1.
    menuMode = std::strncmp(npPanel, "menu-", 5) == 0;
    TileGfx* hud = GetMainPageRoot();
    TileGfx* menu = GetMenuPageRoot();
    // 2. The three tabs of the main frame.
    const bool mainTab = Is(npPanel, "main_uic") || Is(npPanel, "unislots_uic") || Is(npPanel, "dialogbox_uic");
    // The top tab is locked for each panel outside the main frame, menu panels included; the other
    // two are set back to normal in every case.
    UIButtonManager::SetStateByName(hud, "maintop_bt2", mainTab ? kUIStateNormal : kUIStateLock);
    UIButtonManager::SetStateByName(hud, "mainmiddle_bt2", kUIStateNormal);
    UIButtonManager::SetStateByName(hud, "mainbottom_bt2", kUIStateNormal);
    // Goes straight to the component manager, so steps 1 and 2 are not run again for a panel
    // opened from a branch below. A null name is skipped, which lets HalfPanel's result be passed
    // on untested.
    auto activate = [this](const char* name) {
        if (name)
            UIComponentManager::ActivateComponent(this, name);
    };

    // 3.
    if (mainTab) {
        activate(npPanel);
        // Must follow the activation, because it looks at which buttons are shown now.
        if (hud)
            SwitchOffShownPanelButtons(hud);
    } else if (Is(npPanel, "framebtns_uic")) {
        if (!hud)
            return;
        // The refreshed frame button names the panel to open; if it is none of these four, no
        // panel is activated.
        const UIObjectId frame = buttons.RefreshFrameButtons(hud);
        if (frame == "inv_btn")
            activate("invbtns-left_uic");
        else if (frame == "journal_btn")
            activate("journal_uic");
        else if (frame == "ssbook_btn")
            activate("ssbook_uic");
        else if (frame == "stats_btn")
            activate("stats_uic");
    } else if (Is(npPanel, "invbtns-left_uic")) {
        if (!hud)
            return;
        buttons.SelectFrameButton(hud, "inv_btn");
        UIObjectId left, right, quick;
        buttons.RefreshBagButtons(hud, &left, &right, &quick);
        // The clash rule: the two halves never show the same thing.
        const int leftBag = BagNumber(left, kLeftBagButtons);
        // The left half gives way and the right keeps its choice. With both on the character, the
        // left moves to bag 1 and "rbag1_btn" is marked unused, so that the right cannot follow it
        // there. The variable left changes along with the buttons, since HalfPanel reads it and
        // not the button states.
        if (left == "lmapchar_btn" && right == "rmapchar_btn") {
            UIButtonManager::SetStateByName(hud, "lmapchar_btn", kUIStateUnuse);
            UIButtonManager::SetStateByName(hud, "lbag1_btn", kUIStateLock);
            UIButtonManager::SetStateByName(hud, "rbag1_btn", kUIStateUnuse);
            left = "lbag1_btn";
        } else if (leftBag && leftBag == BagNumber(right, kRightBagButtons)) {
            UIButtonManager::SetStateByName(hud, kLeftBagButtons[leftBag - 1], kUIStateUnuse);
            UIButtonManager::SetStateByName(hud, "lmapchar_btn", kUIStateLock);
            UIButtonManager::SetStateByName(hud, "rmapchar_btn", kUIStateUnuse);
            left = "lmapchar_btn";
        }
        const int set = QuickWeaponSet(quick);
        activate(HalfPanel(left, true, set));
        // The left panel is activated first and the right one then added to it. This call bypasses
        // the null check in activate, so the name is tested here.
        if (const char* panel = HalfPanel(right, false, set))
            UIComponentManager::AddActiveUIComponent(hud, panel);
    } else if (Is(npPanel, "shoppingbg_uic") || Is(npPanel, "chestbg_uic")) {
        if (!hud)
            return;
        const bool shop = Is(npPanel, "shoppingbg_uic");
        UIObjectId right, quick;
        // The left half is passed as null, since the shop or chest takes its place; with one
        // inventory half there is no clash to settle. Right bag 4 and shop tab 2, for example,
        // open "bag4dt-right_uic" and then add "shop2dt_uic".
        buttons.RefreshBagButtons(hud, nullptr, &right, &quick);
        buttons.SelectBagButtons(hud, nullptr, right, quick);
        const UIObjectId tab = shop ? buttons.RefreshShopButtons(hud) : buttons.RefreshChestButtons(hud);
        activate(HalfPanel(right, false, QuickWeaponSet(quick)));
        if (const char* panel = shop ? TabPanel(tab, kShopButtons, kShopPanels) : TabPanel(tab, kChestButtons, kChestPanels))
            UIComponentManager::AddActiveUIComponent(hud, panel);
    } else if (Is(npPanel, "journal_uic")) {
        // The panel name does not depend on button states here, nor for the spell book and
        // statistics below, so a missing main page skips only the buttons and the activation is
        // still asked for.
        if (hud) {
            buttons.SelectFrameButton(hud, "journal_btn");
            buttons.RefreshBookButtons(hud);
        }
        activate(npPanel);
    } else if (Is(npPanel, "ssbook_uic")) {
        if (hud) {
            buttons.SelectFrameButton(hud, "ssbook_btn");
            buttons.RefreshSpellSchoolButtons(hud);
        }
        activate(npPanel);
    } else if (Is(npPanel, "stats_uic")) {
        if (hud)
            buttons.SelectFrameButton(hud, "stats_btn");
        activate(npPanel);
    } else if (Is(npPanel, "menu-main_uic")) {
        // Reopens the sub-page of the locked menu button. Without a menu page the id is empty and
        // matches none, so the title page is chosen, as it is when no button is locked.
        const UIObjectId locked = menu ? buttons.RefreshMenuButtons(menu) : UIObjectId();
        if (locked == "menu-newgame_btn")
            activate("menu-newgame-difficulty_uic");
        else if (locked == "menu-savegame_btn")
            activate("menu-savegame_uic");
        else if (locked == "menu-loadgame_btn")
            activate("menu-loadgame_uic");
        else if (locked == "menu-options_btn")
            activate("menu-options_uic");
        else if (locked == "menu-credits_btn")
            activate("menu-credits_uic");
        else
            activate("menu-titlepage_uic");
    } else {
        // The reverse of the branch above: a sub-page opened directly selects its button, so the
        // menu can return to it later. The four special options pages share "menu-options_btn", so
        // coming back from the audio page leads to "menu-options_uic". Other panels select no
        // button and are activated as named.
        const char* menuButton = nullptr;
        if (Is(npPanel, "menu-newgame-difficulty_uic"))
            menuButton = "menu-newgame_btn";
        else if (Is(npPanel, "menu-loadgame_uic"))
            menuButton = "menu-loadgame_btn";
        else if (Is(npPanel, "menu-savegame_uic"))
            menuButton = "menu-savegame_btn";
        else if (Is(npPanel, "menu-options_uic") || Is(npPanel, "menu-options-audio_uic") ||
                 Is(npPanel, "menu-options-video_uic") || Is(npPanel, "menu-options-controls_uic") ||
                 Is(npPanel, "menu-options-cinematics_uic"))
            menuButton = "menu-options_btn";
        else if (Is(npPanel, "menu-credits_uic"))
            menuButton = "menu-credits_btn";
        if (menuButton && menu)
            buttons.SelectMenuButton(menu, menuButton);
        activate(npPanel);
    }
}
