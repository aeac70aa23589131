// The loose TrueType font "local\nosferatu.ttf" on arbitrary bytes, as a mod
// reaches it: the file is registered as the game registers it, and the font
// table's font is made from it (by the name the game asks for, and by the
// family the file itself names): its glyph texture drawn through FreeType,
// its widths measured, texts laid out and drawn on a headless software
// device. The first byte chooses the size and the style; the rest is the
// file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzDevice.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/CD3DFont.h"
#include "tools/kit/render/TrueTypeName.h"

namespace {

constexpr const char* kFontFile = "local\\nosferatu.ttf";

bool StartDevice()
{
    if (!fuzz::StartSoftwareDevice(256, 128))
        return false;
    std::filesystem::create_directories("local");
    return true;
}

void Draw(const char* npFace, unsigned points, unsigned flags)
{
    static const char sample[] = "The quick brown fox jumps over the lazy dog 0123456789 \x8a\xe9\xff?";
    CD3DFont font(npFace, points, flags, nullptr);
    if (SUCCEEDED(font.InitDeviceObjects()) && SUCCEEDED(font.RestoreDeviceObjects())) {
        SIZE extent{};
        font.GetTextExtent(sample, 0, &extent);
        font.GetTextRectHeight(120, sample, 0);
        if (SUCCEEDED(BeginSceneD3D8())) {
            font.DrawText(2.0f, 3.0f, 0xFFFFFFFFu, sample, 0, 0);
            font.DrawText(2.0f, 40.0f, 0xFF00FF00u, sample, kD3DFontFilterLinear, 12);
            const Rect box{0, 60, 200, 120};
            int remaining = 0;
            font.DrawTextToRect(sample, &box, 0xFFFF0000u, &remaining, 0);
            EndDrawSpritesD3D8();
            EndSceneD3D8();
        }
        font.InvalidateDeviceObjects();
    }
    font.DeleteDeviceObjects();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartDevice();
    if (!ready || size < 1)
        return 0;
    FILE* f = std::fopen("local/nosferatu.ttf", "wb");
    if (!f)
        return 0;
    const bool written = size == 1 || std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (std::fclose(f) != 0 || !written)
        return 0;
    const unsigned points = 6 + data[0] % 32;
    const unsigned flags = (data[0] >> 5) & (kD3DFontBold | kD3DFontItalic);
    AddFontFile(kFontFile);
    Draw("Nosferatu", points, flags);
    const std::string family = kit::ReadTrueTypeFamily(std::vector<uint8_t>(data + 1, data + size));
    if (!family.empty() && family != "Nosferatu")
        Draw(family.c_str(), points, flags);
    RemoveFontFile(kFontFile);
    return 0;
}
