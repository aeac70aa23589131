// Z-combining six 256 x 256 layers into one texture, beside a plain copy of
// the same pixels; and 2,000 characters of wrapped text per frame through a
// wide bitmap font (measured alone, and laid out and drawn through the sprite
// batch on the software device).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchRenderer.h"
#include "foundation/Stream/MemoryWriter.h"
#include "platform/graphics/Glyphs.h"
#include "render/textures/Bitmap.h"
#include "render/fonts/D3D8FontW.h"
#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/device/VertexBuffers.h"
#include "render/images/ZCombine.h"

namespace {

// Times two kinds of render work on one shared software device: merging six depth-tested layers
// against a plain copy of the same pixels, and measuring against drawing wrapped text. The device,
// layers and font are built on first use by TheDevice, TheLayers and TheFont, then kept for later
// benchmarks. Each benchmark checks the device first, because the textures and the font come after
// it, and fetches its inputs before the timed loop so that their construction is not measured.
constexpr int kSide = 256;
constexpr int kLayers = 6;

// One headless software device for the whole run.
struct Device {
    Device()
    {
        // Without a device the constructor returns early and ok keeps its initial false, which the
        // benchmarks turn into a skip. Otherwise one scene is begun here for the whole run, not
        // one per iteration.
        StartBenchRenderer(800, 600);
        if (!g_pD3DDevice)
            return;
        BeginSceneD3D8();
        ok = true;
    }
    bool ok = false;
};

Device& TheDevice()
{
    static Device device;
    return device;
}

// A layer: an ellipse of colour at a depth ramp, the colour key around it.
ZCBitmap* MakeLayer(int index, std::vector<uint32_t>& rawPixels)
{
    // The same picture is kept in two forms: rawPixels for the plain copy, and encoded colour and
    // depth files loaded into the returned bitmap. The caller receives a bitmap made with new.
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4), depths(size_t(kSide) * kSide);
    rawPixels.resize(size_t(kSide) * kSide);
    // The centre moves right by 28 and the radius grows by 6 per layer, so neighbours overlap
    // heavily. Layer 0 spans x from -10 to 130 and layer 5 from 100 to 300, both cut off by the
    // texture's edges.
    const float cx = 60.0f + 28.0f * float(index), cy = 128.0f, r = 70.0f + 6.0f * float(index);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            const bool inside = dx * dx + dy * dy < r * r;
            // Red is at most 5 * 40 = 200, and x and y stay below 256, so no channel spills into
            // the next. A larger kSide would break that.
            const uint32_t color = inside ? 0xFF000000u | uint32_t(index * 40) << 16 | uint32_t(x) << 8 | uint32_t(y)
                                          : kRleRun32;
            // Inside depths run from 1 to 250, leaving 0 for the outside alone, the value passed
            // as the key when the depths are encoded. Layer 5 at (200, 128) gives 1 + 478 % 250 =
            // 229.
            const uint8_t depth = inside ? uint8_t(1 + (x + y + index * 30) % 250) : 0;
            const size_t i = size_t(y) * kSide + x;
            memcpy(&pixels[i * 4], &color, 4);
            depths[i] = depth;
            rawPixels[i] = color;
        }
    // Joins one encoding byte, the header and the body: with a 12-byte header the body starts at
    // offset 13. Empty parts are skipped because their data pointer may be null, which memcpy must
    // not be given.
    auto file = [](uint8_t encoding, std::vector<uint8_t> header, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> out(1 + header.size() + body.size());
        out[0] = encoding;
        if (!header.empty())
            std::memcpy(&out[1], header.data(), header.size());
        if (!body.empty())
            std::memcpy(&out[1 + header.size()], body.data(), body.size());
        return out;
    };
    MemoryWriter frameStream, depthStream;
    RleEncode(4, kRleRun32, uint32_t(pixels.size()), pixels.data(), frameStream);
    RleEncode(1, 0, uint32_t(depths.size()), depths.data(), depthStream);
    auto bytes = [](const MemoryWriter& w) {
        return std::vector<uint8_t>(w.GetBuffer().GetData(), w.GetBuffer().GetData() + w.GetBuffer().GetSize());
    };
    // These bytes are literals and do not follow kSide. The depth file uses them alone as its
    // header, while the colour file appends four more.
    std::vector<uint8_t> size{0, 1, 0, 0, 0, 1, 0, 0};
    std::vector<uint8_t> frameHeader = size;
    frameHeader.insert(frameHeader.end(), {21, 0, 0, 0});
    ZCBitmap* layer = new ZCBitmap("*layer");
    std::vector<uint8_t> frm = file(1, frameHeader, bytes(frameStream));
    std::vector<uint8_t> zb = file(1, size, bytes(depthStream));
    layer->LoadFromMemory(frm.data(), unsigned(frm.size()), true);
    layer->LoadFromMemory(zb.data(), unsigned(zb.size()), false);
    return layer;
}

struct Layers {
    Layers()
    {
        for (int i = 0; i < kLayers; ++i) {
            // The pixel vector must exist before MakeLayer fills it through the reference. A later
            // growth of raw moves the inner vectors, which is harmless since nothing keeps a
            // reference to them.
            raw.emplace_back();
            bitmaps.push_back(MakeLayer(i, raw.back()));
            pieces.push_back(ZCombinePiece{bitmaps.back(), 0, 0});
        }
    }
    std::vector<std::vector<uint32_t>> raw;
    std::vector<ZCBitmap*> bitmaps;
    std::vector<ZCombinePiece> pieces;
};

