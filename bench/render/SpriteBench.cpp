// Sprite drawing through the whole renderer path, beside its peers in the
// same run (every iteration runs each variant once, in a rotating order, so
// all of them see the same machine load):
//
//   SpriteFrame   5,000 alpha-blended 32x32 sprites from 8 textures, drawn in
//                 batches into the menu pages' 1024x768 render-target texture,
//                 which is then smoothly stretched onto a 1280x960 back
//                 buffer. Peers: SDL2's software renderer drawing the same
//                 sprites (SDL_RenderCopy, blended, alpha-modulated) into a
//                 1024x768 surface, and SDL_SoftStretchLinear stretching that
//                 onto 1280x960; memcpy of the bytes the sprites overdraw.
//                 Counters (ms per frame): sprites, stretch, frame (both) for
//                 the renderer and for SDL, memcpy; ratios: frame_vs_sdl (SDL
//                 frame time over ours), stretch_of_sdl (ours over SDL's),
//                 fill_of_memcpy (memcpy time over the sprite pass: the fill
//                 rate as a share of memcpy's).
//   SpritesAgainstPixman  the same sprites into the render target and
//                 straight into the back buffer, against pixman compositing
//                 them (OVER through the sprites' alpha) into an image of
//                 the target's size; "..._of_pixman": pixman's time over ours.
//   SpriteOffscreen  the same sprite pass with every sprite outside the
//                 target: batching, vertex writing, the device's vertex
//                 transform and rejection, without pixels.
//   SpriteQuad    one 32x32 sprite quad drawn straight on the device, as a
//                 rectangle, with culling on, as two triangles in calls of
//                 their own (which the device cannot pair), and turned by 30
//                 degrees; counters are microseconds per sprite and each over
//                 the rectangle.
//
// Every benchmark's label gives the rasteriser's work per run by path.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchRenderer.h"
#include "foundation/Ptr.h"
#include "platform/core/Random.h"
#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"

namespace {

constexpr int kSprites = 5000;
constexpr int kTextures = 8;
constexpr int kSpriteSize = 32;
constexpr int kTargetW = 1024, kTargetH = 768, kScreenW = 1280, kScreenH = 960;
constexpr DWORD kSpriteColor = 0xC0FFFFFFu;

// Each variant's turn is timed by the thread's processor time.
double Since(double t) { return ThreadSeconds() - t; }

struct SpriteSpec {
    float x, y;
    int texture;
};

// The sprite images: round, opaque inside, transparent corners.
std::vector<std::vector<uint32_t>> MakeSpriteImages()
{
    GameSRand(7);
    std::vector<std::vector<uint32_t>> images(kTextures);
    for (int t = 0; t < kTextures; ++t)
        for (int y = 0; y < kSpriteSize; ++y)
            for (int x = 0; x < kSpriteSize; ++x) {
                const int dx = x - 16, dy = y - 16;
                const uint32_t a = dx * dx + dy * dy < 15 * 15 ? 0xFF : 0x00;
                images[size_t(t)].push_back(a << 24 | uint32_t(GameRand() & 0xFF) << 16 | uint32_t(t * 30) << 8 |
                                            uint32_t(x * 8));
            }
    return images;
}

class SpriteScene {
public:
    // runLength: sprites drawn in a row with one texture before the next.
    explicit SpriteScene(int runLength)
    {
        StartBenchRenderer(kScreenW, kScreenH);
        const auto images = MakeSpriteImages();
        for (int t = 0; t < kTextures; ++t) {
            IDirect3DTexture8* tex = nullptr;
            g_pD3DDevice->CreateTexture(kSpriteSize, kSpriteSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
            D3DLOCKED_RECT lr{};
            tex->LockRect(0, &lr, nullptr, 0);
            for (int y = 0; y < kSpriteSize; ++y)
                std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &images[size_t(t)][size_t(y) * kSpriteSize],
                            kSpriteSize * 4);
            tex->UnlockRect(0);
            _textures.push_back(tex);
        }
        for (int i = 0; i < kSprites; ++i) {
            const int run = i / runLength;
            sprites.push_back(SpriteSpec{float(GameRand() % (kTargetW - kSpriteSize)),
                                         float(GameRand() % (kTargetH - kSpriteSize)), run % kTextures});
        }
        _target = new D3D8Wrapper::RenderTargetTexture(kTargetW, kTargetH, D3DFMT_A8R8G8B8);
        TakeD3D8RasterCounts(g_pD3DDevice);
    }

