// A level scene per game frame: a 4000 x 3000 scene of 5,100 sprites and 300
// movable objects, updated and drawn through its segments while a 1024 x 768
// view scrolls across it (4 pixels right and 3 down a frame).
//
// The scene: 600 static ground tiles of 200 x 100 under the root, and 300
// nodes of 200 x 200 in a grid, each with 15 front pictures (64 x 96) and a
// segment {root, node} of its own. The objects (32 x 48 pictures) stand at
// random places.
//
//   LevelFrame: two copies of the scene take turns each iteration, one with
//     textured pictures drawn by the reference rasteriser ("frame_ms"), one
//     whose pictures draw nothing ("traversal_ms": the scene's own work -
//     updates, the view, the visible list and its sort, segments, clipping,
//     interleaving, margins and silhouettes - and the sprites' set-up).
//     "traversal_share" is the second over the first. The iteration time is
//     the rasterised frame (processor time of this thread).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchRenderer.h"
#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "render/textures/Bitmap.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kCell = 200;
constexpr int kPicturesPerCell = 15;
constexpr int kObjects = 300;
constexpr int kViewW = 1024, kViewH = 768;
constexpr int64_t kFrameTime = 16667; // microseconds of one 60 Hz frame

class NullBitmap : public Bitmap {
public:
    NullBitmap(const char* name, int w, int h) : Bitmap(name)
    {
        width = w;
        height = h;
    }
    void Draw(const SpriteQuad*, const CornerColors*, bool) override {}
    bool IsLoaded() override { return true; }
};

// A w x h texture of one colour with a transparent border row.
Bitmap* Textured(const char* name, int w, int h, uint32_t argb)
{
    IDirect3DTexture8* tex = nullptr;
    g_pD3DDevice->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
    D3DLOCKED_RECT lr{};
    tex->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < w; ++x)
            row[x] = y == 0 ? 0u : argb ^ uint32_t((x * 7 + y * 3) & 0x1F);
    }
    tex->UnlockRect(0);
    return new SimpleTexD3D8(name, tex, w, h);
}

Animation* Still(Bitmap* bitmap, int x, int y, int state)
{
    auto* s = new Sprite(100);
    s->SetBitmap(bitmap);
    auto* a = new Animation;
    a->AddSprite(s);
    a->SetPos(x, y);
    a->ShowFrame(0);
    a->state = state;
    return a;
}

class BenchLevel {
public:
    explicit BenchLevel(bool textured)
    {
        GameSRand(17);
        auto make = [&](const char* name, int w, int h, uint32_t argb) {
            return textured ? Textured(name, w, h, argb) : new NullBitmap(name, w, h);
        };
        Bitmap* ground = make("*ground", 200, 100, 0xFF306020u);
        Bitmap* picture = make("*tree", 64, 96, 0xFF20A040u);
        Bitmap* walker = make("*walker", 32, 48, 0xFFC08040u);

        TileGfx* root = new TileGfx;
        root->width = kWidth, root->height = kHeight;
        for (int y = 0; y < kHeight; y += 100)
            for (int x = 0; x < kWidth; x += 200)
                root->AddSprite(Still(ground, x, y, Animation::STATIC_FRAME));
        root->backCount = root->sprites.count;
        scene.root = root;
        for (int y = 0; y < kHeight; y += kCell)
            for (int x = 0; x < kWidth; x += kCell) {
                auto* cell = new TileGfx;
                cell->x = x, cell->y = y, cell->width = kCell, cell->height = kCell;
                for (int i = 0; i < kPicturesPerCell; ++i)
                    cell->AddSprite(Still(picture, x + GameRand() % (kCell - 64), y + GameRand() % (kCell - 96),
                                          Animation::HELD_FRAME));
                root->AddChild(cell);
                Ptr<TileGfxSet> set(new TileGfxSet);
                set->tiles.Append(root);
                set->tiles.Append(cell);
                scene.Append(LevelGfxSegment(Rect{x, y, x + kCell, y + kCell}, set));
            }
        for (int i = 0; i < kObjects; ++i) {
            auto* m = new MovableGfx;
            m->AddPart(Still(walker, -16, -48, Animation::HELD_FRAME));
            m->backCount = 1;
            m->SetPosition(16 + GameRand() % (kWidth - 32), 48 + GameRand() % (kHeight - 48));
            scene.AddInteractive(m);
        }
        for (Bitmap* b : {ground, picture, walker})
            b->Release();
        scene.viewRect = Rect{0, 0, kViewW, kViewH};
    }

    void Frame(int frame)
    {
        GameClock::gameTime += kFrameTime;
        scene.Update();
        const int left = (frame * 4) % (kWidth - kViewW), top = (frame * 3) % (kHeight - kViewH);
        scene.viewRect = Rect{left, top, left + kViewW, top + kViewH};
        g_pD3DDevice->BeginScene();
        scene.Display(false, false);
        EndDrawSpritesD3D8();
        g_pD3DDevice->EndScene();
    }

    LevelGfx scene;
};

void LevelFrame(benchmark::State& state)
{
    StartBenchRenderer(kViewW, kViewH);
    GameClock::ResetForTesting();
    GameClock::gameTime = 1000000;
    g_GlobalAlpha = 0xFF;
    FreeView = true;
    {
        auto drawn = std::make_unique<BenchLevel>(true);
        auto walked = std::make_unique<BenchLevel>(false);
        double frameSeconds = 0, walkSeconds = 0;
        int frame = 0;
        TakeD3D8RasterCounts(g_pD3DDevice);
        for (auto _ : state) {
            // Turns alternate, so both see the same load on a shared machine.
            double t0 = 0, drawnTime = 0;
            for (int turn = 0; turn < 2; ++turn) {
                t0 = ThreadSeconds();
                if ((frame + turn) % 2 == 0) {
                    drawn->Frame(frame);
                    drawnTime = ThreadSeconds() - t0;
                    frameSeconds += drawnTime;
                } else {
                    walked->Frame(frame);
                    walkSeconds += ThreadSeconds() - t0;
                }
            }
            state.SetIterationTime(drawnTime);
            ++frame;
        }
        state.SetLabel(RasterPathLabel(g_pD3DDevice, double(frame)));
        state.counters["frame_ms"] = frameSeconds * 1000.0 / frame;
        state.counters["traversal_ms"] = walkSeconds * 1000.0 / frame;
        state.counters["traversal_share"] = walkSeconds / frameSeconds;
    }
    FreeView = false;
    g_GlobalAlpha = 1;
    GameClock::ResetForTesting();
    StopBenchRenderer();
}

BENCHMARK(LevelFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
