/*
 * Keeps one page loaded, replaces it when another file is asked for, and draws it on a clock of
 * its own. Load hands the page's parts to the owner and Unload takes them back before the delete,
 * so the two must stay paired.
 */
#include "ui/pages/UIModalPage.h"

#include <strings.h>

#include "foundation/GameClock.h"
#include "render/device/D3DFramework.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/pages/UIRenderer.h"

bool UIModalPage::Load(const char* npGfxPath)
{
    if (!npGfxPath)
        return false;
    if (path && strcasecmp(path->c_str(), npGfxPath) == 0)
        return true;
    // The old page goes first, so a failed load leaves no page at all.
    Unload();
    const uint8_t alpha = g_GlobalAlpha;
    auto* loaded = new LevelGfx(npGfxPath);
    // Whatever loading did to the global alpha is undone here, on failure too.
    g_GlobalAlpha = alpha;
    if (!loaded->root) {
        delete loaded;
        return false;
    }
    page = loaded;
    path = npGfxPath;
    if (owner) {
        owner->SetUpPage(*page);
        page->SetViewSize(owner->designWidth, owner->designHeight);
    } else {
        page->SetViewSize(page->root->width, page->root->height);
    }
    page->SetViewPos(0, 0);
    return true;
}

void UIModalPage::Unload()
{
    if (owner && page)
        owner->TearDownPage(*page);
    delete page;
    page = nullptr;
    shown = false;
    path.reset();
}

void UIModalPage::Draw(UIRenderer& renderer)
{
    if (!page || !shown)
        return;
    GameClock::Update();
    const int64_t saved = GameClock::gameTime.load();
    GameClock::gameTime = GameClock::realTime.load() - GameClock::base.load();
    const uint8_t alpha = g_GlobalAlpha;
    g_GlobalAlpha = 1;
    renderer.DrawPage(*page, false, true);
    g_GlobalAlpha = alpha;
    GameClock::gameTime = saved;
}

bool UIModalPage::Rescale(int oldWidth, int oldHeight, int newWidth, int newHeight)
{
    if (!page)
        return false;
    // A zero factor leaves its axis alone.
    float sx = oldWidth ? float(newWidth) / float(oldWidth) : 0.0f;
    // From 600 to 900 high the factor is 1.5; an old height of 0 gives 0, which becomes 1 below.
    float sy = oldHeight ? float(newHeight) / float(oldHeight) : 0.0f;
    sx = sx != 0.0f ? sx : 1.0f;
    sy = sy != 0.0f ? sy : 1.0f;
    if (page->root)
        page->root->Scale(sx, sy);
    page->SetViewSize(newWidth, newHeight);
    return true;
}

TileGfx* UIModalPage::GetRoot() const { return page ? page->root : nullptr; }
