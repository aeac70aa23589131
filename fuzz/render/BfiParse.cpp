// Fuzz target: the ".bfi" parser on arbitrary UTF-16LE text, with a glyph
// sheet loaded onto a software device, then the layout and drawing of a
// fixed text with whatever glyphs were read.
//
// A description that does not parse throws its message; one that does loads
// the sheet (a small picture in the game folder) and is drawn.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/D3D8FontW.h"
#include "render/textures/Bitmap.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A headless software device and the glyph sheet, made once.
bool StartDevice()
{
    if (!fuzz::StartSoftwareDevice(64, 64))
        return false;
    std::vector<uint32_t> pixels(32 * 32);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 3) ? 0xFFFFFFFFu : 0x80000000u;
    return SaveBmpFile("sheet.bmp", 32, 32, D3DFMT_A8R8G8B8, pixels.data(), 32 * 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartDevice();
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    D3D8FontW font;
    bool loaded = false;
    try {
        loaded = font.LoadFromMemory(text.data(), unsigned(text.size()), ready ? "sheet.bmp" : "none.bmp");
    } catch (const char*) {
        // Expected for malformed descriptions.
    }
    // The layout and the drawing must survive any glyph values.
    static const char16_t sample[] = u"The quick brown fox\njumps over the lazy dog \u0160\u00e9?";
    for (int limit : {0, 1, 40, 400}) {
        Rect rect{0, 0, limit, limit == 40 ? 7 : 0};
        font.GetTextRect(sample, 0, &rect);
    }
    if (loaded && ready && SUCCEEDED(BeginSceneD3D8())) {
        font.SetRenderStates();
        font.DrawTextLine(1.0f, 2.0f, 0xFFFFFFFFu, sample, int(sizeof(sample) / sizeof(sample[0]) - 1));
        font.DrawTextToRect(Rect{0, 0, 60, 60}, 0xFF00FF00u, sample, -1, 3);
        EndDrawSpritesD3D8();
        EndSceneD3D8();
    }
    ResetBitmapRegistryForTesting();
    return 0;
}
