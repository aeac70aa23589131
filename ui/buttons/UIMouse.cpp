// Mouse input of the UI and the button states set by name, after an
// animation, or on the release of a held button.
#include "ui/UI.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "ui/buttons/MouseLeftClickedVisitor.h"
#include "ui/objects/UIPointWalk.h"

// ---- the left-click run ---------------------------------------------------------------------------

namespace {

// The objects under the click that a left click acts on (buttons of every
// kind, riders, scroll-bar and slider parts), in visiting order, each with
// the node that holds it.
class ClickTargets : public UIObjectsVisitor, public UIPointWalk {
public:
    ClickTargets(int x, int y) : UIPointWalk(x, y) {}

    bool Visit(Interactive* object, void* context) override
    {
        reacts = false;
        UIObjectsVisitor::Visit(object, context);
        if (reacts && object->HitTest(pointX, pointY, false))
            found.push_back({object, static_cast<TileGfx*>(context)});
        return true;
    }
    void OnClickable(Interactive*, TileGfx*) override { reacts = true; }
    void OnScrollBarPart(Interactive*, TileGfx*) override { reacts = true; }
    void OnSliderPart(Interactive*, TileGfx*) override { reacts = true; }

    struct Target {
        Interactive* object;
        TileGfx* owner;
    };
    std::vector<Target> found;

private:
    bool reacts = false;
};

// The tree a click goes to now: the modal page when it is up, else the
// current page; the named node of it when a name is given. Null for none.
TileGfx* ClickTree(UI& ui, const char* npSubtree)
{
    TileGfx* root = ui.modalPage.shown && ui.modalPage.GetRoot() ? ui.modalPage.GetRoot() : ui.GetCurrentPageRoot();
    if (!root || !npSubtree)
        return root;
    return root->FindByName(npSubtree, true);
}

std::vector<ClickTargets::Target> FindClickTargets(UI& ui, int x, int y, const char* npSubtree, bool ownOnly)
{
    ClickTargets targets(x, y);
    if (TileGfx* tree = ClickTree(ui, npSubtree))
        tree->EnumerateShownInteractives(targets, !npSubtree || !ownOnly, 0);
    return std::move(targets.found);
}

} // namespace

void MouseLeftClickedVisitor::Run(UI* npUI, int x, int y, const char* npSubtree, bool ownOnly)
{
    if (!npUI)
        return;
    // The objects under the point are gathered before any of them reacts: a
    // reaction may change the page in any way (load a page into it, refill
    // a list, close float boxes, open a modal page), and no walk may go on
    // over a tree that changes under it. Each one then reacts in turn while
    // the page still shows it under the point; one that a reaction took
    // away, hid or moved is left out.
    const std::vector<ClickTargets::Target> targets = FindClickTargets(*npUI, x, y, npSubtree, ownOnly);
    const bool modalBefore = npUI->modalPage.shown;
    MouseLeftClickedVisitor visitor(npUI, x, y);
    std::vector<ClickTargets::Target> current;
    for (size_t i = 0; i < targets.size(); ++i) {
        // A modal page opened by a reaction takes the rest of the click.
        if (!modalBefore && npUI->modalPage.shown)
            break;
        const ClickTargets::Target* target = &targets[i];
        if (i > 0) {
            current = FindClickTargets(*npUI, x, y, npSubtree, ownOnly);
            const auto still = std::find_if(current.begin(), current.end(), [&](const ClickTargets::Target& t) {
                return t.object == targets[i].object;
            });
            if (still == current.end())
                continue;
            target = &*still;
        }
        visitor.Visit(target->object, target->owner);
    }
}

bool MouseLeftClickedVisitor::Hit(Interactive* object) { return object->HitTest(x, y, false); }

bool MouseLeftClickedVisitor::Usable(Interactive* object)
{
    return !(UIButtonManager::GetState(object) == kUIStateUnuse) && Hit(object);
}

void MouseLeftClickedVisitor::OnButton(Interactive* object, TileGfx*)
{
    if (ui && object && Usable(object))
        ui->SetButtonState(object, kUIStateLock, kUIEventClick, true);
}

namespace {

UIObjectId Toggled(Interactive* object)
{
    return UIButtonManager::GetState(object) == kUIStateLock ? kUIStateNormal : kUIStateLock;
}

} // namespace

void MouseLeftClickedVisitor::OnToggleButton(Interactive* object, TileGfx*)
{
    if (ui && object && Usable(object))
        ui->SetButtonState(object, Toggled(object), kUIEventClick, true);
}

void MouseLeftClickedVisitor::OnDelayedToggleButton(Interactive* object, TileGfx*)
{
    if (ui && object && Usable(object))
        ui->SetButtonStateDelayed(object, Toggled(object), kUIEventClick, true);
}

void MouseLeftClickedVisitor::OnReleaseButton(Interactive* object, TileGfx*)
{
    if (ui && object && Usable(object))
        ui->PressReleaseButton(object, kUIStateLock, kUIEventAsk, true);
}

void MouseLeftClickedVisitor::OnScrollBarPart(Interactive* object, TileGfx*)
{
    if (ui && object && Hit(object))
        ui->dialogWindows.OnScrollBarPressed(object, x, y);
}

