// The text windows of UI pages as they hang in the callback chain of the
// scene node that holds their "_ca_sb" or "_dw" object: drawn, moved, shown
// and visited with that node. Free windows (text boxes) hang nowhere; the UI
// draws them itself.
#pragma once

#include "scene/trees/TileGfx.h"
#include "ui/windows/DialogWindow.h"

class UIDialogWindow : public TileGfx::TileGfxCallback {
public:
    UIDialogWindow() = default;
    ~UIDialogWindow() override = default;

    void OnMove(TileGfx* node, int* dx, int* dy) override;
    void Draw(TileGfx* node, const Rect* clip, Movable** objects, int first, int end, int dx, int dy) override;
    bool Visit(TileGfxVisitor& visitor, int order) override { return window.VisitTileGfx(visitor, order); }
    bool EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order) override
    {
        return window.EnumerateInteractives(visitor, recursive, order);
    }
    bool VisitAnimations(AnimationVisitor& visitor, int order) override
    {
        return window.VisitAnimations(visitor, order);
    }
    bool VisitSprites(SpriteVisitor& visitor, int order) override { return window.VisitSprites(visitor, order); }
    bool EnumerateShownInteractives(InteractivesVisitor& visitor, bool recursive, int order) override
    {
        return window.EnumerateShownInteractives(visitor, recursive, order);
    }
    bool VisitPathTo(const char* name, TileGfxVisitor& visitor) override { return window.VisitPathTo(name, visitor); }
    bool VisitSiblingsOf(const char* name, TileGfxVisitor& visitor) override
    {
        return window.VisitSiblingsOf(name, visitor);
    }

    DialogWindow window;
    // A free window that belongs to the world (a label over a thing, a
    // rising number) is drawn before the page, so the HUD lies over it.
    bool belowPage = false;
};

// A window made from a "_dw" object.
class UIDlgWndWithoutScrollBar : public UIDialogWindow {
public:
    explicit UIDlgWndWithoutScrollBar(Interactive* npObject) : object(npObject) {}

    Interactive* object; // the "_dw" object of the page, not owned
};
