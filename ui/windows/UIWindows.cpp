// The UI's text windows: lookup by name, text boxes and float boxes.
#include <cstring>
#include <string>

#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/pages/UIComponentManager.h"

namespace {

// Puts the prefix in front of every object name of the tree.
class AddPrefixToInteractiveNames : public InteractivesVisitor {
public:
    explicit AddPrefixToInteractiveNames(const char* prefix) : prefix(prefix) {}
    bool Visit(Interactive* object, void*) override
    {
        // Objects without a name are skipped and stay nameless; with the prefix "a_", an object
        // "ok" becomes "a_ok".
        if (object && object->GetName())
            object->SetName((prefix + object->GetName()).c_str());
        return true;
    }

private:
    // Held as a string, so that the addition in Visit joins text and the caller's buffer need not
    // outlive the visitor.
    std::string prefix;
};

// Boxes raised a little when placed below a window's content.
int RaiseBelowContent(const char* path)
{
    // The whole path must match, letter case and backslashes included; any other spelling falls
    // through to 0.
    if (std::strcmp(path, "graphics\\UI\\iteminfobox-float-box.gfx") == 0 ||
        std::strcmp(path, "graphics\\UI\\stats-float-box.gfx") == 0)
        return 10;
    if (std::strcmp(path, "graphics\\UI\\menu\\load_save_floatbox.gfx") == 0)
        return 5;
    return 0;
}

} // namespace

DialogWindow* UI::FindDlgWnd(const char* npName) { return dialogWindows.FindDlgWnd(npName); }

DialogWindow* UI::CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float scaleX,
                                float scaleY, int insetX, int insetY, int hAlign, int vAlign, int width,
                                bool background, uint32_t backgroundColour)
{
    UIDialogWindow* window = dialogWindows.CreateFreeWindow();
    // Without a main page there is no rectangle to keep to, and the set-up gets null.
    const Rect* bound = mainPage ? &mainPage->viewRect : nullptr;
    if (!dialogWindows.SetUpTextBox(window, x, y, width, npText, bound, npFont, scaleX, scaleY, insetX, insetY,
                                    hAlign, vAlign, background, backgroundColour)) {
        // The window was made before its set-up could fail, so it has to be deleted before null is
        // returned.
        dialogWindows.DeleteWindow(&window->window);
        return nullptr;
    }
    return &window->window;
}

bool UI::PutTextBoxBelowPage(DialogWindow* npWindow)
{
    // Looked for from the newest: the box was usually just made.
    auto& windows = dialogWindows.freeWindows;
    // The match is by the address of the embedded window, not by name; a window that isn't in this
    // list gives false and nothing changes.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (&(*it)->window == npWindow) {
            (*it)->belowPage = true;
            return true;
        }
    return false;
}

TileGfx* UI::OpenFloatBox(const char* npWindow, const char* npFile, const char* npPrefix, int hAnchor, int vAnchor,
                          int hEdge, int vEdge, bool belowContent)
{
    // 1.
    TileGfx* hud = GetMainPageRoot();
    UIDialogWindow* window = dialogWindows.FindUIDlgWnd(npWindow);
    // All three are checked before the load, so this early return has no tree to free.
    if (!npFile || !hud || !window)
        return nullptr;
    TileGfx* tree = UIComponentManager::LoadTree(npFile);
    if (!tree)
        return nullptr;
    // 2. Names that differ from those of the page the box is shown in.
    if (npPrefix) {
        AddPrefixToInteractiveNames prefixer(npPrefix);
        tree->EnumerateInteractives(prefixer, true, 0);
    } else {
        UniqueNamesGenerator numberer(hud, true);
        tree->EnumerateInteractives(numberer, true, 0);
    }
    // 3, 4. The tree's bounding rectangle is placed.
    Rect bounds = *tree->GetBoundingRect();
    if (!bounds.IsValid())
        bounds = tree->GetNodeRect();
    // The copy is aligned while bounds keeps the tree's present place; their difference is the
    // move. With bounds.left 10 and placed.left 110 the tree moves by 100.
    Rect placed = bounds;
    if (belowContent) {
        window->window.AlignToContent(&placed, hAnchor, vAnchor, hEdge, vEdge, true);
        // The offset is negated because smaller y is higher: for the item info box, a top of 200
        // becomes 190.
        placed.Offset(0, -RaiseBelowContent(npFile));
    } else {
        window->window.AlignRect(&placed, hAnchor, vAnchor, hEdge, vEdge);
    }
    tree->Move(placed.left - bounds.left, placed.top - bounds.top, true, false);
    // 5 - 8.
    UIButtonManager::SetAllButtonsToNormal(tree);
    // Until this succeeds the tree is still freed here. RemoveDlgWnds takes the tree, so it must
    // run before the delete; the UI objects are made only after success, so a failure leaves none
    // to undo.
    if (!dialogWindows.AddTileGfxToWindow(tree, window)) {
        dialogWindows.RemoveDlgWnds(tree, this);
        delete tree;
        return nullptr;
    }
    CreateUIObjects(tree, objects);
    return tree;
}

int UI::AddSpellBookSpell(Animation* npIcon, const char16_t* npText)
{
    // Spells and skills go into the same window; the calls differ only in two numbers, 45 and 8
    // here against 16 and 6 for skills.
    return dialogWindows.AddIconAndText(dialogWindows.FindUIDlgWnd("ssbookleft_sb"), npIcon, npText, 45, 20, 8, 0, 3,
                                        2, 1, 2);
}

int UI::AddSpellBookSkill(Animation* npIcon, const char16_t* npText)
{
    return dialogWindows.AddIconAndText(dialogWindows.FindUIDlgWnd("ssbookleft_sb"), npIcon, npText, 16, 20, 6, 0, 3,
                                        2, 1, 2);
}

void UI::ClearFloatBoxes(const char* npWindow)
{
    // The window is found by the same lookup as in OpenFloatBox, so the name given there also
    // clears its boxes.
    dialogWindows.RemoveTileGfxParts(dialogWindows.FindUIDlgWnd(npWindow), this);
}
