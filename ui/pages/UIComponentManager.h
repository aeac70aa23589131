// Panels: the "_uic" nodes of a page, shown and hidden only through their
// nodes' shown flags. Showing a panel shows it and its ancestors and hides
// their siblings and the panel's own sub-panels; the menu page's sub-pages
// are loaded from their files the first time they are shown. Stateless: the
// operations work on the tree handed to them.
#pragma once

#include "ui/objects/UIObjectId.h"

class TileGfx;
class UI;

class UIComponentManager {
public:
    // Shows the named panel with its ancestors below the tree's root and
    // hides their siblings and the panel's children; false when the name is
    // null or not in the tree. The tree must not be null.
    static bool ActivateUIComponent(TileGfx* npTree, const char* npName);
    // True when the named node and every node above it up to the root are
    // shown; false for a null tree or an unknown name.
    static bool IsComponentActive(TileGfx* npTree, UIObjectId name);
    // Like ActivateUIComponent, but siblings on the way that are themselves
    // active stay shown.
    static bool AddActiveUIComponent(TileGfx* npTree, UIObjectId name);
    // The shown flag of the first node of that name, ignoring its ancestors.
    static bool IsComponentShown(TileGfx* npTree, UIObjectId name);

    // Any panel by name, on the UI's main page or, for "menu-" names, its
    // menu page; "noui" hides the whole main page content.
    static void ActivateComponent(UI* npUI, const char* npName);
    // Keeps the two inventory halves consistent with what is shown.
    static void ShowInventoryPanels(TileGfx* npRoot);
    // ShowInventoryPanels when the inventory buttons are shown.
    static void RefreshInventoryPanels(TileGfx* npRoot);
    // A "menu-" panel of the menu page, loaded on first use.
    static void ActivateMenuComponent(UI* npUI, const char* npName);
    // Loads a known menu sub-page into the menu page, hidden, unless it is
    // there already.
    static void LoadMenuComponent(UI* npUI, const char* npName);

    // A tree from its scene file through the loader in force.
    static TileGfx* LoadTree(const char* npPath);
    // Tests read the menu sub-pages and float boxes through their own loader (null: files).
    using TreeLoader = TileGfx* (*)(const char* npPath);
    static void SetTreeLoaderForTesting(TreeLoader loader);
};
