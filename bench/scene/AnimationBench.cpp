// Animations per game frame: 10,000 looping 64x64 sprite animations of 8
// frames, each updated on the game clock (one 60 Hz frame of time per
// iteration), and the same plus their draw submission through the sprite
// batch. The animations lie outside the render target, so batching, vertex
// writing and the device's transform and set-up run while the rasteriser
// has no pixels to fill. The counter "us_per_animation" is the time of one
// iteration divided by the number of animations.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "bench/BenchRenderer.h"
#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/textures/SimpleTexD3D8.h"
#include "render/device/SpriteDraw.h"
#include "render/device/VertexBuffers.h"
#include "scene/animation/Animation.h"

namespace {

constexpr int kAnimations = 10000;
constexpr int kFrames = 8;
constexpr int kSize = 64;
constexpr int64_t kFrameTime = 16667; // microseconds of one 60 Hz frame

class AnimationScene {
public:
    AnimationScene()
    {
        StartBenchRenderer(1024, 768);

        GameClock::ResetForTesting();
        GameClock::gameTime = 1000000;
        GameSRand(11);
        for (int f = 0; f < kFrames; ++f) {
            IDirect3DTexture8* tex = nullptr;
            g_pD3DDevice->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
            char name[32];
            std::snprintf(name, sizeof(name), "*frame%d", f);
            _bitmaps.push_back(new SimpleTexD3D8(name, tex, kSize, kSize));
        }
        for (int i = 0; i < kAnimations; ++i) {
            auto a = std::make_unique<Animation>();
            for (int f = 0; f < kFrames; ++f) {
                auto* s = new Sprite(80 + f * 10);
                s->SetBitmap(_bitmaps[size_t(f)]);
                a->AddSprite(s);
            }
            // Outside the 1024 x 768 target: nothing to fill.
            a->SetPos(4096 + GameRand() % 900, GameRand() % 700);
            a->PlayLoop(0, kFrames - 1);
            a->RandomizePhase();
            _animations.push_back(std::move(a));
        }
    }

    ~AnimationScene()
    {
        _animations.clear();
        for (Bitmap* b : _bitmaps)
            b->Release();
        StopBenchRenderer();
        GameClock::ResetForTesting();
    }

    void Update()
    {
        GameClock::gameTime += kFrameTime;
        for (auto& a : _animations)
            a->Update();
    }

    void UpdateAndSubmit()
    {
        GameClock::gameTime += kFrameTime;
        g_pD3DDevice->BeginScene();
        BeginDrawSpritesD3D8();
        for (auto& a : _animations) {
            a->Update();
            a->Draw(0, 0, nullptr);
        }
        EndDrawSpritesD3D8();
        g_pD3DDevice->EndScene();
    }

private:
    std::vector<Bitmap*> _bitmaps;
    std::vector<std::unique_ptr<Animation>> _animations;
};

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kAnimations);
    state.counters["us_per_animation"] = benchmark::Counter(
        double(kAnimations) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void AnimationUpdate(benchmark::State& state)
{
    AnimationScene scene;
    for (auto _ : state)
        scene.Update();
    Report(state);
}

void AnimationUpdateAndSubmit(benchmark::State& state)
{
    AnimationScene scene;
    for (auto _ : state)
        scene.UpdateAndSubmit();
    Report(state);
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(state.iterations())));
}

BENCHMARK(AnimationUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(AnimationUpdateAndSubmit)->Unit(benchmark::kMillisecond);

} // namespace

