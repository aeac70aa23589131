// Fill rate of the software device: 64x64 A8R8G8B8 sprites modulated by a
// vertex colour and alpha-blended, drawn in indexed batches into a 1024x768
// target (three layers of overdraw per frame), against the rate of copying
// the same number of 32-bit pixels with memcpy; the same sprites drawn as
// lights (added to the target by their alpha, blend operation 0 as the
// game's lights give it) against them alpha-blended; and the screen's tint
// (an untextured quad over the whole target blended by the alpha the target
// holds, colour only) against the alpha-blended sprites' rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchRenderer.h"
#include "platform/d3d8/D3D8.h"

namespace {

constexpr UINT kW = 1024, kH = 768, kSprite = 64, kLayers = 3;

struct Vertex {
    float x, y, z;
    DWORD color;
    float u, v;
};

class SpriteScene {
public:
    SpriteScene()
    {
        D3DPRESENT_PARAMETERS pp = BenchPresentParams(kW, kH);
        CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev);

        dev->CreateTexture(kSprite, kSprite, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
        FillNoiseTexture(tex, kSprite, kSprite, 1, 0x01000000);

        // Three layers of sprites, each layer shifted, covering the target.
        std::vector<Vertex> verts;
        const UINT cols = kW / kSprite, rows = kH / kSprite;
        for (UINT layer = 0; layer < kLayers; ++layer) {
            const float ox = float(layer * 21 % kSprite), oy = float(layer * 13 % kSprite);
            for (UINT r = 0; r < rows; ++r)
                for (UINT c = 0; c < cols; ++c) {
                    const float x0 = float(c * kSprite) + ox - 0.5f;
                    const float y0 = float(r * kSprite) + oy - 0.5f;
                    // Pixels drawn: the sprite clipped by the target.
                    const double cw = std::min<double>(kSprite, double(kW) - (x0 + 0.5f));
                    const double ch = std::min<double>(kSprite, double(kH) - (y0 + 0.5f));
                    pixels += cw * ch;
                    const float x1 = x0 + kSprite, y1 = y0 + kSprite;
                    const DWORD col = 0xC0FFE0A0;
                    verts.push_back({x0, y0, 0.5f, col, 0, 0});
                    verts.push_back({x1, y0, 0.5f, col, 1, 0});
                    verts.push_back({x0, y1, 0.5f, col, 0, 1});
                    verts.push_back({x1, y1, 0.5f, col, 1, 1});
                }
        }
        quads = UINT(verts.size() / 4);
        dev->CreateVertexBuffer(UINT(verts.size() * sizeof(Vertex)), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142,
                                D3DPOOL_DEFAULT, &vb);
        BYTE* data = nullptr;
        vb->Lock(0, 0, &data, D3DLOCK_DISCARD);
        std::memcpy(data, verts.data(), verts.size() * sizeof(Vertex));
        vb->Unlock();
        dev->CreateIndexBuffer(quads * 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib);
        ib->Lock(0, 0, &data, 0);
        auto* idx = reinterpret_cast<uint16_t*>(data);
        for (UINT k = 0; k < quads; ++k) {
            const uint16_t b = uint16_t(4 * k);
            const uint16_t q[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                   uint16_t(b + 3)};
            std::memcpy(idx + 6 * k, q, sizeof q);
        }
        ib->Unlock();

        // The sprite projection: pixel coordinates in, pixel coordinates out.
        D3DMATRIX proj{};
        proj.m[0][0] = 2.0f / kW;
        proj.m[1][1] = -2.0f / kH;
        proj.m[2][2] = 1;
        proj.m[3][3] = 1;
        proj.m[3][0] = -1;
        proj.m[3][1] = 1;
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetVertexShader(0x142);
        dev->SetStreamSource(0, vb, sizeof(Vertex));
        dev->SetIndices(ib, 0);
        dev->SetTexture(0, tex);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    ~SpriteScene()
    {
        dev->SetTexture(0, nullptr);
        dev->SetStreamSource(0, nullptr, 0);
        dev->SetIndices(nullptr, 0);
        tex->Release();
        vb->Release();
        ib->Release();
        dev->Release();
    }
    // Alpha-blended sprites, or lights.
    void Blend(bool light)
    {
        dev->SetRenderState(D3DRS_DESTBLEND, light ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_BLENDOP, light ? DWORD(0) : DWORD(D3DBLENDOP_ADD));
    }
    // One frame of the tint over the whole target, as the game draws it.
    void Tint()
    {
        struct TintVertex {
            float x, y, z, rhw;
            DWORD color;
        };
        const DWORD colour = 0xFF200000;
        const TintVertex q[4] = {{-0.5f, -0.5f, 0, 1, colour},
                                 {kW - 0.5f, -0.5f, 0, 1, colour},
                                 {-0.5f, kH - 0.5f, 0, 1, colour},
                                 {kW - 0.5f, kH - 0.5f, 0, 1, colour}};
        dev->SetTexture(0, nullptr);
        dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
        dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TintVertex));
        dev->EndScene();
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetVertexShader(0x142);
        dev->SetStreamSource(0, vb, sizeof(Vertex));
        dev->SetTexture(0, tex);
    }
    // One frame: three layers in batches of 64 sprites.
    void Frame()
    {
        dev->BeginScene();
        const UINT batch = 64;
        for (UINT first = 0; first < quads; first += batch) {
            const UINT n = std::min(batch, quads - first);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, first * 4, n * 4, first * 6, n * 2);
        }
        dev->EndScene();
    }
    double PixelsPerFrame() const { return pixels; }

    IDirect3DDevice8* dev = nullptr;
    IDirect3DTexture8* tex = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    UINT quads = 0;
    double pixels = 0;
};

