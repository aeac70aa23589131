// LevelGfx::Display: the camera, the cached background and its exposed
// bands, the segments (or the tree) with the visible interactives sorted in,
// the margins around the root, the silhouette pass and the draw-above pass.
//
// A frame's order on screen: the static back sprites of the background
// buffer and the bands drawn into it; segment by segment, each clipped to
// itself, the tiles of its set (the carrier tile interleaving the
// interactives); the interactives in the margins; their silhouettes where
// something was drawn over them; and what every interactive draws above
// everything.
//
// The draw phase lives in the drawing thread (g_DrawPhase is thread-local)
// and the background rectangle is read and written atomically, so a page
// drawn from the loading thread does not race the main thread.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "foundation/GameClock.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/CharacterGfxServices.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/PlaneSubdivision.h"
#include "scene/trees/TileGfx.h"

namespace {

Rect FullViewport() { return Rect{0, 0, int32_t(g_ScreenWidth), int32_t(g_ScreenHeight)}; }

void SetFullViewport()
{
    Rect full = FullViewport();
    SetViewport(&full, true);
}

// The device's view transform: a translation by (-left, -top, 0).
void SetViewTranslation(const Rect& view)
{
    if (!g_pD3DDevice)
        return;
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    m.m[3][0] = -float(view.left);
    m.m[3][1] = -float(view.top);
    g_pD3DDevice->SetTransform(D3DTS_VIEW, &m);
}

Rect LoadBackgroundRect()
{
    return Rect{g_BackgroundValidRect[0].load(), g_BackgroundValidRect[1].load(), g_BackgroundValidRect[2].load(),
                g_BackgroundValidRect[3].load()};
}

void StoreBackgroundRect(const Rect& r)
{
    g_BackgroundValidRect[0] = r.left;
    g_BackgroundValidRect[1] = r.top;
    g_BackgroundValidRect[2] = r.right;
    g_BackgroundValidRect[3] = r.bottom;
}

bool Overlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

} // namespace

void LevelGfx::FollowCamera()
{
    // A character's feet, or the object's position.
    int32_t px = 0, py = 0;
    CharacterGfxServices* characters = GetCharacterGfxServices();
    if (!characters || !characters->GetBasePos(followed, &px, &py)) {
        px = followed->x;
        py = followed->y;
    }
    const int64_t now = GameClock::gameTime;
    std::copy(cameraX + 1, cameraX + kCameraSamples, cameraX);
    std::copy(cameraY + 1, cameraY + kCameraSamples, cameraY);
    std::copy(cameraTime + 1, cameraTime + kCameraSamples, cameraTime);
    cameraX[kCameraSamples - 1] = px;
    cameraY[kCameraSamples - 1] = py;
    cameraTime[kCameraSamples - 1] = now;

    int64_t sumX = 0, sumY = 0, count = 0;
    for (int i = kCameraSamples - 1; i >= 0; --i) {
        const int64_t t = cameraTime[i];
        // A sample exactly one window old still counts.
        if (t == 0 || t > now || uint64_t(now) - uint64_t(t) > uint64_t(kCameraWindow))
            break;
        sumX += cameraX[i];
        sumY += cameraY[i];
        ++count;
    }
    const int64_t cx = count > 0 ? sumX / count : px;
    const int64_t cy = count > 0 ? sumY / count : py;
    const int64_t w = int64_t(viewRect.right) - viewRect.left, h = int64_t(viewRect.bottom) - viewRect.top;
    SetViewPos(int32_t(uint32_t(uint64_t(cx - (w >> 1)))), int32_t(uint32_t(uint64_t(cy - (h >> 1)))));
}

void LevelGfx::DrawBackground()
{
    const Rect view = viewRect;
    const Rect saved = LoadBackgroundRect();
    Rect exposed[2];
    int count = 0;
    if (saved == view) {
        RestoreBackgroundScrolled(0, 0);
        return;
    }
    if (saved.left != saved.right && saved.top != saved.bottom && Overlap(view, saved)) {
        RestoreBackgroundScrolled(int32_t(uint32_t(saved.left) - uint32_t(view.left)),
                                  int32_t(uint32_t(saved.top) - uint32_t(view.top)));
        // The band on the side the view moved to, then the one above or
        // below it, leaving out what the first covered.
        if (view.left > saved.left)
            exposed[count++] = Rect{saved.right, view.top, view.right, view.bottom};
        else if (view.left < saved.left)
            exposed[count++] = Rect{view.left, view.top, saved.left, view.bottom};
        const int32_t left = view.left < saved.left ? saved.left : view.left;
        const int32_t right = view.left > saved.left ? saved.right : view.right;
        if (view.top > saved.top)
            exposed[count++] = Rect{left, saved.bottom, right, view.bottom};
        else if (view.top < saved.top)
            exposed[count++] = Rect{left, view.top, right, saved.top};
    } else {
        exposed[count++] = view;
    }
    for (int i = 0; i < count; ++i) {
        root->RenderToBackground(&view, &exposed[i]);
        SetFullViewport();
    }
    StoreBackgroundRect(view);
    SaveBackBufferToBackground();
}

