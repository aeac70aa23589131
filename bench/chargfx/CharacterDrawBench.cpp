// Drawing characters per game frame: 300 layered characters (a body, armour
// and a weapon layer, each with its own 48x64 pictures per direction) with
// their shadows, drawn into the 1024x768 target through the software
// rasteriser ("OnTarget"), and the same characters placed beside the target
// so that only the submission runs - depth ordering, layer synchronisation,
// shadow quads, render states, batching and the device's set-up - while the
// rasteriser has no pixels to fill ("Submission"). Two measures of what the
// characters' pixels cost through the sprite path: their sprites alone,
// without shadows ("SpritesOnTarget"), and their sprites with each shadow's
// pixels drawn as an upright sprite of its picture covering as many pixels,
// blended as shadows are ("SpritesAndShadowPixelsOnTarget"). Each character
// shows a walk or standing move in one of eight directions at some frame and
// is drawn as the game draws it, outside any sprite batch (each shadow and
// sprite with its own render states). The counter "us_per_character" is the
// time of one frame divided by the number of characters.
// "DrawnOnTargetEightWide" draws as "DrawnOnTarget" with AVX2 at most, as
// on processors without AVX-512.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchRenderer.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/animation/Animation.h"

namespace {

constexpr int kCharacters = 300;
constexpr int kLayers = 3;
constexpr int kFrames = 4;
constexpr int kWidth = 48, kHeight = 64;
constexpr uint16_t kCreatureType = 3; // walk5: moves 0..39 walk, 40..55 the one-shot actions and death

// A disc of the colour with a soft rim, leaning toward the direction.
IDirect3DTexture8* LayerTexture(uint32_t rgb, int direction, int layer)
{
    IDirect3DTexture8* texture = nullptr;
    g_pD3DDevice->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    const double lean = (direction - 3.5) * 1.5, radius = 18.0 - layer * 4.0;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - 24.0 - lean * (y / 64.0), dy = (y - 36.0) * 0.6;
            const double d = std::sqrt(dx * dx + dy * dy) / radius;
            row[x] = d < 1.0 ? (uint32_t(255.0 * std::min(1.0, 3.0 * (1.0 - d))) << 24) | rgb : 0u;
        }
    }
    texture->UnlockRect(0);
    return texture;
}

class DrawnCrowd {
public:
    explicit DrawnCrowd(bool onTarget)
    {
        StartBenchRenderer(1024, 768);
        GameClock::ResetForTesting();
        GameClock::gameTime = 1000000;
        GameSRand(17);
        g_DrawPhase = 0;
        const uint32_t colours[kLayers] = {0xC09070u, 0x406080u, 0xB0B0C0u};
        for (int l = 0; l < kLayers; ++l) {
            auto* type = new CharGfxType(kCreatureType);
            type->releaseMode = 1; // in no cache: its last character deletes it
            type->SetName(l == 0 ? "body" : l == 1 ? "armour" : "weapon");
            const int32_t moves = GetMoveCount(kCreatureType);
            ResizeSimpleArray(type->animations, moves);
            ResizeSimpleArray(type->moveInfos, moves);
            for (int d = 0; d < 8; ++d) {
                auto* bitmap = new SimpleTexD3D8(nullptr, LayerTexture(colours[l], d, l), kWidth, kHeight);
                for (int32_t m = d; m < moves; m += 8) {
                    auto* animation = new Animation;
                    for (int f = 0; f < kFrames; ++f) {
                        auto* sprite = new Sprite(100);
                        sprite->SetBitmap(bitmap);
                        sprite->SetPos(-kWidth / 2 + f, -kHeight + 4);
                        animation->AddSprite(sprite);
                    }
                    type->animations.data[m] = animation;
                    type->moveInfos.data[m].duration = (kFrames - 1) * 100;
                }
                bitmap->Release();
            }
            for (int32_t& z : type->layerZ)
                z = (l + 1) * 10;
            _types[l] = type;
        }
        for (int i = 0; i < kCharacters; ++i) {
            auto head = std::make_unique<CharacterGfx>();
            head->type = Share(0, i);
            for (int l = 1; l < kLayers; ++l) {
                auto* layer = new CharacterGfx;
                layer->type = Share(l, i);
                head->AddLayer(layer);
            }
            head->SetPosition((onTarget ? 0 : 4096) + 24 + GameRand() % 976, 64 + GameRand() % 700);
            head->currentMove = (GameRand() % 5) * 8 + GameRand() % 8; // walk moves
            head->currentFrame = head->firstFrame = head->lastFrame = GameRand() % kFrames;
            head->playState = Animation::HELD_FRAME;
            _characters.push_back(std::move(head));
        }
    }