Layers& TheLayers()
{
    static Layers layers;
    return layers;
}

void BM_ZCombineSixLayers(benchmark::State& state)
{
    if (!TheDevice().ok) {
        state.SkipWithError("no device");
        return;
    }
    Layers& layers = TheLayers();
    for (auto _ : state) {
        int x = 0, y = 0;
        SimpleTexD3D8* result = ZCombineBitmaps(layers.pieces.data(), kLayers, &x, &y);
        benchmark::DoNotOptimize(result);
        // The result is released within the timed loop, so textures do not pile up over the
        // iterations and their release is part of the measured time.
        if (result)
            result->Release();
    }
    // One iteration counts 6 * 65,536 = 393,216 source pixels, hidden ones included. The plain
    // copy counts the same, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kLayers * kSide * kSide);
}
BENCHMARK(BM_ZCombineSixLayers)->Unit(benchmark::kMicrosecond);

// The same pixels copied plainly into a new texture: create, clear, lock and
// copy six 256 x 256 layers row by row.
void BM_PlainCopySixLayers(benchmark::State& state)
{
    if (!TheDevice().ok) {
        state.SkipWithError("no device");
        return;
    }
    Layers& layers = TheLayers();
    for (auto _ : state) {
        IDirect3DTexture8* texture = nullptr;
        g_pD3DDevice->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        // Each layer overwrites the whole texture, leaving only the last one visible. Rows are
        // copied singly because Pitch, in bytes, may exceed the 1,024 bytes of a row; the source
        // offset counts pixels instead.
        for (int layer = 0; layer < kLayers; ++layer)
            for (int y = 0; y < kSide; ++y)
                memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                       layers.raw[size_t(layer)].data() + size_t(y) * kSide, kSide * 4);
        texture->UnlockRect(0);
        benchmark::DoNotOptimize(locked.pBits);
        texture->Release();
    }
    state.SetItemsProcessed(state.iterations() * kLayers * kSide * kSide);
}
BENCHMARK(BM_PlainCopySixLayers)->Unit(benchmark::kMicrosecond);

D3D8FontW* TheFont()
{
    // The lambda runs once, so the glyph boxes and draw settings are in place before either text
    // benchmark sees the font.
    static D3D8FontW* font = [] {
        D3D8FontW* f = new D3D8FontW;
        f->CreateFromWindowsFont(12, u"DejaVu Sans", 0, 0, FW_NORMAL, false, false, false, VARIABLE_PITCH,
                                 0xFFFFFFFF, 0xFF000000, TRANSPARENT);
        // The generator leaves screen rectangles empty: give each glyph its box.
        for (auto& [c, g] : f->glyphs) {
            // The box is the glyph's widthB wide and lineGap high, with its origin at zero. The
            // loop binds by reference so that the font's own glyphs change.
            g.screenLeft = 0;
            g.screenTop = 0;
            g.screenRight = g.widthB;
            g.screenBottom = f->lineGap;
        }
        f->textScaleX = f->textScaleY = 1.0f;
        f->breakChar = u' ';
        f->defaultChar = u'?';
        f->blendState = 0x65;
        f->writeAndBlendOp = 0x1F;
        f->colorOp = D3DTOP_MODULATE;
        f->alphaOp = D3DTOP_MODULATE;
        return f;
    }();
    return font;
}

std::u16string Text2000()
{
    // The sentence is 80 characters with its trailing space, so 25 copies make exactly 2,000. The
    // resize cuts something only if the sentence's length changes.
    const std::u16string words = u"The old keeper of the marsh lights walks the causeway at dusk, counting stones. ";
    std::u16string text;
    while (text.size() < 2000)
        text += words;
    text.resize(2000);
    return text;
}

void BM_MeasureWrappedText2000(benchmark::State& state)
{
    if (!TheDevice().ok) {
        state.SkipWithError("no device");
        return;
    }
    D3D8FontW* font = TheFont();
    const std::u16string text = Text2000();
    for (auto _ : state) {
        // The rectangle is passed by pointer, so a fresh one is made each time and no iteration
        // starts from an earlier result. Its width of 600 matches the drawing benchmark's, 10 to
        // 610.
        Rect rect{0, 0, 600, 0};
        benchmark::DoNotOptimize(font->GetTextRect(text.c_str(), 0, &rect));
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_MeasureWrappedText2000)->Unit(benchmark::kMicrosecond);

void BM_DrawWrappedText2000(benchmark::State& state)
{
    if (!TheDevice().ok) {
        state.SkipWithError("no device");
        return;
    }
    D3D8FontW* font = TheFont();
    const std::u16string text = Text2000();
    TakeD3D8RasterCounts(g_pD3DDevice);
    for (auto _ : state) {
        font->SetRenderStates();
        benchmark::DoNotOptimize(font->DrawTextToRect(Rect{10, 10, 610, 590}, 0xFFFFFFFF, text.c_str(), 0, 0));
        // Sprite drawing is ended in every iteration, so its cost falls inside the timed loop
        // along with the layout.
        EndDrawSpritesD3D8();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(state.iterations())));
}
BENCHMARK(BM_DrawWrappedText2000)->Unit(benchmark::kMicrosecond);

} // namespace
