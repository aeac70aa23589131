// CD3DFont, the font table and the font-file table; see CD3DFont.h.
#include "render/fonts/CD3DFont.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "platform/graphics/Glyphs.h"
#include "platform/graphics/Image.h"
#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "render/textures/TextureLoad.h"
#include "render/device/VertexBuffers.h"

namespace {

// Renders characters 32 to 255 of a Windows font into one texture and draws text as textured quads
// from it. InitDeviceObjects takes the device, builds the texture and records each glyph's box and
// widths; RestoreDeviceObjects then creates the vertex buffer, and drawing needs both. The
// measuring and wrapping methods use the same recorded widths. Two tables stand beside the class:
// one owns the fonts and is addressed by index, the other lists font files registered with
// Windows. Four functions pass device events on to every font in the table and are installed as
// framework hooks.
constexpr size_t kMaxFontFilePath = 79;
// DrawText flushes once more than this many vertices are queued. At six per glyph that happens at
// 300, after 50 glyphs, so the vertex buffer must hold at least 300.
constexpr unsigned kFlushVertices = 294;

// Having rhw marks the positions as already transformed, so they are render-target pixels and the
// projection does not apply. The field order is the one Direct3D expects for position, diffuse
// colour and one texture coordinate pair.
struct FontVertex {
    float x, y, z, rhw;
    DWORD color;
    float tu, tv;
};
static_assert(sizeof(FontVertex) == 28, "the font's vertex layout");

std::vector<CD3DFont*>& FontTable()
{
    static std::vector<CD3DFont*> fonts;
    return fonts;
}

std::vector<std::string>& FontFiles()
{
    static std::vector<std::string> files;
    return files;
}

// Cuts the name to size - 1 characters and always terminates it; a null source gives an empty
// string. The size must be at least 1.
void CopyName(char* destination, size_t size, const char* source)
{
    size_t length = source ? strnlen(source, size - 1) : 0;
    if (length > 0)
        memcpy(destination, source, length);
    destination[length] = 0;
}

} // namespace

// ---- CD3DFont --------------------------------------------------------------------------

CD3DFont::CD3DFont(const char* face, unsigned points, unsigned fontFlags, const char* imageFile)
    : height(points), flags(fontFlags)
{
    CopyName(faceName, sizeof(faceName), face);
    // The image name is taken only if it is longer than four characters and fits with its
    // terminator. One that is too long is ignored, not cut as the face name is.
    size_t imageLength = imageFile ? strlen(imageFile) : 0;
    if (imageLength > 4 && imageLength < sizeof(textureFile))
        memcpy(textureFile, imageFile, imageLength + 1);
}

CD3DFont::~CD3DFont()
{
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
}

// Picks the side of the square glyph texture from the font height: 12 points gives 256, 16 gives
// 512.
uint32_t CD3DFont::TextureSizeForHeight(unsigned points)
{
    if (points > 60)
        return 2048;
    if (points > 30)
        return 1024;
    if (points > 15)
        return 512;
    if (points > 8)
        return 256;
    return 128;
}

