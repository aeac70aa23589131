// The UI side of a click on the HUD's named objects: the inventory tabs of
// the two halves (which may not show the same bag), the quick-weapon sets,
// the shop and chest tabs, the three frame toggles, the quit page, the
// panel buttons and the book tabs. Group changes set states directly,
// without asking the game again.
#include <strings.h>

#include <cstring>

#include "foundation/GameClock.h"
#include "platform/window/Window.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/buttons/InventoryTabs.h"

namespace {

bool NameIs(const char* name, const char* other) { return name && strcasecmp(name, other) == 0; }

// The index (0-based) of the name in the list, ignoring case; -1 for none.
template <size_t N>
int IndexIn(const char* name, const char* const (&list)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (NameIs(name, list[i]))
            return int(i);
    return -1;
}

// Each half's character tab (0) and bag tabs (1 to 4).
constexpr const auto& kLeftTabs = inventorytabs::kLeft;
constexpr const auto& kRightTabs = inventorytabs::kRight;
const char* const kLeftBagPanels[] = {"bag1dt-left_uic", "bag2dt-left_uic", "bag3dt-left_uic", "bag4dt-left_uic"};
const char* const kRightBagPanels[] = {"bag1dt-right_uic", "bag2dt-right_uic", "bag3dt-right_uic",
                                       "bag4dt-right_uic"};
const char* const kQuickWeapons[] = {"lqweapon1_btn", "lqweapon2_btn", "lqweapon3_btn",
                                     "rqweapon1_btn", "rqweapon2_btn", "rqweapon3_btn"};
const char* const kLeftSets[] = {"mapcharq1dt-left_uic", "mapcharq2dt-left_uic", "mapcharq3dt-left_uic"};
const char* const kRightSets[] = {"mapcharq1dt-right_uic", "mapcharq2dt-right_uic", "mapcharq3dt-right_uic"};
const char* const kShopTabs[] = {"shop1_btn", "shop2_btn", "shop3_btn", "shop4_btn", "shop5_btn"};
const char* const kChestTabs[] = {"chest1_btn", "chest2_btn", "chest3_btn", "chest4_btn", "chest5_btn"};
const char* const kFrameToggles[] = {"maintop_bt2", "mainmiddle_bt2", "mainbottom_bt2"};
const char* const kBooks[] = {"questbook_btn", "notebook_btn", "provebook_btn"};
const char* const kSchools[] = {"fire_btn", "earth_btn", "air_btn", "water_btn",
                                "body_btn", "magic_btn", "human_btn", "skillbook_bt2"};

void Set(TileGfx* root, const char* name, UIObjectId state) { UIButtonManager::SetStateByName(root, name, state); }

template <size_t N>
void SetAll(TileGfx* root, const char* const (&names)[N], UIObjectId state)
{
    for (const char* name : names)
        Set(root, name, state);
}

// The four bag tabs of a half.
void SetBags(TileGfx* root, const char* const (&tabs)[5], UIObjectId state)
{
    for (int bag = 1; bag <= 4; ++bag)
        Set(root, tabs[bag], state);
}

// The bag (0 to 3) of a half's bag tab; -1 for any other name.
int BagOf(const char* name, const char* const (&tabs)[5])
{
    const int tab = IndexIn(name, tabs);
    return tab >= 1 ? tab - 1 : -1;
}

void ShowPanel(TileGfx* root, const char* name, bool show)
{
    if (TileGfx* node = root->FindByName(name, false))
        show ? node->Show() : node->Hide();
}

} // namespace

