// Glyph sheets from fonts; see FontSheet.h.
#include "render/fonts/FontSheet.h"

#include <algorithm>

namespace {

// The alpha byte is dropped and the red byte ends up lowest, as a COLORREF wants it: 0xFF102030
// becomes 0x00302010.
COLORREF ToColorRef(DWORD argb)
{
    return RGB(BYTE((argb >> 16) & 0xFF), BYTE((argb >> 8) & 0xFF), BYTE(argb & 0xFF));
}

} // namespace

int GlyphSheetSizeForPoints(int points)
{
    if (points >= 61)
        return 2048;
    if (points >= 31)
        return 1024;
    if (points >= 16)
        return 512;
    if (points >= 9)
        return 256;
    return 128;
}

bool BuildGlyphSheet(const GlyphSheetOptions& options, GlyphSheet& sheet)
{
    // Clearing the caller's sheet first means that each false return below leaves it empty, with
    // no glyphs or texels from an earlier build.
    sheet = GlyphSheet();
    // An explicit textureSize wins over the table: 12 points with textureSize 0 gives 256, with
    // textureSize 1024 it gives 1024.
    const int size = options.textureSize >= 1 ? options.textureSize : GlyphSheetSizeForPoints(options.points);
    if (size < 1 || size > 4096)
        return false;

    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    // A negative height makes the rows run top to bottom, so the copy loop at the end can use one
    // index for both the bitmap and sheet.argb.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Points become pixels at the device's resolution: 12 points at 96 dots per inch is 16. The
    // minus sign asks GDI for a character height rather than a cell height.
    HFONT font = CreateFontW(-MulDiv(options.points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, options.orientation,
                             options.weight, options.italic, options.underline, options.strikeOut, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, options.pitchAndFamily,
                             options.face.c_str());
    if (!bitmap || !font) {
        if (font)
            DeleteObject(font);
        if (bitmap)
            DeleteObject(bitmap);
        DeleteDC(dc);
        return false;
    }
    SetGraphicsMode(dc, GM_ADVANCED);
    SetMapMode(dc, MM_TEXT);
    SelectObject(dc, bitmap);
    SelectObject(dc, font);
    const COLORREF text = ToColorRef(options.textColor);
    const COLORREF background = ToColorRef(options.backgroundColor);
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    SetBkMode(dc, options.backgroundMode);
    sheet.faceName = GetFontFaceName(font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    sheet.ascent = metrics.tmAscent;

    // The fallback list is read from the font selected into the DC, so it has to come after
    // SelectObject.
    std::vector<WCRANGE> ranges = options.ranges;
    if (ranges.empty())
        GetFontUnicodeRangeList(dc, ranges);

    int x = 0, y = 0, tallest = 0;
    bool full = false;
    for (const WCRANGE& range : ranges) {
        // The 32-bit counter lets a range that ends at 0xFFFF finish; a 16-bit one would wrap to 0
        // and loop forever.
        for (uint32_t c = range.wcLow; c < uint32_t(range.wcLow) + range.cGlyphs && c <= 0xFFFF; ++c) {
            SheetGlyph glyph;
            glyph.ch = char16_t(c);
            // A character without ABC widths gets no entry at all, unlike one that merely finds no
            // room.
            if (!GetCharABCWidthsW(dc, c, c, &glyph.abc))
                continue;
            SIZE extent{};
            GetTextExtentPoint32W(dc, &glyph.ch, 1, &extent);
            glyph.cellHeight = extent.cy;
            glyph.boxWidth = int(glyph.abc.abcB);
            // A box without ink: the spaces.
            glyph.blank = c == 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
                          c == 0x205F || c == 0x3000;
            // A skipped blank is still listed with its widths, so text layout can advance over it,
            // but placed stays false.
            if (glyph.blank && options.skipBlank) {
                sheet.glyphs.push_back(glyph);
                continue;
            }
            // Once the sheet is full, later characters are still measured and listed with placed
            // false, and nothing more is drawn.
            if (!full) {
                const int gutter = std::max(0, options.gutter);
                // One spare texel is kept besides the gutter: at size 256, gutter 1 and a box 10
                // wide, x may be at most 244 before a new row starts. Rows step down by the
                // tallest cell met so far on the whole sheet.
                if (x + glyph.boxWidth + 1 + gutter > size) {
                    x = 0;
                    y += tallest + gutter;
                }
                tallest = std::max(tallest, glyph.cellHeight);
                sheet.lineGap = std::max(sheet.lineGap, tallest);
                if (y + glyph.cellHeight > size) {
                    full = true;
                } else {
                    // Starting the pen abcA to the left puts the ink box, not the pen origin, at
                    // x. With abcA = -1 the pen starts at x + 1.
                    ExtTextOutW(dc, x - glyph.abc.abcA, y, ETO_OPAQUE, nullptr, &glyph.ch, 1, nullptr);
                    glyph.x = x;
                    glyph.y = y;
                    glyph.placed = true;
                    x += glyph.boxWidth + gutter;
                }
            }
            sheet.glyphs.push_back(glyph);
        }
    }

    sheet.size = size;
    sheet.argb.resize(size_t(size) * size_t(size));
    const uint32_t* pixels = static_cast<const uint32_t*>(bits);
    const uint32_t textRgb = options.textColor & 0x00FFFFFFu;
    const uint32_t backgroundRgb = options.backgroundColor & 0x00FFFFFFu;
    for (size_t i = 0; i < sheet.argb.size(); ++i) {
        uint32_t rgb = pixels[i] & 0x00FFFFFFu;
        uint32_t alpha;
        // An opaque background makes every texel solid. Otherwise exact text and background
        // colours become 255 and 0, and blended edge texels take their low byte as alpha: white on
        // black, 0x808080 gives 0x80.
        if (options.backgroundMode == OPAQUE)
            alpha = 0xFF;
        else if (rgb == textRgb)
            alpha = 0xFF;
        else if (rgb == backgroundRgb)
            alpha = 0;
        else
            alpha = rgb & 0xFF;
        sheet.argb[i] = (alpha << 24) | rgb;
    }

    // The DC goes first because GDI does not delete a bitmap or font that is still selected into
    // one. The texels were copied before this, as bits belongs to the bitmap.
    DeleteDC(dc);
    DeleteObject(font);
    DeleteObject(bitmap);
    return true;
}
