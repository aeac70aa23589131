/*
 * Reads and writes the state words of named buttons in a page tree, tracks the button held with
 * the mouse, and rewrites radio groups around a chosen member. The tree itself holds the
 * selections: a Refresh method looks there for the locked member, or takes a default, and passes
 * it to the matching Select method. Tabs and bags also obey the public counts, so a changed count
 * shows only after the next Select or Refresh. A held button goes from PressButton through
 * OnMouseMoved to OnMouseReleased, which passes a click to the UI when the pointer was last over
 * it.
 */
#include "ui/buttons/UIButtonManager.h"

#include <iterator>

#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/buttons/InventoryTabs.h"
#include "ui/objects/UIObjectsVisitor.h"

namespace {

const char* const kFrameButtons[] = {"inv_btn", "journal_btn", "ssbook_btn", "stats_btn", "automap_btr"};
constexpr const auto& kLeftPanel = inventorytabs::kLeft;
constexpr const auto& kRightPanel = inventorytabs::kRight;
// Both quick lists keep the same order, because SelectBagButtons pairs the halves by index.
const char* const kLeftQuick[] = {"lqweapon1_btn", "lqweapon2_btn", "lqweapon3_btn"};
const char* const kRightQuick[] = {"rqweapon1_btn", "rqweapon2_btn", "rqweapon3_btn"};
// The order counts here and in the chest list: SelectTab takes entry k - 1 as tab k and moves a
// selection down the list.
const char* const kShopTabs[] = {"shop1_btn", "shop2_btn", "shop3_btn", "shop4_btn", "shop5_btn"};
const char* const kChestTabs[] = {"chest1_btn", "chest2_btn", "chest3_btn", "chest4_btn", "chest5_btn"};
const char* const kBooks[] = {"questbook_btn", "notebook_btn", "provebook_btn"};
const char* const kSpellSchools[] = {"fire_btn",  "earth_btn", "air_btn",   "water_btn",
                                     "body_btn",  "magic_btn", "human_btn", "skillbook_bt2"};
const char* const kMenuButtons[] = {"menu-newgame_btn",  "menu-resumegame_btr", "menu-savegame_btn",
                                    "menu-loadgame_btn", "menu-options_btn",    "menu-credits_btn",
                                    "menu-exit_btr"};

template <size_t N>
void SetAll(TileGfx* tree, const char* const (&names)[N], const char* state)
{
    for (const char* name : names)
        UIButtonManager::SetStateByName(tree, name, state);
}

// The first member whose state is "lock"; the default when none is.
template <size_t N>
UIObjectId FirstLocked(TileGfx* tree, const char* const (&names)[N], const char* npDefault)
{
    // A missing member gives a null state and is passed over. When two are locked the earlier in
    // the list wins: journal and stats both locked give journal, and the Select call that follows
    // clears stats.
    for (const char* name : names)
        if (UIButtonManager::GetStateByName(tree, name) == kUIStateLock)
            return name;
    return npDefault;
}

// The position of the name in the list; -1 when absent.
template <size_t N>
int IndexIn(const char* const (&names)[N], UIObjectId name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return int(i);
    return -1;
}

// Every clickable object to "normal".
class AllButtonsToNormal : public UIObjectsVisitor {
public:
    // The old state is not looked at, so a disabled object goes to normal as well.
    void OnClickable(Interactive* object, TileGfx*) override { object->SetState(kUIShowStill, kUIStateNormal); }
};

} // namespace

// ---- state access -------------------------------------------------------------------------------

UIObjectId UIButtonManager::GetState(Interactive* npObject) { return npObject ? npObject->GetState() : nullptr; }

UIObjectId UIButtonManager::GetStateByName(TileGfx* tree, const char* npName)
{
    // A null tree and an absent object both give a null id, so a caller can't tell them apart.
    return tree ? GetState(tree->FindAnyInteractive(npName)) : UIObjectId();
}

bool UIButtonManager::SetState(Interactive* npObject, UIObjectId state)
{
    // False means that there is no object or that the object's own SetState returned false.
    return npObject && npObject->SetState(kUIShowStill, state);
}

bool UIButtonManager::SetStateByName(TileGfx* npTree, const char* npName, UIObjectId state)
{
    return npTree && SetState(npTree->FindAnyInteractive(npName), state);
}

void UIButtonManager::SetAllButtonsToNormal(TileGfx* npTree)
{
    if (!npTree)
        return;
    AllButtonsToNormal visitor;
    npTree->EnumerateInteractives(visitor, true, 0);
}

// ---- the pressed-button tracker -------------------------------------------------------------------

void UIButtonManager::PressButton(Interactive* npObject, bool inside)
{
    if (!npObject)
        return;
    npObject->SetState(kUIShowOnce, kUIStateLock);
    // Just a plain pointer is kept, so ForgetPressedButtonIn has to run before the button is
    // freed. A second press replaces the first button without changing its state.
    pressed = npObject;
    pressedInside = inside;
}