    ~SpriteScene()
    {
        _target = nullptr;
        for (auto* t : _textures)
            t->Release();
        StopBenchRenderer();
    }

    // The sprites into the render target; offscreen moves every sprite
    // outside it; direct draws them straight into the back buffer's
    // top-left 1024 x 768 instead.
    void Sprites(bool offscreen, bool direct = false)
    {
        g_pD3DDevice->BeginScene();
        if (direct) {
            const RECT area{0, 0, kTargetW, kTargetH};
            g_pD3DDevice->Clear(1, &area, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        } else {
            BeginRenderToTexture(_target);
            g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        }
        SetBackBufferABState(0x65);
        SetTextureColorOp(D3DTOP_MODULATE);
        SetTextureAlphaOp(D3DTOP_MODULATE);
        const float shift = offscreen ? 4096.0f : 0.0f;
        const TexCoordRect uv{0.0f, 0.0f, 1.0f, 1.0f};
        const CornerColors c{{kSpriteColor, kSpriteColor, kSpriteColor, kSpriteColor}};
        BeginDrawSpritesD3D8();
        for (const SpriteSpec& s : sprites)
            DrawSpriteD3D8(_textures[size_t(s.texture)], s.x + shift, s.y, nullptr, uv, &c, float(kSpriteSize),
                           float(kSpriteSize));
        EndDrawSpritesD3D8();
        if (!direct)
            _target->EndRender();
        g_pD3DDevice->EndScene();
    }
    // The target smoothly stretched onto the back buffer.
    void Stretch()
    {
        g_pD3DDevice->BeginScene();
        DrawRenderTargetToBackBuffer(_target, true);
        g_pD3DDevice->EndScene();
    }

    std::vector<SpriteSpec> sprites;

private:
    std::vector<IDirect3DTexture8*> _textures;
    Ptr<D3D8Wrapper::RenderTargetTexture> _target;
};

// SDL2's software renderer on the same sprites, and its linear stretch.
class SdlScene {
public:
    explicit SdlScene(const std::vector<SpriteSpec>& sprites) : _sprites(sprites)
    {
        _target = SDL_CreateRGBSurfaceWithFormat(0, kTargetW, kTargetH, 32, SDL_PIXELFORMAT_ARGB8888);
        _screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, 32, SDL_PIXELFORMAT_ARGB8888);
        _renderer = _target ? SDL_CreateSoftwareRenderer(_target) : nullptr;
        if (!_renderer)
            return;
        for (auto& image : MakeSpriteImages()) {
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(image.data(), kSpriteSize, kSpriteSize, 32,
                                                                kSpriteSize * 4, SDL_PIXELFORMAT_ARGB8888);
            SDL_Texture* t = SDL_CreateTextureFromSurface(_renderer, s);
            SDL_FreeSurface(s);
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            SDL_SetTextureAlphaMod(t, kSpriteColor >> 24);
            _textures.push_back(t);
        }
        ok = true;
    }
    ~SdlScene()
    {
        for (SDL_Texture* t : _textures)
            SDL_DestroyTexture(t);
        if (_renderer)
            SDL_DestroyRenderer(_renderer);
        SDL_FreeSurface(_screen);
        SDL_FreeSurface(_target);
    }
    void Sprites()
    {
        SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
        SDL_RenderClear(_renderer);
        for (const SpriteSpec& s : _sprites) {
            const SDL_Rect dst{int(s.x), int(s.y), kSpriteSize, kSpriteSize};
            SDL_RenderCopy(_renderer, _textures[size_t(s.texture)], nullptr, &dst);
        }
        SDL_RenderFlush(_renderer);
    }
    void Stretch() { SDL_SoftStretchLinear(_target, nullptr, _screen, nullptr); }

