// TileGfx display: back sprites, the callbacks' draws, and the front sprites
// interleaved with the scene's movable objects by draw index and y.
#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/Report.h"
#include "render/device/D3DParams.h"
#include "render/device/SpriteDraw.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/Interactive.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"

namespace {

// The deprecated background pass warns once per run: a scrolling camera
// would write the line thousands of times a second.
std::atomic<bool> s_warnedBackgroundPass{false};

Rect Intersection(const Rect& a, const Rect& b)
{
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void SetViewportToView(const Rect& area)
{
    Rect screen = area;
    RectViewToScreen(&screen);
    SetViewport(&screen, true);
}

} // namespace

void TileGfx::DrawSprite(Animation* sprite, const Rect* clip, int dx, int dy)
{
    if (!sprite)
        return;
    if (clip) {
        Rect r;
        sprite->GetBoundingRect(r);
        if (!r.IsValid())
            return;
        r.Offset(dx, dy);
        if (!r.Intersects(*clip))
            return;
    }
    sprite->Draw(dx, dy, nullptr);
}

void TileGfx::Display(const Rect* clip, Movable** objects, int first, int end, int dx, int dy, bool recurse,
                      bool setClip, bool drawAllBack)
{
    if (!IsShown())
        return;
    for (VirtualTileGfx* v : virtualGroups)
        if (v)
            v->Update();

    using treemath::Add;
    Rect area{Add(x, dx), Add(y, dy), Add(Add(x, width), dx), Add(Add(y, height), dy)};
    if (clip) {
        if (area.left >= clip->right || area.right <= clip->left || area.top >= clip->bottom ||
            area.bottom <= clip->top) {
            g_DrawPhase = 0;
            return;
        }
        area = Intersection(area, *clip);
        if (setClip)
            SetViewportToView(area);
    }

    // Back sprites; the leading static ones live in the background buffer
    // when it is in use.
    const int back = std::clamp(backCount, 0, sprites.count);
    int next = 0;
    if (!drawAllBack && g_D3DSettings.UseBackgroundBuffer)
        while (next < back && (!sprites[next] || sprites[next]->IsStatic()))
            ++next;
    g_DrawPhase = 1;
    for (; next < back; ++next)
        DrawSprite(sprites[next], clip, dx, dy);
    g_DrawPhase = 0;
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        c->Draw(this, clip, objects, first, end, dx, dy);

    int drawn = back; // the front sprites before this one are drawn
    if (objects) {
        // Where each object goes: before the front sprite its cell names, or
        // after the back sprites without a grid; -1 outside the node.
        int start = first;
        bool leading = true;
        for (int k = first; k < end; ++k) {
            Movable* m = objects[k];
            if (!m || m->drawIndex == -2) {
                leading = leading && !m;
                if (leading)
                    start = k + 1;
                continue;
            }
            if (!m->IntersectsRect(&area)) {
                m->drawIndex = -1;
                if (leading)
                    start = k + 1;
                continue;
            }
            leading = false;
            if (grid)
                m->UpdateDrawIndex(grid, treemath::Sub(dx, x), treemath::Sub(dy, y));
            else
                m->drawIndex = backCount;
        }
        g_DrawPhase = 3;
        // The viewport these draw into: an object that draws nothing outside
        // its bounds and lies outside it is left out (a pile of thousands of
        // items costs a draw in each segment it meets, not in every one).
        const Rect* viewport = setClip ? &area : clip;
        for (int k = start; k < end; ++k) {
            Movable* m = objects[k];
            if (!m || m->drawIndex != -2 || m->hiddenInPile)
                continue;
            if (viewport && m->insideBounds && !m->IntersectsRect(viewport))
                continue;
            m->Draw(0, 0, &area);
        }

        // Smallest draw index first; equal indices by y, then list order.
        // The list is borrowed from a per-thread spare so that frames do not
        // allocate; an object that draws another tree gets a fresh one.
        thread_local std::vector<int> spare;
        std::vector<int> order;
        order.swap(spare);
        order.clear();
        for (int k = start; k < end; ++k)
            if (objects[k] && objects[k]->drawIndex >= 0)
                order.push_back(k);
        std::stable_sort(order.begin(), order.end(), [objects](int a, int b) {
            const Movable* ma = objects[a];
            const Movable* mb = objects[b];
            return ma->drawIndex != mb->drawIndex ? ma->drawIndex < mb->drawIndex : ma->y < mb->y;
        });
        for (int k : order) {
            Movable* m = objects[k];
            const int index = m->drawIndex;
            g_DrawPhase = 2;
            for (; drawn < std::min(index, sprites.count); ++drawn)
                DrawSprite(sprites[drawn], clip, dx, dy);
            g_DrawPhase = 4;
            m->Draw(0, 0, &area);
            m->drawIndex = -1;
            // A cell naming a back sprite does not draw the back sprites again.
            drawn = std::max(drawn, index);
        }
        spare.swap(order);
    }
    g_DrawPhase = 2;
    for (; drawn < sprites.count; ++drawn)
        DrawSprite(sprites[drawn], clip, dx, dy);
    g_DrawPhase = 0;
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        c->DrawOver(this, clip, objects, first, end, dx, dy);

    if (recurse)
        for (TileGfx* c : children)
            if (c)
                c->Display(clip, objects, first, end, dx, dy, true, setClip, drawAllBack);
    g_DrawPhase = 0;
}

void TileGfx::RenderToBackground(const Rect* spriteArea, const Rect* nodeArea)
{
    if (!IsShown())
        return;
    const Rect own = GetNodeRect();
    if (nodeArea && own.Intersects(*nodeArea)) {
        SetViewportToView(Intersection(own, *nodeArea));
        g_DrawPhase = 1;
        const int back = std::clamp(backCount, 0, sprites.count);
        for (int i = 0; i < back && (!sprites[i] || sprites[i]->IsStatic()); ++i) {
            Animation* s = sprites[i];
            Rect r;
            if (!s || !spriteArea || !s->GetBoundingRect(r) || !r.Intersects(*spriteArea))
                continue;
            if (!s_warnedBackgroundPass.exchange(true))
                Report("WARNING: trying to call deprecated mathod - rendering to bk buffer not supported anymore. "
                       "Rendering normally instead....");
            s->Draw(0, 0, nullptr);
        }
        g_DrawPhase = 0;
    }
    for (TileGfx* c : children)
        if (c)
            c->RenderToBackground(spriteArea, nodeArea);
}

void ResetTileGfxWarningsForTesting() { s_warnedBackgroundPass = false; }
