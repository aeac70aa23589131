// CD3DFont: 8-bit text drawn with a glyph texture rendered from a font by the
// platform glyph module (optionally replaced by an image holding the same
// layout), the table of up to 32 such fonts addressed by index, and the table
// of up to 16 font files registered so that fonts shipped with the game can
// be named.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"
#include "render/fonts/FontDeviceObject.h"
#include "render/device/SpriteDraw.h"

constexpr int kMaxD3DFonts = 32;
constexpr int kMaxFontFiles = 16;
constexpr unsigned kD3DFontBold = 1;
constexpr unsigned kD3DFontItalic = 2;
constexpr unsigned kD3DFontFilterLinear = 4; // DrawText flag
constexpr DWORD kD3DFontFVF = 0x144;          // XYZRHW | DIFFUSE | TEX1
constexpr unsigned kD3DFontVertexCount = 300;

class CD3DFont : public DeviceObject {
public:
    // No device work yet. The texture image file is kept only when its
    // length is greater than 4 and less than 128.
    CD3DFont(const char* faceName, unsigned height, unsigned flags, const char* textureFile);
    ~CD3DFont() override;
    CD3DFont(const CD3DFont&) = delete;
    CD3DFont& operator=(const CD3DFont&) = delete;

    HRESULT InitDeviceObjects();
    HRESULT RestoreDeviceObjects() override;
    HRESULT InvalidateDeviceObjects() override;
    HRESULT DeleteDeviceObjects() override;

    HRESULT DrawText(float x, float y, DWORD color, const char* text, unsigned flags = 0, unsigned count = 0);
    HRESULT GetTextExtent(const char* text, unsigned count, SIZE* size) const;
    int GetTextRectHeight(unsigned width, const char* text, unsigned count) const;
    HRESULT DrawTextToRect(const char* text, const Rect* rect, DWORD color, int* remaining, unsigned flags = 0);
    HRESULT SaveTexture(const char* fileName);
    void DrawTexture(DWORD color);

    // The texture size for a height in points (before the device's limit).
    static uint32_t TextureSizeForHeight(unsigned points);

    char faceName[128] = {};
    char textureFile[128] = {};
    unsigned height = 0;
    int32_t lineHeight = 0;
    unsigned flags = 0;
    IDirect3DDevice8* device = nullptr; // not owned
    IDirect3DTexture8* texture = nullptr;
    IDirect3DVertexBuffer8* vertexBuffer = nullptr;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    float textScale = 1.0f;
    float texCoords[224][4] = {};
    struct Widths {
        int32_t a, b, c;
    } abc[224] = {};

private:
    // The widest line (A + B of every character, plus C for all but the
    // last counted character) and the number of lines.
    float LineAdvance() const;
    int CharWidth(unsigned char c) const;
};

// ---- font files ------------------------------------------------------------------------

// -1: the table is full; -2: the path is already there; otherwise the number
// of fonts the file added (0 when it is not a font; the entry stays).
int AddFontFile(const char* path);
bool RemoveFontFile(const char* path);
void RemoveAllFontFiles();
int GetFontFileCount();

// ---- the font table ----------------------------------------------------------------------

int AddD3DFont(const char* faceName, unsigned height, unsigned flags, const char* textureFile);
bool RemoveD3DFont(int index);
void DeleteD3DFont(CD3DFont* font);
void DeleteAllD3DFonts();
int GetD3DFontCount();
CD3DFont* GetD3DFont(int index);
// Draws with the font at the index; reports go to the log file only while it runs.
void DrawFontText(const char* text, int x, int y, int fontIndex, DWORD color);

void InitD3DFontsDeviceObjects();
void RestoreD3DFontsDeviceObjects();
void InvalidateD3DFontsDeviceObjects();
void DeleteD3DFontsDeviceObjects();
// Installs the four loops above as the framework's font hooks.
void InstallD3DFontHooks();