// Can be called again: the old texture is released and the glyphs are laid out anew. It needs
// g_pD3DDevice to be set.
HRESULT CD3DFont::InitDeviceObjects()
{
    device = g_pD3DDevice;
    textScale = 1.0f;
    if (!device)
        return E_FAIL;
    uint32_t size = TextureSizeForHeight(height);
    const uint32_t largest = MaxTextureWidth();
    // When the device cannot take the wanted size, the glyphs are rendered smaller and DrawText
    // enlarges them again. Wanting 512 with a limit of 256 gives textScale 0.5.
    if (largest < size) {
        textScale = float(largest) / float(size);
        size = largest;
    }
    textureWidth = textureHeight = size;
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
    // A managed texture survives a device reset, which is why only the vertex buffer has to be
    // handled by the invalidate and restore steps.
    HRESULT hr = device->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture);
    if (FAILED(hr)) {
        texture = nullptr;
        return hr;
    }

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = int(size);
    // A negative height makes the bitmap top-down, so row 0 in memory is the top row, as in the
    // texture.
    info.bmiHeader.biHeight = -int(size);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SetMapMode(dc, MM_TEXT);
    const int pixelsPerInch = int(float(GetDeviceCaps(dc, LOGPIXELSY)) * textScale);
    // A negative height asks for the character height without internal leading. At 96 pixels per
    // inch, 10 points become 10 * 96 / 72, rounded to 13 pixels.
    HFONT font = CreateFontA(-MulDiv(int(height), pixelsPerInch, 72), 0, 0, 0,
                             (flags & kD3DFontBold) ? FW_BOLD : FW_NORMAL, (flags & kD3DFontItalic) ? 1 : 0, 0, 0,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             VARIABLE_PITCH, faceName);
    // Neither object has been selected into the DC yet, so both can be deleted freely here.
    if (!font || !bitmap) {
        if (font)
            DeleteObject(font);
        DeleteDC(dc);
        if (bitmap)
            DeleteObject(bitmap);
        return E_FAIL;
    }
    SelectObject(dc, bitmap);
    SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_TOP);
    SetBkMode(dc, TRANSPARENT);

    ABC widths[224];
    // This call works only for TrueType fonts. On failure the widths are zeroed so that no
    // uninitialised values are used.
    if (!GetCharABCWidthsA(dc, 32, 255, widths))
        memset(widths, 0, sizeof(widths));
    for (int i = 0; i < 224; ++i)
        abc[i] = Widths{widths[i].abcA, int32_t(widths[i].abcB), widths[i].abcC};

    lineHeight = 0;
    int x = 0, y = 0;
    bool tooSmall = false;
    for (int c = 32; c < 256; ++c) {
        const char ch = char(c);
        SIZE extent{};
        GetTextExtentPoint32A(dc, &ch, 1, &extent);
        const int width = abc[c - 32].b;
        // Starts a new row when the glyph and one spare column no longer fit. The row step is the
        // height of the current character.
        if (uint32_t(x + width + 1) > size) {
            x = 0;
            y += extent.cy;
        }
        float* tc = texCoords[c - 32];
        if (uint32_t(y + extent.cy) > size) {
            // No room left: the character keeps an empty box.
            tooSmall = true;
            tc[0] = tc[1] = tc[2] = tc[3] = 0.0f;
            continue;
        }
        // Moving the origin back by the a width puts the start of the glyph's b part exactly at x.
        // With a = -2 the text is placed at x + 2 and its overhang begins at x.
        ExtTextOutA(dc, x - abc[c - 32].a, y, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
        tc[0] = float(x) / float(size);
        tc[1] = float(y) / float(size);
        tc[2] = float(x + width) / float(size);
        tc[3] = float(y + extent.cy) / float(size);
        x += width;
        lineHeight = std::max<int32_t>(lineHeight, extent.cy);
    }
    if (tooSmall)
        ErrorLog::WriteLine("CD3DFont: the glyph texture is too small for the font; some characters are left out.");

    // Turns the white-on-black bitmap into white texels whose alpha is the glyph coverage, so the
    // vertex colour alone decides the text colour. The low byte is enough because the channels are
    // equal: 0x80 becomes 0x8FFF, and values below 0x10 become 0. Rows are stepped by Pitch, which
    // may be larger than the row itself.
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        const uint32_t* pixels = static_cast<const uint32_t*>(bits);
        for (uint32_t row = 0; row < size; ++row) {
            uint16_t* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch);
            for (uint32_t col = 0; col < size; ++col) {
                const uint32_t alpha = (pixels[row * size + col] & 0xFF) >> 4;
                out[col] = alpha > 0 ? uint16_t((alpha << 12) | 0x0FFF) : 0;
            }
        }
        texture->UnlockRect(0);
    }
    // The DC goes first because GDI objects cannot be deleted properly while they are selected
    // into one.
    DeleteDC(dc);
    DeleteObject(font);
    DeleteObject(bitmap);

    // An image file replaces the rendered glyphs, but the boxes and widths computed above stay in
    // use. Its glyphs must therefore sit at the same fractions of the texture.
    if (textureFile[0]) {
        texture->Release();
        texture = nullptr;
        int w = 0, h = 0;
        texture = LoadImageFromFileIntoTexture(textureFile, &w, &h, false, false);
        if (texture) {
            textureWidth = uint32_t(w);
            textureHeight = uint32_t(h);
        }
    }
    return S_OK;
}

