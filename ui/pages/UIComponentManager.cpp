/*
 * Turns panel names into shown flags on a tree, and brings menu sub-pages into the menu page when
 * they are first wanted. A visitor walks from the named node up to the root and sets the
 * children's flags at each step, so one walk settles the panel's children, its siblings and those
 * of its ancestors. ActivateComponent sorts a name to the inventory halves, the main page or the
 * menu page. The inventory code depends on order: the left half is settled first, and the right
 * half is chosen from the flags that leaves.
 */
#include "ui/pages/UIComponentManager.h"

#include <cstring>
#include <initializer_list>

#include "scene/trees/TileGfx.h"
#include "ui/UI.h"

namespace {

// Called without a null test, so it must stay set; SetTreeLoaderForTesting puts LoadTileGfx back
// when handed null.
UIComponentManager::TreeLoader treeLoader = &LoadTileGfx;

bool IsMenuName(const char* name) { return name && std::strncmp(name, "menu-", 5) == 0; }

// The menu sub-pages loaded on demand, with their files.
struct MenuFile {
    const char* panel;
    const char* file;
};
// A "menu-" name without a row here is not loaded: LoadMenuComponent then leaves the menu page as
// it is.
const MenuFile kMenuFiles[] = {
    {"menu-titlepage_uic", "graphics\\ui\\menu\\main_table.gfx"},
    {"menu-newgame-difficulty_uic", "graphics\\ui\\menu\\difficulty.gfx"},
    {"menu-loadgame_uic", "graphics\\ui\\menu\\load_game.gfx"},
    {"menu-savegame_uic", "graphics\\ui\\menu\\save_game.gfx"},
    {"menu-options_uic", "graphics\\ui\\menu\\options.gfx"},
    {"menu-options-audio_uic", "graphics\\ui\\menu\\options_audio.gfx"},
    {"menu-options-video_uic", "graphics\\ui\\menu\\options_video.gfx"},
    {"menu-options-controls_uic", "graphics\\ui\\menu\\options_controls.gfx"},
    {"menu-options-cinematics_uic", "graphics\\ui\\menu\\options_cinematics.gfx"},
    {"menu-credits_uic", "graphics\\ui\\menu\\credits.gfx"},
};

// On the path from the panel up: shows the node just come from, hides the
// other children.
class ActivateVisitor : public TileGfxVisitor {
public:
    bool Visit(TileGfx* node) override
    {
        // The panel comes first, while previous is null, so all its children are hidden. For a
        // path root, A, B the walk hides B's children, then shows B among A's children, then A
        // among the root's; the root's own flag is not touched.
        for (TileGfx* child : node->children) {
            // This test must come before the comparison: at the first node previous is null and
            // would match a null child.
            if (!child)
                continue;
            if (child == previous)
                child->Show();
            else
                child->Hide();
        }
        previous = node;
        return true;
    }
    TileGfx* previous = nullptr;
};

// Stops at the first hidden node on the path up.
class AllParentsActiveVisitor : public TileGfxVisitor {
public:
    bool Visit(TileGfx* node) override
    {
        // Set by the first node visited; without it an unknown name would leave allActive true and
        // pass for active.
        found = true;
        if (!node->IsShown()) {
            allActive = false;
            return false;
        }
        return true;
    }
    bool allActive = true;
    bool found = false;
};

// As ActivateVisitor, but an active sibling stays shown.
class AddActiveVisitor : public TileGfxVisitor {
public:
    explicit AddActiveVisitor(TileGfx* searched) : tree(searched) {}
    bool Visit(TileGfx* node) override
    {
        // Siblings are tested by name from the tree's root, before the nodes further up are
        // reached. One whose own flag is set under a still hidden ancestor therefore counts as
        // inactive and is hidden.
        for (TileGfx* child : node->children) {
            if (!child)
                continue;
            if (child == previous)
                child->Show();
            else if (!UIComponentManager::IsComponentActive(tree, child->GetName()))
                child->Hide();
        }
        previous = node;
        return true;
    }
    TileGfx* previous = nullptr;
    // Where the active test starts: the root of the tree being walked, not owned.
    TileGfx* tree;
};

// The first of the names whose node is shown; the fallback otherwise.
const char* FirstShown(TileGfx* root, std::initializer_list<const char*> names, const char* fallback)
{
    // The order of the names is their priority. Only a node's own flag counts, so a choice under a
    // hidden parent is still found.
    for (const char* name : names)
        if (UIComponentManager::IsComponentShown(root, name))
            return name;
    return fallback;
}

} // namespace

bool UIComponentManager::ActivateUIComponent(TileGfx* npTree, const char* npName)
{
    if (!npTree || !npName)
        return false;
    ActivateVisitor visitor;
    return npTree->VisitPathTo(npName, visitor);
}

bool UIComponentManager::IsComponentActive(TileGfx* npTree, UIObjectId name)
{
    if (!npTree || !name.Get())
        return false;
    AllParentsActiveVisitor visitor;
    npTree->VisitPathTo(name.Get(), visitor);
    return visitor.found && visitor.allActive;
}

bool UIComponentManager::AddActiveUIComponent(TileGfx* npTree, UIObjectId name)
{
    if (!npTree || !name.Get())
        return false;
    AddActiveVisitor visitor(npTree);
    return npTree->VisitPathTo(name.Get(), visitor);
}

