// A damaged entry of the data archive is named in the log: each refusal of a
// scene, an animation or a projectile read from main.dat is followed by the
// entry's name, and an animation refused inside another file names the file
// it sits in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/projectiles/ProjectileDef.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/ProWriter.h"
#include "tools/kit/scene/SceneFileWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One 32 by 16 frame. The size is set on the frame and on the whole animation so that the two
// agree.
kit::AniDesc Picture()
{
    kit::AniDesc a = kit::LoopAni({"pics\\wall.tga"}, 100);
    a.frames[0].width = a.width = 32;
    a.frames[0].height = a.height = 16;
    return a;
}

// A single root tile with the picture as its back. The scene therefore contains an animation
// record, which the test of a refusal inside another file relies on.
kit::SceneDesc Scene()
{
    kit::SceneDesc s;
    kit::TileDesc root;
    root.name = "hall";
    root.width = 32, root.height = 16;
    root.back = {Picture()};
    s.root = root;
    return s;
}

// The scene with the version of its animation record ("ANIM", then the
// version) changed.
Bytes SceneWithAnimationVersion(int32_t version)
{
    Bytes bytes = kit::PackedScene(Scene());
    const char magic[] = "ANIM";
    // The end pointer magic + 4 leaves out the string's closing zero, so just the four letters are
    // searched for.
    auto at = std::search(bytes.begin(), bytes.end(), magic, magic + 4);
    EXPECT_NE(at, bytes.end());
    // Writes the version low byte first, so 2 becomes 02 00 00 00. The check against end() is
    // repeated here because a failed EXPECT does not stop the function, and writing past the end
    // would follow.
    for (int i = 0; at != bytes.end() && i < 4; ++i)
        at[4 + i] = uint8_t(uint32_t(version) >> (8 * i));
    return bytes;
}

class DamagedEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The descriptions name pictures that are not put in the archive, so bitmaps are not
        // loaded along with them. These settings are global, and TearDown puts them back for the
        // tests that follow.
        g_LoadBitmapsAtOnce = false;
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    }
    void TearDown() override
    {
        // The archive is closed here because the temporary folder holding it is removed later,
        // when the fixture is destroyed.
        LHFS::Close();
        ResetGfxSettingsForTesting();
        g_LoadBitmapsAtOnce = true;
        ResetBitmapRegistryForTesting();
    }

    testkit::TempFolder folder{"tm_damaged_", true}; // the game folder
};

TEST_F(DamagedEntriesTest, EachRefusalNamesTheEntryItCameFrom)
{
    const Bytes scene = kit::PackedScene(Scene());
    kit::ProDesc pro = kit::FlyAndHitPro({"pics\\arrow.tga"}, {"pics\\hit.tga"}, 50, 8);
    // Changes only the animations inside the projectile file, so the refusal comes from within it.
    pro.aniVersion = 2;
    Bytes cutAni = kit::LooseAni(Picture(), 6);
    // Cuts the file off after 20 bytes.
    cutAni.resize(20);
    struct Entry {
        const char* path;
        Bytes bytes;
        std::function<bool(const char*)> load;
        std::vector<std::string> lines;
    };
    // Each loader works on a temporary object, so nothing carries over from one entry to the next.
    auto scenes = [](const char* path) { return LevelGfx().Load(path); };
    auto animations = [](const char* path) { return Animation().Load(path); };
    const Entry entries[] = {
        {"graphics\\levels\\v2.gfx", kit::PackedScene(Scene(), 2), scenes,
         {"Unknown version of .GFX file: graphics\\levels\\v2.gfx",
          "Unknown version of GFX file: graphics\\levels\\v2.gfx"}},
        {"graphics\\ui\\cut.gfx", Bytes(scene.begin(), scene.begin() + 12), scenes,
         {"ERROR: Damaged .GFX file: short header: graphics\\ui\\cut.gfx."}},
        {"animations\\v2.ani", kit::PackedAni(Picture(), 2), animations,
         {"Unknown version of .ANI file: animations\\v2.ani", "Unknown version of ANI file: animations\\v2.ani"}},
        {"animations\\cut.ani", cutAni, animations, {"ERROR: Damaged ANI file: animations\\cut.ani."}},
        // Refused inside another entry: the entry it sits in.
        {"graphics\\levels\\inner.gfx", SceneWithAnimationVersion(2), scenes,
         {"Unknown version of .ANI file: graphics\\levels\\inner.gfx"}},
        {"animations\\proj\\bolt.pro", kit::ProFile(pro),
         [](const char* path) { return ProjectileDef(path).LoadFromFile(path); },
         {"Unknown version of .ANI file: animations\\proj\\bolt.pro"}},
    };
    // All entries go into one archive, so a message has to pick out the right name among several
    // damaged ones.
    std::vector<kit::ArchiveFile> files;
    for (const Entry& e : entries)
        files.push_back({e.path, std::string(e.bytes.begin(), e.bytes.end())});
    std::string error;
    ASSERT_TRUE(kit::WriteArchive("main.dat", files, &error)) << error;
    ASSERT_TRUE(LHFS::Open());

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.path);
        // A new capture for each entry keeps an earlier entry's message from satisfying a later
        // check.
        scenekit::LogCapture log;
        ErrorLog::SaveFlags(); // the loose readers put back the saved flags
        // The result is ignored: this test is about the log alone.
        e.load(e.path);
        // Adding the line ending makes the match reach the end of the line, so a message with more
        // text after the entry's name would fail.
        for (const std::string& line : e.lines)
            EXPECT_TRUE(log.Contains(line + "\r\n")) << line << "\n" << log.Text();
    }
}

} // namespace
