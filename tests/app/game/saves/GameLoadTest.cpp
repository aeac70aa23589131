// Loading a saved game and ending the running one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "foundation/GameClock.h"
#include "net/NetworkSession.h"
#include "tests/app/game/saves/GameSaveKit.h"
#include "tools/kit/app/SaveGameWriter.h"
#include "world/level/Level.h"

namespace {

// Each test starts with two levels, slot 17 for character creation and slot 1 with the local
// player as being 0, under an open game menu. ArmRunningGame and ExpectUntouched belong together:
// the first plants the queued event, the variable and the state file the second looks for, so it
// has to run before the first bad load.
class LoadGameTest : public savekit::SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        creation = Put(17, "", "");
        village = Put(1, "village", "village_pri");
        self = &MakeLocalPlayer(1);
        game->state = Game::kGameMenu;
    }

    // The running game the failed loads must leave alone.
    void ExpectUntouched()
    {
        EXPECT_EQ(game->levels[1], village);
        EXPECT_TRUE(world->HasBeing(*village, 0));
        EXPECT_EQ(game->GetLocalPlayerLevelIndex(), 1);
        EXPECT_EQ(game->players[0].beingIndex, 0);
        EXPECT_EQ(game->levelEvents.count, 1u);
        EXPECT_EQ(links->variables[u"kept"], 1);
        EXPECT_TRUE(std::filesystem::exists(current + "Level_kept.sta"));
    }
    void ArmRunningGame()
    {
        game->levelEvents.InsertRange(0, 1);
        // The event is the name field followed by a 14-byte record that begins with its own size;
        // the trailing parentheses zero the remaining bytes.
        game->levelEvents.data[0] = new uint8_t[Game::kEventNameSize + 14]();
        game->levelEvents.data[0][Game::kEventNameSize] = 14;
        links->variables[u"kept"] = 1;
        testkit::WriteFileBytes(current + "Level_kept.sta", std::string("k"));
    }
    // A being blob the fake world knows: a copy of a being.
    std::string Blob(const gamekit::FakeBeing& being)
    {
        // The being is copied into a level that is put in no slot of the game, serialized there
        // and the level deleted, so the game under test keeps its levels. The helper returns a
        // string, and ASSERT_TRUE needs a void function, hence EXPECT_TRUE.
        std::vector<uint8_t> blob;
        Level* scratch = world->CreateLevel();
        world->Being(scratch, 5) = being;
        EXPECT_TRUE(world->SerializeBeing(*scratch, 5, 1, blob));
        delete scratch;
        return std::string(blob.begin(), blob.end());
    }

    Level* creation = nullptr;
    Level* village = nullptr;
    gamekit::FakeBeing* self = nullptr;
};

} // namespace

