/*
 * Loads a level's map scene and draws it in layers, with the mask texture added to every layer but
 * the first. Load prepares those layers to read maskCorners, and SetMaskBounds fills in the
 * corners. The mask is made by CreateMask and written between LockMask and UnlockMask. Draw puts
 * down the base layer, then the masked layers, then the page with frame and markers, and switches
 * texture stage 1 on and off around the masked part.
 */
#include "ui/map/UIMap.h"

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "render/textures/TextureLoad.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"
#include "scene/trees/TileGfx.h"

namespace {

constexpr DWORD kOneTextureSet = 0x142;
constexpr DWORD kTwoTextureSets = 0x242;

} // namespace

// Load and the marker methods use the page's root without creating it, so it has to exist from the
// start.
UIMap::UIMap() { page.root = new TileGfx; }

UIMap::~UIMap()
{
    if (mask)
        mask->Release();
    mask = nullptr;
    DeleteMapScene();
}

void UIMap::DeleteMapScene()
{
    delete mapScene;
    mapScene = nullptr;
}

bool UIMap::Load(const char* npPath)
{
    DeleteMapScene();
    mapScene = new LevelGfx;
    TileGfx* root = nullptr;
    // The order matters: root is set only after a successful load and is tested before its sprites
    // are counted. Two sprites are the least that give a base and one masked layer.
    if (!npPath || !mapScene->Load(npPath) || !(root = mapScene->root) || root->sprites.count < 2) {
        DeleteMapScene();
        return false;
    }
    mapScene->SetViewPos(0, 0);
    mapScene->SetViewSize(root->width, root->height);
    // Starts at 1 because sprite 0, the base layer, is drawn without the mask.
    for (int i = 1; i < root->sprites.count; ++i)
        PrepareLayer(root->sprites[i]);
    page.root->SetSize(root->width, root->height, false);
    page.SetViewSize(root->width, root->height);
    // The frame is added once and stays for later maps; if loading it failed, the next Load tries
    // again. A frame that AddChild refuses is still ours to delete.
    if (page.root->children.count == 0)
        if (TileGfx* frame = LoadTileGfx(kFramePage))
            if (!page.root->AddChild(frame))
                delete frame;
    return true;
}

void UIMap::CreateMask(int width, int height)
{
    if (mask && width == maskWidth && height == maskHeight)
        return;
    if (mask) {
        // A locked mask is unlocked before its release, which also resets the locked flag for the
        // new texture.
        if (locked)
            UnlockMask();
        mask->Release();
        mask = nullptr;
    }
    // A size of 0 or less just removes the mask. The stored width and height then keep their old
    // values, which count only while mask is set.
    if (width <= 0 || height <= 0)
        return;
    mask = ::CreateTexture(uint32_t(width), uint32_t(height), D3DFMT_X1R5G5B5, nullptr, D3DPOOL_MANAGED);
    if (mask) {
        maskWidth = width;
        maskHeight = height;
    }
}

bool UIMap::LockMask(const RECT* npRect)
{
    if (!mask)
        return false;
    const HRESULT hr = mask->LockRect(0, &lockedRect, npRect, 0);
    if (FAILED(hr)) {
        Report("Can't lock texture in UIMap::LockMask. The error was:", true);
        ReportCode(hr);
        return false;
    }
    // lockedRect may be used for writing only from here until UnlockMask.
    locked = true;
    return true;
}

void UIMap::UnlockMask()
{
    if (!mask)
        return;
    mask->UnlockRect(0);
    locked = false;
}

void UIMap::SetMaskBounds(const Rect& b)
{
    // Right and bottom are exclusive, so the corners lie on the last pixels: bounds 0, 0, 256, 128
    // give 255 and 127.
    const float l = float(b.left), t = float(b.top), r = float(b.right - 1), bt = float(b.bottom - 1);
    maskCorners.Set(l, t, r, t, l, bt, r, bt);
}

void UIMap::PrepareLayer(Animation* npLayer)
{
    if (!npLayer)
        return;
    // The sprites get the address of maskCorners, so a later SetMaskBounds reaches them without
    // preparing the layers again.
    for (Sprite* sprite : npLayer->sprites)
        if (sprite)
            sprite->PrepareMultitexturing(&maskCorners);
}

void UIMap::AddMarker(Movable* npMarker) { page.AddInteractive(npMarker); }

void UIMap::RemoveMarker(Movable* npMarker)
{
    if (npMarker)
        page.RemoveInteractive(npMarker, true);
}

void UIMap::Draw()
{
    TileGfx* root = mapScene ? mapScene->root : nullptr;
    if (!shown || !root || root->sprites.count < 1 || !g_pD3DDevice)
        return;
    SetVertexShader(kOneTextureSet);
    // With fewer than two textures per pass the mask cannot be added, so the map scene is drawn
    // plain.
    if (g_DeviceCaps.MaxSimultaneousTextures < 2) {
        mapScene->Display(false, true);
        return;
    }
    SetViewRect(mapScene->viewRect);
    if (Animation* base = root->sprites[0])
        base->Draw(0, 0, nullptr);
    g_pD3DDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    g_pD3DDevice->SetTexture(1, mask);
    SetVertexShader(kTwoTextureSets);
    for (int i = 1; i < root->sprites.count; ++i)
        if (Animation* layer = root->sprites[i])
            layer->Draw(0, 0, nullptr);
    // Stage 1 is switched off and the mask unbound before the page is drawn; otherwise the mask
    // would also be added to the frame and markers.
    SetVertexShader(kOneTextureSet);
    g_pD3DDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    g_pD3DDevice->SetTexture(1, nullptr);
    page.Display(false, true);
}
