// The kind of a UI object follows from the tail of its name: "_btn" is a
// button, "_uic" a panel, "_ia" an item-area cell, and so on. The visitor
// below sorts every object of a tree by that suffix and calls one operation
// per kind; every routine of the interface that treats objects by kind
// derives from it and overrides the kinds it cares about.
//
// Rows, tested in this order; the first whose suffix ends the name (ignoring
// case) decides, and only when the name has at least the row's length:
//   "_btn" "_bt2" "_btd" "_btr" "_uic" "_hpb" "_vpb" "_ia" "_ind"   (4 bytes)
//   "_btnup_sb" "_btndn_sb" "_shaft_sb" "_rider_sb"                (10)
//   "_ca_sb" (7) "_lct" "_dw" (4)
//   "_btnlft_hsl" (12) "_btnrght_hsl" (13) "_shaft_hsl" "_rider_hsl" (11)
//   "_btndn_vsl" "_btnup_vsl" "_shaft_vsl" "_rider_vsl"            (11)
// A name shorter than 4 bytes has no kind.
#pragma once

#include "scene/Interactive.h"

class TileGfx;

class UIObjectsVisitor : public InteractivesVisitor {
public:
    // Classifies the object (the context is the node holding it, null for a
    // node itself) and calls its kind operations; always true.
    bool Visit(Interactive* object, void* context) override;

    // The kind operations; each does nothing here.
    virtual void OnClickable(Interactive* object, TileGfx* owner) {}
    virtual void OnButton(Interactive* object, TileGfx* owner) {}
    virtual void OnToggleButton(Interactive* object, TileGfx* owner) {}
    virtual void OnDelayedToggleButton(Interactive* object, TileGfx* owner) {}
    virtual void OnReleaseButton(Interactive* object, TileGfx* owner) {}
    virtual void OnComponent(Interactive* object, TileGfx* owner) {}
    virtual void OnProgressBar(Interactive* object, TileGfx* owner) {}
    virtual void OnHorizontalProgressBar(Interactive* object, TileGfx* owner) {}
    virtual void OnVerticalProgressBar(Interactive* object, TileGfx* owner) {}
    virtual void OnItemArea(Interactive* object, TileGfx* owner) {}
    virtual void OnIndicator(Interactive* object, TileGfx* owner) {}
    virtual void OnScrollBarPart(Interactive* object, TileGfx* owner) {}
    virtual void OnScrollBarUpButton(Interactive* object, TileGfx* owner) {}
    virtual void OnScrollBarDownButton(Interactive* object, TileGfx* owner) {}
    virtual void OnScrollBarShaft(Interactive* object, TileGfx* owner) {}
    virtual void OnScrollBarRider(Interactive* object, TileGfx* owner) {}
    virtual void OnScrollClientArea(Interactive* object, TileGfx* owner) {}
    virtual void OnLocator(Interactive* object, TileGfx* owner) {}
    virtual void OnDlgWnd(Interactive* object, TileGfx* owner) {}
    virtual void OnSliderPart(Interactive* object, TileGfx* owner) {}
    virtual void OnHSliderPart(Interactive* object, TileGfx* owner) {}
    virtual void OnHSliderLeftButton(Interactive* object, TileGfx* owner) {}
    virtual void OnHSliderRightButton(Interactive* object, TileGfx* owner) {}
    virtual void OnHSliderShaft(Interactive* object, TileGfx* owner) {}
    virtual void OnHSliderRider(Interactive* object, TileGfx* owner) {}
    virtual void OnVSliderPart(Interactive* object, TileGfx* owner) {}
    virtual void OnVSliderDownButton(Interactive* object, TileGfx* owner) {}
    virtual void OnVSliderUpButton(Interactive* object, TileGfx* owner) {}
    virtual void OnVSliderShaft(Interactive* object, TileGfx* owner) {}
    virtual void OnVSliderRider(Interactive* object, TileGfx* owner) {}
};

// True when the name is at least four bytes long and ends in the suffix,
// ignoring the case of A to Z.
bool UINameEndsWith(const char* npName, const char* suffix);