// Values are saved, then overwritten with others, so that what is found after the load must come
// from the save and cannot be a leftover.
TEST_F(LoadGameTest, ASavedGameComesBackWhole)
{
    // A serial tells two levels apart even if the new one gets the freed one's address.
    const int creationSerial = world->Of(creation).serial;
    // Make the save: the player in the village, a companion in the castle.
    Level* castle = Put(2, "castle", "castle_pri");
    // The companion sits at index 40 with x 70. The load is expected to put it at index 16 of its
    // level, with the local player as party leader, so nothing may rely on the old index.
    world->Being(castle, 40).side = 0;
    world->Being(castle, 40).Health(5, 5);
    world->Being(castle, 40).x = 70;
    world->Being(castle, 40).name = u"friend";
    self->x = 11;
    self->y = 22;
    self->facing = 5;
    links->notes = {{"seen", 0x77}, {"other", 0}};
    links->quests = {{"hunt", 1, 2, 3}};
    links->variables[u"gate"] = -9;
    links->rulesClock = 4321;
    StartConfig::timersave = true;
    game->gameType = 0;
    game->SetDifficulty(2);
    game->gameShare.fame = 12;
    // The event holds the target level's name, then 16 bytes that start with their own size.
    // Delivery drops the name, so the castle receives 16 bytes with 0x42 at offset 14. The array
    // is handed to the queue and the test does not free it.
    uint8_t* event = new uint8_t[Game::kEventNameSize + 16]();
    std::strcpy(reinterpret_cast<char*>(event), "castle");
    event[Game::kEventNameSize] = 16;
    event[Game::kEventNameSize + 14] = 0x42;
    ASSERT_TRUE(game->QueueLevelEvent(event));
    // Five seconds pass before the save and nine more before the load, so a clock that merely ran
    // on would stand past savedTime.
    AdvanceMs(5000);
    const int64_t savedTime = GameClock::gameTime;
    testkit::WriteFileBytes(current + "Level_mill_pri.sta", StateBytes());
    ASSERT_TRUE(game->SaveGame("round"));

    // Change everything, then load.
    links->ResetBooks();
    links->variables.clear();
    links->rulesClock = 0;
    StartConfig::timersave = false;
    game->SetDifficulty(1);
    game->gameShare.fame = 0;
    AdvanceMs(9000);
    game->state = Game::kLoadSelected;
    gamekit::LogCapture log;
    app->network->running = true;
    ClearCalls();
    ASSERT_TRUE(game->LoadGame("round"));
    EXPECT_FALSE(app->network->running) << "a networked game is closed first";
    EXPECT_EQ(log.Count("INFO: Loading game \"round\""), 1);

    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_EQ(game->gameDifficulty, 2);
    EXPECT_EQ(game->gameShare.fame, 12);
    EXPECT_TRUE(StartConfig::timersave);
    EXPECT_EQ(links->rulesClock, 4321);
    EXPECT_EQ(links->notes[0].written, 0x77);
    EXPECT_EQ(links->quests[0].failed, 3);
    EXPECT_EQ(links->variables[u"gate"], -9);
    EXPECT_EQ(GameClock::gameTime, savedTime) << "the clock resumes at the saved time";

    // The levels: slot 17 restored at once, the others waiting as files.
    EXPECT_FALSE(std::filesystem::exists(current + "Level_.sta")) << "its loose copy is gone";
    ASSERT_NE(game->levels[17], nullptr);
    EXPECT_NE(world->Of(game->levels[17]).serial, creationSerial)
        << "slot 17 was loaded again from its state";
    const std::string state = StateBytes();
    EXPECT_EQ(testkit::ReadFileBytes(current + "Level_mill_pri.sta"), std::vector<uint8_t>(state.begin(), state.end()));
    EXPECT_TRUE(std::filesystem::exists(current + "Level_castle_pri.sta"));

    // The player's character and its companion.
    const int playerLevel = game->FindLoadedLevel("village");
    const int companionLevel = game->FindLoadedLevel("castle");
    ASSERT_GE(playerLevel, 0);
    ASSERT_GE(companionLevel, 0);
    EXPECT_EQ(game->GetLocalPlayerLevelIndex(), playerLevel);
    const int local = game->localPlayerSlot;
    ASSERT_GE(local, 0);
    EXPECT_EQ(game->players[local].connectionState, 9);
    EXPECT_EQ(game->players[local].beingIndex, local);
    EXPECT_TRUE(world->HasBeing(*game->levels[playerLevel], local));
    EXPECT_TRUE(world->HasBeing(*game->levels[companionLevel], 16));
    EXPECT_EQ(world->Being(game->levels[companionLevel], 16).name, u"friend");
    EXPECT_EQ(world->Being(game->levels[companionLevel], 16).partyLeader, local);
    EXPECT_TRUE(services->Has("SetBeingPosition " + std::to_string(playerLevel) + " " + std::to_string(local) +
                              " 11 22 0 0"));
    EXPECT_TRUE(services->Has("SetBeingPosition " + std::to_string(companionLevel) + " 16 70 0 0 0"));
    // The player was saved facing 5 and the companion kept its default facing, so one turn is
    // expected for two characters.
    EXPECT_EQ(links->turns, (std::vector<std::string>{"0 5"})) << "only a facing that differs is turned";
    // The queued event reached its level when the level loaded.
    EXPECT_EQ(game->levelEvents.count, 0u);
    const auto& events = world->Of(game->levels[companionLevel]).events;
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].size(), 16u);
    EXPECT_EQ(events[0][14], 0x42);
}

