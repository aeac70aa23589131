// CreateObject: projectiles by extension or by direction suffix, the
// holy-ground draw index, effects that make nothing, characters beside a
// parent, and what each failure logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/caches/ProjectileDefCache.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/CreateObject.h"
#include "scene/projectiles/ProjectileGfx.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitCharacterGfx.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/scene/ProWriter.h"

namespace {

// Runs CreateObject against a temporary game folder holding three small projectile files, a fake
// character loader and a real LevelGfx. The fixture prepares the files and settings that both
// tests rely on. The table test passes one name and direction at a time, then compares the
// returned pointer, the level's list and the log lines that the call added. The second test checks
// placement relative to a parent, and who owns the result: projectiles go into the level, while
// characters stay with the caller.
constexpr const char* kHolyGround = "animations\\proj\\svata puda\\svata puda";

// The lines of the log after the first `skip`, without their tick prefixes.
std::vector<std::string> LinesAfter(const std::string& text, size_t skip)
{
    // Only the first ": " of a line is cut, so a message with its own colon survives: "12:
    // direction: the name" becomes "direction: the name". A line without ": " is kept whole.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // An unterminated last line runs to the end of the text. Text that ends in "\r\n" adds no
        // empty line, because start then equals the size.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        const size_t colon = line.find(": ");
        line = colon == std::string::npos ? line : line.substr(colon + 2);
        lines.push_back(line);
        start = end + 2;
    }
    // The clamp keeps the first iterator in range when skip exceeds the number of lines; the
    // result is then empty.
    return std::vector<std::string>(lines.begin() + std::min(skip, lines.size()), lines.end());
}

class CreateObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The definition cache is shared by the whole process, so it is reset here to let the
        // final count cover this test's files alone.
        ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
        ResetGfxSettingsForTesting();
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        // Registered under the very name the projectile data refers to, so no picture file has to
        // be written to the folder.
        RegisterBitmap(new scenekit::FakeBitmap("p\\bolt.tga", 8, 8));
        const std::vector<uint8_t> pro = kit::ProFile(kit::FlyAndHitPro({"p\\bolt.tga"}, {"p\\bolt.tga"}, 100, 4));
        ASSERT_TRUE(folder.Write("bolt.pro", pro));
        // "fire" exists for one direction only: direction 3 finds fire_ru.pro, while direction 0
        // looks for fire_l.pro and fails.
        ASSERT_TRUE(folder.Write("fire_ru.pro", pro));
        std::filesystem::create_directories(folder / "animations/proj/svata puda");
        ASSERT_TRUE(folder.Write("animations/proj/svata puda/svata puda_l.pro", pro));
        chargfx.characters = {"guard.CHR"};
    }
    // The level is a fixture member and is destroyed only after TearDown returns, so it has to be
    // emptied by hand before the cache is reset.
    void TearDown() override
    {
        // The projectiles go before the definitions they hold.
        while (level.GetInteractiveCount() > 0)
            level.DeleteInteractiveAt(0);
        ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
        ResetBitmapRegistryForTesting();
    }

    testkit::TempFolder folder{"create_", true}; // the game folder
    scenekit::FakeCharacterGfx chargfx;
    LevelGfx level;
};

