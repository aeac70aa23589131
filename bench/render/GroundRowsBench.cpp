// Ground rows: opaque 64 x 32 tiles (texels of alpha 255, a white vertex
// colour with the scene's alpha byte 1, as the level's ground is drawn, the
// alpha test on, no blending) covering a 1280 x 1024 target once, drawn
// into the back buffer (X8R8G8B8 with its automatic depth buffer, depth
// written, compared ALWAYS, as a frame without motion blur draws) and into
// a render-target texture of the same size (A8R8G8B8, no depth, as the
// frame target), beside memcpy of the bytes the rows write. All three take
// turns in every round, timed by the thread's processor time. Counters:
// ms per screen of each, "back_over_texture" (the back buffer's time over
// the texture's, min/median/max of the rounds) and "of_memcpy" (the
// texture's bytes per second over memcpy's; for the back buffer too).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchRenderer.h"
#include "platform/d3d8/D3D8.h"

namespace {

constexpr UINT kW = 1280, kH = 1024, kTileW = 64, kTileH = 32;

struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

class GroundScene {
public:
    GroundScene()
    {
        D3DPRESENT_PARAMETERS pp = BenchPresentParams(kW, kH, D3DFMT_X8R8G8B8);
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev);
        dev->GetRenderTarget(&back);
        dev->GetDepthStencilSurface(&depth);
        dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &frame);
        frame->GetSurfaceLevel(0, &frameSurface);
        dev->CreateTexture(kTileW, kTileH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tile);
        FillNoiseTexture(tile, kTileW, kTileH, 3, 0xFF000000u);
        for (UINT y = 0; y < kH; y += kTileH)
            for (UINT x = 0; x < kW; x += kTileW) {
                const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f, x1 = x0 + kTileW, y1 = y0 + kTileH;
                const DWORD c = 0x01FFFFFFu;
                quads.push_back({x0, y0, 0.1f, 1, c, 0, 0});
                quads.push_back({x1, y0, 0.1f, 1, c, 1, 0});
                quads.push_back({x0, y1, 0.1f, 1, c, 0, 1});
                quads.push_back({x1, y1, 0.1f, 1, c, 1, 1});
            }
        dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        dev->SetTexture(0, tile);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    ~GroundScene()
    {
        dev->SetRenderTarget(back, depth);
        dev->SetTexture(0, nullptr);
        frameSurface->Release();
        frame->Release();
        tile->Release();
        depth->Release();
        back->Release();
        dev->Release();
    }
    // One screen of tiles into the back buffer or the frame texture.
    void Draw(bool intoBackBuffer)
    {
        if (intoBackBuffer)
            dev->SetRenderTarget(back, depth);
        else
            dev->SetRenderTarget(frameSurface, nullptr);
        dev->BeginScene();
        for (size_t q = 0; q < quads.size(); q += 4)
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &quads[q], sizeof(Vertex));
        dev->EndScene();
    }

    IDirect3DDevice8* dev = nullptr;
    IDirect3DSurface8 *back = nullptr, *depth = nullptr, *frameSurface = nullptr;
    IDirect3DTexture8 *frame = nullptr, *tile = nullptr;
    std::vector<Vertex> quads;
};

void BM_GroundRows(benchmark::State& state)
{
    GroundScene scene;
    const size_t bytes = size_t(kW) * kH * 4;
    std::vector<char> from(bytes, 1), to(bytes, 2);
    enum { kBack, kTexture, kMemcpy, kParts };
    double seconds[kParts] = {};
    std::vector<double> ratios;
    int64_t rounds = 0;
    TakeD3D8RasterCounts(scene.dev);
    for (auto _ : state) {
        double round[kParts] = {};
        for (int turn = 0; turn < kParts; ++turn) {
            const int which = int((rounds + turn) % kParts);
            const double t0 = ThreadSeconds();
            if (which == kMemcpy) {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
            } else {
                scene.Draw(which == kBack);
            }
            round[which] = ThreadSeconds() - t0;
            seconds[which] += round[which];
        }
        ratios.push_back(round[kBack] / round[kTexture]);
        ++rounds;
    }
    state.SetLabel(RasterPathLabel(scene.dev, double(rounds) * 2));
    std::sort(ratios.begin(), ratios.end());
    auto ms = [&](int part) { return seconds[part] * 1000.0 / double(rounds); };
    state.counters["back_ms"] = ms(kBack);
    state.counters["texture_ms"] = ms(kTexture);
    state.counters["memcpy_ms"] = ms(kMemcpy);
    state.counters["back_over_texture"] = ratios[ratios.size() / 2];
    state.counters["back_over_texture_min"] = ratios.front();
    state.counters["back_over_texture_max"] = ratios.back();
    state.counters["texture_of_memcpy"] = ms(kMemcpy) / ms(kTexture);
    state.counters["back_of_memcpy"] = ms(kMemcpy) / ms(kBack);
}
BENCHMARK(BM_GroundRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
