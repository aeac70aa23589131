// D3D8FontW: UTF-16 text drawn from a glyph sheet described by a ".bfi"
// file, through the sprite batch; and the global list of these fonts.
//
// The ".bfi" file is UTF-16LE text with the byte-order mark and CR LF line
// ends: 17 header lines in a fixed order ("FileVersion=%f", "FontName=%s",
// "FontSize=%d", "LineGap=%d", "DefaultChar='%c'", "BreakChar='%c'",
// "ColorOp=%d", "AlphaOp=%d", "SrcBlendFactor=%d", "DestBlendFactor=%d",
// "BlendOp=%d", "WriteAlpha=%d", "WriteRed=%d", "WriteGreen=%d",
// "WriteBlue=%d", "TextScaleX=%f", "TextScaleY=%f"), then one line per glyph:
// "Character='%c' u1=%f v1=%f u2=%f v2=%f WidthA=%d WidthB=%d WidthC=%d
// ScreenRectLeft=%d ScreenRectTop=%d ScreenRectRight=%d ScreenRectBottom=%d
// CharAscent=%d". Values are read as formatted input reads them.
//
// Loading problems other than plainly missing arguments throw the message
// text (a const char*).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d8/D3D8.h"
#include "render/fonts/FontDeviceObject.h"
#include "render/device/SpriteDraw.h"

struct FontGlyphW {
    float u1 = 0, v1 = 0, u2 = 0, v2 = 0; // u1 < 0: not drawn, still advances
    int32_t screenLeft = 0, screenTop = 0, screenRight = 0, screenBottom = 0;
    int32_t widthA = 0, widthB = 0, widthC = 0;
};

class D3D8FontW : public DeviceObject {
public:
    D3D8FontW() = default;
    ~D3D8FontW() override;
    D3D8FontW(const D3D8FontW&) = delete;
    D3D8FontW& operator=(const D3D8FontW&) = delete;

    // Parses a .bfi text (length in characters) and loads the glyph sheet
    // through the bitmap registry. False for null arguments or a text shorter
    // than 361 characters; throws the message of any other problem.
    bool LoadFromMemory(const char16_t* text, unsigned length, const char* sheetFile);
    // The same format from a disk file; throws "Cannot open .bfi file." when
    // it cannot be opened.
    bool LoadFromFile(const char* bfiPath, const char* sheetFile);

    // Drawing states and an open sprite batch with the glyph sheet; the
    // caller ends the batch (EndDrawSpritesD3D8).
    void SetRenderStates();
    void DrawTextLine(float x, float y, DWORD color, const char16_t* text, int count);
    bool DrawTextToRect(const Rect& rect, DWORD color, const char16_t* text, int count, int indent);
    // In: left = line start x, top = first pen y, right = limit (none when
    // right <= left), bottom = first-line indent. Out: the box of all glyphs.
    bool GetTextRect(const char16_t* text, int count, Rect* rect);

    bool CreateFromWindowsFont(int points, const char16_t* faceName, int textureSize, int orientation, int weight,
                               bool italic, bool underline, bool strikeOut, DWORD pitchAndFamily, DWORD textColor,
                               DWORD backgroundColor, int backgroundMode);

    // The glyph of a character, or null.
    const FontGlyphW* FindGlyph(char16_t c) const;

    std::u16string name;
    IDirect3DTexture8* texture = nullptr; // one reference owned
    uint8_t blendState = 0;
    uint8_t writeAndBlendOp = 0;
    uint8_t colorOp = 0;
    uint8_t alphaOp = 0;
    float textScaleX = 0.0f;
    float textScaleY = 0.0f;
    int32_t fontSize = 0;
    int32_t lineGap = 0;
    char16_t defaultChar = 0;
    char16_t breakChar = 0;
    std::map<char16_t, FontGlyphW> glyphs;

private:
    void Parse(const char16_t* text, size_t length, bool checkLines);
    void LoadSheet(const char* sheetFile);
    // Lays out the text; onLine(start, end, x, y) is called for every finished
    // line (end exclusive); returning false from it stops the layout.
    template <class OnLineT>
    bool Layout(const char16_t* text, int count, float left, float top, bool limited, int limit, int indent,
                Rect* box, OnLineT onLine);
};

// The global font list (the application appends what it loads).
void AddFontW(D3D8FontW* font);
D3D8FontW* FindFontW(const std::u16string& name);
int GetFontCountW();
void DeleteAllFontsW();