bool UI::SetHudButtonState(Interactive* npObject, UIObjectId current, UIObjectId state, TileGfx* npRoot,
                           bool* npHandled)
{
    *npHandled = false;
    if (!npObject || !npRoot)
        return false;
    const char* name = npObject->GetName();
    const bool normalToLock = current == kUIStateNormal && state == kUIStateLock;
    const bool lockToNormal = current == kUIStateLock && state == kUIStateNormal;
    auto handled = [npHandled](bool result) {
        *npHandled = true;
        return result;
    };
    auto basePanel = [this]() -> const char* {
        if (IsComponentActive("shoppingbg_uic"))
            return "shoppingbg_uic";
        if (IsComponentActive("chestbg_uic"))
            return "chestbg_uic";
        return "invbtns-left_uic";
    };

    // ---- inventory tabs: a left tab other than by a normal-to-lock click
    // takes the plain state change; a right one is refused.
    if (NameIs(name, kLeftTabs[0])) {
        if (!normalToLock)
            return false;
        Set(npRoot, kLeftTabs[0], kUIStateLock);
        SetBags(npRoot, kLeftTabs, kUIStateNormal);
        Set(npRoot, kRightTabs[0], kUIStateUnuse);
        ShowPanel(npRoot, "mapcharbg-left_uic", true);
        ShowPanel(npRoot, "bagbg-left_uic", false);
        ActivateComponent("invbtns-left_uic");
        return handled(true);
    }
    if (const int bag = BagOf(name, kLeftTabs); bag >= 0) {
        if (!normalToLock)
            return false;
        Set(npRoot, kLeftTabs[0], kUIStateNormal);
        SetBags(npRoot, kLeftTabs, kUIStateNormal);
        Set(npRoot, kLeftTabs[bag + 1], kUIStateLock);
        Set(npRoot, kRightTabs[bag + 1], kUIStateUnuse);
        ActivateComponent(kLeftBagPanels[bag]);
        ActivateComponent("invbtns-left_uic");
        return handled(true);
    }
    if (NameIs(name, kRightTabs[0])) {
        if (!normalToLock)
            return handled(false);
        Set(npRoot, kRightTabs[0], kUIStateLock);
        SetBags(npRoot, kRightTabs, kUIStateNormal);
        Set(npRoot, kLeftTabs[0], kUIStateUnuse);
        ShowPanel(npRoot, "mapcharbg-right_uic", true);
        ShowPanel(npRoot, "bagbg-right_uic", false);
        ActivateComponent(basePanel());
        return handled(true);
    }
    if (const int bag = BagOf(name, kRightTabs); bag >= 0) {
        if (!normalToLock)
            return handled(false);
        Set(npRoot, kRightTabs[0], kUIStateNormal);
        SetBags(npRoot, kRightTabs, kUIStateNormal);
        Set(npRoot, kRightTabs[bag + 1], kUIStateLock);
        Set(npRoot, kLeftTabs[bag + 1], kUIStateUnuse);
        // The base panel is the one shown before the bag's: activating the
        // bag's panel takes the shop's or the chest's place, and the trade
        // would go on behind the character page.
        const char* base = basePanel();
        ActivateComponent(kRightBagPanels[bag]);
        ActivateComponent(base);
        return handled(true);
    }

    // ---- quick weapons and trade tabs (normal to lock only)
    if (const int quick = IndexIn(name, kQuickWeapons); quick >= 0) {
        if (!normalToLock)
            return handled(false);
        const int set = quick % 3;
        SetAll(npRoot, kQuickWeapons, kUIStateNormal);
        Set(npRoot, kQuickWeapons[set], kUIStateLock);
        Set(npRoot, kQuickWeapons[set + 3], kUIStateLock);
        for (int i = 0; i < 3; ++i) {
            ShowPanel(npRoot, kLeftSets[i], i == set);
            ShowPanel(npRoot, kRightSets[i], i == set);
        }
        itemAreas.RefreshWeaponSlots(npRoot);
        return handled(true);
    }
    const int shop = IndexIn(name, kShopTabs), chest = IndexIn(name, kChestTabs);
    if (shop >= 0 || chest >= 0) {
        if (!normalToLock)
            return handled(false);
        const char* const(&tabs)[5] = shop >= 0 ? kShopTabs : kChestTabs;
        SetAll(npRoot, tabs, kUIStateNormal);
        Set(npRoot, tabs[shop >= 0 ? shop : chest], kUIStateLock);
        ActivateComponent(shop >= 0 ? "shoppingbg_uic" : "chestbg_uic");
        return handled(true);
    }

    // ---- the frame toggles
    if (const int toggle = IndexIn(name, kFrameToggles); toggle >= 0) {
        if (lockToNormal) {
            SetAll(npRoot, kFrameToggles, kUIStateNormal);
            ActivateComponent("main_uic");
            return handled(true);
        }
        if (!normalToLock)
            return handled(false);
        if (toggle == 0) {
            ActivateComponent("invbtns-left_uic");
        } else if (toggle == 1) {
            SetAll(npRoot, kFrameToggles, kUIStateNormal);
            ActivateComponent("menu-main_uic");
        } else {
            Set(npRoot, "maintop_bt2", kUIStateNormal);
            Set(npRoot, "mainmiddle_bt2", kUIStateNormal);
            Set(npRoot, "mainbottom_bt2", kUIStateLock);
            OpenModalPage("graphics\\ui\\quitgame.gfx");
        }
        return handled(true);
    }

    // ---- the quit page, the panel buttons and the book tabs
    if (NameIs(name, "quityes_btr")) {
        UIButtonManager::SetState(npObject, kUIStateLock);
        PostQuitMessage(0);
        return handled(false);
    }
    if (NameIs(name, "quitno_btr")) {
        UIButtonManager::SetState(npObject, state);
        Set(npRoot, "mainbottom_bt2", kUIStateNormal);
        GameClock::Resume();
        modalPage.shown = false;
        return handled(false);
    }
    static const struct {
        const char* button;
        const char* panel;
    } kPanelButtons[] = {{"inv_btn", "invbtns-left_uic"},
                         {"journal_btn", "journal_uic"},
                         {"ssbook_btn", "ssbook_uic"},
                         {"stats_btn", "stats_uic"}};
    for (const auto& row : kPanelButtons)
        if (NameIs(name, row.button)) {
            ActivateComponent(row.panel);
            return handled(true);
        }
    if (NameIs(name, "automap_btr")) {
        // A release button shows its released state again.
        UIButtonManager::SetState(npObject, state);
        automap.shown = !automap.shown;
        return handled(true);
    }
    if (IndexIn(name, kBooks) >= 0) {
        buttons.SelectBookButton(npRoot, name);
        return handled(true);
    }
    if (IndexIn(name, kSchools) >= 0) {
        buttons.SelectSpellSchoolButton(npRoot, name);
        return handled(true);
    }
    return false;
}

void UI::SelectInventoryTab(int tab)
{
    TileGfx* root = GetMainPageRoot();
    if (!root || tab < 0 || tab > 4)
        return;
    if (Interactive* object = root->FindAnyInteractive(kLeftTabs[tab]))
        SetButtonState(object, kUIStateLock, 0, true);
}
