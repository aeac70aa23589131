// Sprite batching through the whole renderer path: 5,000 alpha-blended
// 32x32 sprites from 8 textures per frame, drawn in batches into the menu
// pages' 1024x768 render-target texture, which is then stretched onto a
// 1280x960 back buffer.
//
// Each iteration draws the frame twice: once as shown (timed as the
// benchmark's time) and once with every sprite moved outside the target, so
// the rasteriser's pixel loops have nothing to fill while batching, vertex
// writing, the device's vertex transform, triangle set-up and state changes
// still run. The counter "setup_share" is the second time over the first
// (the stretch is counted as rasteriser work in the first and left out of
// the second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "foundation/Ptr.h"
#include "platform/Random.h"
#include "bench/BenchRenderer.h"
#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/device/VertexBuffers.h"

namespace {

constexpr int kSprites = 5000;
constexpr int kTextures = 8;
constexpr int kSpriteSize = 32;

struct SpriteSpec {
    float x, y;
    int texture;
    DWORD color;
};

class SpriteScene {
public:
    // runLength: sprites drawn in a row with one texture before the next.
    explicit SpriteScene(int runLength)
    {
        StartBenchRenderer(1280, 960);

        GameSRand(7);
        for (int t = 0; t < kTextures; ++t) {
            IDirect3DTexture8* tex = nullptr;
            g_pD3DDevice->CreateTexture(kSpriteSize, kSpriteSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
            D3DLOCKED_RECT lr{};
            tex->LockRect(0, &lr, nullptr, 0);
            for (int y = 0; y < kSpriteSize; ++y)
                for (int x = 0; x < kSpriteSize; ++x) {
                    // A round sprite: opaque inside, transparent corners.
                    const int dx = x - 16, dy = y - 16;
                    const DWORD a = dx * dx + dy * dy < 15 * 15 ? 0xFF : 0x00;
                    reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                        a << 24 | DWORD(GameRand() & 0xFF) << 16 | DWORD(t * 30) << 8 | DWORD(x * 8);
                }
            tex->UnlockRect(0);
            _textures.push_back(tex);
        }
        for (int i = 0; i < kSprites; ++i) {
            const int run = i / runLength;
            _sprites.push_back(SpriteSpec{float(GameRand() % (1024 - kSpriteSize)),
                                          float(GameRand() % (768 - kSpriteSize)), run % kTextures,
                                          0xC0FFFFFFu});
        }
        _target = new D3D8Wrapper::RenderTargetTexture(1024, 768, D3DFMT_A8R8G8B8);
    }

    ~SpriteScene()
    {
        _target = nullptr;
        for (auto* t : _textures)
            t->Release();
        InvalidateDeviceObjects();
        g_pD3DDevice->Release();
        g_pD3DDevice = nullptr;
        ResetVertexBuffersForTesting();
        ResetRenderStateCacheForTesting();
        ResetSpriteDrawStateForTesting();
    }

    // One frame; offscreen moves every sprite outside the target and skips
    // the stretch.
    void Frame(bool offscreen)
    {
        g_pD3DDevice->BeginScene();
        BeginRenderToTexture(_target);
        g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        SetBackBufferABState(0x65);
        SetTextureColorOp(D3DTOP_MODULATE);
        SetTextureAlphaOp(D3DTOP_MODULATE);
        const float shift = offscreen ? 4096.0f : 0.0f;
        const TexCoordRect uv{0.0f, 0.0f, 1.0f, 1.0f};
        BeginDrawSpritesD3D8();
        for (const SpriteSpec& s : _sprites) {
            const CornerColors c{{s.color, s.color, s.color, s.color}};
            DrawSpriteD3D8(_textures[size_t(s.texture)], s.x + shift, s.y, nullptr, uv, &c, float(kSpriteSize),
                           float(kSpriteSize));
        }
        EndDrawSpritesD3D8();
        if (offscreen)
            _target->EndRender();
        else
            DrawRenderTargetToBackBuffer(_target, true);
        g_pD3DDevice->EndScene();
    }

private:
    std::vector<IDirect3DTexture8*> _textures;
    std::vector<SpriteSpec> _sprites;
    Ptr<D3D8Wrapper::RenderTargetTexture> _target;
};

void SpriteFrame(benchmark::State& state)
{
    SpriteScene scene(int(state.range(0)));
    double full = 0.0, setup = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        scene.Frame(false);
        const auto t1 = std::chrono::steady_clock::now();
        scene.Frame(true);
        const auto t2 = std::chrono::steady_clock::now();
        const double f = std::chrono::duration<double>(t1 - t0).count();
        full += f;
        setup += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(f);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) / full);
    state.counters["setup_share"] = benchmark::Counter(full > 0 ? setup / full : 0.0);
}

// Argument: sprites per texture run (625: each texture's sprites together,
// 8 draws per frame; 16: the textures interleaved, 313 draws per frame).
BENCHMARK(SpriteFrame)->Arg(625)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