    bool ok = false;

private:
    const std::vector<SpriteSpec>& _sprites;
    SDL_Surface* _target = nullptr;
    SDL_Surface* _screen = nullptr;
    SDL_Renderer* _renderer = nullptr;
    std::vector<SDL_Texture*> _textures;
};

void SpriteFrame(benchmark::State& state)
{
    SpriteScene scene(int(state.range(0)));
    SdlScene sdl(scene.sprites);
    if (!sdl.ok) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // memcpy of the bytes the sprites overdraw.
    const size_t overdraw = size_t(kSprites) * kSpriteSize * kSpriteSize * 4;
    std::vector<char> from(overdraw, 1), to(overdraw, 2);
    enum { kOurSprites, kOurStretch, kSdlSprites, kSdlStretch, kMemcpy, kParts };
    double seconds[kParts] = {};
    const std::function<void()> parts[kParts] = {
        [&] { scene.Sprites(false); },
        [&] { scene.Stretch(); },
        [&] { sdl.Sprites(); },
        [&] { sdl.Stretch(); },
        [&] {
            std::memcpy(to.data(), from.data(), overdraw);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        },
    };
    int64_t frames = 0;
    TakeD3D8RasterCounts(g_pD3DDevice);
    for (auto _ : state) {
        double frame = 0;
        for (int turn = 0; turn < kParts; ++turn) {
            const int which = int((frames + turn) % kParts);
            const double t0 = ThreadSeconds();
            parts[which]();
            const double t = Since(t0);
            seconds[which] += t;
            if (which == kOurSprites || which == kOurStretch)
                frame += t;
        }
        state.SetIterationTime(frame);
        ++frames;
    }
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(frames)));
    auto ms = [&](int part) { return seconds[part] * 1000.0 / double(frames); };
    const double ours = ms(kOurSprites) + ms(kOurStretch), theirs = ms(kSdlSprites) + ms(kSdlStretch);
    state.counters["sprites_ms"] = ms(kOurSprites);
    state.counters["stretch_ms"] = ms(kOurStretch);
    state.counters["frame_ms"] = ours;
    state.counters["sdl_sprites_ms"] = ms(kSdlSprites);
    state.counters["sdl_stretch_ms"] = ms(kSdlStretch);
    state.counters["sdl_frame_ms"] = theirs;
    state.counters["memcpy_ms"] = ms(kMemcpy);
    state.counters["frame_vs_sdl"] = theirs / ours;
    state.counters["stretch_of_sdl"] = ms(kOurStretch) / ms(kSdlStretch);
    state.counters["fill_of_memcpy"] = ms(kMemcpy) / ms(kOurSprites);
}
// Argument: sprites per texture run (625: each texture's sprites together,
// 8 draws per frame; 16: the textures interleaved, 313 draws per frame).
BENCHMARK(SpriteFrame)->Arg(625)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// pixman compositing the same sprites over a cleared 1024 x 768 image
// (OVER through a mask of the sprites' alpha, 0xC0).
class PixmanScene {
public:
    explicit PixmanScene(const std::vector<SpriteSpec>& sprites) : _sprites(sprites)
    {
        _target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kTargetW, kTargetH, nullptr, kTargetW * 4);
        const pixman_color_t alpha{0, 0, 0, uint16_t((kSpriteColor >> 24) * 257)};
        _mask = pixman_image_create_solid_fill(&alpha);
        for (auto& image : MakeSpriteImages()) {
            // pixman's a8r8g8b8 is premultiplied.
            auto& bits = _bits.emplace_back(image);
            for (uint32_t& p : bits) {
                const uint32_t a = p >> 24;
                auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
                p = a << 24 | mul((p >> 16) & 255) << 16 | mul((p >> 8) & 255) << 8 | mul(p & 255);
            }
            _images.push_back(
                pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSize, kSpriteSize, bits.data(), kSpriteSize * 4));
        }
    }
    ~PixmanScene()
    {
        for (pixman_image_t* i : _images)
            pixman_image_unref(i);
        pixman_image_unref(_mask);
        pixman_image_unref(_target);
    }
    void Sprites()
    {
        const pixman_box32_t all{0, 0, kTargetW, kTargetH};
        const pixman_color_t black{0, 0, 0, 0xFFFF};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, _target, &black, 1, &all);
        for (const SpriteSpec& s : _sprites)
            pixman_image_composite32(PIXMAN_OP_OVER, _images[size_t(s.texture)], _mask, _target, 0, 0, 0, 0,
                                     int32_t(s.x), int32_t(s.y), kSpriteSize, kSpriteSize);
    }

