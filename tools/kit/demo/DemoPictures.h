// Small helpers of the demo's interface content: TGA pictures painted by a
// function, animations over them, objects over a node's sprites and packed
// scene files.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Glyphs.h"
#include "render/images/Tga.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/TileGfxWriter.h"

namespace demo::pictures {

using Painter = std::function<uint32_t(int x, int y)>;

// A 32-bit top-to-bottom TGA image of the ARGB pixels, row by row.
inline std::string TgaOfPixels(int w, int h, const std::vector<uint32_t>& pixels)
{
    TGAHeader header;
    header.imageType = 2;
    header.width = uint16_t(w);
    header.height = uint16_t(h);
    header.bitsPerPixel = 32;
    header.descriptor = 0x28;
    uint8_t bytes[kTGAHeaderSize];
    TGAHeaderToBytes(header, bytes);
    std::string out(reinterpret_cast<const char*>(bytes), kTGAHeaderSize);
    out.reserve(out.size() + pixels.size() * 4);
    for (uint32_t argb : pixels) {
        out.push_back(char(argb & 0xFF));
        out.push_back(char((argb >> 8) & 0xFF));
        out.push_back(char((argb >> 16) & 0xFF));
        out.push_back(char(argb >> 24));
    }
    return out;
}

// Writes the text over the pixels (w x h, ARGB) in the demo's bold font of
// `size` pixels, at the top-left point `place` gives for the text's extent;
// the alpha of the pixels stays.
inline void DrawText(int w, int h, std::vector<uint32_t>& pixels, const char* text, int size, uint32_t colour,
                     const std::function<POINT(SIZE)>& place)
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                             "Nosferatu");
    if (bitmap && bits && font) {
        auto* words = static_cast<uint32_t*>(bits);
        for (size_t i = 0; i < pixels.size(); ++i)
            words[i] = pixels[i] & 0x00FFFFFFu;
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(BYTE(colour >> 16), BYTE(colour >> 8), BYTE(colour)));
        const UINT length = UINT(std::strlen(text));
        SIZE extent{};
        GetTextExtentPoint32A(dc, text, int(length), &extent);
        const POINT at = place(extent);
        ExtTextOutA(dc, at.x, at.y, 0, nullptr, text, length, nullptr);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (pixels[i] & 0xFF000000u) | (words[i] & 0x00FFFFFFu);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    }
    if (font)
        DeleteObject(font);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
}

// While it lives, the demo's TrueType face (the loose "Local\\nosferatu.ttf"
// the fonts' writer made) is known to DrawText.
class DemoFontInUse {
public:
    explicit DemoFontInUse(const DemoSet& set)
        : _path(set.LoosePath("Local\\nosferatu.ttf")), _added(AddFontResourceA(_path.c_str()) > 0)
    {
    }
    ~DemoFontInUse()
    {
        if (_added)
            RemoveFontResourceA(_path.c_str());
    }
    DemoFontInUse(const DemoFontInUse&) = delete;
    DemoFontInUse& operator=(const DemoFontInUse&) = delete;

private:
    std::string _path;
    bool _added;
};

// The w x h pixels (ARGB) painted one by one, row by row.
inline std::vector<uint32_t> Pixels(int w, int h, const Painter& paint)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(paint(x, y));
    return pixels;
}

// A 32-bit top-to-bottom TGA image painted pixel by pixel (ARGB).
inline std::string Tga(int w, int h, const Painter& paint) { return TgaOfPixels(w, h, Pixels(w, h, paint)); }

// A frame-bordered box: border colour on the outer `edge` pixels.
inline Painter Box(int w, int h, uint32_t fill, uint32_t border, int edge = 2)
{
    return [=](int x, int y) {
        return x < edge || y < edge || x >= w - edge || y >= h - edge ? border : fill;
    };
}

// A face of a button or tab: raised ("normal"), sunk and bright ("lock") or
// grey ("unuse"), with its label (if any) in the demo's font.
inline std::string ButtonFace(int w, int h, uint32_t colour, const std::string& state, const char* label)
{
    const bool lock = state == "lock", unuse = state == "unuse";
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
                pixels.push_back(lock ? 0xFF202020u : 0xFFE0D0A0u);
            else if (unuse)
                pixels.push_back(0xFF505050u);
            else
                pixels.push_back(lock ? colour : (0xFF000000u | ((colour >> 1) & 0x007F7F7Fu)));
        }
    if (label)
        DrawText(w, h, pixels, label, h > 30 ? 16 : 12, lock ? 0xFFFFFFu : unuse ? 0x9A9A9Au : 0xF0E0C0u,
                 [w, h](SIZE size) { return POINT{(w - size.cx) / 2, (h - size.cy) / 2}; });
    return TgaOfPixels(w, h, pixels);
}

// An animation of the pictures (each w x h) at (x, y), in the play state.
inline kit::AniDesc Ani(const std::vector<std::string>& pictures, int x, int y, int w, int h, int32_t state,
                        int32_t delay = 100)
{
    kit::AniDesc a = kit::LoopAni(pictures, delay);
    for (kit::AniFrame& f : a.frames)
        f.width = w, f.height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.state = state;
    return a;
}

// An automaton that only names the move the object shows; its one
// transition waits for an input nothing sends.
inline kit::AutDesc ShowMove(int32_t move)
{
    kit::AutDesc a;
    kit::AutState only;
    only.transitions.push_back(kit::AutTransition{999, 0, {kit::AutStep{move, kit::AutSetup{0, -1, 1, 3}}}});
    a.states = {only};
    return a;
}

// A named object over a new front sprite of the node.
inline void AddObject(kit::TileDesc& node, const std::string& name, const kit::AniDesc& sprite,
                      const kit::AutDesc* automat = nullptr)
{
    const int32_t move = int32_t(node.back.size() + node.front.size());
    node.front.push_back(sprite);
    node.groups.push_back(kit::TileGroupDesc{name, 0, automat ? *automat : ShowMove(move)});
}

// The child node of that name, or null.
inline kit::TileDesc* Child(kit::TileDesc& node, const std::string& name)
{
    for (kit::TileDesc& child : node.children)
        if (child.name == name)
            return &child;
    return nullptr;
}

inline kit::TileDesc Node(const std::string& name, int x, int y, int w, int h, bool shown = true)
{
    kit::TileDesc node;
    node.name = name;
    node.x = x, node.y = y, node.width = w, node.height = h;
    node.flags = shown ? 3 : 2;
    return node;
}

// The packed scene file of the tree (version 0, the view on the root).
inline std::string SceneFile(const kit::TileDesc& root)
{
    kit::ByteBuilder scene;
    scene.Tag("LGFX").I32(0).U8(0).I32s({0, 0, root.width, root.height}).U8(1).Raw(kit::PackedTileGfx(root));
    return std::string(scene.bytes.begin(), scene.bytes.end());
}

inline std::string AniFile(const kit::AniDesc& ani)
{
    const std::vector<uint8_t> bytes = kit::PackedAni(ani);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace demo::pictures
