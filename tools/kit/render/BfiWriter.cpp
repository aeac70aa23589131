// Writers of wide bitmap fonts; see BfiWriter.h.
#include "tools/kit/render/BfiWriter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/core/CodePage.h"
#include "platform/graphics/Image.h"
#include "render/fonts/FontSheet.h"

namespace {

std::u16string Ascii(const char* text)
{
    std::u16string out;
    for (; *text; ++text)
        out.push_back(char16_t(static_cast<unsigned char>(*text)));
    return out;
}

std::u16string Float(float value)
{
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%f", double(value));
    return Ascii(buffer);
}

std::u16string Int(int value) { return Ascii(std::to_string(value).c_str()); }

} // namespace

std::u16string MakeBfiText(const BfiHeader& h, const std::vector<BfiGlyphLine>& glyphs)
{
    const std::u16string crlf = u"\r\n";
    std::u16string t;
    t.push_back(char16_t(0xFEFF));
    t += u"FileVersion=" + Float(h.fileVersion) + crlf;
    t += u"FontName=" + h.fontName + crlf;
    t += u"FontSize=" + Int(h.fontSize) + crlf;
    t += u"LineGap=" + Int(h.lineGap) + crlf;
    t += u"DefaultChar='" + std::u16string(1, h.defaultChar) + u"'" + crlf;
    t += u"BreakChar='" + std::u16string(1, h.breakChar) + u"'" + crlf;
    t += u"ColorOp=" + Int(h.colorOp) + crlf;
    t += u"AlphaOp=" + Int(h.alphaOp) + crlf;
    t += u"SrcBlendFactor=" + Int(h.srcBlendFactor) + crlf;
    t += u"DestBlendFactor=" + Int(h.destBlendFactor) + crlf;
    t += u"BlendOp=" + Int(h.blendOp) + crlf;
    t += u"WriteAlpha=" + Int(h.writeAlpha) + crlf;
    t += u"WriteRed=" + Int(h.writeRed) + crlf;
    t += u"WriteGreen=" + Int(h.writeGreen) + crlf;
    t += u"WriteBlue=" + Int(h.writeBlue) + crlf;
    t += u"TextScaleX=" + Float(h.textScaleX) + crlf;
    t += u"TextScaleY=" + Float(h.textScaleY) + crlf;
    for (const BfiGlyphLine& g : glyphs) {
        t += u"Character='" + std::u16string(1, g.ch) + u"' u1=" + Float(g.u1) + u" v1=" + Float(g.v1) +
             u" u2=" + Float(g.u2) + u" v2=" + Float(g.v2) + u" WidthA=" + Int(g.widthA) + u" WidthB=" +
             Int(g.widthB) + u" WidthC=" + Int(g.widthC) + u" ScreenRectLeft=" + Int(g.screenLeft) +
             u" ScreenRectTop=" + Int(g.screenTop) + u" ScreenRectRight=" + Int(g.screenRight) +
             u" ScreenRectBottom=" + Int(g.screenBottom) + u" CharAscent=" + Int(g.charAscent) + crlf;
    }
    return t;
}

std::vector<uint8_t> BfiTextBytes(const std::u16string& text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::vector<WCRANGE> CodePageCharacterRanges()
{
    std::vector<char16_t> chars;
    for (int b = 0x20; b <= 0xFF; ++b) {
        char16_t c = CodePageToWideChar(static_cast<unsigned char>(b));
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            continue;
        chars.push_back(c);
    }
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    std::vector<WCRANGE> ranges;
    for (char16_t c : chars) {
        if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == c)
            ++ranges.back().cGlyphs;
        else
            ranges.push_back(WCRANGE{c, 1});
    }
    return ranges;
}

bool BuildBitmapFont(const BitmapFontOptions& options, BitmapFont& font)
{
    font = BitmapFont();
    GlyphSheetOptions sheetOptions;
    sheetOptions.points = options.points;
    sheetOptions.face = options.face;
    sheetOptions.textureSize = options.textureSize;
    sheetOptions.weight = options.bold ? FW_BOLD : FW_NORMAL;
    sheetOptions.italic = options.italic;
    sheetOptions.ranges = options.ranges.empty() ? CodePageCharacterRanges() : options.ranges;
    sheetOptions.skipBlank = true;
    sheetOptions.gutter = options.gutter;
    GlyphSheet sheet;
    if (!BuildGlyphSheet(sheetOptions, sheet))
        return false;

    font.header.fontName = options.fontName;
    if (font.header.fontName.empty())
        for (char16_t c : options.face)
            if (c != u' ' && c != u'\t')
                font.header.fontName.push_back(c);
    if (font.header.fontName.empty())
        font.header.fontName = u"font";
    font.header.fontSize = options.points;
    font.header.lineGap = sheet.lineGap;
    font.sheetSize = sheet.size;
    font.sheet = sheet.argb;
    const float size = float(sheet.size);
    for (const SheetGlyph& s : sheet.glyphs) {
        if (!s.placed && !s.blank) {
            ++font.missing;
            continue;
        }
        BfiGlyphLine g;
        g.ch = s.ch;
        if (s.placed) {
            g.u1 = float(s.x) / size;
            g.v1 = float(s.y) / size;
            g.u2 = float(s.x + s.boxWidth) / size;
            g.v2 = float(s.y + s.cellHeight) / size;
        }
        g.widthA = s.abc.abcA;
        g.widthB = int(s.abc.abcB);
        g.widthC = s.abc.abcC;
        g.screenLeft = 0;
        g.screenTop = 0;
        g.screenRight = int(s.abc.abcB);
        g.screenBottom = s.cellHeight;
        g.charAscent = sheet.ascent;
        font.glyphs.push_back(g);
    }
    if (font.header.lineGap < 1)
        font.header.lineGap = 1;
    return true;
}

bool WriteBitmapFont(const BitmapFont& font, const std::string& bfiPath, const std::string& bmpPath,
                     std::string* error)
{
    std::vector<uint8_t> bfi = BfiTextBytes(MakeBfiText(font.header, font.glyphs));
    std::ofstream out(bfiPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bfi.data()), std::streamsize(bfi.size()));
    out.close();
    if (!out) {
        if (error)
            *error = "cannot write " + bfiPath;
        return false;
    }
    if (!SaveBmpFile(bmpPath.c_str(), uint32_t(font.sheetSize), uint32_t(font.sheetSize), D3DFMT_A8R8G8B8,
                     font.sheet.data(), uint32_t(font.sheetSize) * 4)) {
        if (error)
            *error = "cannot write " + bmpPath;
        return false;
    }
    return true;
}