void UIButtonManager::OnMouseMoved(UI* npUI, int x, int y)
{
    if (!pressed)
        return;
    const bool hit = pressed->HitTest(x, y, false);
    if (!(GetState(pressed) == kUIStateUnuse)) {
        // The state is written when the pointer crosses the edge: out gives normal, back in gives
        // lock. A move that stays on one side writes nothing.
        if (!hit && pressedInside)
            pressed->SetState(kUIShowOnce, kUIStateNormal);
        else if (hit && !pressedInside)
            pressed->SetState(kUIShowOnce, kUIStateLock);
    }
    // Kept current even while the button is disabled, since OnMouseReleased does no hit test and
    // relies on this last answer.
    pressedInside = hit;
}

void UIButtonManager::OnMouseReleased(UI* npUI)
{
    if (!pressed || !npUI)
        return;
    // Taken off first: the game's reaction may replace the page.
    Interactive* button = pressed;
    pressed = nullptr;
    // A button disabled while held is dropped with no click and no change of state.
    if (!(GetState(button) == kUIStateUnuse)) {
        if (pressedInside)
            npUI->SetButtonState(button, kUIStateNormal, kUIEventDo, false);
        else
            button->SetState(kUIShowOnce, kUIStateNormal);
    }
}

void UIButtonManager::ForgetPressedButtonIn(InteractiveTree* npContainer)
{
    if (!pressed || !npContainer)
        return;
    // The search goes by name, so the result is then compared by address: a namesake in another
    // container leaves the tracker as it is. The name is read from the pressed button, which must
    // still be alive here.
    FindInteractiveVisitor finder(pressed->GetName());
    npContainer->EnumerateInteractives(finder, true, 0);
    if (finder.result == pressed)
        pressed = nullptr;
}

// ---- radio groups --------------------------------------------------------------------------------

void UIButtonManager::SelectFrameButton(TileGfx* tree, UIObjectId name)
{
    // Clearing comes first, as the other order would wipe the new lock. Disabled members become
    // normal too, unlike in SelectMenuButton.
    SetAll(tree, kFrameButtons, kUIStateNormal);
    SetStateByName(tree, name, kUIStateLock);
}

UIObjectId UIButtonManager::RefreshFrameButtons(TileGfx* tree)
{
    const UIObjectId name = FirstLocked(tree, kFrameButtons, "inv_btn");
    SelectFrameButton(tree, name);
    return name;
}

void UIButtonManager::SelectBookButton(TileGfx* tree, UIObjectId name)
{
    SetAll(tree, kBooks, kUIStateNormal);
    SetStateByName(tree, name, kUIStateLock);
}

UIObjectId UIButtonManager::RefreshBookButtons(TileGfx* tree)
{
    const UIObjectId name = FirstLocked(tree, kBooks, "questbook_btn");
    SelectBookButton(tree, name);
    return name;
}

void UIButtonManager::SelectSpellSchoolButton(TileGfx* tree, UIObjectId name)
{
    // The skill book shares this group with the schools, so choosing it unlocks the school.
    SetAll(tree, kSpellSchools, kUIStateNormal);
    SetStateByName(tree, name, kUIStateLock);
}

UIObjectId UIButtonManager::RefreshSpellSchoolButtons(TileGfx* tree)
{
    const UIObjectId name = FirstLocked(tree, kSpellSchools, "fire_btn");
    SelectSpellSchoolButton(tree, name);
    return name;
}

void UIButtonManager::SelectMenuButton(TileGfx* tree, UIObjectId name)
{
    // Only a locked entry is reset; SetAll would also turn a disabled one to normal.
    for (const char* member : kMenuButtons)
        if (GetStateByName(tree, member) == kUIStateLock)
            SetStateByName(tree, member, kUIStateNormal);
    if (name.Get())
        SetStateByName(tree, name, kUIStateLock);
}

UIObjectId UIButtonManager::RefreshMenuButtons(TileGfx* tree)
{
    // There is no default: with no entry locked the name is null, and SelectMenuButton then locks
    // nothing.
    const UIObjectId name = FirstLocked(tree, kMenuButtons, nullptr);
    SelectMenuButton(tree, name);
    return name;
}

void UIButtonManager::SelectTab(TileGfx* tree, const char* const* tabs, int count, UIObjectId name)
{
    // 1. The selection falls to the last usable tab, step by step.
    const char* selection = name.Get();
    // Counting down lets one pass carry the selection several steps. With count 3 and shop5_btn, k
    // = 5 gives shop4_btn, k = 4 gives shop3_btn, and k = 3 leaves it there. The first tab is the
    // floor.
    for (int k = 5; k >= 2; --k)
        if (count < k && UIObjectId(selection) == tabs[k - 1])
            selection = tabs[k - 2];
    // 2, 3.
    for (int k = 1; k <= 5; ++k)
        SetStateByName(tree, tabs[k - 1], k > count ? kUIStateUnuse : kUIStateNormal);
    // With count 0 all five tabs are unusable, and a lock on the first would undo that.
    if (count >= 1)
        SetStateByName(tree, selection, kUIStateLock);
}

