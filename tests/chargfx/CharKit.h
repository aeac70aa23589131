// Test kit for character types: a fixture in which picture names resolve to
// empty bitmaps (no device needed), and helpers that read types from bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/types/CharGfxType.h"
#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBytes.h"
#include "tools/kit/chargfx/CharWriter.h"

namespace charkit {

using TypePtr = std::unique_ptr<CharGfxType>;

class CharTypeTest : public ::testing::Test {
protected:
    void SetUp() override { g_LoadBitmapsAtOnce = false; }
    void TearDown() override
    {
        g_LoadBitmapsAtOnce = true;
        ResetGfxSettingsForTesting();
        ResetBitmapRegistryForTesting();
    }
};

// A type read from packed bytes; its ReadPacked result through `ok`.
inline TypePtr ReadPackedType(const std::vector<uint8_t>& bytes, bool* ok = nullptr)
{
    TypePtr type(new CharGfxType(uint16_t(0xFFFF)));
    kit::SpanReader reader(bytes);
    const bool read = type->ReadPacked(reader, nullptr);
    if (ok)
        *ok = read;
    return type;
}

inline std::vector<uint8_t> WritePackedType(const CharGfxType& type)
{
    MemoryWriter writer;
    EXPECT_TRUE(type.WritePacked(writer, nullptr));
    return scenekit::BytesOf(writer);
}

// A small description: creature type 5 (24 moves), one-frame animations on
// a few moves, every list filled.
inline kit::CharDesc SmallChar()
{
    kit::CharDesc c = kit::SyntheticChar(5, "pics", 1);
    for (size_t m = 0; m < c.animations.size(); ++m)
        if (m % 3 != 0)
            c.animations[m].reset();
    c.shortStepX[1] = 5;
    c.fightStepY[7] = -3;
    c.eventFrames = {{2, 1}, {9, 0}};
    c.layerZ = {1, 2, 3, 4, 5, 6, 7, 8};
    c.extraRecords = {{{1, 2, 3, 4}}, {}, {{5, 6, 7, 8}, {9, 10, 11, 12}}};
    c.baseRect = {-8, -4, 8, 4};
    c.properties = {{3, 30}, {9, 90}};
    c.defaultX = 100;
    c.defaultY = 200;
    return c;
}

} // namespace charkit

namespace charkit {

// A fresh temporary folder made the working folder while the object lives
// (data files are looked up relative to it).
class WorkingFolder {
public:
    WorkingFolder() : folder("tm_chr_"), previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder.path);
    }
    ~WorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // Writes a file (a game path with backslashes), making its folders.
    void Write(const std::string& gamePath, const std::vector<uint8_t>& bytes) const
    {
        std::string path = gamePath;
        for (char& c : path)
            if (c == '\\')
                c = '/';
        const std::filesystem::path p(path);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(testkit::WriteFileBytes(path, bytes)) << gamePath;
    }

    testkit::TempFolder folder;
    std::filesystem::path previous;
};

} // namespace charkit
