// Scene trees per game frame, without the rasteriser: the pictures' draw
// does nothing, so what is measured is the tree's traversal, the draw-index
// look-ups and the interleaving of the movable objects with the front
// sprites, and the animations' frame updates.
//
// The level: a root over 8192 x 8192 pixels with areas of about fifty nodes
// each; every node holds five looping two-frame sprites (two back, three
// front) and a 4 x 4 tile grid; 500 movable objects stand at random places.
// The argument is the node count (2000 nodes: 10,000 sprites).
//   BM_TreeLevelFrame: update, then the display of a 1024 x 768 view.
//   BM_TreeDisplayWhole: the display of the whole tree without clip, every
//     node interleaving all 500 objects (the worst case of the tree path).
//   BM_TreeUpdate: the update alone.
// The counter "us_per_node" is the time of one iteration per node.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "render/textures/Bitmap.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/TileGfx.h"

namespace {

constexpr int kLevel = 8192;
constexpr int kObjects = 500;
constexpr int kNodeSize = 256;
constexpr int64_t kFrameTime = 16667; // microseconds of one 60 Hz frame

class NullBitmap : public Bitmap {
public:
    NullBitmap() : Bitmap("*bench")
    {
        width = 64;
        height = 64;
    }
    void Draw(const SpriteQuad*, const CornerColors*, bool) override {}
    bool IsLoaded() override { return true; }
};

class Walker : public Movable {
public:
    Walker(int px, int py) : box{px - 16, py - 48, px + 16, py}
    {
        x = px;
        y = py;
    }
    void Update() override {}
    bool HitTest(int, int, bool) override { return false; }
    int DoCommand(int, int, int) override { return 0; }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    bool IntersectsRect(const Rect* view) override { return view && box.Intersects(*view); }
    void Draw(int, int, const Rect*) override { benchmark::DoNotOptimize(++draws); }
    void SetPosition(int nx, int ny) override { x = nx, y = ny; }
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override
    {
        if (drawIndex == -2 || !grid)
            return;
        const uint16_t cell = uint16_t(grid->GetCellAtPixel(dx + x, dy + y));
        drawIndex = cell == 0xFFFF ? -1 : int32_t(cell);
    }
    Rect box;
    int draws = 0;
};

class Level {
public:
    explicit Level(int nodes)
    {
        GameClock::ResetForTesting();
        GameClock::gameTime = 1000000;
        GameSRand(7);
        bitmap = new NullBitmap;
        root.reset(MakeNode("root", 0, 0, kLevel, kLevel));
        const int areas = std::max(1, nodes / 50);
        const int leaves = nodes - 1 - areas;
        const int columns = 8, rows = (areas + columns - 1) / columns;
        const int areaW = kLevel / columns, areaH = kLevel / rows;
        std::vector<TileGfx*> areaNodes;
        for (int i = 0; i < areas; ++i) {
            TileGfx* a = MakeNode("area", (i % columns) * areaW, (i / columns) * areaH, areaW, areaH);
            root->AddChild(a);
            areaNodes.push_back(a);
        }
        for (int i = 0; i < leaves; ++i) {
            TileGfx* a = areaNodes[size_t(i % areas)];
            const int lx = a->x + GameRand() % (areaW - kNodeSize), ly = a->y + GameRand() % (areaH - kNodeSize);
            a->AddChild(MakeNode("leaf", lx, ly, kNodeSize, kNodeSize));
        }
        for (int i = 0; i < kObjects; ++i)
            walkers.push_back(std::make_unique<Walker>(16 + GameRand() % (kLevel - 32), 48 + GameRand() % (kLevel - 48)));
        for (auto& w : walkers)
            list.push_back(w.get());
        bitmap->Release();
    }

    TileGfx* MakeNode(const char* name, int x, int y, int w, int h)
    {
        auto* t = new TileGfx;
        t->SetName(name);
        t->x = x, t->y = y, t->width = w, t->height = h;
        for (int s = 0; s < 5; ++s) {
            auto* a = new Animation;
            for (int f = 0; f < 2; ++f) {
                auto* sprite = new Sprite(100 + 10 * s);
                sprite->SetBitmap(bitmap);
                a->AddSprite(sprite);
            }
            a->SetPos(x + (s * 37) % (w - 64), y + (s * 53) % (h - 64));
            a->PlayLoop(0, 1);
            t->AddSprite(a);
        }
        t->backCount = 2;
        t->grid = new TransparencyMap(uint32_t(w), uint32_t(h), uint32_t(w / 4), uint32_t(h / 4));
        for (int c = 0; c < t->grid->cellCount; ++c)
            t->grid->cells[c] = uint16_t(2 + c % 4); // before a front sprite, or past them
        return t;
    }

    void Display(const Rect* view)
    {
        root->Display(view, list.data(), 0, int(list.size()), 0, 0, true, false, false);
    }

    Bitmap* bitmap = nullptr;
    std::unique_ptr<TileGfx> root;
    std::vector<std::unique_ptr<Walker>> walkers;
    std::vector<Movable*> list;
};

void SetCounters(benchmark::State& state, int nodes)
{
    state.counters["us_per_node"] =
        benchmark::Counter(double(nodes) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_TreeLevelFrame(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    Level level(nodes);
    int frame = 0;
    for (auto _ : state) {
        GameClock::gameTime += kFrameTime;
        level.root->Update();
        // The camera pans across the level.
        const int left = (frame * 8) % (kLevel - 1024), top = (frame * 5) % (kLevel - 768);
        const Rect view{left, top, left + 1024, top + 768};
        level.Display(&view);
        ++frame;
    }
    SetCounters(state, nodes);
}

void BM_TreeDisplayWhole(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    Level level(nodes);
    for (auto _ : state)
        level.Display(nullptr);
    SetCounters(state, nodes);
}

void BM_TreeUpdate(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    Level level(nodes);
    for (auto _ : state) {
        GameClock::gameTime += kFrameTime;
        level.root->Update();
    }
    SetCounters(state, nodes);
}

BENCHMARK(BM_TreeLevelFrame)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeDisplayWhole)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeUpdate)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
