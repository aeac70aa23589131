// Shared helpers of the particle tests: a temporary folder, a captured log,
// a bitmap that records what it is asked to draw, and an owner animation
// whose sprites show such bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "tests/common/TempFolder.h"
#include "render/textures/Bitmap.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"

namespace particle_test {

// A temporary folder; made with `enter`, it is the game folder and its files
// are named relative to it (see testkit::TempFolder).
class TempDir : public testkit::TempFolder {
public:
    explicit TempDir(bool enter = false) : testkit::TempFolder("particles", enter) {}
    std::string File(const std::string& name) const { return *this / name; }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Reports go to a log file in a temporary folder while the object lives.
class CapturedLog {
public:
    CapturedLog()
    {
        file = dir.File("log.txt");
        ErrorLog::SetLogFile(file.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    ~CapturedLog()
    {
        ErrorLog::SetFlags(0);
        ErrorLog::CloseLogFile();
    }
    std::string Text() const
    {
        const auto bytes = ReadBytes(file);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    TempDir dir;
    std::string file;
};

struct DrawRecord {
    const Bitmap* bitmap;
    SpriteQuad quad;
    CornerColors colors;
    bool operator==(const DrawRecord& o) const
    {
        return bitmap == o.bitmap && quad.x1 == o.quad.x1 && quad.y1 == o.quad.y1 && quad.x2 == o.quad.x2 &&
               quad.y2 == o.quad.y2 && quad.x3 == o.quad.x3 && quad.y3 == o.quad.y3 && quad.x4 == o.quad.x4 &&
               quad.y4 == o.quad.y4 && colors.c[0] == o.colors.c[0] && colors.c[1] == o.colors.c[1] &&
               colors.c[2] == o.colors.c[2] && colors.c[3] == o.colors.c[3];
    }
};

// Every draw of every RecordingBitmap, in order.
inline std::vector<DrawRecord>& Draws()
{
    static std::vector<DrawRecord> draws;
    return draws;
}

// A bitmap of a fixed size that records its draws; its name starts with '*'
// so it stays out of the bitmap registry.
class RecordingBitmap : public Bitmap {
public:
    RecordingBitmap(const char* name, int w, int h) : Bitmap(name)
    {
        width = w;
        height = h;
    }
    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool) override
    {
        DrawRecord r{this, *quad, colors ? *colors : CornerColors{{0, 0, 0, 0}}};
        Draws().push_back(r);
    }
    void Release() override
    {
        if (--_refCount <= 0)
            delete this;
    }
};

// An animation whose sprite i shows a RecordingBitmap of sizes[i].
inline Animation* MakeOwner(const std::vector<std::pair<int, int>>& sizes, const char* prefix = "*shape")
{
    auto* owner = new Animation();
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = std::string(prefix) + std::to_string(i);
        auto* bitmap = new RecordingBitmap(name.c_str(), sizes[i].first, sizes[i].second);
        auto* sprite = new Sprite(static_cast<const char*>(nullptr));
        sprite->SetBitmap(bitmap);
        bitmap->Release(); // the sprite holds the only reference
        owner->AddSprite(sprite);
    }
    return owner;
}

} // namespace particle_test
