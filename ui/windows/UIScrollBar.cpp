/*
 * Couples the scroll offset of a text window to scene objects that act as buttons, shaft and
 * rider. Init finds the parts by name and makes the window; mouse calls then switch the state, and
 * Update repeats the scrolling while a button or the shaft is held. The window's offset is what
 * counts and the rider is placed from it. A drag works out where the rider would land, turns that
 * into an offset and lets the rider follow. Only the client area is required; the other parts may
 * be null.
 */
#include "ui/windows/UIScrollBar.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/Report.h"
#include "render/device/SpriteDraw.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "ui/windows/UIDialogWindow.h"

namespace {

// A null object, a missing rectangle and an invalid one all count as no rectangle.
bool RectOf(Interactive* object, Rect& out) { return object && object->GetBoundingRect(out) && out.IsValid(); }

int RoundHalfAway(double value) { return int(std::lround(value)); }

} // namespace

// The window must have left its node's chain by now, as this does not unhook it.
UIScrollBar::~UIScrollBar() { delete window; }

bool UIScrollBar::Init(TileGfx* npTree, const char* npName)
{
    // 1, 2.
    if (!npTree || !npName)
        return false;
    const size_t length = std::strlen(npName);
    if (length < 4 || std::strcmp(npName + length - 3, "_sb") != 0)
        return false;
    // "journal_sb" gives the base "journal", and the client area is then looked up as
    // "journal_ca_sb".
    const std::string base(npName, length - 3);
    // 3.
    clientArea = npTree->FindAnyInteractive((base + "_ca_sb").c_str());
    Rect area;
    if (!clientArea)
        return false;
    if (!RectOf(clientArea, area)) {
        clientArea = nullptr;
        return false;
    }
    // 4, 5.
    upButton = npTree->FindAnyInteractive((base + "_btnup_sb").c_str());
    if (upButton)
        upButton->SetState(128, "normal");
    downButton = npTree->FindAnyInteractive((base + "_btndn_sb").c_str());
    if (downButton)
        downButton->SetState(128, "normal");
    shaft = npTree->FindAnyInteractive((base + "_shaft_sb").c_str());
    rider = npTree->FindInteractive((base + "_rider_sb").c_str());
    if (rider)
        rider->SetState(128, "normal");
    // 6, 7.
    window = new UIDialogWindow;
    // Created after the last check that can fail, so a failed Init has made no window.
    window->window.drawBackground = false;
    window->window.windowRect = area;
    window->window.clientRect = area;
    state = kIdle;
    name = npName;
    return true;
}

void UIScrollBar::PageUp()
{
    DialogWindow& w = window->window;
    w.ScrollTo(w.GetScrollOffset() - w.GetPageStep(), w.pageScrollSpeed);
}

void UIScrollBar::PageDown()
{
    DialogWindow& w = window->window;
    w.ScrollTo(w.GetScrollOffset() + w.GetPageStep(), w.pageScrollSpeed);
}

bool UIScrollBar::RiderMiddle(int* npMiddle)
{
    Rect r;
    if (!RectOf(rider, r))
        return false;
    *npMiddle = (r.top + r.bottom) >> 1;
    return true;
}

void UIScrollBar::MouseLeftButtonPressed(Interactive* npObject, int x, int y)
{
    // 1, 2.
    if (!npObject)
        return;
    // Stored even when the press is refused below, because Update tests this position for as long
    // as something is held.
    lastX = x, lastY = y;
    if (state != kIdle) {
        Report("Error in UIScrollBar::MouseLeftButtonPressed: mouse pressed and scroll bar not in IDLE state!", true);
        return;
    }
    // 3 - 7.
    if (npObject == upButton) {
        // The press itself scrolls a whole page; while the button stays held, Update goes on line
        // by line.
        state = kUpHeld;
        upButton->SetState(128, "lock");
        if (window)
            PageUp();
    } else if (npObject == downButton) {
        state = kDownHeld;
        downButton->SetState(128, "lock");
        if (window)
            PageDown();
    } else if (rider && npObject == rider) {
        state = kDragging;
        dragX = x, dragY = y;
        rider->SetState(128, "lock");
    } else if (npObject == shaft && window && rider && !rider->HitTest(x, y, false)) {
        // The side of the rider's middle decides the direction. If the rider has no rectangle, the
        // bar stays idle.
        int middle = 0;
        if (!RiderMiddle(&middle))
            return;
        if (y < middle) {
            state = kShaftAbove;
            PageUp();
        } else {
            state = kShaftBelow;
            PageDown();
        }
    }
}

void UIScrollBar::MouseLeftButtonReleased(int, int)
{
    // All parts are reset whatever was held, so this can be called in any state.
    if (rider)
        rider->SetState(128, "normal");
    if (upButton)
        upButton->SetState(128, "normal");
    if (downButton)
        downButton->SetState(128, "normal");
    state = kIdle;
}

