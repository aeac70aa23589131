// Test kit: bitmaps for sprite and animation tests - an in-memory bitmap with
// an alpha mask that records its draws, and a TGA writer for image files of
// given sizes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/textures/Bitmap.h"
#include "render/images/Tga.h"

namespace scenekit {

struct RecordedBitmapDraw {
    SpriteQuad quad;
    bool hasColors;
    CornerColors colors;
    bool mirror;
};

// A bitmap of a given size whose pixels are only an alpha mask (opaque by
// default). Not registered: the last Release deletes it.
class FakeBitmap : public Bitmap {
public:
    FakeBitmap(const char* name, int w, int h) : Bitmap(name), alpha(size_t(w) * h, 0xFF)
    {
        width = w;
        height = h;
    }

    void SetAlpha(int px, int py, uint8_t a) { alpha[size_t(py) * width + px] = a; }
    void FillAlpha(uint8_t a) { alpha.assign(alpha.size(), a); }

    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool mirror) override
    {
        draws.push_back({*quad, colors != nullptr, colors ? *colors : CornerColors{}, mirror});
    }
    bool HitTest(int px, int py, bool) override
    {
        return px >= 0 && py >= 0 && px < width && py < height && alpha[size_t(py) * width + px] != 0;
    }
    bool GetPixel(int px, int py, DWORD* argb) override
    {
        if (px < 0 || py < 0 || px >= width || py >= height)
            return false;
        *argb = DWORD(alpha[size_t(py) * width + px]) << 24 | 0x00FFFFFFu;
        return true;
    }
    bool IsLoaded() override { return true; }
    int GetMemoryUsage() override { return memory; }

    std::vector<uint8_t> alpha;
    std::vector<RecordedBitmapDraw> draws;
    int memory = 1000;
};

// A fresh folder under the test temp dir.
inline std::string MakeTempDir()
{
    std::string pattern = ::testing::TempDir() + "scene_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}

// Writes a 32-bit top-to-bottom TGA of w x h pixels of one ARGB colour.
inline bool WriteSolidTga(const std::string& path, int w, int h, uint32_t argb)
{
    std::vector<uint32_t> pixels(size_t(w) * h, argb);
    RECT r{0, 0, w, h};
    return SaveTGARect(path.c_str(), &r, 32, pixels.data(), uint32_t(w) * 4);
}

} // namespace scenekit
