/*
 * Builds a slider from objects of a tree and turns mouse input into rider moves. Create and Init
 * find the parts by name; a press sets the state, mouse moves drag the rider only in the dragging
 * state, and the release goes back to idle, which the next press requires. Button steps, shaft
 * steps and drags end in SetRiderPos, which asks the callback, shifts the rider and stores the
 * position. The parts are plain pointers to the tree's objects, so the slider must not be used
 * once those are gone.
 */
#include "ui/objects/UISlider.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "render/device/SpriteDraw.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"

namespace Ui {

namespace {

constexpr size_t kShaftSuffixLength = 10; // "_shaft_hsl" / "_shaft_vsl"

// Rounding, not truncation, lets a pixel offset that was turned into a fraction come back as the
// same pixel.
int RoundHalfAway(float value) { return int(std::lround(value)); }

} // namespace

Slider::Slider() : callback(new Callback) {}

Slider* Slider::Create(TileGfx* npTree, Interactive* npShaft, bool horizontal)
{
    if (!npTree || !npShaft)
        return nullptr;
    auto* slider = new Slider;
    if (!slider->Init(npTree, npShaft, horizontal)) {
        delete slider;
        return nullptr;
    }
    return slider;
}

bool Slider::Init(TileGfx* npTree, Interactive* npShaft, bool horizontal)
{
    const char* shaftName = npShaft ? npShaft->GetName() : nullptr;
    if (!npTree || !shaftName)
        return false;
    const size_t length = std::strlen(shaftName);
    const char* suffix = horizontal ? "_shaft_hsl" : "_shaft_vsl";
    // The base name needs at least one byte, and the suffix must match in exact case, which is
    // stricter than the visitor that finds the shaft.
    if (length < kShaftSuffixLength + 1 || std::strcmp(shaftName + length - kShaftSuffixLength, suffix) != 0)
        return false;
    const std::string base(shaftName, length - kShaftSuffixLength);
    name = base.c_str();

    firstButton = npTree->FindAnyInteractive((base + (horizontal ? "_btnlft_hsl" : "_btndn_vsl")).c_str());
    if (firstButton)
        firstButton->SetState(128, "normal");
    secondButton = npTree->FindAnyInteractive((base + (horizontal ? "_btnrght_hsl" : "_btnup_vsl")).c_str());
    if (secondButton)
        secondButton->SetState(128, "normal");
    shaft = npShaft;
    rider = npTree->FindInteractive((base + (horizontal ? "_rider_hsl" : "_rider_vsl")).c_str());
    // The end buttons may be missing, but a slider without a rider is given up.
    if (!rider) {
        shaft = firstButton = secondButton = nullptr;
        return false;
    }
    rider->SetState(128, "normal");
    state = kIdle;
    this->horizontal = horizontal;
    // The rider starts in the middle. A failure here does not stop the build; the position then
    // stays 0.
    SetRiderPos(0.5f);
    return true;
}

void Slider::SetCallback(Callback* npCallback) { callback = npCallback ? npCallback : new Callback; }

bool Slider::SetRiderPos(float newPosition)
{
    if (!rider || !shaft)
        return false;
    newPosition = newPosition < 0.0f ? 0.0f : (newPosition > 1.0f ? 1.0f : newPosition);
    Rect riderRect, shaftRect;
    if (!rider->GetBoundingRect(riderRect) || !shaft->GetBoundingRect(shaftRect))
        return false;
    // The rider can travel the shaft's length less its own: shaft 100..300 and a rider 20 wide
    // give 180, so position 0.5 is offset 90 and the left edge goes to 190.
    const int travel = horizontal ? (shaftRect.right - shaftRect.left) - (riderRect.right - riderRect.left)
                                  : (shaftRect.bottom - shaftRect.top) - (riderRect.bottom - riderRect.top);
    if (travel <= 0) {
        if (!sizeReported)
            Report("ERROR in UISlider::SetRiderPos - Invalid scroll bar components' size.", true);
        sizeReported = true;
        return false;
    }
    // The local reference keeps the callback alive even if it is replaced through SetCallback
    // during the call.
    Ptr<Callback> keep(callback);
    if (!keep->OnRiderPosChange(this, newPosition))
        return false;
    const int offset = RoundHalfAway(newPosition * float(travel));
    if (horizontal)
        rider->MoveAnimations(shaftRect.left + offset - riderRect.left, 0);
    else
        rider->MoveAnimations(0, shaftRect.top + offset - riderRect.top);
    position = newPosition;
    return true;
}

// Works out a move without making it. With shaft 100..300, rider 190..210 and delta 150, the rider
// would end at 360; the correction of -60 gives 280..300, delta 90 and position 180 / 180 = 1.
bool Slider::CheckRiderPosAfterScroll(int& delta, float& newPosition)
{
    if (!rider || !shaft || delta == 0)
        return false;
    Rect riderRect, shaftRect;
    if (!rider->GetBoundingRect(riderRect) || !shaft->GetBoundingRect(shaftRect))
        return false;
    const int shaftStart = horizontal ? shaftRect.left : shaftRect.top;
    const int shaftEnd = horizontal ? shaftRect.right : shaftRect.bottom;
    int start = (horizontal ? riderRect.left : riderRect.top) + delta;
    int end = (horizontal ? riderRect.right : riderRect.bottom) + delta;
    if (start < shaftStart) {
        const int correction = shaftStart - start;
        start += correction, end += correction, delta += correction;
    } else if (end > shaftEnd) {
        const int correction = shaftEnd - end;
        start += correction, end += correction, delta += correction;
    }
    const int travel = (shaftEnd - shaftStart) - (end - start);
    if (travel <= 0) {
        Report(horizontal ? "ERROR in UISlider::CheckRiderPosAfterScroll - Invalid horizontal slider components' size."
                          : "ERROR in UISlider::CheckRiderPosAfterScroll - Invalid veritcal slider components' size.",
               true);
        return false;
    }
    newPosition = float(start - shaftStart) / float(travel);
    return true;
}

bool Slider::MoveRiderBy(int delta)
{
    float newPosition = 0.0f;
    if (!CheckRiderPosAfterScroll(delta, newPosition) || newPosition < 0.0f || newPosition > 1.0f)
        return false;
    Ptr<Callback> keep(callback);
    // A refusal still returns true: the step was valid, though the rider stays. After an accepted
    // step SetRiderPos asks the callback a second time.
    if (!keep->OnRiderPosChange(this, newPosition))
        return true;
    SetRiderPos(newPosition);
    return true;
}

void Slider::MouseLeftButtonPressed(Interactive* object, int x, int y)
{
    if (!object)
        return;
    if (state != kIdle) {
        Report("Error in UISlider::MouseLeftButtonPressed: mouse pressed and scroll bar not in IDLE state!", true);
        return;
    }
    Ptr<Callback> keep(callback);
    float newPosition;
    if (object == firstButton) {
        state = kFirstButton;
        firstButton->SetState(128, "lock");
        newPosition = position - keep->GetButtonStep(this, true);
    } else if (object == secondButton) {
        state = kSecondButton;
        secondButton->SetState(128, "lock");
        newPosition = position + keep->GetButtonStep(this, false);
    } else if (object == rider) {
        state = kDragging;
        dragX = x, dragY = y;
        rider->SetState(128, "lock");
        return;
    } else if (object == shaft) {
        Rect riderRect;
        if (!rider || rider->HitTest(x, y, false) || !rider->GetBoundingRect(riderRect))
            return;
        // The rider's middle splits the shaft: for a rider at 190..210 it is 200, so a press at
        // 150 steps back and one at 250 steps forward.
        const int middle = horizontal ? (riderRect.left + riderRect.right) >> 1 : (riderRect.top + riderRect.bottom) >> 1;
        if ((horizontal ? x : y) < middle) {
            state = kShaftBefore;
            newPosition = position - keep->GetShaftStep(this, true);
        } else {
            state = kShaftAfter;
            newPosition = position + keep->GetShaftStep(this, false);
        }
    } else {
        return;
    }
    // A step may leave 0..1 and is clamped there: 0.95 plus the default shaft step of 0.1 ends at
    // 1.
    SetRiderPos(newPosition);
}

void Slider::MouseLeftButtonReleased(int x, int y)
{
    if (rider)
        rider->SetState(128, "normal");
    if (firstButton)
        firstButton->SetState(128, "normal");
    if (secondButton)
        secondButton->SetState(128, "normal");
    state = kIdle;
}

void Slider::MouseMoved(int oldX, int oldY, int x, int y)
{
    Rect riderRect;
    if (state != kDragging || !rider || !rider->GetBoundingRect(riderRect))
        return;
    const int tolerance = Ptr<Callback>(callback)->GetDragTolerance(this);
    const int middle = horizontal ? (riderRect.top + riderRect.bottom) >> 1 : (riderRect.left + riderRect.right) >> 1;
    // Measured across the shaft: with the default tolerance of 100 and a middle of 50, a pointer
    // at 149 still drags and one at 150 does not.
    const int distance = std::abs(middle - (horizontal ? y : x));
    int p = horizontal ? x : y;
    Rect shaftRect;
    if (distance < tolerance && shaft && shaft->GetBoundingRect(shaftRect)) {
        const int shaftStart = horizontal ? shaftRect.left : shaftRect.top;
        const int shaftEnd = horizontal ? shaftRect.right : shaftRect.bottom;
        const int shaftLength = shaftEnd - shaftStart;
        if (p < shaftStart) {
            p = shaftStart;
            // A whole shaft length is more than the rider can travel, so the clamp in
            // CheckRiderPosAfterScroll brings it exactly to the end.
            MoveRiderBy(-shaftLength);
        } else if (p > shaftEnd) {
            p = shaftEnd;
            MoveRiderBy(shaftLength);
        } else {
            MoveRiderBy(p - (horizontal ? dragX : dragY));
        }
    }
    // The drag point follows even when the rider did not, so movement outside the tolerance is not
    // made up later. Past an end it is held at the shaft's edge, and the way back is measured from
    // there.
    if (horizontal)
        dragX = p, dragY = y;
    else
        dragX = x, dragY = p;
}

bool Slider::BelongsTo(TileGfx* tree)
{
    if (!tree)
        return false;
    for (Interactive* part : {firstButton, secondButton, shaft, static_cast<Interactive*>(rider)}) {
        const char* partName = part ? part->GetName() : nullptr;
        // The match is by name, not by pointer, and one part found is enough; another tree with an
        // object of the same name also counts.
        if (partName && tree->FindAnyInteractive(partName))
            return true;
    }
    return false;
}

} // namespace Ui