void UIScrollBar::MouseMoved(int, int, int x, int y)
{
    Rect riderRect;
    if (state == kDragging && window && RectOf(rider, riderRect)) {
        const int middle = (riderRect.left + riderRect.right) >> 1;
        Rect shaftRect;
        // Further than 150 to the side the rider stands still, but dragY still follows the mouse,
        // so coming back does not make it jump. The 64-bit difference cannot overflow.
        if (std::abs(int64_t(x) - middle) < 150 && RectOf(shaft, shaftRect)) {
            // Past an end the whole shaft length is used as the delta, which pushes the rider
            // right up to that end. With a shaft from 100 to 300 and y at 80, y becomes 100, so
            // moving back to 110 counts as 10.
            if (y < shaftRect.top) {
                y = shaftRect.top;
                ScrollBy(shaftRect.top - shaftRect.bottom);
            } else if (y > shaftRect.bottom) {
                y = shaftRect.bottom;
                ScrollBy(shaftRect.bottom - shaftRect.top);
            } else {
                ScrollBy(y - dragY);
            }
        }
        dragX = x, dragY = y;
    }
    lastX = x, lastY = y;
}

bool UIScrollBar::ScrollBy(int delta)
{
    float fraction = 0.0f;
    if (!window || !rider || !CheckRiderPosAfterScroll(&delta, &fraction) || fraction < 0.0f || fraction > 1.0f)
        return false;
    DialogWindow& w = window->window;
    // A fraction of 0.25 with a maximum of 400 sets position 100. SyncRider then places the rider
    // from the rounded position.
    w.SetScrollPos(RoundHalfAway(double(w.GetMaxScrollPos()) * fraction));
    SyncRider();
    return true;
}

bool UIScrollBar::CheckRiderPosAfterScroll(int* npDelta, float* npFraction)
{
    Rect r, s;
    if (!npDelta || !rider || !shaft || *npDelta == 0 || !RectOf(rider, r) || !RectOf(shaft, s))
        return false;
    // Works on a copy; the rider does not move here. Shaft 100 to 300, rider 120 to 160, delta 20:
    // the top lands on 140, the travel is 160 and the fraction 0.25. A delta of -50 is cut to -20
    // and gives 0.
    r.Offset(0, *npDelta);
    if (r.top < s.top) {
        const int correction = s.top - r.top;
        r.Offset(0, correction);
        *npDelta += correction;
    } else if (r.bottom > s.bottom) {
        const int correction = s.bottom - r.bottom;
        r.Offset(0, correction);
        *npDelta += correction;
    }
    const int travel = (s.bottom - s.top) - (r.bottom - r.top);
    if (travel <= 0) {
        ReportSize(2, "ERROR in UIScrollBar::CheckRiderPosAfterScroll - Invalid scroll bar components' size.");
        return false;
    }
    if (npFraction)
        *npFraction = float(r.top - s.top) / float(travel);
    return true;
}

void UIScrollBar::ReportSize(unsigned bit, const char* npText)
{
    // Each kind of error is reported once per bar, since Update comes this way every frame.
    if (sizeReported & bit)
        return;
    sizeReported |= bit;
    Report(npText, true);
}

bool UIScrollBar::SyncRider()
{
    if (!window || !rider)
        return false;
    const DialogWindow& w = window->window;
    const int maximum = w.GetMaxScrollPos();
    // Nothing to scroll: the rider stays where it is, and the division below is avoided.
    if (maximum <= 0)
        return false;
    return SetRiderPos(float(w.GetScrollOffset()) / float(maximum));
}

bool UIScrollBar::SetRiderPos(float fraction)
{
    Rect r, s;
    if (fraction < 0.0f || fraction > 1.0f || !rider || !shaft || !RectOf(rider, r) || !RectOf(shaft, s))
        return false;
    const int travel = (s.bottom - s.top) - (r.bottom - r.top);
    if (travel <= 0) {
        ReportSize(1, "ERROR in UIScrollBar::SetRiderPos - Invalid scroll bar components' size.");
        return false;
    }
    // MoveAnimations takes a distance, so the present top is subtracted. With the shaft top at
    // 100, travel 160 and fraction 0.25 the target is 140; a rider at 120 moves by 20.
    const int dy = s.top + RoundHalfAway(double(fraction) * travel) - r.top;
    if (dy)
        rider->MoveAnimations(0, dy);
    return true;
}

void UIScrollBar::Update()
{
    DialogWindow* w = window ? &window->window : nullptr;
    // A new step starts only when the last scroll has finished, so held parts do not pile up
    // steps.
    const bool resting = w && !w->IsScrolling();
    switch (state) {
    case kUpHeld:
        // Sliding off the button pauses the scrolling and sliding back resumes it, as the state
        // lasts until the release.
        if (resting && upButton && upButton->HitTest(lastX, lastY, false))
            w->ScrollLineUp(FLT_MIN);
        break;
    case kDownHeld:
        if (resting && downButton && downButton->HitTest(lastX, lastY, false))
            w->ScrollLineDown(FLT_MIN);
        break;
    case kShaftAbove:
    case kShaftBelow: {
        int middle = 0;
        if (resting && shaft && rider && RiderMiddle(&middle) && shaft->HitTest(lastX, lastY, false) &&
            !rider->HitTest(lastX, lastY, false)) {
            // Paging stops once the rider's middle has reached the mouse.
            if (state == kShaftAbove && lastY < middle)
                PageUp();
            else if (state == kShaftBelow && lastY > middle)
                PageDown();
        }
        break;
    }
    default:
        break;
    }
    // Runs in every state, so the rider also follows scrolling that did not start at this bar.
    SyncRider();
}
