// Starting a new game: the game types, the difficulty, the levels shown on
// the world map from the start, the player's character made from its type
// or from the created character's blob, the failures, and the start level's
// entry script and act screen.
#include <string>
#include <vector>

#include "app/StartConfig.h"
#include "foundation/LocalizedTexts.h"
#include "platform/window/MessageBox.h"
#include "tests/app/game/InteractionKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "tools/kit/demo/DemoData.h"
#include "world/level/LevelsInfo.h"

namespace {

using gamekit::FakeBeing;
using gamekit::FakeServices;
using gamekit::GameTest;

// Fixture for the tests below. SetUp fills the global StartConfig with a single-player paladin
// start in "meadow", and a test changes just the fields it is about before it calls NewGame, then
// reads the result from the game, the fake world and the log of service calls.
class NewGame : public GameTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines after it use game and world.
        GameTest::SetUp();
        services = new FakeServices;
        game->SetServices(services);
        // Each level that loads gets its own empty Map through this hook.
        world->onLoad = [](Level& level) { level.map = new Map; };
        StartConfig::gametype = StartConfig::kSingle;
        StartConfig::spawn_beings = StartConfig::kSpawnAll;
        // StartConfig is global and outlives a test, so the old difficulty is kept for TearDown to
        // put back. The 255 set next means that no difficulty is given.
        savedDifficulty = StartConfig::gamedifficulty;
        StartConfig::gamedifficulty = 255;
        std::snprintf(StartConfig::level_name, sizeof StartConfig::level_name, "%s", "meadow");
        std::snprintf(StartConfig::player_chartype, sizeof StartConfig::player_chartype, "%s", "player_paladin");
        StartConfig::player_maintype = StartConfig::kPaladin;
        StartConfig::player_x = 300;
        StartConfig::player_y = 400;
    }
    void TearDown() override
    {
        StartConfig::gametype = StartConfig::kSingle;
        StartConfig::gamedifficulty = savedDifficulty;
        // An empty name leaves no start level behind for later tests. The character type and
        // position stay set, and SetUp writes them again for the next test here.
        StartConfig::level_name[0] = 0;
        GameTest::TearDown();
    }

    // Adds one row to the level table. The defaults make a plain level without flags, act or
    // script. The returned reference points into the table, so use it before the table grows or is
    // cleared.
    LevelsInfoEntry& AddLevelInfo(const char* npName, int flags = 0, int act = 0, const char16_t* npScript = u"")
    {
        LevelsInfoEntry entry;
        entry.name = npName;
        entry.flags = flags;
        entry.startAct = act;
        entry.firstScript = npScript;
        game->levelsInfo->entries.push_back(entry);
        return game->levelsInfo->entries.back();
    }

    FakeServices* services = nullptr;
    uint8_t savedDifficulty = 255;
};

