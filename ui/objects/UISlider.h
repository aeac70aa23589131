// A slider of a page: four objects tied by their names, a base name followed
// by "_btnlft_hsl", "_btnrght_hsl", "_shaft_hsl" and "_rider_hsl" (horizontal)
// or "_btndn_vsl", "_btnup_vsl", "_shaft_vsl" and "_rider_vsl" (vertical).
// The rider is dragged along the shaft, jumps a shaft step when the shaft is
// pressed beside it and a button step when an end button is pressed. The
// value runs from 0 (left / top) to 1 (right / bottom); the callback decides
// what it means and may refuse each move.
#pragma once

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/objects/UIObjectManager.h"

class IGfxMan;
class Interactive;
class TileGfx;

namespace Ui {

class Slider : public Object {
public:
    class Callback : public PtrReferenced {
    public:
        virtual ~Callback() = default;
        // Asked before every move of the rider; false refuses it.
        virtual bool OnRiderPosChange(Slider* slider, float position) { return true; }
        // One button press; decrease is true for the first button.
        virtual float GetButtonStep(Slider* slider, bool decrease) { return 0.02f; }
        // One press on the shaft; decrease is true before the rider.
        virtual float GetShaftStep(Slider* slider, bool decrease) { return 0.1f; }
        // How far across the shaft from the rider's middle a drag may stray.
        virtual int GetDragTolerance(Slider* slider) { return 100; }
    };

    enum State { kIdle = 0, kFirstButton = 1, kSecondButton = 2, kDragging = 3, kShaftBefore = 4, kShaftAfter = 5 };

    Slider();

    // A slider built from its shaft within the tree; null when the tree or
    // the shaft is missing or the slider cannot be built.
    static Slider* Create(TileGfx* npTree, Interactive* npShaft, bool horizontal);
    bool Init(TileGfx* npTree, Interactive* npShaft, bool horizontal);

    // Null installs a default callback.
    void SetCallback(Callback* npCallback);
    // Moves the rider to the position, clamped into 0..1; false when it
    // cannot move or the callback refuses.
    bool SetRiderPos(float position);
    // The rider shifted by the delta and kept on the shaft: the corrected
    // delta and the position it stands for.
    bool CheckRiderPosAfterScroll(int& delta, float& position);
    // One drag step of delta pixels along the axis.
    bool MoveRiderBy(int delta);

    StringBase GetName() override { return name; }
    void MouseLeftButtonPressed(Interactive* object, int x, int y) override;
    void MouseLeftButtonReleased(int x, int y) override;
    void MouseMoved(int oldX, int oldY, int x, int y) override;
    bool BelongsTo(TileGfx* tree) override;

    float GetPosition() const { return position; }
    int GetState() const { return state; }
    bool IsHorizontal() const { return horizontal; }
    Interactive* FirstButton() const { return firstButton; }
    Interactive* SecondButton() const { return secondButton; }
    Interactive* Shaft() const { return shaft; }
    IGfxMan* Rider() const { return rider; }

    // The base name: the shaft's name without its suffix.
    StringBase name;

private:
    Ptr<Callback> callback;
    bool horizontal = false;
    Interactive* firstButton = nullptr;
    Interactive* secondButton = nullptr;
    Interactive* shaft = nullptr;
    IGfxMan* rider = nullptr;
    int state = kIdle;
    // Components of a size that leaves the rider no room are reported once.
    bool sizeReported = false;
    int dragX = 0, dragY = 0;
    float position = 0.0f;
};

} // namespace Ui
