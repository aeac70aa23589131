// The main page laid out again for the back-buffer size, and mouse points
// converted into the 1024 x 768 space of the full-screen pages.
//
// The main page is designed at a fixed size. When the back buffer differs,
// the root and a few panels are stretched to it, "unislots_uic" keeps its
// sprites at the right edge, the children of "main_uic" are anchored to the
// screen by the "_what(x,y)_where(x,y)_align" tags in their names, and three
// panels stay centred. Each axis is done on its own, horizontally first,
// both from the old laid-out size.
#include <cmath>

#include "render/device/D3DFramework.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/TreeMath.h"
#include "ui/UI.h"
#include "ui/hud/UIProgressBar.h"

namespace {

int RoundHalfAway(float value) { return value >= 0.0f ? int(value + 0.5f) : int(value - 0.5f); }

} // namespace

void UI::GetBackBufferSize(int* npWidth, int* npHeight) const
{
    *npWidth = int(g_BackBufferDesc.Width);
    *npHeight = int(g_BackBufferDesc.Height);
}

bool UI::UpdateScreenSize()
{
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    if (uint32_t(w) == laidOutWidth && uint32_t(h) == laidOutHeight)
        return true;
    if (mainPage && mainPage->root && laidOutWidth && laidOutHeight && w && h) {
        LayoutMainPage(true);
        LayoutMainPage(false);
        mainPage->SetViewSize(w, h);
        for (UIProgressBar* bar : {healthBar, manaBar, staminaBar})
            if (bar)
                bar->Refresh();
    }
    laidOutWidth = uint32_t(w);
    laidOutHeight = uint32_t(h);
    return true;
}

// Grows (grow true) or shrinks the node's right or bottom edge to the
// back buffer's when the screen is larger or smaller along the axis.
void UI::FitNodeToScreen(TileGfx* node, bool horizontal, bool grow)
{
    if (!node)
        return;
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    // Node rectangles come from the page file: their sums wrap.
    const int right = treemath::Add(node->x, node->width), bottom = treemath::Add(node->y, node->height);
    if (horizontal) {
        if (grow ? int64_t(laidOutWidth) < w : w < int64_t(laidOutWidth))
            node->Resize(w, bottom, true);
    } else {
        if (grow ? int64_t(laidOutHeight) < h : h < int64_t(laidOutHeight))
            node->Resize(right, h, true);
    }
}

void UI::LayoutMainPage(bool horizontal)
{
    TileGfx* root = GetMainPageRoot();
    if (!root)
        return;
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    FitNodeToScreen(root, horizontal, true);
    if (TileGfx* slots = root->FindByName("unislots_uic", false)) {
        FitNodeToScreen(slots, horizontal, true);
        if (horizontal)
            slots->Move(treemath::Sub(w, int32_t(laidOutWidth)), 0, false, true);
        if (TileGfx* frame = root->FindByName("main_uic", false)) {
            FitNodeToScreen(frame, horizontal, true);
            const Rect screen{0, 0, w, h};
            for (IGfxMan* object : frame->groups) {
                int dx = 0, dy = 0;
                // The object's text windows follow it.
                if (object && object->AlignInRect(screen, object->GetName(), horizontal, !horizontal, &dx, &dy))
                    dialogWindows.MoveWindowsOf(dx, dy, object);
            }
            FitNodeToScreen(frame, horizontal, false);
        }
    }
    CentrePanel("iteminfobox_uic", horizontal);
    CentrePanel("dialogbox_uic", horizontal);
    CentrePanel("frame_uic", horizontal);
    FitNodeToScreen(root, horizontal, false);
}

void UI::CentrePanel(const char* npPanel, bool horizontal)
{
    TileGfx* root = GetMainPageRoot();
    TileGfx* panel = root ? root->FindByName(npPanel, false) : nullptr;
    if (!panel)
        return;
    int w = 0, h = 0;
    GetBackBufferSize(&w, &h);
    FitNodeToScreen(panel, horizontal, true);
    // An arithmetic shift: -3 moves by -2.
    const int d = horizontal ? treemath::Sub(w, int32_t(laidOutWidth)) >> 1
                             : treemath::Sub(h, int32_t(laidOutHeight)) >> 1;
    panel->Move(horizontal ? d : 0, horizontal ? 0 : d, true, false);
    FitNodeToScreen(panel, horizontal, false);
}

void UI::ScreenToUICoords(int* x, int* y, bool force)
{
    if (!mainPage || !x || !y)
        return;
    const uint32_t width = g_PresentParams.BackBufferWidth, height = g_PresentParams.BackBufferHeight;
    if (width == 0 || height == 0)
        return;
    if (!force && !IsComponentActive("menu-main_uic") && !customPage && !IsComponentActive("automap-back_btr") &&
        !modalPage.shown)
        return;
    const float sx = float(double(*x) * 1024.0 / double(width));
    const float sy = float(double(*y) * 768.0 / double(height));
    *x = RoundHalfAway(sx);
    *y = RoundHalfAway(sy);
}