TEST_F(NewGame, EachGameTypeStartsItsSessionAndOnlyHostsLoadTheLevel)
{
    struct Case {
        uint8_t gametype;
        int gameType;
        const char* session; // the StartNetworkSession call; null none
        bool loadsLevel;
    };
    // In the expected call the first number is 1 for the two hosting types and the second is 1 for
    // the local client. Both client types expect game type 1, and the deathmatch server alone
    // expects 2.
    const Case cases[] = {
        {StartConfig::kSingle, 0, nullptr, true},
        {StartConfig::kServerCoop, 1, "StartNetworkSession 1 0", true},
        {StartConfig::kServerDM, 2, "StartNetworkSession 1 0", true},
        {StartConfig::kClientLocal, 1, "StartNetworkSession 0 1", false},
        {StartConfig::kClientRemote, 1, "StartNetworkSession 0 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.gametype));
        // All rounds share one Game, so the levels and players of the last round must go first.
        // Otherwise a client round would find the host's level still in slot 0.
        for (int slot = 0; slot < Game::kGameLevelSlots; ++slot)
            if (game->levels[slot])
                game->UnloadLevel(slot, 0);
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot)
            game->players[slot].active = 0;
        // With -1 here, the later check for slot 0 proves that NewGame picked the slot itself.
        game->localPlayerSlot = -1;
        services->calls.clear();
        StartConfig::gametype = c.gametype;

        EXPECT_TRUE(game->NewGame());
        EXPECT_EQ(game->gameType, c.gameType);
        // The whole list is compared, so a second session call would fail as well as a missing
        // one. A null session expects an empty list.
        EXPECT_EQ(services->Of("StartNetworkSession"),
                  c.session ? std::vector<std::string>{c.session} : std::vector<std::string>{});
        EXPECT_EQ(game->state, Game::kRunning);
        ASSERT_EQ(game->localPlayerSlot, 0);
        const PlayerSlot& local = game->players[0];
        if (c.loadsLevel) {
            ASSERT_NE(game->levels[0], nullptr);
            EXPECT_STREQ(game->levels[0]->name, "meadow");
            EXPECT_EQ(local.levelSlot, 0);
            EXPECT_EQ(local.beingIndex, 0);
            EXPECT_EQ(local.connectionState, 9);
            EXPECT_EQ(world->Being(game->levels[0], 0).typeName, "player_paladin");
            // The 300 and 400 are the start position from SetUp, which shows that the configured
            // place reaches the new character.
            EXPECT_TRUE(services->Has("SetBeingPosition 0 0 300 400 0 0"));
            EXPECT_TRUE(services->Has("ResolveBeingOverlaps 0 0 0"));
            EXPECT_TRUE(services->Has("UpdatePerception"));
            EXPECT_TRUE(services->Has("FreeUnusedMoves"));
        } else {
            EXPECT_EQ(game->levels[0], nullptr) << "the level comes from the server";
            EXPECT_EQ(local.beingIndex, -1);
            EXPECT_EQ(services->Count("SetBeingPosition"), 0);
        }
    }
}

TEST_F(NewGame, TheGameValuesAreResetAndTheDifficultyOnlyTakenWhenGiven)
{
    // These fields get values a fresh game would not have, so that the checks after NewGame can
    // tell a reset from a field left alone.
    game->endGameRequested = 1;
    game->pauseTime = 12345;
    game->gameDifficulty = 0;
    game->ambientLastRun = 777;
    PutLevel(3, "oldlevel", false);
    AdvanceMs(500);
    ASSERT_TRUE(game->NewGame());
    EXPECT_EQ(game->endGameRequested, 0);
    EXPECT_EQ(game->pauseTime, 0);
    EXPECT_EQ(game->gameDifficulty, 0) << "255 keeps the difficulty of the menus";
    EXPECT_EQ(game->playerMainType, StartConfig::kPaladin);
    EXPECT_EQ(game->autosaveTime, int64_t(GameClock::gameTime));
    // Slot 3 may be empty or hold another level, as long as the old one is gone.
    EXPECT_TRUE(!game->levels[3] || std::string(game->levels[3]->name) != "oldlevel") << "the old game ended";
    EXPECT_EQ(game->ambientLastRun, 0) << "the session timers start again";

    // The current difficulty is 1 before each start. A given 2 replaces it, while a given 3 is not
    // taken and leaves the 1.
    for (uint8_t given : {uint8_t(2), uint8_t(3)}) {
        StartConfig::gamedifficulty = given;
        game->gameDifficulty = 1;
        game->UnloadLevel(0, 0);
        game->players[0].active = 0;
        ASSERT_TRUE(game->NewGame());
        EXPECT_EQ(game->gameDifficulty, given == 2 ? 2 : 1);
    }
}