// Has to follow InitDeviceObjects, which sets the device pointer.
HRESULT CD3DFont::RestoreDeviceObjects()
{
    if (!device)
        return E_FAIL;
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    // The format argument is 0, so the buffer is tied to no vertex format; the drawing methods
    // select it with SetVertexShader.
    HRESULT hr = device->CreateVertexBuffer(kD3DFontVertexCount * sizeof(FontVertex),
                                            D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                            &vertexBuffer);
    if (FAILED(hr)) {
        vertexBuffer = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT CD3DFont::InvalidateDeviceObjects()
{
    if (vertexBuffer) {
        // The stream cache must not keep a released buffer.
        if (g_pCachedStreamSource == vertexBuffer)
            SetStreamSource(0, nullptr);
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    return S_OK;
}

// The texture is unbound first if the state cache still names it. Clearing the device makes
// DrawText fail until InitDeviceObjects has run again.
HRESULT CD3DFont::DeleteDeviceObjects()
{
    if (texture) {
        if (g_RenderStateCache.texture == texture)
            SetTextureD3D8(nullptr);
        texture->Release();
        texture = nullptr;
    }
    device = nullptr;
    return S_OK;
}

// The height comes from the box of the space character, the first table entry, in texels.
float CD3DFont::LineAdvance() const { return (texCoords[0][3] - texCoords[0][1]) * float(textureHeight); }

// The full advance is a + b + c: widths 1, 6 and 1 give 8. Control characters count as 0, as they
// have no table entry.
int CD3DFont::CharWidth(unsigned char c) const
{
    if (c < 32)
        return 0;
    const Widths& w = abc[c - 32];
    return w.a + w.b + w.c;
}

// Draws from the top-left point (x, y). A count of 0 means the whole string, and a count beyond
// its end fails. A newline returns to the starting x and moves down one line; other control
// characters are skipped.
HRESULT CD3DFont::DrawText(float x, float y, DWORD color, const char* text, unsigned drawFlags, unsigned count)
{
    if (!device || !text)
        return E_FAIL;
    const size_t length = strlen(text);
    if (count > length)
        return E_FAIL;
    if (count == 0)
        count = unsigned(length);
    if (!vertexBuffer)
        return E_FAIL;

    SetTextureD3D8(texture);
    SetBackBufferABState(0x65);
    SetBackBufferWriteAndBlendOpState(0x1F);
    SetTextureColorOp(D3DTOP_MODULATE);
    SetTextureAlphaOp(D3DTOP_MODULATE);
    SetVertexShader(kD3DFontFVF);
    SetStreamSource(sizeof(FontVertex), vertexBuffer);
    const bool linear = (drawFlags & kD3DFontFilterLinear) != 0;
    if (linear) {
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    }

    HRESULT result = S_OK;
    BYTE* bytes = nullptr;
    // A size of 0 locks the whole buffer.
    HRESULT hr = vertexBuffer->Lock(0, 0, &bytes, D3DLOCK_DISCARD);
    if (FAILED(hr))
        result = hr;
    FontVertex* v = reinterpret_cast<FontVertex*>(bytes);
    unsigned queued = 0;
    const float startX = x;
    const float advance = LineAdvance();
    // Unlocks before drawing, since a buffer must not be locked while it is drawn from. An empty
    // queue is unlocked without a draw, and a failed draw is kept in result while the text goes
    // on.
    auto flush = [&]() {
        vertexBuffer->Unlock();
        if (queued >= 3) {
            HRESULT drawn = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, queued / 3);
            if (FAILED(drawn))
                result = drawn;
        }
        queued = 0;
    };
    for (unsigned i = 0; i < count && SUCCEEDED(hr); ++i) {
        // The unsigned cast keeps characters from 128 up from becoming negative table indices.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            x = startX;
            y += advance;
            continue;
        }
        if (c < 32)
            continue;
        const float* tc = texCoords[c - 32];
        const Widths& w = abc[c - 32];
        // The box in texels is brought back to full size: 6 texels at textScale 0.5 are drawn 12
        // pixels wide.
        const float width = (tc[2] - tc[0]) * float(textureWidth) / textScale;
        const float heightPx = (tc[3] - tc[1]) * float(textureHeight) / textScale;
        // The half-pixel shift lines texels up with pixel centres, which Direct3D 8 has at whole
        // coordinates.
        const float left = x + float(w.a) - 0.5f;
        const float right = left + width;
        const float top = y - 0.5f;
        const float bottom = top + heightPx;
        const FontVertex quad[6] = {
            {left, bottom, 0.9f, 1.0f, color, tc[0], tc[3]},  {left, top, 0.9f, 1.0f, color, tc[0], tc[1]},
            {right, bottom, 0.9f, 1.0f, color, tc[2], tc[3]}, {right, top, 0.9f, 1.0f, color, tc[2], tc[1]},
            {right, bottom, 0.9f, 1.0f, color, tc[2], tc[3]}, {left, top, 0.9f, 1.0f, color, tc[0], tc[1]},
        };
        memcpy(v + queued, quad, sizeof(quad));
        queued += 6;
        x += float(w.a) + width + float(w.c);
        if (queued > kFlushVertices) {
            flush();
            // The next batch is written from the start again, so the discard is needed to leave
            // the vertices just drawn untouched.
            hr = vertexBuffer->Lock(0, 0, &bytes, D3DLOCK_DISCARD);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
            v = reinterpret_cast<FontVertex*>(bytes);
        }
    }
    // After a failed lock there is nothing to unlock or draw, so the last flush is skipped.
    if (SUCCEEDED(hr))
        flush();

    // Filtering is set straight on the device, so it is put back to point sampling here, whatever
    // it was before the call.
    if (linear) {
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    }
    // Returns to the vertex format of the sprites, kSpriteVertexFVF.
    SetVertexShader(0x142);
    return result;
}

// Measures without wrapping: the width is that of the widest line, the height is LineAdvance times
// the number of lines. Empty text has width 0 and the height of one line.
HRESULT CD3DFont::GetTextExtent(const char* text, unsigned count, SIZE* size) const
{
    if (!text || !size)
        return E_FAIL;
    const size_t length = strlen(text);
    if (count > length)
        return E_FAIL;
    if (count == 0)
        count = unsigned(length);
    float widest = 0.0f, line = 0.0f;
    int lines = 1;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0.0f;
            ++lines;
            continue;
        }
        if (c < 32)
            continue;
        const Widths& w = abc[c - 32];
        line += float(w.a + w.b);
        // The very last character's c width is left out as it is only trailing space. Two
        // characters of widths 1, 6, 1 measure 8 + 7 = 15.
        if (i + 1 < count)
            line += float(w.c);
    }
    widest = std::max(widest, line);
    size->cx = LONG(widest);
    size->cy = LONG(LineAdvance() * float(lines));
    return S_OK;
}