TEST_F(LoadGameTest, EveryNameASaveIsWrittenUnderIsListedAndLoads)
{
    // Two dots inside a name are no step up a path, so these names are valid. They stand in sorted
    // order because the sorted list is compared with them.
    const std::vector<std::string> names = {"a..b", "v1..2", "x"};
    for (const std::string& name : names)
        ASSERT_TRUE(game->SaveGame(name.c_str())) << name;
    // Folders no save can have: a save's temporary and set-aside folders, a
    // name too long to type.
    std::filesystem::create_directories(root + ".saving-x");
    std::filesystem::create_directories(root + ".old-x");
    std::filesystem::create_directories(root + std::string(50, 'n'));
    game->ReadSaveList();
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < game->saveList.count; ++i)
        listed.emplace_back(game->saveList.data[i].folderName);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    for (const std::string& name : names) {
        // A load leaves kRunning behind, so the state is set again for each name; otherwise the
        // check after it would pass without a change of state.
        game->state = Game::kLoadSelected;
        EXPECT_TRUE(game->LoadGame(name.c_str())) << name;
        EXPECT_EQ(game->state, Game::kRunning) << name;
    }
}

TEST_F(LoadGameTest, BadSavesLeaveTheRunningGameAlone)
{
    ArmRunningGame();
    const std::string blob = Blob(*self);
    const std::string good = kit::SimpleMainRecord("village", 1);
    // Changes one fragment of a well-formed record. The search is checked because a fragment
    // missing from the record would leave it good, and the case would no longer test what it
    // names.
    const auto replace = [&](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::vector<kit::ArchiveFile> beings = {{"Being_0.stt", blob}};
    // Each case has one kind of fault, with the other parts valid, so the refusal can be laid to
    // what it names. Some sit close to a limit: 13 is too small for an event, 1048577 is one byte
    // over 1 MiB, and difficulty 3 is one above the 2 in the good record. With 18 hexadecimal
    // digits in place of 16, a field would get nine bytes instead of eight.
    const struct {
        const char* what;
        std::string record;
        std::vector<kit::ArchiveFile> entries;
    } cases[] = {
        {"an unknown child", replace(good, "<gameType>", "<gameKind>0</gameKind><gameType>"), beings},
        {"an unknown attribute", replace(good, "<playerType>", "<playerType x=\"1\">"), beings},
        {"an unknown group element",
         replace(good, "<notes>\n", "<notes>\n<remark id=\"a\"></remark>\n"), beings},
        {"bad hexadecimal digits", replace(good, "0010000000000000", "00100000000000zz"), beings},
        {"too many digits", replace(good, "0010000000000000", "001000000000000011"), beings},
        {"an event without a size",
         replace(good, "<gameActions>\n", "<gameActions>\n<gameAction><gaType>1</gaType></gameAction>\n"), beings},
        {"an event too small",
         replace(good, "<gameActions>\n", "<gameActions>\n<gameAction structSize=\"13\"></gameAction>\n"), beings},
        {"an event too large",
         replace(good, "<gameActions>\n", "<gameActions>\n<gameAction structSize=\"1048577\"></gameAction>\n"),
         beings},
        {"events too large together",
         replace(good, "<gameActions>\n",
                 "<gameActions>\n" + [] {
                     // Each event has 1048576 bytes, one less than the single event refused above,
                     // so it is the sum that counts: 65 times 1 MiB is 68157440 bytes. The sizes
                     // are only declared, which keeps the record short.
                     std::string many;
                     for (int i = 0; i < 65; ++i)
                         many += "<gameAction structSize=\"1048576\"></gameAction>\n";
                     return many;
                 }()),
         beings},
        {"an event with bad data",
         replace(good, "<gameActions>\n",
                 "<gameActions>\n<gameAction structSize=\"15\"><gaData>ABCD</gaData></gameAction>\n"),
         beings},
        {"a variable without a name", replace(good, "<globalVars>\n", "<globalVars>\n<gVar>1</gVar>\n"), beings},
        {"a note without an id", replace(good, "<notes>\n", "<notes>\n<note></note>\n"), beings},
        {"a character attribute", replace(good, "fileid=\"0\"", "fileid=\"0\" hp=\"3\""), beings},
        {"a truncated record", good.substr(0, good.size() / 2), beings},
        {"a closing tag of another name", replace(good, "</gameType>", "</gameKind>"), beings},
        {"another root", replace(replace(good, "<main>", "<root>"), "</main>", "</root>"), beings},
        {"no characters", replace(good, "playerChar fileid=\"0\"", "playerChar fileid=\"3\""), beings},
        {"the player's character twice",
         replace(good, "  </playerCharsInfo>",
                 "    <playerChar fileid=\"0\" level=\"village\" levelfile=\"village_pri\">\n"
                 "    </playerChar>\n  </playerCharsInfo>"),
         beings},
        {"a negative difficulty", replace(good, "<gameDifficulty>2<", "<gameDifficulty>-7<"), beings},
        {"a difficulty above the hardest", replace(good, "<gameDifficulty>2<", "<gameDifficulty>3<"), beings},
        {"an unknown game type", replace(good, "<gameType>0<", "<gameType>9<"), beings},
        {"an unknown player type", replace(good, "<playerType>1<", "<playerType>3<"), beings},
        {"a character at the far ends of the coordinates",
         replace(replace(good, "<pcPosX>100<", "<pcPosX>-2147483648<"), "<pcPosY>200<", "<pcPosY>2147483647<"),
         beings},
        {"a character left of its level", replace(good, "<pcPosX>100<", "<pcPosX>-1<"), beings},
        {"a character below its level", replace(good, "<pcPosY>200<", "<pcPosY>30001<"), beings},
        {"a missing being entry", good, {}},
        {"a level state with a path", good, {{"Level_..\\evil.sta", "x"}, {"Being_0.stt", blob}}},
        {"a level state in a folder", good, {{"saves\\Level_a.sta", "x"}, {"Being_0.stt", blob}}},
        {"a level state with dots", good, {{"Level_...sta", "x"}, {"Being_0.stt", blob}}},
        {"a level state of another kind", good, {{"Level_a.exe", "x"}, {"Being_0.stt", blob}}},
        {"characters in more levels than the game holds at once",
         replace(good, "  </playerCharsInfo>",
                 [] {
                     // The good record already has character 0 in the village, so kGameLevelSlots
                     // more, each in a level of its own name (l1, l2 and so on), need one level
                     // more than there are slots.
                     std::string more;
                     for (int i = 1; i <= Game::kGameLevelSlots; ++i)
                         more += "    <playerChar fileid=\"" + std::to_string(i) + "\" level=\"l" +
                                 std::to_string(i) + "\" levelfile=\"l_pri\">\n    </playerChar>\n";
                     return more + "  </playerCharsInfo>";
                 }()),
         [&] {
             // Each character gets its blob, numbers 0 to kGameLevelSlots inclusive; otherwise a
             // missing being entry could fail the load and hide the fault meant here.
             std::vector<kit::ArchiveFile> all;
             for (int i = 0; i <= Game::kGameLevelSlots; ++i)
                 all.push_back({"Being_" + std::to_string(i) + ".stt", blob});
             return all;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root + "bad");
        ASSERT_TRUE(kit::WriteSaveFolder(root + "bad", c.record, c.entries));
        game->state = Game::kLoadSelected;
        EXPECT_FALSE(game->LoadGame("bad"));
        ExpectUntouched();
        EXPECT_EQ(game->state, Game::kLoadSelected) << "the load changed nothing";
        // LoadGame reports the failure but leaves kLoadSelected in place; it is the next Update
        // that goes back to the menu.
        game->Update();
        EXPECT_EQ(game->state, Game::kGameMenu) << "back to the menu over the running game";
        EXPECT_FALSE(std::filesystem::exists(current + "evil.sta"));
        EXPECT_FALSE(std::filesystem::exists(root + "evil.sta"));
    }
    // No save at all, or a name that leaves the save root.
    for (const char* name : {"none", "..", "../saves/bad", ""}) {
        EXPECT_FALSE(game->LoadGame(name)) << name;
        ExpectUntouched();
    }
}

// A load first checks the save, then ends the running game, then builds the new one. A failure in
// the first part leaves the game alone, as the test above shows; one in the last part has no game
// to go back to.
TEST_F(LoadGameTest, WhatALoadToleratesAndWhatFailsAfterTheGameEnded)
{
    links->notes = {{"known", 0}};
    const std::string blob = Blob(*self);
    std::string record;
    // Unknown notes and their children are skipped; a known note's bad time
    // does not fail; names and tags in any case; the alignment is ignored.
    record = kit::SimpleMainRecord("village", 1);
    record.replace(record.find("<notes>\n"), 8,
                   "<notes>\n<note id=\"gone\"><anything x=\"1\">zz</anything></note>\n"
                   "<NOTE ID=\"known\"><noteTimeWritten>12zz</noteTimeWritten></NOTE>\n");
    // Skips the 6 characters of the opening main tag in the old record, so the root tag appears
    // once, with the extra element right behind it.
    record = std::string("<main>\n<gameShare_Alignment>5</gameShare_Alignment>") + record.substr(6);
    ASSERT_TRUE(kit::WriteSaveFolder(root + "ok", record, {{"Being_0.stt", blob}, {"Level_.sta", StateBytes()}}));
    ASSERT_TRUE(game->LoadGame("ok"));
    // Reading 12zz stops at the first z, so the note gets 0x12, which is 18. Bad digits in the
    // field changed by the test above refuse the whole save instead.
    EXPECT_EQ(links->notes[0].written, 0x12) << "the digits before the bad one count";
    EXPECT_EQ(game->gameDifficulty, 2);
    EXPECT_NE(world->Of(game->levels[17]).loadFlags, -1) << "slot 17 loaded from its state";

    // A level that does not load, or a being its level refuses, fails the
    // load after the game has ended: the main menu without a game.
    record = kit::SimpleMainRecord("village", 2);
    // Two characters are in the village, so two blobs are needed for the load to get past its
    // checks and reach the levels.
    ASSERT_TRUE(kit::WriteSaveFolder(root + "late", record, {{"Being_0.stt", blob}, {"Being_1.stt", blob}}));
    world->loadResult = false;
    EXPECT_FALSE(game->LoadGame("late"));
    EXPECT_EQ(game->state, Game::kMainMenu);
    EXPECT_LT(game->FindLoadedLevel("village"), 0);
    world->loadResult = true;
    world->refuseLevel = "village";
    // The village takes one being and refuses the next, so the player gets in and the companion
    // does not. The level itself loads this time, as loadResult is back to true.
    world->refuseAfter = 1;
    EXPECT_FALSE(game->LoadGame("late")) << "the companion is refused";
    EXPECT_EQ(game->state, Game::kMainMenu);
}

TEST_F(LoadGameTest, EndingAGameClearsItsState)
{
    ArmRunningGame();
    links->notes = {{"n", 5}};
    // Puts a being into the creation level. That slot stays filled when the game ends, so its
    // beings have to show whether it was emptied.
    world->Being(creation, 3).Health(1, 1);
    app->network->running = true;
    EXPECT_TRUE(game->EndGame());
    EXPECT_FALSE(app->network->running) << "the network session is closed";
    EXPECT_EQ(game->state, Game::kMainMenu);
    EXPECT_EQ(game->levels[1], nullptr);
    EXPECT_NE(game->levels[17], nullptr) << "the creation level stays";
    EXPECT_FALSE(world->HasBeing(*game->levels[17], 3)) << "without its beings";
    EXPECT_EQ(game->levelEvents.count, 0u);
    EXPECT_TRUE(links->variables.empty());
    // The note keeps its place in the list; just its time goes back to 0.
    EXPECT_EQ(links->notes[0].written, 0);
    EXPECT_FALSE(std::filesystem::exists(current + "Level_kept.sta"));
    EXPECT_EQ(game->ambientArea, -1);
    EXPECT_FALSE(game->players[0].active) << "the local player is gone";
}