TEST_F(NewGame, LevelsVisibleFromTheStartAreMarkedOnTheWorldMap)
{
    // A mark left from an earlier game. The exact comparison below fails if it survives the start.
    world->variables[u"_vislevel_old"] = 1;
    AddLevelInfo("meadow", LevelsInfoEntry::kStartVisibleMap);
    AddLevelInfo("cave", 1);
    // The start flag is combined with another bit, so the code must test the bit and not compare
    // the whole value. "cave" has that other bit alone and stays unmarked. The variable keeps the
    // capital letter of "Hill".
    AddLevelInfo("Hill", LevelsInfoEntry::kStartVisibleMap | 1);
    ASSERT_TRUE(game->NewGame());
    EXPECT_EQ(world->variableClears, 1);
    EXPECT_EQ(world->variables, (std::map<std::u16string, int>{{u"_vislevel_meadow", 1}, {u"_vislevel_Hill", 1}}));

    // With none flagged no level is marked.
    game->levelsInfo->entries.clear();
    AddLevelInfo("meadow");
    game->UnloadLevel(0, 0);
    game->players[0].active = 0;
    ASSERT_TRUE(game->NewGame());
    EXPECT_TRUE(world->variables.empty());
}

TEST_F(NewGame, ACreatedCharacterComesFromItsBlobWhichIsThenFreed)
{
    // The blob of a character written from the creation level.
    Level* creation = PutLevel(Game::kCreationLevelSlot, "", false);
    FakeBeing& made = world->Being(creation, 0);
    // Both the type and the 17 differ from what the configuration would give, so the value found
    // after the start can come from the blob alone.
    made.typeName = "player_knez";
    made.baseAttributes[3] = 17;
    std::vector<uint8_t> blob;
    ASSERT_TRUE(world->SerializeBeing(*creation, 0, 1, blob));
    game->creationBlob = blob;

    ASSERT_TRUE(game->NewGame());
    EXPECT_EQ(world->Being(game->levels[0], 0).baseAttributes[3], 17);
    // No being was added by its type name, so the configured paladin was not made besides the one
    // from the blob.
    EXPECT_TRUE(world->addedFromType.empty());
    EXPECT_TRUE(game->creationBlob.empty());
}

TEST_F(NewGame, FailuresReturnFalseAndLeaveNoBlobBehind)
{
    // The bytes need not form a real character, since the session fails before a level is created.
    // What counts is that the blob is not empty beforehand and is dropped even on this early
    // failure.
    game->creationBlob = {1, 2, 3};
    services->networkStarts = false;
    StartConfig::gametype = StartConfig::kServerCoop;
    EXPECT_FALSE(game->NewGame());
    EXPECT_EQ(world->created, 0) << "no level without the session";
    EXPECT_TRUE(game->creationBlob.empty());

    // The start level does not load.
    StartConfig::gametype = StartConfig::kSingle;
    game->players[0].active = 0;
    world->loadResult = false;
    EXPECT_FALSE(game->NewGame());
    EXPECT_NE(game->state, Game::kRunning);

    // The character cannot be made: the log and an error box.
    world->loadResult = true;
    // The blob is empty by now, so the character has to be made from its type name, and that name
    // is now unknown.
    world->unknownTypes.insert("player_paladin");
    game->players[0].active = 0;
    // The answer is set before the start so that the error box gets its reply from the test. The
    // box counter is compared with its earlier value, not with zero.
    SetMessageBoxAnswerForTesting(IDYES);
    const unsigned boxes = MessageBoxCountForTesting();
    EXPECT_FALSE(game->NewGame());
    EXPECT_EQ(MessageBoxCountForTesting(), boxes + 1);
    EXPECT_NE(LastMessageBoxForTesting().text.find("Error creating player character"), std::string::npos);
    EXPECT_NE(game->state, Game::kRunning);
}

