// Fuzz target: the ".bfi" parser on arbitrary UTF-16LE text, then the layout
// of a fixed text with whatever glyphs were read.
//
// No device exists, so a description that parses fully ends at the glyph
// sheet message; every other problem is thrown as its message as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/textures/Bitmap.h"
#include "render/fonts/D3D8FontW.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    D3D8FontW font;
    try {
        font.LoadFromMemory(text.data(), unsigned(text.size()), "fuzz-sheet-that-does-not-exist.bmp");
    } catch (const char*) {
        // Expected for malformed descriptions and for the missing sheet.
    }
    // The layout must survive any glyph values.
    static const char16_t sample[] = u"The quick brown fox\njumps over the lazy dog \u0160\u00e9?";
    for (int limit : {0, 1, 40, 400}) {
        Rect rect{0, 0, limit, limit == 40 ? 7 : 0};
        font.GetTextRect(sample, 0, &rect);
    }
    ResetBitmapRegistryForTesting();
    return 0;
}
