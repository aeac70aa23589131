/*
 * Sets the device state for the UI's frame and draws its pages; Begin and End bracket the frame,
 * and End puts the draw phase back to 0.
 */
#include "ui/pages/UIRenderer.h"

#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"

namespace {

constexpr int kUIDrawStage = 7;

} // namespace

void UIRenderer::Begin()
{
    g_DrawPhase = kUIDrawStage;
    SetZBufferCmpFunc(D3DCMP_ALWAYS);
}

void UIRenderer::End() { g_DrawPhase = 0; }

void UIRenderer::SetMainPageView(const Rect& view)
{
    SetViewRect(view);
    if (!g_pD3DDevice)
        return;
    // An identity matrix except for its bottom row: with view.left at 100, a point at x 100 lands
    // at 0.
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    m.m[3][0] = -float(view.left);
    m.m[3][1] = -float(view.top);
    g_pD3DDevice->SetTransform(D3DTS_VIEW, &m);
}

void UIRenderer::DrawPage(LevelGfx& page, bool skipBackground, bool wholeTree)
{
    page.Update();
    page.Display(skipBackground, wholeTree);
}

void UIRenderer::SetBestFiltering() { SetBestTextureFiltering(); }

void UIRenderer::SetPointFiltering() { SetPointTextureFiltering(); }

UIRenderer& UIRenderer::Default()
{
    static UIRenderer renderer;
    return renderer;
}