void LevelGfx::CollectVisible()
{
    visible.clear();
    if (size_t(interactives.Count()) > visible.capacity())
        visible.reserve(size_t(interactives.Count()) + 10);
    InteractiveList::Walk walk(interactives);
    for (size_t slot = 0; slot < interactives.SlotCount(); ++slot)
        if (Movable* m = interactives.Slot(slot); m && m->IntersectsRect(&viewRect))
            visible.push_back(m);
    // Equal y keep the list order (the margins and the silhouettes need it).
    std::stable_sort(visible.begin(), visible.end(), [](const Movable* a, const Movable* b) { return a->y < b->y; });
    MarkPiles();
}

void LevelGfx::MarkPiles()
{
    // Every pass draws the visible objects in this order, so of equal keys
    // only the last one drawn shows.
    struct KeyHash {
        size_t operator()(const PileKey& k) const { return k.Hash(); }
    };
    thread_local std::unordered_set<PileKey, KeyHash> seen;
    seen.clear();
    visibleBounds.resize(visible.size());
    visibleKinds.resize(visible.size());
    for (size_t i = visible.size(); i-- > 0;) {
        Movable* m = visible[i];
        PileKey key;
        m->insideBounds = s_markPiles && m->GetPileKey(key);
        m->hiddenInPile = m->insideBounds && !seen.insert(key).second;
        visibleBounds[i] = key.bounds;
        visibleKinds[i] = m->hiddenInPile    ? DisplayVisitor::kHidden
                          : m->insideBounds ? DisplayVisitor::kInsideBounds
                                            : DisplayVisitor::kAny;
    }
}

void LevelGfx::ClearPiles()
{
    for (Movable* m : visible)
        m->hiddenInPile = m->insideBounds = false;
}

void LevelGfx::DrawMargins()
{
    g_DrawPhase = 4;
    const Rect& view = viewRect;
    const Rect level = root->GetNodeRect();
    Rect areas[4];
    int count = 0;
    if (!Overlap(view, level)) {
        areas[count++] = view;
    } else {
        const int32_t top = std::max(view.top, level.top), bottom = std::min(view.bottom, level.bottom);
        if (view.top < level.top)
            areas[count++] = Rect{view.left, view.top, view.right, level.top};
        if (view.left < level.left)
            areas[count++] = Rect{view.left, top, level.left, bottom};
        if (view.bottom > level.bottom)
            areas[count++] = Rect{view.left, level.bottom, view.right, view.bottom};
        if (view.right > level.right)
            areas[count++] = Rect{level.right, top, view.right, bottom};
    }
    for (int i = 0; i < count; ++i) {
        if (!areas[i].IsValid())
            continue;
        Rect screen = areas[i];
        RectViewToScreen(&screen);
        SetViewport(&screen, true);
        for (Movable* m : visible)
            m->Draw(0, 0, nullptr);
    }
    g_DrawPhase = 0;
}

void LevelGfx::DrawSilhouettesAndAbove()
{
    SetZBufferWriteState(FALSE);
    SetZBufferCmpFunc(D3DCMP_LESS);
    g_DrawPhase = 5;
    // Where something was drawn over an object, its silhouette shows: its
    // colour at a third of the alpha (white at 0x55 without a tint).
    for (Movable* m : visible) {
        const uint32_t tint = m->tintColor;
        m->SetTintColor((tint & 0x00FFFFFFu) | ((tint / 3) & 0xFF000000u));
        m->Draw(0, 0, nullptr);
        m->SetTintColor(tint);
    }
    SetZBufferCmpFunc(D3DCMP_ALWAYS);
    g_DrawPhase = 6;
    InteractiveList::Walk walk(interactives);
    for (size_t slot = 0; slot < interactives.SlotCount(); ++slot)
        if (Movable* m = interactives.Slot(slot))
            m->DrawAbove(0, 0, nullptr);
    SetZBufferWriteState(TRUE);
}

void LevelGfx::Display(bool fullRedraw, bool ignoreSegments)
{
    if (!root)
        return;
    if (followed)
        FollowCamera();
    SetViewRect(viewRect);
    SetViewTranslation(viewRect);
    if (!fullRedraw && g_D3DSettings.UseBackgroundBuffer)
        DrawBackground();
    SetZBufferCmpFunc(D3DCMP_ALWAYS);

    CollectVisible();
    if (!ignoreSegments && segments.count > 0) {
        DisplayVisitor display(viewRect, visible.data(), 0, int(visible.size()));
        display.bounds = visibleBounds.data();
        display.kinds = visibleKinds.data();
        VisitSegments(display);
    } else {
        Movable* const* listed = interactives.Compacted();
        root->Display(&viewRect, const_cast<Movable**>(listed), 0, interactives.Count(), 0, 0, true, true,
                      fullRedraw);
    }
    if (FreeView)
        DrawMargins();
    SetFullViewport();
    if (interactives.Count() > 0)
        DrawSilhouettesAndAbove();
    ClearPiles();
    g_DrawPhase = 0;
}
