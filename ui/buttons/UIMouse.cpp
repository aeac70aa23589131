// Mouse input of the UI and the button states set by name, after an
// animation, or on the release of a held button.
#include "ui/UI.h"

#include <cstring>
#include <string>

#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "ui/buttons/MouseLeftClickedVisitor.h"

// ---- the left-click run ---------------------------------------------------------------------------

void MouseLeftClickedVisitor::Run(UI* npUI, int x, int y, const char* npSubtree, bool ownOnly)
{
    if (!npUI)
        return;
    MouseLeftClickedVisitor visitor(npUI, x, y);
    TileGfx* root = npUI->modalPage.shown && npUI->modalPage.GetRoot() ? npUI->modalPage.GetRoot()
                                                                        : npUI->GetCurrentPageRoot();
    if (!root)
        return;
    if (!npSubtree) {
        root->EnumerateShownInteractives(visitor, true, 0);
        return;
    }
    if (TileGfx* node = root->FindByName(npSubtree, true))
        node->EnumerateShownInteractives(visitor, !ownOnly, 0);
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