// Counts the lines that word wrapping needs and returns their height, or -1 for null or empty
// text. Unlike in DrawText, a count beyond the end means the whole string.
int CD3DFont::GetTextRectHeight(unsigned width, const char* text, unsigned count) const
{
    if (!text || !*text)
        return -1;
    const size_t length = strlen(text);
    if (count == 0 || count > length)
        count = unsigned(length);
    int lines = 1;
    int lineWidth = 0, sinceSpace = 0;
    bool hasSpace = false, warned = false;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++lines;
            lineWidth = sinceSpace = 0;
            hasSpace = warned = false;
            continue;
        }
        const int w = CharWidth(c);
        // On overflow the word in progress moves to a new line, which then starts with the width
        // gathered since the last space. With width 50 and characters 10 wide, "abc defg"
        // overflows at e; d is carried over, so the second line starts at 10. A space itself does
        // not cause a break, and a word with no space before it runs on past the edge.
        if (lineWidth + w > int(width) && c != ' ') {
            if (hasSpace) {
                ++lines;
                lineWidth = sinceSpace;
                hasSpace = false;
                warned = false;
            } else if (!warned) {
                Report("GetTextRectHeight: word too long");
                warned = true;
            }
        }
        if (c == ' ') {
            hasSpace = true;
            sinceSpace = 0;
        } else {
            sinceSpace += w;
        }
        lineWidth += w;
    }
    return lines * lineHeight;
}