void UIButtonManager::SelectShopButton(TileGfx* tree, UIObjectId name) { SelectTab(tree, kShopTabs, shopTabCount, name); }

UIObjectId UIButtonManager::RefreshShopButtons(TileGfx* tree)
{
    const UIObjectId name = FirstLocked(tree, kShopTabs, "shop1_btn");
    SelectShopButton(tree, name);
    return name;
}

void UIButtonManager::SelectChestButton(TileGfx* tree, UIObjectId name)
{
    SelectTab(tree, kChestTabs, chestTabCount, name);
}

UIObjectId UIButtonManager::RefreshChestButtons(TileGfx* tree)
{
    const UIObjectId name = FirstLocked(tree, kChestTabs, "chest1_btn");
    SelectChestButton(tree, name);
    return name;
}

void UIButtonManager::SelectBagButtons(TileGfx* tree, UIObjectId left, UIObjectId right, UIObjectId quick)
{
    // 1. Both selections fall to the usable bags (bag 0 is the map view).
    const char* l = left.Get();
    const char* r = right.Get();
    // Falls like the selection in SelectTab, for both halves at once. With bagCount 2, lbag4_btn
    // and rbag3_btn end as lbag2_btn and rbag2_btn; step 2 then moves the right half to rbag1_btn.
    for (int k = 4; k >= 1; --k) {
        if (bagCount >= k)
            continue;
        if (UIObjectId(l) == kLeftPanel[k])
            l = kLeftPanel[k - 1];
        if (UIObjectId(r) == kRightPanel[k])
            r = kRightPanel[k - 1];
    }
    // 2. The halves may not show the same thing: the right one gives way.
    static const int kRightBecomes[] = {1, 0, 1, 2, 3};
    for (int k = 0; k < 5; ++k)
        if (UIObjectId(l) == kLeftPanel[k] && UIObjectId(r) == kRightPanel[k]) {
            r = kRightPanel[kRightBecomes[k]];
            break;
        }
    // 3, 4.
    auto selectHalf = [&](const char* const (&half)[5], const char* selection) {
        SetStateByName(tree, half[0], kUIStateNormal);
        for (int k = 1; k <= 4; ++k)
            SetStateByName(tree, half[k], k > bagCount ? kUIStateUnuse : kUIStateNormal);
        SetStateByName(tree, selection, kUIStateLock);
    };
    // Both halves are written before step 5, because selectHalf resets the tabs of its half and
    // would wipe a disabled mark set for the other.
    selectHalf(kLeftPanel, l);
    selectHalf(kRightPanel, r);
    // 5. What one half shows is disabled on the other.
    if (const int k = IndexIn(kLeftPanel, l); k >= 0)
        SetStateByName(tree, kRightPanel[k], kUIStateUnuse);
    if (const int k = IndexIn(kRightPanel, r); k >= 0)
        SetStateByName(tree, kLeftPanel[k], kUIStateUnuse);
    // 6. Quick weapons.
    for (int k = 0; k < 3; ++k) {
        SetStateByName(tree, kLeftQuick[k], kUIStateNormal);
        SetStateByName(tree, kRightQuick[k], kUIStateNormal);
    }
    // The name may come from either half: rqweapon2_btn locks lqweapon2_btn and rqweapon2_btn. A
    // name in neither list leaves all six normal.
    for (int k = 0; k < 3; ++k)
        if (quick == kLeftQuick[k] || quick == kRightQuick[k]) {
            SetStateByName(tree, kLeftQuick[k], kUIStateLock);
            SetStateByName(tree, kRightQuick[k], kUIStateLock);
            break;
        }
}

void UIButtonManager::RefreshBagButtons(TileGfx* tree, UIObjectId* npLeft, UIObjectId* npRight, UIObjectId* npQuick)
{
    const UIObjectId left = FirstLocked(tree, kLeftPanel, "lmapchar_btn");
    const UIObjectId right = FirstLocked(tree, kRightPanel, "rbag1_btn");
    // Reading the left list is enough, since SelectBagButtons locks the same set on both halves.
    const UIObjectId quick = FirstLocked(tree, kLeftQuick, "lqweapon1_btn");
    SelectBagButtons(tree, left, right, quick);
    // The out pointers are optional; UI::SetBagCount passes none and calls this just to fit the
    // tabs to the new count.
    if (npLeft)
        *npLeft = left;
    if (npRight)
        *npRight = right;
    if (npQuick)
        *npQuick = quick;
}
