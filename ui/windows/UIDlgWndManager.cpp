/*
 * Makes, finds, sets up and deletes the interface's text windows. A walk over a tree creates
 * windows for its marked objects, links them into the callback chains of the nodes and records
 * them in owning lists and lookup maps. Removal runs in two stages: a window leaves its chain and
 * the maps at once, but list cleanup and deletion wait until the outermost removal ends, because
 * closing a window's float boxes can start further removals. Frame and mouse calls are passed on
 * to the scroll bars and free windows. A tree's windows have to be removed before the tree is
 * deleted.
 */
#include "ui/windows/UIDlgWndManager.h"

#include <algorithm>
#include <strings.h>

#include <cstring>
#include <string>

#include "render/fonts/D3D8FontW.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/objects/UIObjectsVisitor.h"

namespace {

// One counter for all managers of the process, and it only grows; a measurement is the difference
// of two readings.
uint64_t g_steps = 0;

// The key of a "_dw" window's name: letters A to Z in lower case.
std::string LowerName(const char* name)
{
    // Only ASCII letters change, whatever the locale: "Journal_DW" gives "journal_dw", and other
    // bytes stay as they are.
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// Removes the first match and keeps the order of the rest, which the name lookups rely on to
// return the oldest window. An item that is not in the list changes nothing.
template <class T>
void EraseFrom(std::vector<T*>& list, T* item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Appends the callback at the end of the node's chain.
void AppendCallback(TileGfx* node, TileGfx::TileGfxCallback* callback)
{
    callback->next = nullptr;
    // link is the address of the pointer to fill: the node's head for an empty chain, otherwise
    // the last callback's next. Both cases are then the same assignment.
    TileGfx::TileGfxCallback** link = &node->callbacks;
    while (*link)
        link = &(*link)->next;
    *link = callback;
    NoteInteractiveShapeChange(); // the window's trees join the node's
}

// Takes the callback out of the node's chain; false when it was not there.
bool DetachCallback(TileGfx* node, TileGfx::TileGfxCallback* callback)
{
    if (!node || !callback)
        return false;
    // Writing through link unhooks the head and a middle callback alike. Callers must not go on
    // walking from the detached callback, since its next is cleared.
    for (TileGfx::TileGfxCallback** link = &node->callbacks; *link; link = &(*link)->next)
        if (*link == callback) {
            *link = callback->next;
            callback->next = nullptr;
            NoteInteractiveShapeChange();
            return true;
        }
    return false;
}

// Before a tree goes: the pressed button and the windows of each node.
class DlgWndsRemover : public TileGfxVisitor {
public:
    DlgWndsRemover(UIDlgWndManager* manager, UI* ui) : manager(manager), ui(ui) {}

    bool Visit(TileGfx* node) override
    {
        if (!manager)
            return false;
        if (ui)
            ui->buttons.ForgetPressedButtonIn(node);
        // This changes the node's chain in the middle of a walk over the tree. The windows stay
        // allocated until the walk is over, because whoever starts it holds removalDepth above
        // zero.
        manager->RemoveWindowsOf(node, ui);
        return true;
    }

private:
    UIDlgWndManager* manager;
    UI* ui;
};

// The window rectangle narrowed on the left and the right.
void NarrowClient(DialogWindow* window, int by)
{
    // Only the client rectangle shrinks; windowRect stays. A client from 100 to 300 narrowed by 28
    // runs from 128 to 272. Calls add up, so a second one on the same window takes the margin
    // again.
    if (window && window->clientRect.IsValid()) {
        window->clientRect.left += by;
        window->clientRect.right -= by;
    }
}

// Compares animation pointers, not names. One common animation is enough, and null slots are
// skipped so that two empty slots do not count as a match.
bool SharesAnimation(Interactive* a, Interactive* b)
{
    if (!a || !b)
        return false;
    const int countA = a->GetAnimationCount(), countB = b->GetAnimationCount();
    for (int i = 0; i < countA; ++i) {
        Animation* animation = a->GetAnimation(i);
        if (!animation)
            continue;
        for (int j = 0; j < countB; ++j)
            if (b->GetAnimation(j) == animation)
                return true;
    }
    return false;
}

} // namespace

// Makes the windows of a tree's "_ca_sb" and "_dw" objects.
class UIDlgWndScrollBarCreator : public UIObjectsVisitor {
public:
    UIDlgWndScrollBarCreator(UIDlgWndManager& manager, TileGfx* root) : manager(manager), root(root) {}

    void OnScrollClientArea(Interactive* object, TileGfx* owner) override
    {
        const char* name = object ? object->GetName() : nullptr;
        // The window hangs on the owner when there is one, otherwise on the object itself if that
        // is a tree node. With neither there is no chain to join.
        TileGfx* node = owner ? owner : dynamic_cast<TileGfx*>(object);
        const size_t length = name ? std::strlen(name) : 0;
        // Seven is the six characters of the suffix plus at least one of a base name.
        if (!node || length < 7 || strcasecmp(name + length - 6, "_ca_sb") != 0)
            return;
        // "journal_ca_sb" has 13 characters; the first 7 are kept and the bar becomes
        // "journal_sb".
        const std::string scrollBarName = std::string(name, length - 6) + "_sb";
        auto* bar = new UIScrollBar;
        // The bar searches from the root, not from the node, so its buttons, shaft and rider may
        // sit elsewhere in the tree. Until AddScrollBar the bar is in no list, so a failed one is
        // deleted here.
        if (!bar->Init(root, scrollBarName.c_str()) || !bar->window) {
            delete bar;
            return;
        }
        // The chain only links to the window; the bar owns it and deletes it.
        AppendCallback(node, bar->window);
        manager.AddScrollBar(bar);
    }

    void OnDlgWnd(Interactive* object, TileGfx* owner) override
    {
        TileGfx* node = owner ? owner : dynamic_cast<TileGfx*>(object);
        Rect r;
        // Without a valid rectangle there is nothing to size the window by, so the object gets
        // none.
        if (!node || !object->GetBoundingRect(r) || !r.IsValid())
            return;
        auto* window = new UIDlgWndWithoutScrollBar(object);
        window->window.drawBackground = false;
        window->window.windowRect = r;
        window->window.clientRect = r;
        AppendCallback(node, window);
        manager.AddWindow(window);
    }

private:
    UIDlgWndManager& manager;
    TileGfx* root;
};

// Windows are deleted without being unhooked, so a tree that is still alive must not use its
// chains after this. A bar's window is in neither of the other lists; the bar deletes it.
UIDlgWndManager::~UIDlgWndManager()
{
    for (UIScrollBar* bar : scrollBars)
        delete bar;
    for (UIDlgWndWithoutScrollBar* window : windows)
        delete window;
    for (UIDialogWindow* window : freeWindows)
        delete window;
}

// ---- windows of trees -----------------------------------------------------------------------------------

bool UIDlgWndManager::CreateDlgWnds(TileGfx* npRoot)
{
    // Nothing looks for windows made earlier: a second call on the same tree would hang a second
    // set on its nodes.
    if (!npRoot)
        return false;
    UIDlgWndScrollBarCreator creator(*this, npRoot);
    return npRoot->EnumerateInteractives(creator, true, 1);
}

void UIDlgWndManager::SetUpDlgWnds(TileGfx* npRoot)
{
    // The lookups below search all windows of the manager, not just this tree's. A name that is
    // not found is skipped, so a page may lack some of these windows.
    CreateDlgWnds(npRoot);
    if (DialogWindow* w = FindDlgWnd("consoleinfobox_sb")) {
        w->partsDistance = 0;
        w->topMargin = 12;
        w->bottomMargin = 12;
    }
    for (const char* name : {"cashcounterbagleft_dw", "cashcounterbagright_dw"})
        if (DialogWindow* w = FindDlgWnd(name)) {
            w->partsDistance = 0;
            w->topMargin = -3;
            w->bottomMargin = 0;
            w->textColour = 0xffe4c38f;
            w->AddTextPart(u"1234567890ABCDEFGHIJKLMNOPQRSTU", 3, 0, 3, 0, nullptr, 1.0f, 1.0f, nullptr);
        }
    if (DialogWindow* w = FindDlgWnd("dialogbox_sb"))
        w->defaultFontName = u"Nosferatu";
    if (DialogWindow* w = FindDlgWnd("ssbookleft_sb"))
        w->lineScrollSpeed = 0.0005f;
    if (DialogWindow* w = FindDlgWnd("skillstable_sb"))
        w->lineScrollSpeed = 0.0003f;
    NarrowClient(FindDlgWnd("journal-leftpage_dw"), 28);
    NarrowClient(FindDlgWnd("journal-rightpage_dw"), 28);
    NarrowClient(FindDlgWnd("ssbookright_sb"), 10);
    NarrowClient(FindDlgWnd("iteminfo_sb"), 12);
}

void UIDlgWndManager::RemoveDlgWnds(TileGfx* npRoot, UI* npUI)
{
    if (!npRoot)
        return;
    // Held for the whole walk, so that the removals started for each node only mark their windows
    // and none is deleted while the walk is still under way.
    ++removalDepth;
    DlgWndsRemover remover(this, npUI);
    npRoot->Visit(remover, 1);
    EndRemoval();
}

void UIDlgWndManager::RemoveWindowsOf(TileGfx* npNode, UI* npUI)
{
    if (!npNode || !npNode->callbacks)
        return;
    // Counted here as well, because this method is also called without RemoveDlgWnds around it.
    ++removalDepth;
    // One at a time, a scroll bar's window before a page's window before a
    // free one: closing a window's float boxes may remove others.
    for (;;) {
        UIDialogWindow* window = nullptr;
        UIScrollBar* owner = nullptr;
        // The rank of the best match so far: 0 a scroll bar's window, 1 a "_dw" window, 2 a free
        // one, 3 none. With a free window ahead of a "_dw" window the rank goes 3, 2, 1 and the
        // "_dw" window is taken; the next pass takes the free one.
        int kind = 3;
        // Each pass starts again at the head, since the previous one may have changed the chain.
        // Callbacks found in none of the three maps belong to someone else and stay on the node.
        for (TileGfx::TileGfxCallback* c = npNode->callbacks; c && kind > 0; c = c->next) {
            ++g_steps;
            if (const auto bar = barOfWindow.find(c); bar != barOfWindow.end()) {
                owner = bar->second;
                window = owner->window;
                kind = 0;
            } else if (kind > 1 && plainWindows.count(c)) {
                window = static_cast<UIDialogWindow*>(c);
                kind = 1;
            } else if (kind > 2 && freeWindowSet.count(c)) {
                window = static_cast<UIDialogWindow*>(c);
                kind = 2;
            }
        }
        if (!window)
            break;
        // Out of the lookups at once, out of the lists when the removal ends.
        if (owner) {
            // Must come before the float boxes are closed: a nested removal that meets this window
            // again then no longer recognises it and cannot queue it twice.
            Unindex(owner);
            gone.insert(owner);
            goneBars.push_back(owner);
        } else {
            if (kind == 1)
                Unindex(static_cast<UIDlgWndWithoutScrollBar*>(window));
            else
                freeWindowSet.erase(window);
            // Marks are plain addresses. They match the entries of both window lists because
            // UIDlgWndWithoutScrollBar has UIDialogWindow as its single base and shares its
            // address.
            gone.insert(window);
            goneWindows.push_back(window);
        }
        // Each window goes with what was opened inside it.
        DetachCallback(npNode, window);
        // The window is unhooked and unindexed by now but still allocated, so its trees can be
        // walked and deleted.
        RemoveTileGfxParts(window, npUI);
        if (npUI)
            npUI->buttons.ForgetPressedButtonIn(&window->window);
    }
    EndRemoval();
}

void UIDlgWndManager::EndRemoval()
{
    // Every removal that raised the depth ends here, but just the outermost does the work.
    // RemoveDlgWnds, RemoveWindowsOf and RemoveTileGfxParts nested in each other reach depth 3;
    // the calls that lower it to 2 and 1 return at once.
    if (--removalDepth > 0 || gone.empty())
        return;
    const auto isGone = [this](const void* item) { return gone.count(item) != 0; };
    // One pass over each list, however many windows went, instead of one search per window.
    std::erase_if(scrollBars, isGone);
    std::erase_if(windows, isGone);
    std::erase_if(freeWindows, isGone);
    g_steps += scrollBars.size() + windows.size() + freeWindows.size();
    gone.clear();
    // The queues are emptied into locals before anything is deleted, so a removal started by a
    // destructor would find them empty and not delete a window twice.
    std::vector<UIScrollBar*> bars;
    std::vector<UIDialogWindow*> plain;
    bars.swap(goneBars);
    plain.swap(goneWindows);
    for (UIScrollBar* bar : bars)
        delete bar; // deletes its window
    for (UIDialogWindow* window : plain)
        delete window;
}

// ---- the index ----------------------------------------------------------------------------------------------

void UIDlgWndManager::AddScrollBar(UIScrollBar* npBar)
{
    // The bar must have come through Init, as its name and window serve as keys. Bars of equal
    // name are appended, so the oldest stays in front.
    scrollBars.push_back(npBar);
    barIndex[npBar->GetName()].push_back(npBar);
    barOfWindow[npBar->window] = npBar;
}

void UIDlgWndManager::AddWindow(UIDlgWndWithoutScrollBar* npWindow)
{
    windows.push_back(npWindow);
    const char* name = npWindow->object ? npWindow->object->GetName() : nullptr;
    const std::string key = name ? LowerName(name) : std::string();
    // A window without a name is recorded here too, so that RemoveWindowsOf recognises it on its
    // node; it just cannot be found by name.
    plainWindows[npWindow] = key;
    if (name)
        windowIndex[key].push_back(npWindow);
}

void UIDlgWndManager::Unindex(UIScrollBar* npBar)
{
    barOfWindow.erase(npBar->window);
    const auto it = barIndex.find(npBar->GetName());
    if (it == barIndex.end())
        return;
    EraseFrom(it->second, npBar);
    // Without this, the index would keep an empty list for each name of pages long gone.
    if (it->second.empty())
        barIndex.erase(it);
}

void UIDlgWndManager::Unindex(UIDlgWndWithoutScrollBar* npWindow)
{
    const auto entry = plainWindows.find(npWindow);
    if (entry == plainWindows.end())
        return;
    // Under the name it had when it was made.
    if (const auto it = windowIndex.find(entry->second); it != windowIndex.end()) {
        EraseFrom(it->second, npWindow);
        if (it->second.empty())
            windowIndex.erase(it);
    }
    // Erased last, because entry holds the key used above.
    plainWindows.erase(entry);
}

uint64_t UIDlgWndManager::StepsForTesting() { return g_steps; }

// ---- lookups --------------------------------------------------------------------------------------------------

UIDialogWindow* UIDlgWndManager::FindUIDlgWnd(const char* npName)
{
    if (!npName)
        return nullptr;
    ++g_steps;
    // A scroll bar's window wins over a "_dw" window of the same name, and among bars of equal
    // name the oldest wins.
    if (const auto bar = barIndex.find(npName); bar != barIndex.end() && !bar->second.empty())
        return bar->second.front()->window;
    const auto found = windowIndex.find(LowerName(npName));
    if (found == windowIndex.end())
        return nullptr;
    // The index holds the name from the window's creation. Comparing the object's present name as
    // well means that a renamed object is no longer returned under its old one.
    for (UIDlgWndWithoutScrollBar* window : found->second) {
        ++g_steps;
        const char* name = window->object ? window->object->GetName() : nullptr;
        if (name && strcasecmp(name, npName) == 0)
            return window;
    }
    return nullptr;
}

DialogWindow* UIDlgWndManager::FindDlgWnd(const char* npName)
{
    UIDialogWindow* window = FindUIDlgWnd(npName);
    return window ? &window->window : nullptr;
}

// Compares addresses only and does not read npWindow. While a removal is running, windows already
// unhooked are still found, since the lists are cleaned at its end.
UIDialogWindow* UIDlgWndManager::FindOwner(const DialogWindow* npWindow)
{
    if (!npWindow)
        return nullptr;
    for (UIScrollBar* bar : scrollBars)
        if (bar->window && &bar->window->window == npWindow)
            return bar->window;
    for (UIDlgWndWithoutScrollBar* window : windows)
        if (&window->window == npWindow)
            return window;
    for (UIDialogWindow* window : freeWindows)
        if (&window->window == npWindow)
            return window;
    return nullptr;
}

// ---- free windows ---------------------------------------------------------------------------------------------------

UIDialogWindow* UIDlgWndManager::CreateFreeWindow()
{
    // The manager keeps ownership; callers give the window back through DeleteWindow. The set
    // entry lets RemoveWindowsOf recognise it should it hang on a node.
    auto* window = new UIDialogWindow;
    freeWindows.push_back(window);
    freeWindowSet.insert(window);
    return window;
}

bool UIDlgWndManager::DeleteWindow(DialogWindow* npWindow)
{
    for (size_t i = 0; i < freeWindows.size(); ++i) {
        UIDialogWindow* window = freeWindows[i];
        if (&window->window != npWindow)
            continue;
        // Out of the list and the set first, so that removals set off by its float boxes no longer
        // meet it.
        freeWindows.erase(freeWindows.begin() + long(i));
        freeWindowSet.erase(window);
        // With no UI passed, widgets and pressed buttons of the float boxes are not touched. If
        // there may be some, call RemoveTileGfxParts with the UI before this method.
        RemoveTileGfxParts(window, nullptr);
        delete window;
        return true;
    }
    return false;
}

bool UIDlgWndManager::SetUpTextBox(UIDialogWindow* npWindow, int x, int y, int width, const char16_t* npText,
                                   const Rect* npBound, const char16_t* npFont, float scaleX, float scaleY,
                                   int insetX, int insetY, int hAlign, int vAlign, bool background,
                                   uint32_t backgroundColour)
{
    // 1 - 3.
    D3D8FontW* font = npFont ? FindFontW(npFont) : nullptr;
    if (!npWindow || !npText || !font)
        return false;
    // The scale is a field of the font itself, so it has to be put back on both ways out below, or
    // later text in this font would take on this box's scale. It stays set until the text part has
    // been added.
    const float oldX = font->textScaleX, oldY = font->textScaleY;
    font->textScaleX = scaleX;
    font->textScaleY = scaleY;
    const int left = x + insetX, top = y + insetY;
    Rect text{left, top, left + width, 0};
    // A window never measures more than it keeps.
    const TextPart kept(npText, 0, nullptr);
    // On failure the window has not been changed yet.
    if (!font->GetTextRect(kept.text.c_str(), 0, &text)) {
        font->textScaleX = oldX;
        font->textScaleY = oldY;
        return false;
    }
    // 4.
    if (text.IsValid())
        text.Offset(left - text.left, top - text.top);
    else
        text = Rect{left, top, left, top};
    // With x 100, y 50, insets 8 and 4 and a text of 60 by 20, the text starts at 108, 54 and the
    // box runs from 100, 50 to 176, 78. A text without a valid rectangle leaves a box of the
    // insets alone, 16 by 8.
    Rect w{x, y, text.right + insetX, text.bottom + insetY};
    // 5.
    const int halfWidth = (w.right - w.left) >> 1, halfHeight = (w.bottom - w.top) >> 1;
    // x and y name the left or top edge by default, the middle for 2 and the right or bottom edge
    // for 3. The box of 76 from the example moves from 100 to 62 when centred and to 24 for 3.
    if (hAlign == 2)
        w.Offset(-halfWidth, 0);
    else if (hAlign == 3)
        w.Offset(-(w.right - w.left), 0);
    if (vAlign == 2)
        w.Offset(0, -halfHeight);
    else if (vAlign == 3)
        w.Offset(0, -(w.bottom - w.top));
    // 6. Pushed back inside the bound, keeping the size.
    if (npBound) {
        // Right and bottom come first so that left and top have the last word. In a bound from 0
        // to 200, a box 300 wide is first moved to -100 and then to 0: its start stays inside and
        // its end sticks out.
        if (w.right > npBound->right)
            w.Offset(npBound->right - w.right, 0);
        if (w.bottom > npBound->bottom)
            w.Offset(0, npBound->bottom - w.bottom);
        if (w.left < npBound->left)
            w.Offset(npBound->left - w.left, 0);
        if (w.top < npBound->top)
            w.Offset(0, npBound->top - w.top);
    }
    // 7.
    DialogWindow& window = npWindow->window;
    window.windowRect = w;
    // Taking the insets off again leaves exactly the measured size of the text.
    window.clientRect = Rect{w.left + insetX, w.top + insetY, w.right - insetX, w.bottom - insetY};
    window.topMargin = window.bottomMargin = 0;
    window.defaultFontName = npFont;
    window.drawBackground = background;
    window.backgroundColour = backgroundColour;
    // 8, 9.
    Rect inside{0, 0, window.clientRect.right - window.clientRect.left,
                window.clientRect.bottom - window.clientRect.top};
    window.AddTextPart(npText, 0, 0, 0, 0, nullptr, scaleX, scaleY, &inside);
    font->textScaleX = oldX;
    font->textScaleY = oldY;
    return true;
}

// ---- float boxes ------------------------------------------------------------------------------------------------------

bool UIDlgWndManager::AddTileGfxToWindow(TileGfx* npTree, UIDialogWindow* npWindow)
{
    if (!npTree || !npWindow)
        return false;
    // Makes the windows inside the tree before it joins the window. If AddTileGfxPart then fails,
    // they are not taken back here; the caller has to use RemoveDlgWnds before deleting the tree.
    CreateDlgWnds(npTree);
    return npWindow->window.AddTileGfxPart(npTree);
}

void UIDlgWndManager::RemoveTileGfxParts(UIDialogWindow* npWindow, UI* npUI)
{
    if (!npWindow || npWindow->window.treeParts.empty())
        return;
    // No widget or pressed button may outlive the trees.
    if (npUI)
        for (const DialogWindow::TreePart& part : npWindow->window.treeParts)
            if (part.tree) {
                npUI->objects.RemoveObjectsIn(part.tree);
                npUI->buttons.ForgetPressedButtonIn(part.tree);
            }
    // The inner windows must leave their chains while the nodes exist, so the walk precedes
    // DeleteTileGfxParts. The windows themselves are deleted in EndRemoval, after the trees.
    ++removalDepth;
    DlgWndsRemover remover(this, npUI);
    npWindow->window.VisitTileGfx(remover, 0);
    npWindow->window.DeleteTileGfxParts();
    EndRemoval();
}

bool UIDlgWndManager::RemoveTileGfxPartByName(const char* npName, UI* npUI)
{
    if (!npName)
        return false;
    // Searched in the order scroll bars, "_dw" windows, free windows. The first window that has a
    // part of this name wins, and one call removes one part.
    std::vector<UIDialogWindow*> all;
    for (UIScrollBar* bar : scrollBars)
        if (bar->window)
            all.push_back(bar->window);
    all.insert(all.end(), windows.begin(), windows.end());
    all.insert(all.end(), freeWindows.begin(), freeWindows.end());
    for (UIDialogWindow* window : all) {
        const int index = window->window.FindTileGfxPart(npName);
        if (index < 0)
            continue;
        TileGfx* tree = window->window.treeParts[size_t(index)].tree;
        if (npUI) {
            npUI->objects.RemoveObjectsIn(tree);
            npUI->buttons.ForgetPressedButtonIn(tree);
        }
        // The windows of the whole tree, not only of its root node.
        RemoveDlgWnds(tree, npUI);
        window->window.RemoveTileGfxPart(index);
        return true;
    }
    return false;
}

int UIDlgWndManager::AddIconAndText(UIDialogWindow* npWindow, Animation* npIcon, const char16_t* npText, int iconX,
                                    int gapBelow, int textDx, int textDy, int hAnchor, int vAnchor, int hEdge,
                                    int vEdge)
{
    // 1.
    if (!npWindow || !npIcon || !npText)
        return -1;
    DialogWindow& w = npWindow->window;
    const Rect& client = w.clientRect;
    // 2. Below the content (at least from the client top), in client coordinates.
    Rect content = Rect::Empty();
    w.GetContentBounds(&content, true, true);
    // With the client top at 100, content down to 180 and a gap of 5, the icon goes to 85 in
    // client coordinates. An empty window counts from the client top and gives 5.
    const int bottom = content.IsValid() ? std::max(content.bottom, client.top) : client.top;
    npIcon->SetPos(iconX, bottom + gapBelow - client.top);
    // 3.
    if (!w.AlignAnimation(npIcon, 0, 0, 0, 0, 0, 0))
        return -1;
    // 4, 5.
    const int index = w.GetTextPartCount();
    w.AddTextPart(npText, 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr);
    TextPart* part = w.GetTextPart(index);
    if (!part)
        return -1;
    // Only the text is taken back. The icon has already been positioned and aligned, so -1 does
    // not mean that it is untouched.
    if (!part->IsLaidOut()) {
        w.RemoveTextPart(index, true);
        return -1;
    }
    // 6.
    Rect icon;
    if (npIcon->GetBoundingRect(icon) && icon.IsValid()) {
        // The icon's rectangle is in client coordinates and the part's is not, so the part is
        // moved there, aligned and moved back along with the text offset. Without a valid icon
        // rectangle the text stays where it was laid out.
        Rect r = part->rect;
        r.Offset(-client.left, -client.top);
        r.AlignTo(icon, hAnchor, vAnchor, hEdge, vEdge);
        r.Offset(textDx + client.left, textDy + client.top);
        part->rect = r;
    }
    return index;
}

void UIDlgWndManager::MoveWindowsOf(int dx, int dy, Interactive* npObject)
{
    if ((dx == 0 && dy == 0) || !npObject)
        return;
    for (UIScrollBar* bar : scrollBars)
        if (bar->window && SharesAnimation(bar->clientArea, npObject))
            bar->window->window.MoveBy(dx, dy);
    // The position is ignored. Ending each hold or drag keeps a bar from scrolling on from a mouse
    // position that no longer fits the moved parts.
    for (UIScrollBar* bar : scrollBars)
        bar->MouseLeftButtonReleased(0, 0);
    for (UIDlgWndWithoutScrollBar* window : windows)
        if (SharesAnimation(window->object, npObject))
            window->window.MoveBy(dx, dy);
}

// ---- per frame and input ----------------------------------------------------------------------------------------------

void UIDlgWndManager::DrawWindows(int x, int y)
{
    // Windows of page objects are not drawn here but through their nodes' chains. Free windows are
    // drawn in list order, so later ones cover earlier ones.
    for (UIScrollBar* bar : scrollBars)
        bar->Update();
    for (UIDialogWindow* window : freeWindows)
        if (!window->belowPage)
            window->window.Draw(x, y);
}

void UIDlgWndManager::DrawWindowsBelowPage(int x, int y)
{
    // Scroll bars are not updated here, so a frame that calls both draw methods advances them
    // once.
    for (UIDialogWindow* window : freeWindows)
        if (window->belowPage)
            window->window.Draw(x, y);
}

void UIDlgWndManager::OnMouseMoved(int oldX, int oldY, int x, int y)
{
    for (UIScrollBar* bar : scrollBars)
        bar->MouseMoved(oldX, oldY, x, y);
}

void UIDlgWndManager::OnMouseReleased(int x, int y)
{
    for (UIScrollBar* bar : scrollBars)
        bar->MouseLeftButtonReleased(x, y);
}

void UIDlgWndManager::OnScrollBarPressed(Interactive* npObject, int x, int y)
{
    // Each bar compares the object with its own parts; for a bar it does not belong to, only the
    // remembered mouse position changes. A bar that is still held reports an error, so a release
    // must come between two presses.
    for (UIScrollBar* bar : scrollBars)
        bar->MouseLeftButtonPressed(npObject, x, y);
}