// Draws word-wrapped text row by row. On entry a positive *remaining limits the number of
// characters. On return it is 0 if the rectangle ran out of rows first, or -1 if all the requested
// text was laid out.
HRESULT CD3DFont::DrawTextToRect(const char* text, const Rect* rect, DWORD color, int* remaining, unsigned drawFlags)
{
    if (!text || !rect || !*text)
        return E_FAIL;
    const int length = int(strlen(text));
    int count = (remaining && *remaining > 0) ? std::min(*remaining, length) : length;
    const int width = rect->right - rect->left;
    int start = 0;
    int row = 0;
    while (start < count) {
        const int y = rect->top + row * lineHeight;
        // Only the top of a row is tested, so the last row may reach below the rectangle.
        if (y >= rect->bottom) {
            if (remaining)
                *remaining = 0;
            return S_OK;
        }
        // Find the end of this line.
        int lineWidth = 0, end = start, lastSpace = -1;
        bool warned = false;
        int next = count;
        for (int i = start; i < count; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                end = i;
                next = i + 1;
                break;
            }
            const int w = CharWidth(c);
            // Breaks at the last space, which is neither drawn nor carried over. In "abc defg"
            // with width 50 and characters 10 wide, e overflows, so the row is "abc" and the next
            // starts at index 4.
            if (lineWidth + w > width && c != ' ') {
                if (lastSpace >= 0) {
                    end = lastSpace;
                    next = lastSpace + 1;
                    break;
                }
                if (!warned) {
                    Report("DrawTextToRect: word too long");
                    warned = true;
                }
            }
            if (c == ' ')
                lastSpace = i;
            lineWidth += w;
            end = i + 1;
            next = count;
        }
        // An empty row must not reach DrawText, where a count of 0 would draw the whole rest of
        // the string.
        if (end > start)
            DrawText(float(rect->left), float(y), color, text + start, drawFlags, unsigned(end - start));
        if (remaining && *remaining > 0)
            *remaining = std::max(0, *remaining - (next - start));
        // next is at least start + 1 in every case, so the loop always moves forward.
        start = next;
        ++row;
    }
    if (remaining)
        *remaining = -1;
    return S_OK;
}

// The texture is locked for reading only and is unlocked whether or not the file could be written.
HRESULT CD3DFont::SaveTexture(const char* fileName)
{
    if (!texture || !fileName)
        return E_FAIL;
    D3DSURFACE_DESC desc{};
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked{};
    hr = texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
        return hr;
    bool ok = SaveBmpFile(fileName, desc.Width, desc.Height, desc.Format, locked.pBits, uint32_t(locked.Pitch));
    texture->UnlockRect(0);
    return ok ? S_OK : E_FAIL;
}

// Shows the whole glyph texture at the top-left of the render target, one texel per pixel: a width
// of 256 spans -0.5 to 255.5.
void CD3DFont::DrawTexture(DWORD color)
{
    if (!device || !texture || !vertexBuffer)
        return;
    SetTextureD3D8(texture);
    SetBackBufferABState(0x65);
    SetBackBufferWriteAndBlendOpState(0x1F);
    SetTextureColorOp(D3DTOP_MODULATE);
    SetTextureAlphaOp(D3DTOP_MODULATE);
    SetVertexShader(kD3DFontFVF);
    SetStreamSource(sizeof(FontVertex), vertexBuffer);
    BYTE* bytes = nullptr;
    if (FAILED(vertexBuffer->Lock(0, 0, &bytes, D3DLOCK_DISCARD)))
        return;
    const float r = float(textureWidth) - 0.5f, b = float(textureHeight) - 0.5f;
    const FontVertex quad[6] = {
        {-0.5f, b, 0.9f, 1.0f, color, 0, 1}, {-0.5f, -0.5f, 0.9f, 1.0f, color, 0, 0},
        {r, b, 0.9f, 1.0f, color, 1, 1},     {r, -0.5f, 0.9f, 1.0f, color, 1, 0},
        {r, b, 0.9f, 1.0f, color, 1, 1},     {-0.5f, -0.5f, 0.9f, 1.0f, color, 0, 0},
    };
    memcpy(bytes, quad, sizeof(quad));
    vertexBuffer->Unlock();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    SetVertexShader(0x142);
}

// ---- font files ----------------------------------------------------------------------------

