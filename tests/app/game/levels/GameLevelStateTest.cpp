// Finding a level's state file in the current-game folder and restoring the
// level from it; a file that does not fit fails the whole load.
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Report.h"
#include "tests/app/game/GameKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/world/LevelStateWriter.h"

namespace {

using gamekit::GameTest;

// Each test gets its own temporary folder as the game's current-game folder, so the state files
// LoadLevel can find there are the ones the test wrote. The error log goes to the same folder,
// where Log() reads it back.
class GameLevelState : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        game->currentGameFolder = folder.path + "/";
        // The loaded levels have a map of one object (entry 0) and no traps.
        world->onLoad = [](Level& level) { level.map = new Map; };
        ErrorLog::SetLogFile((folder.path + "/log.txt").c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    void TearDown() override
    {
        // The folder is a member and outlives this call, so the log inside it is closed before the
        // folder's destructor runs.
        ErrorLog::CloseLogFile();
        ErrorLog::SetFlags(0);
        GameTest::TearDown();
    }
    // The default of one object matches the one-entry map that onLoad gives each level; a state
    // with another count is refused. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void WriteState(const std::string& name, uint64_t projectileCounter, uint32_t objects = 1)
    {
        kit::StaFile file;
        file.objects.resize(objects);
        file.projectileCounter = projectileCounter;
        ASSERT_TRUE(testkit::WriteFileBytes(folder.path + "/" + name, file.Bytes()));
    }
    std::string Log() const
    {
        std::ifstream in(folder.path + "/log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testkit::TempFolder folder{"tm_gamestate_"};
};

TEST_F(GameLevelState, WithoutAStateFileTheLevelLoadsFresh)
{
    // Starts as the opposite of the expected result, so the check proves that LoadLevel wrote it.
    bool fresh = false;
    ASSERT_EQ(game->LoadLevel("village", 0, -1, &fresh), 0);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(world->Of(game->levels[0]).loadFlags & 4, 0);
}

TEST_F(GameLevelState, AThiefWithoutAThiefVariantFindsThePriestsState)
{
    game->playerMainType = 2;
    // The counter is an arbitrary mark: finding 77 again in projectileSerial shows that this file
    // was read.
    WriteState("Level_village_pri.sta", 77);
    bool fresh = true;
    ASSERT_EQ(game->LoadLevel("village", 0, -1, &fresh), 0);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(game->levels[0]->projectileSerial, 77u);
    EXPECT_EQ(world->Of(game->levels[0]).loadFlags & 4, 4) << "the chests keep their items";
    EXPECT_EQ(world->Of(game->levels[0]).pluginInits, 0);
}

TEST_F(GameLevelState, TheStateOfTheCreationLevelHasNoSuffix)
{
    WriteState("Level_.sta", 5);
    bool fresh = true;
    ASSERT_EQ(game->LoadLevel("", 7, Game::kCreationLevelSlot, &fresh), Game::kCreationLevelSlot);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(game->levels[Game::kCreationLevelSlot]->projectileSerial, 5u);
}

TEST_F(GameLevelState, AStateThatDoesNotFitFailsTheLoadAndEmptiesTheSlot)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Two objects against the map's one fail the count check.
    kit::StaFile twoObjects;
    twoObjects.objects.resize(2);
    std::vector<uint8_t> cut = kit::StaFile().Bytes();
    // Three bytes off the end leave the object count right, so reading gets as far as the
    // level-map mask and runs out there.
    cut.resize(cut.size() - 3);
    const Case cases[] = {
        {"objects", twoObjects.Bytes(), "ERROR when loading level state: Number of IAObjs doesn't match"},
        {"cut", cut, "ERROR when loading level state: the file ends inside the level-map mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testkit::WriteFileBytes(folder.path + "/Level_village_pri.sta", c.bytes));
        // Slot 3 is named outright, since the returned -1 no longer tells which slot to check for
        // being empty.
        EXPECT_EQ(game->LoadLevel("village", 0, 3), -1);
        EXPECT_EQ(game->levels[3], nullptr);
        const std::string log = Log();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_NE(log.find("ERROR: LoadLevel failed!"), std::string::npos);
    }
}

} // namespace