TEST_F(NewGame, TheStartLevelRunsItsEntryScriptAndShowsItsAct)
{
    AddLevelInfo("meadow", 0, 2, u"setvar x 1");
    ASSERT_TRUE(game->NewGame());
    EXPECT_EQ(services->Of("RunScript"), std::vector<std::string>{"RunScript -1 -1 -1 setvar x 1"});
    EXPECT_EQ(game->state, Game::kActScreen) << "the act screen shows";

    // No act, no script: neither.
    ClearCalls();
    services->calls.clear();
    game->levelsInfo->entries.clear();
    // The table says "Meadow" and the call asks for "meadow". The result 0 shows that the lookup
    // ignores case, while -1 stands for a level that is not found or a null name.
    AddLevelInfo("Meadow");
    EXPECT_EQ(game->RunLevelEntryScript("meadow"), 0);
    EXPECT_EQ(services->Count("RunScript"), 0);
    EXPECT_EQ(Count("Game::ShowActIntro"), 0);

    // A level missing from the table, or no name.
    EXPECT_EQ(game->RunLevelEntryScript("elsewhere"), -1);
    EXPECT_EQ(game->RunLevelEntryScript(nullptr), -1);
    EXPECT_EQ(game->levelsInfo->entries.size(), 1u) << "nothing is added";

    // An act without a local character shows no act screen.
    game->levelsInfo->entries[0].startAct = 3;
    // The row now has act 3, so the missing character is the one reason left for showing no act
    // screen. The call still returns 0, because the level was found.
    game->players[0].beingIndex = -1;
    EXPECT_EQ(game->RunLevelEntryScript("meadow"), 0);
    EXPECT_EQ(Count("Game::ShowActIntro"), 0);
}

// The demo's new game: its start configuration reads cleanly, its player
// types carry the classes' base values, and the new-game pages find a text
// for every window they fill.
TEST_F(NewGame, TheDemoHasWhatANewGameNeeds)
{
    testkit::TempFolder folder("tm_demonewgame_");
    demo::DemoSet set(folder.path);
    std::string error;
    ASSERT_TRUE(demo::AddDemoNewGame(set, &error)) << error;
    // Reading the file overwrites the StartConfig values from SetUp, so the player_knez checked
    // below comes from the demo's file and not from the fixture's paladin.
    ASSERT_TRUE(ReadStartConfig(set.LoosePath(demo::kNewGameConfigName).c_str()));
    EXPECT_EQ(StartConfig::gametype, StartConfig::kSingle);
    EXPECT_STREQ(StartConfig::level_name, demo::kDemoLevelName);
    EXPECT_STREQ(StartConfig::player_chartype, "player_knez");
    EXPECT_EQ(StartConfig::player_maintype, StartConfig::kPriest);

    // The order matters: the index of a name is the number passed to SetPlayerType.
    const char16_t* const names[3] = {u"player_knez", u"player_paladin", u"player_zlodej"};
    for (int type = 0; type < 3; ++type) {
        game->SetPlayerType(type);
        std::u16string atts;
        // Joins the five base values with single spaces, so 1, 2, 3, 4 and 5 would give "1 2 3 4
        // 5". The demo's "atts" text must match this exactly, spacing included.
        for (int a = 0; a < 5; ++a)
            atts += (a ? u" " : u"") + CodePageToWide(std::to_string(game->GetBaseAttribute(a)));
        bool found = false;
        for (const KitCharType& kit : DemoCharTypes())
            if (kit.name == names[type])
                for (const auto& [key, value] : kit.attribs)
                    found = found || (key == u"atts" && value == atts);
        EXPECT_TRUE(found) << type;
    }

    // The texts are loaded before the screen opens, since the pages fill their windows from them.
    LocalizedTextsWriter texts;
    demo::AddDemoNewGameTexts(texts);
    AddDemoItemTexts(texts);
    LoadTexts(texts);
    PutLevel(Game::kCreationLevelSlot, "", false);
    for (int type = 0; type < 3; ++type) {
        // The log is cleared for each type, so the count covers one opening of the pages: 1 + 1 +
        // 7 + 24 + 12 = 45 texts. A window without its text or one filled twice changes the sum.
        services->calls.clear();
        game->SetPlayerType(type);
        game->OpenNewGameScreen();
        ASSERT_TRUE(game->CreateNewGameCharacter());
        // The title, the class, seven class skills and 24 labels, then the
        // twelve values of the sheet.
        EXPECT_EQ(services->Count("SetWindowText"), 1 + 1 + 7 + 24 + 12) << type;
    }
}

} // namespace