    ~DrawnCrowd()
    {
        _characters.clear();
        StopBenchRenderer();
        GameClock::ResetForTesting();
    }

    void Frame(bool shadowPixels = false)
    {
        g_pD3DDevice->BeginScene();
        for (auto& c : _characters) {
            if (shadowPixels)
                DrawShadowPixels(*c);
            c->Draw(0, 0, nullptr);
        }
        g_pD3DDevice->EndScene();
    }

    // Shadow pixels the shadows of one frame cover (a frame with them less a
    // frame without).
    uint64_t ShadowPixels()
    {
        const int phase = g_DrawPhase;
        uint64_t pixels[2];
        for (int withShadows : {0, 1}) {
            g_DrawPhase = withShadows ? 0 : 5;
            TakeD3D8RasterCounts(g_pD3DDevice);
            Frame();
            const D3D8RasterCounts c = TakeD3D8RasterCounts(g_pD3DDevice);
            pixels[withShadows] = c.pointSpanPixels + c.linearSpanPixels + c.rowPixels + c.pipelinePixels;
        }
        g_DrawPhase = phase;
        return pixels[1] - pixels[0];
    }
    // Each shadow's pixels as an upright sprite: the picture its shadow
    // lays down, its full width and as many rows as cover the shadow's pixel
    // count, where the shadow lies, blended as shadows are.
    void SetShadowRows(uint64_t shadowPixels)
    {
        const double perShadow = double(shadowPixels) / double(kCharacters * kLayers);
        _shadowRows = std::max(1, int(perShadow / kWidth + 0.5));
    }

private:
    void DrawShadowPixels(CharacterGfx& head)
    {
        int baseX = 0, baseY = 0;
        head.GetBasePos(&baseX, &baseY);
        for (CharacterGfx* layer = &head; layer; layer = layer->nextLayer) {
            const int32_t move =
                GetMoveBlock(head.currentMove) + head.ShadowDirection(head.x - 100, head.y + 100, 100);
            Animation* animation = layer->GetMoveAnimation(move);
            const Sprite* sprite = animation ? animation->GetSprite(head.currentFrame) : nullptr;
            if (!sprite)
                continue;
            const float left = float(baseX - 5), top = float(baseY - 47);
            SpriteQuad quad;
            quad.Set(left, top, left + kWidth - 1, top, left, top + float(_shadowRows - 1), left + kWidth - 1,
                     top + float(_shadowRows - 1));
            const CornerColors colors{{0x48000000u, 0x48000000u, 0x48000000u, 0x48000000u}};
            SetBackBufferABState(0x65);
            SetBackBufferWriteAndBlendOpState(0x17);
            SetTextureColorOp(D3DTOP_MODULATE);
            SetTextureAlphaOp(D3DTOP_MODULATE);
            sprite->DrawQuad(quad, &colors);
        }
    }

public:

private:
    int _shadowRows = 1;
    CharGfxType* Share(int layer, int user)
    {
        if (user > 0)
            ++_types[layer]->refCount;
        return _types[layer];
    }

    CharGfxType* _types[kLayers] = {};
    std::vector<std::unique_ptr<CharacterGfx>> _characters;
};

void Run(benchmark::State& state, bool onTarget, bool shadows = true, bool shadowPixels = false)
{
    DrawnCrowd crowd(onTarget);
    if (shadowPixels)
        crowd.SetShadowRows(crowd.ShadowPixels());
    g_DrawPhase = shadows ? 0 : 5; // the phase that draws no shadows
    crowd.Frame(shadowPixels);
    TakeD3D8RasterCounts(g_pD3DDevice);
    for (auto _ : state)
        crowd.Frame(shadowPixels);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
    state.counters["us_per_character"] = benchmark::Counter(
        double(kCharacters) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(state.iterations())));
    g_DrawPhase = 0;
}

void CharactersDrawnOnTarget(benchmark::State& state) { Run(state, true); }
void CharactersDrawnOnTargetEightWide(benchmark::State& state)
{
    UseD3D8WidestVectors(false);
    Run(state, true);
    UseD3D8WidestVectors(true);
}
void CharactersDrawnSubmission(benchmark::State& state) { Run(state, false); }
void CharactersSpritesOnTarget(benchmark::State& state) { Run(state, true, false); }
void CharactersSpritesAndShadowPixelsOnTarget(benchmark::State& state) { Run(state, true, false, true); }

BENCHMARK(CharactersDrawnOnTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(CharactersDrawnOnTargetEightWide)->Unit(benchmark::kMillisecond);
BENCHMARK(CharactersDrawnSubmission)->Unit(benchmark::kMillisecond);
BENCHMARK(CharactersSpritesOnTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(CharactersSpritesAndShadowPixelsOnTarget)->Unit(benchmark::kMillisecond);

} // namespace
