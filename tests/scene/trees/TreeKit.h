// Test kit for scene trees: pictures and movable objects that write their
// name into a shared draw log, nodes built in one call, and automata read
// from the kit's descriptions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/TileGfx.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tools/kit/scene/AutomatWriter.h"

namespace treekit {

using DrawLog = std::vector<std::string>;

// A picture that notes its name in the log whenever it is drawn.
class LoggedBitmap : public scenekit::FakeBitmap {
public:
    LoggedBitmap(const char* name, int w, int h, DrawLog* drawLog) : FakeBitmap(name, w, h), log(drawLog) {}
    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool mirror) override
    {
        if (log)
            log->push_back(GetName());
    }
    DrawLog* log;
};

// A one-frame animation showing a w x h picture at (x, y); its picture is
// named `label`. Held frame unless `state` says otherwise.
inline Animation* Picture(const std::string& label, int x, int y, int w, int h, DrawLog* log = nullptr,
                          int state = Animation::HELD_FRAME)
{
    auto* b = new LoggedBitmap(label.c_str(), w, h, log);
    auto* s = new Sprite(100);
    s->SetBitmap(b);
    b->Release();
    auto* a = new Animation;
    a->AddSprite(s);
    a->SetPos(x, y);
    a->ShowFrame(0);
    a->state = state;
    return a;
}

// A node at (x, y) of w x h.
inline TileGfx* Node(const char* name, int x, int y, int w, int h)
{
    auto* t = new TileGfx;
    t->SetName(name);
    t->x = x, t->y = y, t->width = w, t->height = h;
    return t;
}

// A movable object covering `box` that notes its name when drawn.
class LoggedMovable : public Movable {
public:
    LoggedMovable(const std::string& label, int px, int py, const Rect& area, DrawLog* drawLog)
        : box(area), log(drawLog)
    {
        SetName(label.c_str());
        x = px, y = py;
    }
    void Update() override {}
    bool HitTest(int, int, bool) override { return false; }
    int DoCommand(int, int, int) override { return 0; }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    bool IntersectsRect(const Rect* view) override { return view && box.Intersects(*view); }
    void Draw(int, int, const Rect* clip) override
    {
        log->push_back(name);
        if (clip)
            lastClip = *clip;
    }
    void SetPosition(int nx, int ny) override { x = nx, y = ny; }
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override
    {
        if (drawIndex == -2 || !grid)
            return;
        const uint16_t cell = uint16_t(grid->GetCellAtPixel(dx + x, dy + y));
        drawIndex = cell == 0xFFFF ? -1 : int32_t(cell);
    }

    Rect box;
    DrawLog* log;
    Rect lastClip{0, 0, 0, 0};
};

// A grid of columns x rows cells of cw x ch pixels with the given values.
inline TransparencyMap* Grid(uint32_t columns, uint32_t rows, int cw, int ch, const std::vector<uint16_t>& cells)
{
    auto* g = new TransparencyMap(columns * uint32_t(cw), rows * uint32_t(ch), uint32_t(cw), uint32_t(ch));
    for (size_t i = 0; i < cells.size(); ++i)
        g->cells[i] = cells[i];
    return g;
}

inline Automat* ReadAutomat(const kit::AutDesc& desc)
{
    const std::vector<uint8_t> bytes = kit::PackedAutomat(desc);
    scenekit::SpanReader r(bytes);
    auto* a = new Automat;
    EXPECT_TRUE(a->Deserialize(r));
    return a;
}

} // namespace treekit
