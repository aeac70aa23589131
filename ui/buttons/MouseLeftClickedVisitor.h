// The left-click run: every shown object under the click point reacts, in
// visiting order - buttons go to "lock", toggles flip, delayed toggles flip
// after their animation, release buttons are pressed, and scroll-bar and
// slider parts hear of the press.
#pragma once

#include "ui/objects/UIObjectsVisitor.h"

class UI;

class MouseLeftClickedVisitor : public UIObjectsVisitor {
public:
    MouseLeftClickedVisitor(UI* npUI, int px, int py) : ui(npUI), x(px), y(py) {}

    // Over the modal page when it is up, else over the current page: the
    // whole page, or the first shown node of the name (with ownOnly, its own
    // objects alone).
    static void Run(UI* npUI, int x, int y, const char* npSubtree, bool ownOnly);

    void OnButton(Interactive* object, TileGfx* owner) override;
    void OnToggleButton(Interactive* object, TileGfx* owner) override;
    void OnDelayedToggleButton(Interactive* object, TileGfx* owner) override;
    void OnReleaseButton(Interactive* object, TileGfx* owner) override;
    void OnScrollBarPart(Interactive* object, TileGfx* owner) override;
    void OnSliderPart(Interactive* object, TileGfx* owner) override;

    UI* ui;
    int x, y;

private:
    // Not disabled and under the point.
    bool Usable(Interactive* object);
    bool Hit(Interactive* object);
};