TEST_F(CreateObjectTest, ProjectilesByExtensionOrDirection)
{
    // 253 characters plus the six of "_l.pro" make 259, which is still tried as a file. One more
    // makes 260 and is refused before any lookup, with its own message. Both strings must outlive
    // the table, which keeps only their c_str pointers.
    const std::string fits(253, 'n');  // with "_l.pro" the name just fits its field
    const std::string tooLong(254, 'n');
    struct Case {
        const char* what;
        const char* name;
        int direction;
        bool made;
        int drawIndex;
        std::vector<std::string> logged;
    };
    // The order matters little except for the count at the end. A full holy-ground name gives draw
    // index -2 whatever its letter case, while the same file reached through a direction suffix
    // keeps 0.
    const Case cases[] = {
        {"no name", nullptr, 0, false, 0, {}},
        {"extension in capitals", "BOLT.PRO", 5, true, 0, {}},
        {"missing file", "missing.pro", 0, false, 0, {"Can't create .PRO object:", "missing.pro"}},
        {"an effect", "smoke.eff", 0, false, 0, {}},
        {"direction 3", "fire", 3, true, 0, {"Calling CreateObject with invalid extension."}},
        {"direction 8",
         "fire",
         8,
         false,
         0,
         {"Calling CreateObject with invalid extension.", "Invalid direction in CreateObject."}},
        {"no file for the direction",
         "fire",
         0,
         false,
         0,
         {"Calling CreateObject with invalid extension.", "Can't create .PRO object with direction:", "fire_l.pro"}},
        {"longest name",
         fits.c_str(),
         0,
         false,
         0,
         {"Calling CreateObject with invalid extension.", "Can't create .PRO object with direction:", fits + "_l.pro"}},
        {"name too long",
         tooLong.c_str(),
         0,
         false,
         0,
         {"Calling CreateObject with invalid extension.",
          "Can't create .PRO object with direction: the name is too long:", tooLong}},
        {"holy ground", "ANIMATIONS\\proj\\svata puda\\svata puda_l.pro", 0, true, -2, {}},
        {"holy ground by direction", kHolyGround, 0, true, 0, {"Calling CreateObject with invalid extension."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scenekit::LogCapture log;
        // Lines already captured are counted first, so the comparison covers only what this call
        // logs, in exact order.
        const size_t before = LinesAfter(log.Text(), 0).size();
        // Projectiles from earlier cases stay in the level; the old count is therefore the index
        // at which a new one must appear.
        const int listed = level.GetInteractiveCount();
        Interactive* made = CreateObject(c.name, 20, 30, c.direction, &level, nullptr);
        EXPECT_EQ(made != nullptr, c.made);
        EXPECT_EQ(LinesAfter(log.Text(), before), c.logged);
        if (!made) {
            EXPECT_EQ(level.GetInteractiveCount(), listed);
            continue;
        }
        // The scene holds (and owns) every projectile made.
        ASSERT_EQ(level.GetInteractiveCount(), listed + 1);
        EXPECT_EQ(level.GetInteractive(listed), made);
        auto* projectile = dynamic_cast<ProjectileGfx*>(made);
        ASSERT_NE(projectile, nullptr);
        EXPECT_EQ(projectile->x, 20);
        EXPECT_EQ(projectile->y, 30);
        EXPECT_EQ(projectile->drawIndex, c.drawIndex);
    }
    // Four calls succeed but only three definitions exist: both holy-ground cases share one entry
    // despite their different spelling, and failed loads leave none.
    EXPECT_EQ(ProjectileDefCache::Cache().GetCount(), 3) << "bolt, fire_ru and the holy ground";
}

TEST_F(CreateObjectTest, ObjectsBesideAParent)
{
    scenekit::FakeCharacter parent;
    parent.SetPosition(100, 50);
    Interactive* bolt = CreateObject("bolt.pro", 20, 20, 0, &level, &parent);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(level.GetInteractive(0), bolt);
    // With a parent the coordinates are offsets from its position: 100 + 20 = 120 and 50 + 20 =
    // 70.
    EXPECT_EQ(static_cast<Movable*>(bolt)->x, 120);
    EXPECT_EQ(static_cast<Movable*>(bolt)->y, 70);

    // The level does not list the character, so the unique_ptr is its sole owner and no double
    // delete can follow.
    std::unique_ptr<Interactive> guard(CreateObject("guard.CHR", 20, 20, 3, &level, &parent));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(level.GetInteractiveCount(), 1); // characters are added by the caller
    auto* character = static_cast<scenekit::FakeCharacter*>(guard.get());
    EXPECT_EQ(character->path, "guard.CHR");
    EXPECT_EQ(character->loadFlags, 1);
    EXPECT_EQ(character->x, 120);
    EXPECT_EQ(character->y, 70);
    EXPECT_EQ(character->direction, 3);
    EXPECT_EQ(character->variant, -1);

    scenekit::LogCapture log;
    // The fake loader knows only guard.CHR, so this name is recognised as a character by its
    // extension but fails to load.
    EXPECT_EQ(CreateObject("ghost.chr", 0, 0, 0, &level, nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Can't create .CHR object:"));
    EXPECT_TRUE(log.Contains("ghost.chr"));
}

} // namespace