void BM_SpriteFill(benchmark::State& state)
{
    SpriteScene scene;
    for (auto _ : state)
        scene.Frame();
    state.SetLabel(RasterPathLabel(scene.dev, double(state.iterations())));
    state.counters["Mpix/s"] =
        benchmark::Counter(scene.PixelsPerFrame() * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["ms/frame"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpriteFill)->Unit(benchmark::kMillisecond);

void BM_MemcpyBound(benchmark::State& state)
{
    const size_t n = size_t(kW) * kH * kLayers;
    std::vector<uint32_t> a(n, 1), b(n, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(n) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyBound)->Unit(benchmark::kMillisecond);

// Rounds of two jobs, 0 and 1, taking turns at going first: prepare(job),
// then job(job) timed by the thread's processor time (the machine is
// shared), added to seconds[job]. Returns the number of rounds.
template <class Prepare, class Job>
int64_t TakeTurns(benchmark::State& state, double (&seconds)[2], Prepare prepare, Job job)
{
    int64_t rounds = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = int((turn + rounds) % 2);
            prepare(which);
            const double t0 = ThreadSeconds();
            job(which);
            seconds[which] += ThreadSeconds() - t0;
        }
        ++rounds;
    }
    return rounds;
}

// Both in one run: fill rate, the memcpy bound, their ratio and the frame time.
void BM_FillRateAgainstMemcpy(benchmark::State& state)
{
    SpriteScene scene;
    const size_t n = size_t(scene.PixelsPerFrame());
    std::vector<uint32_t> a(n, 1), b(n, 2);
    double seconds[2] = {0, 0};
    TakeD3D8RasterCounts(scene.dev);
    const int64_t frames = TakeTurns(state, seconds, [](int) {}, [&](int job) {
        if (job == 0) {
            scene.Frame();
        } else {
            std::memcpy(b.data(), a.data(), n * 4);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
    });
    const double fillSec = seconds[0], copySec = seconds[1];
    state.SetLabel(RasterPathLabel(scene.dev, double(frames)));
    const double fill = scene.PixelsPerFrame() * double(frames) / fillSec / 1e6;
    const double copy = double(n) * double(frames) / copySec / 1e6;
    state.counters["fill_Mpix/s"] = fill;
    state.counters["memcpy_Mpix/s"] = copy;
    state.counters["ratio"] = fill / copy;
    state.counters["frame_ms"] = fillSec * 1000.0 / double(frames);
}
BENCHMARK(BM_FillRateAgainstMemcpy)->Unit(benchmark::kMillisecond);

// Lights against alpha-blended sprites, the same pixels, turns taken.
void BM_LightAgainstAlphaSprite(benchmark::State& state)
{
    SpriteScene scene;
    double seconds[2] = {0, 0};
    TakeD3D8RasterCounts(scene.dev);
    // Job 1 draws lights.
    const int64_t frames =
        TakeTurns(state, seconds, [&](int job) { scene.Blend(job == 1); }, [&](int) { scene.Frame(); });
    scene.Blend(false);
    state.SetLabel(RasterPathLabel(scene.dev, double(frames) * 2));
    const double pixels = scene.PixelsPerFrame() * double(frames);
    state.counters["alpha_ns_per_pixel"] = seconds[0] * 1e9 / pixels;
    state.counters["light_ns_per_pixel"] = seconds[1] * 1e9 / pixels;
    state.counters["light_over_alpha"] = seconds[1] / seconds[0];
}
BENCHMARK(BM_LightAgainstAlphaSprite)->Unit(benchmark::kMillisecond);

// The screen's tint against the alpha-blended sprites' fill rate.
void BM_TintAgainstSpriteFill(benchmark::State& state)
{
    SpriteScene scene;
    double seconds[2] = {0, 0};
    const int64_t frames = TakeTurns(state, seconds, [](int) {}, [&](int job) {
        if (job == 0)
            scene.Frame();
        else
            scene.Tint();
    });
    const double fillSec = seconds[0], tintSec = seconds[1];
    const double fill = scene.PixelsPerFrame() * double(frames) / fillSec / 1e6;
    const double tint = double(kW) * kH * double(frames) / tintSec / 1e6;
    state.counters["fill_Mpix/s"] = fill;
    state.counters["tint_Mpix/s"] = tint;
    state.counters["tint_over_fill_rate"] = tint / fill;
    state.counters["tint_ms"] = tintSec * 1000.0 / double(frames);
}
BENCHMARK(BM_TintAgainstSpriteFill)->Unit(benchmark::kMillisecond);

} // namespace
