// Particle-frame playback: 50 particle systems of 500 particles each per
// frame, converted from PDC frames into FPF streams.
//
//   Decode   the interpreter alone: every particle decoded and handed to its
//            shape's draw, with bitmaps that draw nothing.
//   Submit   the whole path into the sprite batch of the renderer: textured
//            shapes, vertex writing and the batch draws. The systems sit
//            outside the render target, so the rasteriser's pixel loops have
//            nothing to fill (that cost is the fill rate's, not playback's).
//   Batch    the same as Submit with the device's draw calls refused, so only
//            the playback's own work and the batch's vertex writing remain
//            (a hardware device takes a draw call without waiting).
//   Convert  the one-off conversion of a PDC frame into its stream.
//
// "full" frames pick one of four textures per particle at random, so the
// batch is flushed at nearly every particle; "position" frames use one.
//
// The counter "per_particle" is the time per particle (seconds; shown with
// its SI prefix, so "40n" is 0.04 microseconds). Streams come in two kinds:
// "full" frames carry shape, colour and alpha per particle (group code 62),
// "position" frames only positions (code 6).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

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
#include "scene/particles/FPFBuffer.h"
#include "scene/particles/FPFBufferCreator.h"
#include "scene/particles/PDCParticles.h"
#include "scene/sprites/Sprite.h"
#include "tools/kit/scene/PDCWriter.h"

namespace {

constexpr int kSystems = 50;
constexpr int kParticles = 500;
constexpr int kShapes = 4;

std::vector<uint8_t> MakeFrame(int seed, bool full)
{
    GameSRand(uint32_t(seed));
    std::vector<PDCVec3> pos, rgb;
    std::vector<double> alpha;
    std::vector<int32_t> sprite;
    for (int i = 0; i < kParticles; ++i) {
        pos.push_back({GameRand() % 400 - 200.0, GameRand() % 300 - 150.0, 0});
        rgb.push_back({GameRand() / 32768.0, GameRand() / 32768.0, GameRand() / 32768.0});
        alpha.push_back(GameRand() / 32768.0);
        sprite.push_back(GameRand() % kShapes);
    }
    PDCWriter w(kParticles);
    w.VectorArray("position", pos);
    if (full)
        w.VectorArray("rgbPP", rgb).DoubleArray("opacityPP", alpha).IntArray("spriteNumPP", sprite);
    else
        w.Int("spriteNum", 1).Double("opacity", 0.5);
    return w.Bytes();
}

class Scene {
public:
    // textured: shapes draw through SimpleTexD3D8 bitmaps into the batch;
    // otherwise through bitmaps that draw nothing.
    Scene(bool textured, bool full)
    {
        if (textured)
            StartDevice();
        for (int s = 0; s < kShapes; ++s) {
            Bitmap* bitmap = nullptr;
            if (textured) {
                IDirect3DTexture8* tex = nullptr;
                g_pD3DDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
                bitmap = new SimpleTexD3D8(("*tex" + std::to_string(s)).c_str(), tex, 16, 16);
            } else {
                bitmap = new Bitmap(("*plain" + std::to_string(s)).c_str());
                bitmap->width = bitmap->height = 16;
            }
            auto* sprite = new Sprite(static_cast<const char*>(nullptr));
            sprite->SetBitmap(bitmap);
            bitmap->Release();
            owner.AddSprite(sprite);
        }
        for (int i = 0; i < kSystems; ++i) {
            const auto bytes = MakeFrame(i + 1, full);
            std::unique_ptr<PDCParticleSystem> pdc(ReadPDC(bytes.data(), bytes.size()));
            FPFBufferCreator creator(pdc.get(), &owner, 100, 0, 0, 1.0f, 1.0f);
            uint8_t* data = nullptr;
            uint32_t size = 0;
            std::vector<Sprite*>* shapes = nullptr;
            if (!CreateFPFBuffer(&creator, &data, &size, &shapes))
                continue;
            buffers.emplace_back(std::make_unique<FPFBuffer>("*bench", data, size, shapes));
        }
    }
    ~Scene()
    {
        buffers.clear();
        owner.RemoveAllSprites();
        if (g_pD3DDevice)
            StopBenchRenderer();
    }

    void PlayAll(int ox, int oy, bool batch)
    {
        for (auto& b : buffers) {
            if (batch)
                BeginDrawSpritesD3D8();
            b->Play(ox, oy);
            if (batch)
                EndDrawSpritesD3D8();
        }
    }

    std::vector<std::unique_ptr<FPFBuffer>> buffers;
    Animation owner;

private:
    static void StartDevice()
    {
        StartBenchRenderer(1024, 768);
    }
};

void PerParticle(benchmark::State& state)
{
    state.counters["per_particle"] = benchmark::Counter(double(kSystems) * kParticles,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_Decode(benchmark::State& state)
{
    Scene scene(false, state.range(0) != 0);
    for (auto _ : state)
        scene.PlayAll(512, 384, false);
    PerParticle(state);
}
BENCHMARK(BM_Decode)->ArgName("full")->Arg(1)->Arg(0);

void BM_Submit(benchmark::State& state)
{
    Scene scene(true, state.range(0) != 0);
    for (auto _ : state) {
        BeginSceneD3D8();
        scene.PlayAll(-5000, -5000, true);
        EndSceneD3D8();
    }
    PerParticle(state);
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(state.iterations())));
}
BENCHMARK(BM_Submit)->ArgName("full")->Arg(1)->Arg(0);

// Refuses the draw calls, so the batch is written but nothing is processed.
struct RefuseDraws : D3D8CallObserver {
    HRESULT OnDeviceCall(const char* method, DWORD, DWORD) override
    {
        return std::strcmp(method, "DrawIndexedPrimitive") == 0 ? E_FAIL : S_OK;
    }
};

void BM_Batch(benchmark::State& state)
{
    Scene scene(true, state.range(0) != 0);
    RefuseDraws refuse;
    SetD3D8CallObserver(g_pD3DDevice, &refuse);
    for (auto _ : state) {
        BeginSceneD3D8();
        scene.PlayAll(-5000, -5000, true);
        EndSceneD3D8();
    }
    SetD3D8CallObserver(g_pD3DDevice, nullptr);
    PerParticle(state);
}
BENCHMARK(BM_Batch)->ArgName("full")->Arg(1)->Arg(0);

void BM_Convert(benchmark::State& state)
{
    Scene scene(false, true);
    const auto bytes = MakeFrame(99, true);
    for (auto _ : state) {
        std::unique_ptr<PDCParticleSystem> pdc(ReadPDC(bytes.data(), bytes.size()));
        FPFBufferCreator creator(pdc.get(), &scene.owner, 100, 0, 0, 1.0f, 1.0f);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        std::vector<Sprite*>* shapes = nullptr;
        CreateFPFBuffer(&creator, &data, &size, &shapes);
        FPFBuffer done("*c", data, size, shapes);
        benchmark::DoNotOptimize(done.GetSize());
    }
    state.counters["per_particle"] =
        benchmark::Counter(kParticles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Convert);

} // namespace