private:
    const std::vector<SpriteSpec>& _sprites;
    std::vector<std::vector<uint32_t>> _bits;
    std::vector<pixman_image_t*> _images;
    pixman_image_t* _mask = nullptr;
    pixman_image_t* _target = nullptr;
};

// The sprite pass against pixman's, in turns: into the render target (as
// the menu pages draw) and straight into the back buffer. Counters: ms per
// pass, and pixman's time over ours ("of_pixman": 1 is pixman's speed).
void SpritesAgainstPixman(benchmark::State& state)
{
    SpriteScene scene(int(state.range(0)));
    PixmanScene pixman(scene.sprites);
    enum { kTarget, kDirect, kPixman, kParts };
    double seconds[kParts] = {};
    const std::function<void()> parts[kParts] = {
        [&] { scene.Sprites(false); },
        [&] { scene.Sprites(false, true); },
        [&] { pixman.Sprites(); },
    };
    int64_t rounds = 0;
    std::vector<double> targetRatio, directRatio;
    for (auto _ : state) {
        double round[kParts] = {};
        for (int turn = 0; turn < kParts; ++turn) {
            const int which = int((rounds + turn) % kParts);
            const double t0 = ThreadSeconds();
            parts[which]();
            round[which] = Since(t0);
            seconds[which] += round[which];
        }
        targetRatio.push_back(round[kPixman] / round[kTarget]);
        directRatio.push_back(round[kPixman] / round[kDirect]);
        ++rounds;
    }
    auto ms = [&](int part) { return seconds[part] * 1000.0 / double(rounds); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["target_ms"] = ms(kTarget);
    state.counters["direct_ms"] = ms(kDirect);
    state.counters["pixman_ms"] = ms(kPixman);
    state.counters["target_of_pixman"] = ms(kPixman) / ms(kTarget);
    state.counters["direct_of_pixman"] = ms(kPixman) / ms(kDirect);
    state.counters["target_of_pixman_median"] = median(targetRatio);
    state.counters["direct_of_pixman_median"] = median(directRatio);
}
BENCHMARK(SpritesAgainstPixman)->Arg(625)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void SpriteOffscreen(benchmark::State& state)
{
    SpriteScene scene(625);
    int64_t frames = 0;
    for (auto _ : state) {
        scene.Sprites(true);
        ++frames;
    }
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(frames)));
    state.counters["per_sprite"] = benchmark::Counter(double(kSprites), benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(SpriteOffscreen)->Unit(benchmark::kMillisecond);

// One sprite quad straight on the device, in pre-transformed vertices.
struct QuadVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

void SpriteQuad(benchmark::State& state)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 256;
    pp.BackBufferHeight = 256;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice8* dev = nullptr;
    CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev);
    IDirect3DTexture8* tex = nullptr;
    dev->CreateTexture(kSpriteSize, kSpriteSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
    D3DLOCKED_RECT lr{};
    tex->LockRect(0, &lr, nullptr, 0);
    const auto images = MakeSpriteImages();
    for (int y = 0; y < kSpriteSize; ++y)
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &images[0][size_t(y) * kSpriteSize], kSpriteSize * 4);
    tex->UnlockRect(0);
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);

    // The corners of the sprite at (100, 100), edges half a pixel outside its
    // pixels, turned by `angle` about its centre.
    auto corners = [](float angle, QuadVertex out[4]) {
        const float cx = 116.0f, cy = 116.0f, h = kSpriteSize / 2.0f;
        const float cs = std::cos(angle), sn = std::sin(angle);
        const float pos[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            out[i] = {cx - 0.5f + pos[i][0] * cs - pos[i][1] * sn, cy - 0.5f + pos[i][0] * sn + pos[i][1] * cs, 0.5f,
                      1.0f, kSpriteColor, uv[i][0], uv[i][1]};
    };
    QuadVertex straight[4], turned[4];
    corners(0.0f, straight);
    corners(0.5235988f, turned);
    // The two triangles in calls of their own, which the device cannot pair.
    const QuadVertex first[3] = {straight[0], straight[1], straight[2]};
    const QuadVertex second[3] = {straight[2], straight[1], straight[3]};
    enum { kRectangle, kCulled, kTriangles, kRotated, kWays };
    const char* names[kWays] = {"rectangle", "cull_on", "triangles", "rotated"};
    auto draw = [&](int way) {
        dev->SetRenderState(D3DRS_CULLMODE, way == kCulled ? D3DCULL_CCW : D3DCULL_NONE);
        if (way == kTriangles) {
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, first, sizeof(QuadVertex));
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, second, sizeof(QuadVertex));
        } else
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, way == kRotated ? turned : straight, sizeof(QuadVertex));
    };
    constexpr int kDraws = 200;
    double seconds[kWays] = {};
    D3D8RasterCounts counts[kWays] = {};
    int64_t rounds = 0;
    dev->BeginScene();
    for (auto _ : state) {
        for (int turn = 0; turn < kWays; ++turn) {
            const int way = int((rounds + turn) % kWays);
            TakeD3D8RasterCounts(dev);
            const double t0 = ThreadSeconds();
            for (int i = 0; i < kDraws; ++i)
                draw(way);
            seconds[way] += Since(t0);
            const D3D8RasterCounts c = TakeD3D8RasterCounts(dev);
            counts[way].rectangles += c.rectangles;
            counts[way].triangles += c.triangles;
            counts[way].quads += c.quads;
            counts[way].pointSpanPixels += c.pointSpanPixels;
            counts[way].pipelinePixels += c.pipelinePixels;
        }
        ++rounds;
    }
    dev->EndScene();
    const double draws = double(rounds) * kDraws;
    std::string label = "per sprite:";
    for (int way = 0; way < kWays; ++way) {
        state.counters[std::string(names[way]) + "_us"] = seconds[way] * 1e6 / draws;
        state.counters[std::string(names[way]) + "_x"] = seconds[way] / seconds[kRectangle];
        char text[160];
        std::snprintf(text, sizeof text, " %s: rect %.0f, quad %.0f, tri %.0f, span px %.0f, pipeline px %.0f;",
                      names[way], double(counts[way].rectangles) / draws, double(counts[way].quads) / draws,
                      double(counts[way].triangles) / draws,
                      double(counts[way].pointSpanPixels) / draws, double(counts[way].pipelinePixels) / draws);
        label += text;
    }
    state.SetLabel(label);
    dev->SetTexture(0, nullptr);
    tex->Release();
    dev->Release();
}
BENCHMARK(SpriteQuad)->Unit(benchmark::kMillisecond);

} // namespace
