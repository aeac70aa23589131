// Glyph sheets rendered from an installed or registered font with the
// platform glyph module: every character placed in rows on one square
// A8R8G8B8 sheet, with its ABC widths and cell height. Used by
// D3D8FontW::CreateFromWindowsFont and by the .bfi writer of the tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Glyphs.h"

struct SheetGlyph {
    char16_t ch = 0;
    int x = 0, y = 0;      // top-left of the box on the sheet
    int boxWidth = 0;      // ABC B
    int cellHeight = 0;    // the character's cell height
    ABC abc{};
    bool placed = false;   // false: no room on the sheet (or blank and skipped)
    bool blank = false;    // no outline (a space)
};

struct GlyphSheetOptions {
    int points = 12;
    std::u16string face;
    int textureSize = 0;   // below 1: chosen from the points
    int orientation = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    DWORD pitchAndFamily = VARIABLE_PITCH;
    DWORD textColor = 0xFFFFFFFFu; // ARGB
    DWORD backgroundColor = 0xFF000000u;
    int backgroundMode = TRANSPARENT;
    // The characters to place; empty: every character the font maps.
    std::vector<WCRANGE> ranges;
    // Blank characters keep their widths but take no room on the sheet.
    bool skipBlank = false;
    // Clear texels kept right of and below every box, so that a filtered
    // draw of one glyph picks up nothing of its neighbours; 0 packs the boxes
    // edge to edge.
    int gutter = 0;
};

struct GlyphSheet {
    int size = 0;
    std::vector<uint32_t> argb; // size x size texels, rows top to bottom
    std::vector<SheetGlyph> glyphs;
    int lineGap = 0;            // the tallest cell height
    int ascent = 0;
    std::string faceName;       // the face the glyph module chose
};

// The sheet size for a size in points: 61 and above 2048, 31 to 60 1024,
// 16 to 30 512, 9 to 15 256, 8 and below 128.
int GlyphSheetSizeForPoints(int points);

// Renders the sheet. False when the font cannot be made or the size is not
// 1 to 4096.
bool BuildGlyphSheet(const GlyphSheetOptions& options, GlyphSheet& sheet);
