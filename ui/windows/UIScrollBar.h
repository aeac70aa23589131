// A vertical scroll bar of a UI page: five objects tied by their names, a
// base name followed by "_ca_sb" (the client area, where the scrolled text
// window shows), "_btnup_sb", "_btndn_sb", "_shaft_sb" and "_rider_sb". The
// scroll bar owns the window of its client area and turns presses, drags
// and holds on its parts into scrolling; the rider always shows where the
// window is scrolled to (its top at the shaft's top: offset 0; at the
// shaft's bottom less its height: the largest offset).
//
// A press on a button scrolls a page at once and holding it then scrolls
// line by line; holding the shaft pages until the rider has passed the
// mouse; a drag on the rider jumps the content. Any release ends it all.
#pragma once

#include <string>

class IGfxMan;
class Interactive;
class TileGfx;
class UIDialogWindow;

class UIScrollBar {
public:
    enum State { kIdle = 0, kUpHeld = 1, kDownHeld = 2, kDragging = 3, kShaftAbove = 4, kShaftBelow = 5 };

    UIScrollBar() = default;
    ~UIScrollBar();
    UIScrollBar(const UIScrollBar&) = delete;
    UIScrollBar& operator=(const UIScrollBar&) = delete;

    // Builds the scroll bar of that name ("..._sb") from the tree; false
    // without a client area with bounds. Missing buttons, shaft or rider
    // leave only those parts' operations out.
    bool Init(TileGfx* npTree, const char* npName);

    void MouseLeftButtonPressed(Interactive* npObject, int x, int y);
    void MouseLeftButtonReleased(int x, int y);
    void MouseMoved(int oldX, int oldY, int x, int y);
    // The frame step: holds repeat once the window is at rest; the rider
    // follows the window.
    void Update();

    bool SetRiderPos(float fraction);
    bool CheckRiderPosAfterScroll(int* npDelta, float* npFraction);
    bool ScrollBy(int delta);
    bool SyncRider();

    const std::string& GetName() const { return name; }
    int GetState() const { return state; }

    std::string name;
    Interactive* upButton = nullptr;
    Interactive* downButton = nullptr;
    Interactive* shaft = nullptr;
    IGfxMan* rider = nullptr;
    Interactive* clientArea = nullptr;
    UIDialogWindow* window = nullptr; // owned
    int state = kIdle;
    int dragX = 0, dragY = 0;
    int lastX = 0, lastY = 0;

private:
    // Components of a size that leaves the rider no room are reported once
    // per scroll bar and operation (bit 0 SetRiderPos, bit 1
    // CheckRiderPosAfterScroll): the rider is set every frame.
    void ReportSize(unsigned bit, const char* npText);
    unsigned sizeReported = 0;

    void PageUp();
    void PageDown();
    // The rider's rectangle and its middle y; false without one.
    bool RiderMiddle(int* npMiddle);
};
