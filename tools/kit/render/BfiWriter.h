// Writers of wide bitmap fonts: ".bfi" descriptions (UTF-16LE with the
// byte-order mark, CR LF line ends, the 17 header lines and one line per
// glyph) and their glyph sheets (32-bit BMP files with alpha), rendered from
// an installed or registered font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Glyphs.h"

struct BfiHeader {
    float fileVersion = 1.0f;
    std::u16string fontName = u"font"; // one word: the key FindFontW looks for
    int fontSize = 12;
    int lineGap = 16;
    char16_t defaultChar = u'?';
    char16_t breakChar = u' ';
    int colorOp = 4;         // D3DTOP_MODULATE
    int alphaOp = 4;
    int srcBlendFactor = 5;  // source alpha
    int destBlendFactor = 6; // inverse source alpha
    int blendOp = 1;         // add
    int writeAlpha = 1, writeRed = 1, writeGreen = 1, writeBlue = 1;
    float textScaleX = 1.0f, textScaleY = 1.0f;
};

struct BfiGlyphLine {
    char16_t ch = 0;
    float u1 = -1, v1 = -1, u2 = -1, v2 = -1;
    int widthA = 0, widthB = 0, widthC = 0;
    int screenLeft = 0, screenTop = 0, screenRight = 0, screenBottom = 0;
    int charAscent = 0;
};

// The description as text: the mark, the header lines, the glyph lines.
std::u16string MakeBfiText(const BfiHeader& header, const std::vector<BfiGlyphLine>& glyphs);
// The same as the bytes of a file (UTF-16LE).
std::vector<uint8_t> BfiTextBytes(const std::u16string& text);

struct BitmapFontOptions {
    std::u16string face = u"DejaVu Sans";
    int points = 12;
    int textureSize = 0;      // below 1: chosen from the points
    bool bold = false;
    bool italic = false;
    std::u16string fontName;  // empty: the face without blanks
    // The characters; empty: the printable characters of the game's code page.
    std::vector<WCRANGE> ranges;
    // Clear texels right of and below each glyph box: the text is drawn with
    // filtering, which would pick up the edge of a neighbouring glyph.
    int gutter = 2;
};

struct BitmapFont {
    BfiHeader header;
    std::vector<BfiGlyphLine> glyphs;
    int sheetSize = 0;
    std::vector<uint32_t> sheet; // A8R8G8B8, rows top to bottom
    int missing = 0;             // characters that found no room on the sheet
};

// Renders the font: glyph boxes placed on the sheet, each glyph's screen
// rectangle {0, 0, WidthB, cell height} so that the pen y is the top of the
// line. Blank characters take no room (u1 = -1). False when the font cannot
// be made.
bool BuildBitmapFont(const BitmapFontOptions& options, BitmapFont& font);
// Writes the .bfi file and the BMP sheet. False with a message in *error.
bool WriteBitmapFont(const BitmapFont& font, const std::string& bfiPath, const std::string& bmpPath,
                     std::string* error);

// The printable characters of the game's code page, as ranges.
std::vector<WCRANGE> CodePageCharacterRanges();
