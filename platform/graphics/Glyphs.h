// Glyph rendering for glyph sheets: a small device-context API in the shape
// of the Windows graphics calls the font code uses, drawn with FreeType and
// with faces found through fontconfig.
//
// What exists:
//   - memory device contexts (CreateCompatibleDC) into which a 32-bit DIB
//     section (CreateDIBSection) and a font (CreateFontA/W) are selected;
//   - text measures: A/B/C widths, text extents, metrics, Unicode ranges;
//   - anti-aliased text drawn into the selected DIB (ExtTextOutA/W): the
//     coverage blends the text colour over the pixels (transparent mode) or
//     over the background colour filled into each character cell (opaque
//     mode). DIB pixels are 32-bit words 0x00RRGGBB (bytes B, G, R, X); the
//     fourth byte is never written by text drawing;
//   - font files registered by path (AddFontResourceA / RemoveFontResourceA)
//     so that their faces are found by family name before the installed ones.
//
// Faces are looked up by family name, ignoring the case of A to Z: first in
// the registered files, then among the installed fonts; a name found nowhere
// gets the standard face "DejaVu Sans". A bold or italic request that the
// chosen face lacks is synthesised (emboldened / slanted outlines).
//
// Sizes follow the Windows rules: a negative font height is the em size in
// pixels, a positive one the cell height (ascent + descent); 0 means 12 pixels
// em. The screen is taken to have 96 pixels per inch.
//
// 8-bit texts and character codes (the A forms) are in the game's code page
// (CodePage.h) and converted to UTF-16 first.
//
// Handles are checked: a handle that is not a live object of the right kind
// makes the call fail. Objects may be used from any thread, one device
// context by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Types.h"

using HDC = struct HDC__*;
using HFONT = struct HFONT__*;
using HBITMAP = struct HBITMAP__*;
using HGDIOBJ = void*;
using COLORREF = DWORD; // 0x00BBGGRR

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// number * numerator / denominator with a 64-bit product, rounded half away
// from zero; -1 when the denominator is 0 or the result overflows 32 bits.
int MulDiv(int number, int numerator, int denominator);

// ---- structures ---------------------------------------------------------------------

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: rows top to bottom
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct ABC {
    int abcA; // space before the black box
    UINT abcB; // black-box width
    int abcC; // space after it
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    BYTE tmItalic;
};

struct WCRANGE {
    WCHAR wcLow;
    USHORT cGlyphs;
};
// Variable-size: cRanges entries follow in place of ranges[1].
struct GLYPHSET {
    DWORD cbThis;
    DWORD flAccel;
    DWORD cGlyphsSupported;
    DWORD cRanges;
    WCRANGE ranges[1];
};

// ---- constants ----------------------------------------------------------------------

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr int MM_TEXT = 1;
constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;

constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD VARIABLE_PITCH = 2;
constexpr DWORD FF_DONTCARE = 0x00;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// ---- device contexts and objects -----------------------------------------------------

// A memory device context (the argument is not used). Null when out of memory.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);

// A DIB section of 32 bits per pixel, BI_RGB, the pixels zero; *bits gets
// their address (rows of width x 4 bytes). Null (and *bits null) for other
// bit counts, sizes below 1 or above 16384, or a null info.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

// Selects a font or bitmap into the context; the previous object of that
// kind (null for none). Null for a bad context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a font or bitmap. FALSE for a bad handle or an object still
// selected into a context.
BOOL DeleteObject(HGDIOBJ object);

int SetMapMode(HDC dc, int mode);
int SetGraphicsMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
// 96 for LOGPIXELSX and LOGPIXELSY, else 0.
int GetDeviceCaps(HDC dc, int index);

// ---- fonts ---------------------------------------------------------------------------

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char16_t* faceName);

// Registers the faces of a font file (a game path, see ResolvePath); the
// number of faces added, 0 when the file is not a readable font. A file added
// again is counted again and needs as many removals.
int AddFontResourceA(const char* fileName);
BOOL RemoveFontResourceA(const char* fileName);

// A/B/C widths of the characters first..last of the selected font into abc
// (last - first + 1 entries). A character without an outline (a space) has
// A = 0, B = its advance and C = 0. FALSE for a bad context, no font or
// last < first.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* abc);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* abc);

// The width (sum of the advances) and the cell height of count characters.
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// The characters of the Basic Multilingual Plane the selected font maps, as
// ranges. Returns the size the GLYPHSET needs; with a glyph set, its cbThis
// must hold the size of the caller's buffer and the set is filled (0 when
// the buffer is too small). 0 for a bad context or no font.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet);
// The same ranges as a list.
bool GetFontUnicodeRangeList(HDC dc, std::vector<WCRANGE>& ranges);

// Draws count characters with the selected font into the selected DIB at
// (x, y) (the text alignment decides whether y is the top, the baseline or
// the bottom of the cell). ETO_OPAQUE with a rectangle fills it with the
// background colour first; ETO_CLIPPED with a rectangle clips to it. dx
// (optional) gives each character's advance. FALSE without a DIB or font.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                 const int* dx);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT count,
                 const int* dx);

// The family name of the face a font ended up with (for logs and tests);
// empty for a bad handle.
std::string GetFontFaceName(HFONT font);
