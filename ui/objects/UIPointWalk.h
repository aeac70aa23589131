// A walk over the objects of a page that looks for what lies under one
// point of it: a click, the item-area cell under the mouse. A text window
// shows its content only inside its client rectangle, so such a walk enters
// the content (its float boxes) only when the point lies there: rows
// scrolled away, or past the window's end, are never hit. A visitor that
// derives from this as well as from its visitor class is recognised by the
// windows it passes.
#pragma once

class UIPointWalk {
public:
    UIPointWalk(int px, int py) : pointX(px), pointY(py) {}
    virtual ~UIPointWalk() = default;

    int pointX, pointY;
};
