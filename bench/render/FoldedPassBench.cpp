// The frame's whole-screen pass at 1280 x 1024 as the game draws a day
// frame with motion blur: the ground (noise texels of alpha 255 by the
// scene's alpha byte 1) into the frame target, the screen's tint, then the
// frame blended with the previous one onto the back buffer, the previous one
// refilled with its clear's colour as it is read. The pass (the blend's draw,
// into which the tint is folded) is timed by the thread's processor time,
// taking turns with memcpy of one screen. Counters: ms per pass and per
// memcpy (min/median/max of the rounds) and "pass_over_memcpy".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchSpread.h"
#include "bench/BenchRenderer.h"

namespace {

constexpr UINT kW = 1280, kH = 1024;

void BM_FoldedPassAgainstMemcpy(benchmark::State& state)
{
    StartBenchRenderer(kW, kH);
    IDirect3DSurface8* back = nullptr;
    g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    back->GetDesc(&g_BackBufferDesc);
    back->Release();
    BeginSceneD3D8();
    g_GlobalAlpha = 1;
    for (DWORD& corner : g_TintColors)
        corner = 0xFF000000u;
    IDirect3DTexture8* ground = nullptr;
    g_pD3DDevice->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ground);
    FillNoiseTexture(ground, kW, kH, 7, 0xFF000000u);
    Ptr<D3D8Wrapper::RenderTargetTexture> frames[2] = {
        Ptr<D3D8Wrapper::RenderTargetTexture>(new D3D8Wrapper::RenderTargetTexture(kW, kH, D3DFMT_A8R8G8B8)),
        Ptr<D3D8Wrapper::RenderTargetTexture>(new D3D8Wrapper::RenderTargetTexture(kW, kH, D3DFMT_A8R8G8B8))};
    const size_t bytes = size_t(kW) * kH * 4;
    std::vector<char> from(bytes, 1), to(bytes, 2);
    const CornerColors scene{{0x01FFFFFFu, 0x01FFFFFFu, 0x01FFFFFFu, 0x01FFFFFFu}};
    std::vector<double> pass, copy, ratio;
    int64_t rounds = 0;
    for (auto _ : state) {
        Ptr<D3D8Wrapper::RenderTargetTexture>& current = frames[rounds % 2];
        Ptr<D3D8Wrapper::RenderTargetTexture>& previous = frames[(rounds + 1) % 2];
        BeginRenderToTexture(current);
        ClearBackBuffer(0);
        DrawSpriteD3D8(ground, 0.0f, 0.0f, nullptr, TexCoordRect{0.0f, 0.0f, 1.0f, 1.0f}, &scene, float(kW),
                       float(kH));
        DrawScreenTint();
        EndDrawSpritesD3D8();
        D3D8DiscardAfterRead(g_pD3DDevice, previous->GetTexture());
        double seconds[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = int((turn + rounds) % 2);
            const double t0 = ThreadSeconds();
            if (which == 0) {
                DrawMotionBlurToBackBuffer(current, previous, 0x80FFFFFFu);
            } else {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
            }
            seconds[which] = ThreadSeconds() - t0;
        }
        pass.push_back(seconds[0] * 1000.0);
        copy.push_back(seconds[1] * 1000.0);
        ratio.push_back(seconds[0] / seconds[1]);
        ++rounds;
    }
    frames[0] = nullptr;
    frames[1] = nullptr;
    ground->Release();
    for (DWORD& corner : g_TintColors)
        corner = 0x01000000u;
    EndDrawSpritesD3D8();
    EndSceneD3D8();
    StopBenchRenderer();
    const Spread p = SpreadOf(pass), m = SpreadOf(copy), r = SpreadOf(ratio);
    state.counters["pass_ms"] = p.median;
    state.counters["pass_min_ms"] = p.min;
    state.counters["pass_max_ms"] = p.max;
    state.counters["memcpy_ms"] = m.median;
    state.counters["pass_over_memcpy"] = r.median;
    state.counters["pass_over_memcpy_min"] = r.min;
    state.counters["pass_over_memcpy_max"] = r.max;
}
BENCHMARK(BM_FoldedPassAgainstMemcpy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