bool UIComponentManager::IsComponentShown(TileGfx* npTree, UIObjectId name)
{
    if (!npTree || !name.Get())
        return false;
    TileGfx* node = npTree->FindByName(name.Get(), false);
    return node && node->IsShown();
}

void UIComponentManager::ShowInventoryPanels(TileGfx* npRoot)
{
    if (!npRoot)
        return;
    // 1, 2. The left half: a bag when the bag background is shown, else the
    // character view of the quick-weapon set shown.
    const char* left =
        IsComponentShown(npRoot, "bagbg-left_uic")
            ? FirstShown(npRoot, {"bag2dt-left_uic", "bag3dt-left_uic", "bag4dt-left_uic"}, "bag1dt-left_uic")
            : FirstShown(npRoot, {"mapcharq2dt-left_uic", "mapcharq3dt-left_uic"}, "mapcharq1dt-left_uic");
    // Must run before the right half is chosen, which asks whether the bag background is active
    // after this change. With bagbg-left_uic shown and bags 2 to 4 hidden, left is
    // bag1dt-left_uic; if the background is then active, the right half falls back to
    // mapcharq1dt-right_uic.
    ActivateUIComponent(npRoot, left);
    // 3, 4. The right half shows the other kind, beside the left.
    const char* right =
        IsComponentActive(npRoot, "bagbg-left_uic")
            ? FirstShown(npRoot, {"mapcharq2dt-right_uic", "mapcharq3dt-right_uic"}, "mapcharq1dt-right_uic")
            : FirstShown(npRoot, {"bag2dt-right_uic", "bag3dt-right_uic", "bag4dt-right_uic"}, "bag1dt-right_uic");
    // Added rather than activated, so that an active left half is not hidden as a sibling.
    AddActiveUIComponent(npRoot, right);
}

void UIComponentManager::RefreshInventoryPanels(TileGfx* npRoot)
{
    if (IsComponentShown(npRoot, "invbtns-left_uic"))
        ShowInventoryPanels(npRoot);
}

void UIComponentManager::ActivateComponent(UI* npUI, const char* npName)
{
    TileGfx* hud = npUI ? npUI->GetMainPageRoot() : nullptr;
    if (!npName || !hud)
        return;
    if (std::strcmp(npName, "noui") == 0) {
        // Only the children are hidden; the root keeps its flag, since activating a panel later
        // shows just the path below the root.
        for (TileGfx* child : hud->children)
            if (child)
                child->Hide();
    } else if (std::strcmp(npName, "invbtns-left_uic") == 0) {
        // This name and framebtns_uic do not activate the node they name; they settle the two
        // inventory halves instead.
        ShowInventoryPanels(hud);
    } else if (std::strcmp(npName, "framebtns_uic") == 0) {
        RefreshInventoryPanels(hud);
    } else if (!IsMenuName(npName)) {
        ActivateUIComponent(hud, npName);
    } else {
        ActivateMenuComponent(npUI, npName);
    }
}

void UIComponentManager::ActivateMenuComponent(UI* npUI, const char* npName)
{
    TileGfx* menu = npUI ? npUI->GetMenuPageRoot() : nullptr;
    if (!menu || !IsMenuName(npName))
        return;
    // The second test keeps a panel that is already in the page from being loaded again when the
    // activation reports false.
    if (ActivateUIComponent(menu, npName) || menu->FindByName(npName, false))
        return;
    LoadMenuComponent(npUI, npName);
    // After a failed load the name is still unknown, and this changes nothing.
    ActivateUIComponent(menu, npName);
}

void UIComponentManager::LoadMenuComponent(UI* npUI, const char* npName)
{
    TileGfx* menu = npUI ? npUI->GetMenuPageRoot() : nullptr;
    if (!menu || !IsMenuName(npName) || menu->FindByName(npName, false))
        return;
    const char* file = nullptr;
    for (const MenuFile& row : kMenuFiles)
        if (std::strcmp(row.panel, npName) == 0)
            file = row.file;
    if (!file)
        return;
    TileGfx* tree = treeLoader(file);
    if (!tree)
        return;
    // Prepared as every loaded page is.
    UIButtonManager::SetAllButtonsToNormal(tree);
    npUI->dialogWindows.CreateDlgWnds(tree);
    CreateUIObjects(tree, npUI->objects);
    // Hidden before it joins the menu page, so that loading alone puts nothing on the screen;
    // ActivateMenuComponent shows it afterwards.
    tree->Hide();
    if (!menu->AddChild(tree)) {
        // A sub-page outside the menu page: nothing may keep its parts.
        npUI->buttons.ForgetPressedButtonIn(tree);
        // The registers are cleared while the tree still exists; the delete has to come last.
        npUI->dialogWindows.RemoveDlgWnds(tree, npUI);
        npUI->objects.RemoveObjectsIn(tree);
        delete tree;
    }
}

// The tree belongs to the caller, who deletes it if it finds no parent for it.
TileGfx* UIComponentManager::LoadTree(const char* npPath) { return npPath ? treeLoader(npPath) : nullptr; }

void UIComponentManager::SetTreeLoaderForTesting(TreeLoader loader) { treeLoader = loader ? loader : &LoadTileGfx; }