int AddFontFile(const char* path)
{
    if (!path)
        return 0;
    auto& files = FontFiles();
    if (int(files.size()) >= kMaxFontFiles)
        return -1;
    for (const std::string& file : files)
        if (file == path)
            return -2;
    if (strlen(path) > kMaxFontFilePath)
        return 0; // beyond the table's capacity: not registered
    int added = AddFontResourceA(path);
    files.push_back(path);
    return added;
}

bool RemoveFontFile(const char* path)
{
    if (!path)
        return false;
    auto& files = FontFiles();
    auto at = std::find(files.begin(), files.end(), std::string(path));
    if (at == files.end())
        return false;
    RemoveFontResourceA(path);
    files.erase(at);
    return true;
}

void RemoveAllFontFiles()
{
    while (!FontFiles().empty()) {
        // The path is copied because RemoveFontFile erases the entry it comes from.
        std::string path = FontFiles().front();
        RemoveFontFile(path.c_str());
    }
}

int GetFontFileCount() { return int(FontFiles().size()); }

// ---- the font table --------------------------------------------------------------------------

int AddD3DFont(const char* faceName, unsigned height, unsigned flags, const char* textureFile)
{
    auto& fonts = FontTable();
    if (int(fonts.size()) >= kMaxD3DFonts)
        return -1;
    fonts.push_back(new CD3DFont(faceName, height, flags, textureFile));
    return int(fonts.size()) - 1;
}

// Later fonts move down by one, so indices held for them become wrong: after removing 0, font 2 is
// font 1.
bool RemoveD3DFont(int index)
{
    auto& fonts = FontTable();
    if (index < 0 || size_t(index) >= fonts.size())
        return false;
    CD3DFont* font = fonts[size_t(index)];
    // The entry leaves the table before the font is deleted, so the table does not hold a dead
    // pointer.
    fonts.erase(fonts.begin() + index);
    DeleteD3DFont(font);
    return true;
}

// Does not touch the table; a font that is listed there should go through RemoveD3DFont.
void DeleteD3DFont(CD3DFont* font) { delete font; }

void DeleteAllD3DFonts()
{
    RemoveAllFontFiles();
    while (!FontTable().empty())
        RemoveD3DFont(0);
}

int GetD3DFontCount() { return int(FontTable().size()); }

// The table keeps ownership, so the pointer is valid only until the font is removed. An index out
// of range gives null.
CD3DFont* GetD3DFont(int index)
{
    auto& fonts = FontTable();
    return index >= 0 && size_t(index) < fonts.size() ? fonts[size_t(index)] : nullptr;
}

void DrawFontText(const char* text, int x, int y, int fontIndex, DWORD color)
{
    // The log flags are replaced for the length of the draw and put back afterwards, also when
    // drawing failed. An unknown font index draws nothing and reports nothing.
    const uint8_t saved = ErrorLog::GetFlags();
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    if (CD3DFont* font = GetD3DFont(fontIndex)) {
        HRESULT hr = font->DrawText(float(x), float(y), color, text);
        if (FAILED(hr)) {
            Report("Draw text failed. The error code was:");
            ReportCode(hr);
        }
    }
    ErrorLog::SetFlags(saved);
}

void InitD3DFontsDeviceObjects()
{
    for (CD3DFont* font : FontTable())
        font->InitDeviceObjects();
}

void RestoreD3DFontsDeviceObjects()
{
    for (CD3DFont* font : FontTable())
        font->RestoreDeviceObjects();
}

void InvalidateD3DFontsDeviceObjects()
{
    for (CD3DFont* font : FontTable())
        font->InvalidateDeviceObjects();
}

void DeleteD3DFontsDeviceObjects()
{
    for (CD3DFont* font : FontTable())
        font->DeleteDeviceObjects();
}

// Fonts added to the table later are covered too, as each hook walks the table when it is called.
void InstallD3DFontHooks()
{
    g_D3DFrameworkHooks.fontsCreateDeviceObjects = &InitD3DFontsDeviceObjects;
    g_D3DFrameworkHooks.fontsInvalidateDeviceObjects = &InvalidateD3DFontsDeviceObjects;
    g_D3DFrameworkHooks.fontsRestoreDeviceObjects = &RestoreD3DFontsDeviceObjects;
    g_D3DFrameworkHooks.fontsDeleteDeviceObjects = &DeleteD3DFontsDeviceObjects;
}
