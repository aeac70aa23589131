// The fonts of the demo, all made from DejaVu Sans: the TrueType face
// "Nosferatu" (DejaVu Sans under that family name) with the glyph sheet of
// the font table, and the bitmap fonts "Nosferatu", "NosferatuS" and
// "NosferatuSBlack" rendered from it.
#include "tools/kit/demo/DemoData.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/graphics/Glyphs.h"
#include "platform/graphics/Image.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3DFramework.h"
#include "render/fonts/CD3DFont.h"
#include "render/images/Tga.h"
#include "tools/kit/render/BfiWriter.h"
#include "tools/kit/render/TrueTypeName.h"

namespace demo {

namespace {

// A file that can't be opened gives an empty vector, just as an empty file does; no error is
// reported here.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Returning false lets a caller set the message and leave in one statement, or chain it as "ok ||
// Fail(...)". A null error pointer drops the message.
bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// The file of the installed DejaVu Sans (regular); empty when there is none.
std::string FindDejaVuSans()
{
    // Stays empty on every way out except an exact match of the family, so the caller needs to
    // test only for empty.
    std::string path;
    // A configuration of our own, so that the process-wide one stays untouched.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return path;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        FcConfigDestroy(config);
        return path;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Fontconfig answers with the nearest font it has, even when the family asked for is absent.
    // The family name is therefore compared again; otherwise some other font would be taken for
    // DejaVu Sans.
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            std::string(reinterpret_cast<const char*>(family)) == "DejaVu Sans")
            path = reinterpret_cast<const char*>(file);
        // The family and file strings belong to the match, so the path has to be copied out before
        // this call.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}

// Renders the face by its family name, so the renamed font must already be registered. An empty
// secondName means one face only, and secondBase is then ignored.
bool AddBitmapFont(DemoSet& set, int points, const std::u16string& name, const std::string& base,
                   const std::u16string& secondName, const std::string& secondBase, std::string* error)
{
    BitmapFontOptions options;
    options.face = u"Nosferatu";
    options.points = points;
    options.fontName = name;
    BitmapFont font;
    if (!BuildBitmapFont(options, font))
        return Fail(error, "can't render the bitmap font " + base);
    std::vector<uint8_t> sheet;
    // The row pitch is four bytes a pixel: a sheet 256 pixels wide would have rows of 1024 bytes.
    if (!EncodeBmp(uint32_t(font.sheetSize), uint32_t(font.sheetSize), D3DFMT_A8R8G8B8, font.sheet.data(),
                   uint32_t(font.sheetSize) * 4, sheet))
        return Fail(error, "can't encode the glyph sheet of " + base);
    set.Pack("Local\\fnt\\" + base + ".bfi", AsString(BfiTextBytes(MakeBfiText(font.header, font.glyphs))));
    set.Pack("Local\\fnt\\" + base + ".bmp", AsString(sheet));
    if (!secondName.empty()) {
        // A second face drawn from the same sheet.
        font.header.fontName = secondName;
        // Only the font name in the header differs from the first .bfi. No second .bmp is packed,
        // as the glyphs and their places are the same.
        set.Pack("Local\\fnt\\" + secondBase + ".bfi", AsString(BfiTextBytes(MakeBfiText(font.header, font.glyphs))));
    }
    return true;
}

// The glyph sheet of the font-table font "Nosferatu" at 12 points, rendered
// as the game renders it and stored as a 32-bit TGA image.
bool AddFontTableSheet(DemoSet& set, std::string* error)
{
    // The back buffer can be tiny because nothing is drawn to it; the device is only needed to
    // create the font's texture.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    if (FAILED(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &device)))
        return Fail(error, "can't make a software device for the font sheet");
    // The font object is handed no device, so ours is put into the globals while it works. The
    // failure return above comes before this swap, and from here on every path reaches the
    // restoring lines.
    IDirect3DDevice8* savedDevice = g_pD3DDevice;
    const D3DCAPS8 savedCaps = g_DeviceCaps;
    g_pD3DDevice = device;
    device->GetDeviceCaps(&g_DeviceCaps);

    bool ok = false;
    {
        // The inner block ends the font's life before the device is released.
        CD3DFont font("Nosferatu", 12, 0, nullptr);
        if (SUCCEEDED(font.InitDeviceObjects()) && font.texture) {
            D3DSURFACE_DESC desc{};
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(font.texture->GetLevelDesc(0, &desc)) &&
                SUCCEEDED(font.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
                // Rows are stepped by Pitch, which may be larger than the width times the texel
                // size. With 2-byte texels and a pitch of 512, texel (3, 2) lies at 2 * 512 + 3 *
                // 2 = 1030.
                const unsigned bytes = D3D8FormatBytes(desc.Format);
                std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
                for (UINT y = 0; y < desc.Height; ++y)
                    for (UINT x = 0; x < desc.Width; ++x)
                        pixels[size_t(y) * desc.Width + x] = D3D8ReadTexel(
                            desc.Format, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + x * bytes);
                font.texture->UnlockRect(0);
                // The TGA writer takes a path, so the image goes through a temporary file, which
                // is removed whether or not the saving succeeded.
                const std::string temporary = set.Folder() + "/.nosferatu-sheet.tga";
                const RECT r{0, 0, LONG(desc.Width), LONG(desc.Height)};
                if (SaveTGARect(temporary.c_str(), &r, 32, pixels.data(), desc.Width * 4)) {
                    set.Pack("Local\\nosferatu.tga", AsString(ReadBytes(temporary)));
                    ok = true;
                }
                std::remove(temporary.c_str());
            }
        }
        font.InvalidateDeviceObjects();
        font.DeleteDeviceObjects();
    }
    g_pD3DDevice = savedDevice;
    g_DeviceCaps = savedCaps;
    device->Release();
    return ok || Fail(error, "can't render the glyph sheet of the font table");
}

} // namespace

// The order matters: the renamed face is written to disk and registered first, because both the
// font-table sheet and the bitmap fonts ask for "Nosferatu" by name.
bool AddDemoFonts(DemoSet& set, std::string* error)
{
    const std::string source = FindDejaVuSans();
    if (source.empty())
        return Fail(error, "DejaVu Sans is not installed (Debian package fonts-dejavu-core)");
    std::vector<uint8_t> renamed;
    std::string why;
    if (!kit::RenameTrueTypeFamily(ReadBytes(source), "Nosferatu", renamed, &why))
        return Fail(error, source + ": " + why);
    if (!set.WriteLoose("Local\\nosferatu.ttf", AsString(renamed), error))
        return false;
    const std::string ttf = set.LoosePath("Local\\nosferatu.ttf");
    // The call returns the number of fonts added, so 0 means failure.
    if (AddFontResourceA(ttf.c_str()) < 1)
        return Fail(error, "the renamed font can't be registered: " + ttf);
    // The chain stops at the first failure, keeping that step's message, and the font is still
    // unregistered afterwards.
    const bool ok = AddFontTableSheet(set, error) &&
                    AddBitmapFont(set, 16, u"Nosferatu", "nosferatu", u"", "", error) &&
                    AddBitmapFont(set, 12, u"NosferatuS", "nosferatus", u"NosferatuSBlack", "nosferatusblack", error);
    RemoveFontResourceA(ttf.c_str());
    return ok;
}

} // namespace demo