void MouseLeftClickedVisitor::OnSliderPart(Interactive* object, TileGfx*)
{
    if (!ui || !object || !Hit(object))
        return;
    Ui::MouseLeftButtonPressedVisitor pressed(object, x, y);
    ui->objects.Visit(pressed);
}

// ---- mouse events -----------------------------------------------------------------------------------

void UI::MouseLeftClicked(int x, int y, const char* npSubtree, bool ownObjectsOnly)
{
    MouseLeftClickedVisitor::Run(this, x, y, npSubtree, ownObjectsOnly);
}

bool UI::MouseMoved(int oldX, int oldY, int x, int y, const char*, bool)
{
    buttons.OnMouseMoved(this, x, y);
    dialogWindows.OnMouseMoved(oldX, oldY, x, y);
    Ui::MouseMovedVisitor moved(oldX, oldY, x, y);
    return objects.Visit(moved);
}

bool UI::MouseLeftButtonReleased(int x, int y, const char*, bool)
{
    buttons.OnMouseReleased(this);
    dialogWindows.OnMouseReleased(x, y);
    Ui::MouseLeftButtonReleasedVisitor released(x, y);
    return objects.Visit(released);
}

// ---- button states by name --------------------------------------------------------------------------

namespace {

// Names of four or more bytes ending in "_btd" or "_btr" (any case) change
// after their animation.
bool IsDelayedName(const char* name)
{
    return std::strlen(name) > 3 && (UINameEndsWith(name, "_btd") || UINameEndsWith(name, "_btr"));
}

// Runs the button's change when the once-run of the requested state ends,
// then lets go of itself.
class BTDCallback : public Animation::ObjectCallback {
public:
    BTDCallback(UI* npUI, Interactive* npObject, UIObjectId requested, uint8_t requestFlags)
        : ui(npUI), object(npObject), flags(requestFlags)
    {
        // A copy: the caller's word (an object's own state text, say) may
        // not live until the animation ends.
        hasState = requested.Get() != nullptr;
        state = hasState ? requested.Get() : "";
    }

    int OnStateChange(Animation* animation, int newState) override
    {
        if (!animation)
            return newState;
        Ptr<BTDCallback> self(this);
        animation->SetCallback(nullptr);
        if (ui)
            ui->SetButtonState(object, hasState ? state.c_str() : nullptr, uint8_t(flags & kUIEventDo), false);
        return newState;
    }

    UI* ui;
    Interactive* object;
    std::string state;
    bool hasState = false;
    uint8_t flags;
};

} // namespace

bool UI::SetButtonStateByName(const char* npObject, UIObjectId state, uint8_t flags, bool skipIfSame)
{
    if (!npObject)
        return false;
    TileGfx* root = GetCurrentPageRoot();
    Interactive* object = root ? root->FindAnyInteractive(npObject) : nullptr;
    if (IsDelayedName(npObject))
        return SetButtonStateDelayed(object, state, flags, skipIfSame);
    return SetButtonState(object, state, flags, skipIfSame);
}

bool UI::SetButtonStateDelayedByName(const char* npObject, UIObjectId state, uint8_t flags, bool skipIfSame)
{
    TileGfx* root = npObject ? GetCurrentPageRoot() : nullptr;
    return SetButtonStateDelayed(root ? root->FindAnyInteractive(npObject) : nullptr, state, flags, skipIfSame);
}

bool UI::PressReleaseButtonByName(const char* npObject, UIObjectId state, uint8_t flags, bool skipIfSame)
{
    TileGfx* root = npObject ? GetCurrentPageRoot() : nullptr;
    return PressReleaseButton(root ? root->FindAnyInteractive(npObject) : nullptr, state, flags, skipIfSame);
}

bool UI::SetButtonStateDelayed(Interactive* npObject, UIObjectId state, uint8_t flags, bool skipIfSame)
{
    // 1 - 5.
    if (!npObject)
        return false;
    const UIObjectId current = UIButtonManager::GetState(npObject);
    if (skipIfSame && state == current)
        return true;
    bool cancel = false;
    if (eventCallback && (flags & kUIEventAsk) &&
        !eventCallback(npObject->GetName(), current, state, kUIEventAsk, &cancel))
        return false;
    if (cancel)
        return false;
    // 6 - 8.
    if (!npObject->SetState(kUIShowOnce, state))
        return false;
    Animation* animation = npObject->GetAnimation(0);
    if (!animation)
        return false;
    animation->SetCallback(new BTDCallback(this, npObject, state, flags));
    return true;
}

bool UI::PressReleaseButton(Interactive* npObject, UIObjectId state, uint8_t flags, bool skipIfSame)
{
    if (!npObject)
        return false;
    const UIObjectId current = UIButtonManager::GetState(npObject);
    if (skipIfSame && state == current)
        return true;
    if (flags && eventCallback) {
        bool cancel = false;
        if (!eventCallback(npObject->GetName(), current, state, kUIEventAsk, &cancel) || cancel)
            return false;
    }
    buttons.PressButton(npObject, true);
    return true;
}

void UI::SetBagCount(int count)
{
    TileGfx* root = GetMainPageRoot();
    if (!root || count == buttons.bagCount || count < 0 || count > 4)
        return;
    buttons.bagCount = count;
    buttons.RefreshBagButtons(root);
}
