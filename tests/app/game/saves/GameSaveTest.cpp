// The main record, its hexadecimal fields and saving a game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "foundation/GameClock.h"
#include "tests/app/game/saves/FailingDisk.h"
#include "tests/app/game/saves/GameSaveKit.h"
#include "tests/app/game/saves/HeldDisk.h"
#include "world/level/Level.h"

using savekit::SaveTest;

namespace {

// Units of 128 and above become "?", so the UTF-16 results can be compared with 8-bit literals
// while a character that should not be there still makes the comparison fail.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

// Builds one level event as the game keeps it: a name field of kEventNameSize bytes, then "size"
// bytes that start with the header. "size" counts header and data but not the name field, so a
// caller passes 14 for no data, 15 for one byte and 16 for two. It must be at least the header
// plus the data, and the name with its terminator must fit its field, since neither is checked
// here.
std::vector<uint8_t> EventRecord(const char* npLevel, int32_t size, int64_t time, uint16_t type,
                                 std::vector<uint8_t> data)
{
    std::vector<uint8_t> record(size_t(Game::kEventNameSize) + size_t(size), 0);
    std::strcpy(reinterpret_cast<char*>(record.data()), npLevel);
    uint8_t* e = record.data() + Game::kEventNameSize;
    // Writing byte by byte puts the low byte first whatever the host's byte order: a size of 16
    // becomes 10 00 00 00, and the eight bytes of the time follow at offset 4 in the same way.
    for (int i = 0; i < 4; ++i)
        e[i] = uint8_t(uint32_t(size) >> (8 * i));
    for (int i = 0; i < 8; ++i)
        e[4 + i] = uint8_t(uint64_t(time) >> (8 * i));
    // The type takes the last two header bytes, 12 and 13, so it must stay within 16 bits; 65535
    // in the record test is its upper end.
    e[12] = uint8_t(type);
    e[13] = uint8_t(type >> 8);
    std::copy(data.begin(), data.end(), e + Game::kEventHeaderSize);
    return record;
}

} // namespace

TEST(SaveFormat, HexDecodingFollowsItsTable)
{
    // "size" is the room in bytes, not the number of digits. For a refused text "bytes" still
    // tells what the buffer must hold: the pairs read before the stop, then zeros, as "12G4" gives
    // 12 00.
    const struct {
        const char16_t* text;
        size_t size;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"0100000000000000", 8, true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {u"01 00 00 00 00 00 00 00", 8, true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {u"aBcD", 2, true, {0xAB, 0xCD}},
        {u"12", 4, true, {0x12, 0, 0, 0}},      // fewer digits: the rest zero
        {u"123", 2, true, {0x12, 0x30}},        // an odd count: the last low nibble zero
        {u"", 2, true, {0, 0}},
        {u"123456", 2, false, {0x12, 0x34}},    // more digits than fit
        {u"1234 ", 2, false, {0x12, 0x34}},     // a blank after a full buffer
        {u"12G4", 2, false, {0x12, 0}},
        {u"-1", 2, false, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // The buffer starts as 0xEE so that each expected zero has to be written by the decoder; a
        // buffer of zeros would hide bytes it left alone.
        std::vector<uint8_t> buffer(c.size, 0xEE);
        EXPECT_EQ(Game::DecodeHex(buffer.data(), buffer.size(), std::char_traits<char16_t>::length(c.text), c.text),
                  c.ok);
        EXPECT_EQ(buffer, c.bytes);
    }
    // The text length bounds the digits read.
    uint8_t two[2];
    EXPECT_FALSE(Game::DecodeHex(two, 2, 2, u"1234"));

    std::u16string hex;
    // Bytes are written in memory order, two upper-case digits each, so the first byte 1 gives the
    // leading "01" and the last gives "AF".
    const uint8_t value[8] = {1, 0, 0, 0, 0, 0, 0, 0xAF};
    Game::EncodeHex(hex, value, sizeof value);
    EXPECT_EQ(hex, u"01000000000000AF");
}

TEST(SaveFormat, TheMainRecordIsWrittenLineByLine)
{
    // The values are picked for their edges: negative numbers, an event without data, and names
    // with characters the format has to escape. Two times are chosen to show the byte order.
    SaveRecord record;
    record.timerSave = true;
    record.playerType = 2;
    record.gameType = 1;
    record.difficulty = 255;
    record.fame = -4;
    record.gameTime = 1;
    record.rulesTime = 0;
    record.events.push_back(EventRecord("", 14, 0, 3, {}));
    // The time 0x100 has its 1 in the second byte, so it must appear as 0001000000000000; a writer
    // that put the high byte first would give 0000000000000100. The two data bytes make the size
    // 14 + 2 = 16.
    record.events.push_back(EventRecord("castle", 16, 0x100, 65535, {0xAB, 0x01}));
    // In an id the "<" gets a backslash before it while the ">" stays plain; the quest and
    // variable names below do the same for a double quote and for the backslash itself.
    record.notes.push_back({"n<1>", 0});
    record.quests.push_back({"q\"1", 2, 0, 0});
    record.variables.push_back({u"v\\x", -7});
    SavedCharacterInfo c;
    std::strcpy(c.levelName, "village");
    std::strcpy(c.levelFileName, "village_pri");
    c.x = -5;
    c.y = 12;
    c.direction = -1;
    record.characters.push_back(c);

    const std::u16string text = savefile::WriteMainRecord(record);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], u'\uFEFF');
    // The whole text is compared, blank lines and indentation included, so a changed space or a
    // changed order of groups fails here. A deliberate change of the format has to be made in this
    // literal too.
    const std::string expected =
        "<main>\n"
        "  <Debug_TimerSave>1</Debug_TimerSave>\n"
        "  <playerType>2</playerType>\n"
        "  <gameType>1</gameType>\n"
        "  <gameDifficulty>255</gameDifficulty>\n\n"
        "  <gameShare_Fame>-4</gameShare_Fame>\n\n"
        "  <misGameTime>0100000000000000</misGameTime>\n"
        "  <aiActTime>0000000000000000</aiActTime>\n\n"
        "  <gameActions>\n"
        "    <gameAction structSize=\"14\">\n"
        "      <gaLevel></gaLevel>\n"
        "      <gaData></gaData>\n"
        "      <gaTime>0000000000000000</gaTime>\n"
        "      <gaType>3</gaType>\n"
        "    </gameAction>\n"
        "    <gameAction structSize=\"16\">\n"
        "      <gaLevel>castle</gaLevel>\n"
        "      <gaData>AB01</gaData>\n"
        "      <gaTime>0001000000000000</gaTime>\n"
        "      <gaType>65535</gaType>\n"
        "    </gameAction>\n"
        "  </gameActions>\n\n"
        "  <notes>\n"
        "    <note id=\"n\\<1>\">\n"
        "      <noteTimeWritten>0000000000000000</noteTimeWritten>\n"
        "    </note>\n"
        "  </notes>\n\n"
        "  <quests>\n"
        "    <quest id=\"q\\\"1\">\n"
        "      <questTimeWritten>0200000000000000</questTimeWritten>\n"
        "      <questTimeCompleted>0000000000000000</questTimeCompleted>\n"
        "      <questTimeFailed>0000000000000000</questTimeFailed>\n"
        "    </quest>\n"
        "  </quests>\n\n"
        "  <globalVars>\n"
        "    <gVar name=\"v\\\\x\">-7</gVar>\n"
        "  </globalVars>\n\n"
        "  <playerCharsInfo>\n"
        "    <playerChar fileid=\"0\" level=\"village\" levelfile=\"village_pri\">\n"
        "      <pcPosX>-5</pcPosX>\n"
        "      <pcPosY>12</pcPosY>\n"
        "      <pcPosDir>-1</pcPosDir>\n"
        "    </playerChar>\n"
        "  </playerCharsInfo>\n"
        "</main>\n";
    // The first unit is the byte-order mark checked above; it is cut off because Narrow would turn
    // it into "?".
    EXPECT_EQ(Narrow(text.substr(1)), expected);

    // Empty groups keep their two lines; the invincible switch shows only when on.
    SaveRecord empty;
    // The invincible line comes before the timer line, and the timer line is written even when its
    // switch is off, as 0.
    empty.invincible = true;
    const std::string plain = Narrow(savefile::WriteMainRecord(empty).substr(1));
    EXPECT_NE(plain.find("<main>\n  <Debug_Invincible>1</Debug_Invincible>\n  <Debug_TimerSave>0"), std::string::npos);
    EXPECT_NE(plain.find("  <gameActions>\n  </gameActions>\n\n  <notes>\n  </notes>\n\n"), std::string::npos);
    EXPECT_NE(plain.find("  <playerCharsInfo>\n  </playerCharsInfo>\n</main>\n"), std::string::npos);
}

TEST(SaveFormat, InfoFileAndCalendarTimes)
{
    // SYSTEMTIME puts the day of the week before the day, so this is Thursday (4), 29 February
    // 2024, one millisecond before midnight. A leap day at the last moment shows errors of one day
    // or of rounding in the conversions below.
    const SYSTEMTIME time{2024, 2, 4, 29, 23, 59, 58, 999};
    std::vector<uint8_t> info = savefile::MakeInfo(time, "hillbrandt");
    // 117 bytes are one leading zero byte, the 16 bytes of a SYSTEMTIME from offset 1, and a name
    // field of 100 bytes from offset 17.
    ASSERT_EQ(info.size(), 117u);
    EXPECT_EQ(info[0], 0);
    // The year is stored low byte first: 2024 is 0x07E8, so byte 1 is E8 and byte 2 is 07.
    EXPECT_EQ(info[1] | info[2] << 8, 2024);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 17), "hillbrandt");
    EXPECT_EQ(savefile::MakeInfo(time, "")[17], 0);
    const std::string longName(150, 'x');
    // A name of 150 characters is cut to 99, which leaves the field's last byte, at 17 + 99 = 116,
    // as the terminator.
    EXPECT_EQ(savefile::MakeInfo(time, longName.c_str())[116], 0) << "byte 99 of the name stays 0";

    SYSTEMTIME back{};
    bool hasTime = false;
    std::string level;
    ASSERT_TRUE(savefile::ParseInfo(info.data(), info.size(), &back, &hasTime, &level));
    EXPECT_TRUE(hasTime);
    EXPECT_EQ(level, "hillbrandt");
    EXPECT_EQ(back.wSecond, 58);
    // 20 bytes reach past the time, which ends at byte 17, but do not hold the whole name field,
    // so the time is read and the level comes back empty. The string still holds "hillbrandt" from
    // the call before, so the parser has to clear it.
    ASSERT_TRUE(savefile::ParseInfo(info.data(), 20, &back, &hasTime, &level));
    EXPECT_TRUE(hasTime);
    EXPECT_EQ(level, "") << "a short file has no level";
    // Five bytes are too few for the time, yet the file still parses, with hasTime false; only an
    // empty file is refused. Callers therefore have to look at hasTime before they use the time.
    ASSERT_TRUE(savefile::ParseInfo(info.data(), 5, &back, &hasTime, &level));
    EXPECT_FALSE(hasTime);
    EXPECT_FALSE(savefile::ParseInfo(info.data(), 0, &back, &hasTime, &level));

    uint64_t fileTime = 0;
    // The time goes to a 64-bit count and back. The count has steps of 100 nanoseconds, so the 999
    // milliseconds must return unchanged.
    ASSERT_TRUE(savefile::SystemTimeToFileTime64(time, &fileTime));
    SYSTEMTIME round{};
    savefile::FileTime64ToSystemTime(fileTime, &round);
    EXPECT_EQ(round.wYear, 2024);
    EXPECT_EQ(round.wMonth, 2);
    EXPECT_EQ(round.wDay, 29);
    EXPECT_EQ(round.wDayOfWeek, 4);
    EXPECT_EQ(round.wHour, 23);
    EXPECT_EQ(round.wMilliseconds, 999);
    ASSERT_TRUE(savefile::SystemTimeToFileTime64({1970, 1, 4, 1, 0, 0, 0, 0}, &fileTime));
    // FILETIME counts from 1 January 1601. From there to 1970 are 134774 days, or 11644473600
    // seconds, and ten million steps to the second give this number.
    EXPECT_EQ(fileTime, 116444736000000000ull);
    // 2023 has no 29 February, and the next line has a month 13: a date that is not in the
    // calendar is refused rather than carried over into the next month or year.
    EXPECT_FALSE(savefile::SystemTimeToFileTime64({2023, 2, 0, 29, 0, 0, 0, 0}, &fileTime));
    EXPECT_FALSE(savefile::SystemTimeToFileTime64({2023, 13, 0, 1, 0, 0, 0, 0}, &fileTime));
}

TEST(SaveFormat, LevelStateEntryNames)
{
    // An empty base is allowed because a level without a graphics base is saved under it, as the
    // fixture's creation level is. Upper and lower case are taken alike.
    for (const char* good : {"Level_.sta", "Level_village_pri.sta", "LEVEL_X.STA"})
        EXPECT_TRUE(savefile::IsLevelStateEntryName(good)) << good;
    // Between the prefix and the extension there may be no dot, slash, backslash, colon or control
    // character, so an entry name can neither name another folder nor carry a second extension.
    for (const char* bad : {"Level_..sta", "Level_a/b.sta", "Level_a\\b.sta", "Level_...sta", "Level_a.b.sta",
                            "Level_x.stt", "Levelx.sta", "Level_", "Level_a:b.sta", "Level_\x01.sta", ""})
        EXPECT_FALSE(savefile::IsLevelStateEntryName(bad)) << bad;
}

// ---- saving -----------------------------------------------------------------------------------

class SaveGameTest : public SaveTest {
protected:
    // Each test starts with three loaded levels and the local player standing in the village, in
    // the running state. A save made from this without further beings has five entries: one
    // character blob, three level states and the main record.
    void SetUp() override
    {
        SaveTest::SetUp();
        // The empty graphics base makes this level's state file "Level_.sta", which the entry
        // lists below expect.
        creation = Put(17, "", "");
        village = Put(1, "village", "village_pri");
        castle = Put(2, "castle", "castle_thi");
        self = &MakeLocalPlayer(1);
        self->x = 100;
        self->y = 200;
        game->state = Game::kRunning;
    }
    // Sets the side and health that decide whether a being is saved with the party: here side 0
    // with health above 0 goes along, while a dead being or one of side 3 stays out. The maximum
    // health is 10 throughout.
    gamekit::FakeBeing& Being(Level* level, int index, int side, int health)
    {
        gamekit::FakeBeing& b = world->Being(level, index);
        b.side = side;
        b.Health(health, 10);
        return b;
    }

    Level* creation = nullptr;
    Level* village = nullptr;
    Level* castle = nullptr;
    // Points at a being held by the fake world, so it is no longer valid once that being is
    // erased; the test of failed saves redirects it to a copy for that reason.
    gamekit::FakeBeing* self = nullptr;
};

TEST_F(SaveGameTest, ASaveHoldsTheGameItsLevelsAndTheParty)
{
    // The party is gathered from all loaded levels, not just the player's own: this being must
    // become file id 1, with the castle as its level.
    Being(castle, 40, 0, 5).x = 77;       // a companion in another level
    world->Being(castle, 40).facing = 6;
    Being(village, 30, 0, 0);             // a dead companion stays in its level
    Being(village, 31, 3, 5);             // another player's
    links->notes = {{"found_key", 5}};
    links->variables[u"doors"] = 3;
    links->rulesClock = 0x1234;
    game->levelEvents.InsertRange(0, 1);
    // The size 15 is the 14 header bytes and the one data byte 5A, which must come out as the
    // event's gaData.
    const std::vector<uint8_t> event = EventRecord("castle", 15, 9, 2, {0x5A});
    game->levelEvents.data[0] = new uint8_t[event.size()];
    std::copy(event.begin(), event.end(), game->levelEvents.data[0]);
    // A level visited before, and an old state file of a loaded level.
    testkit::WriteFileBytes(current + "Level_mill_pri.sta", std::string("mill"));
    // The castle is loaded, so its state is written anew and this text must not reach the archive.
    // The mill is not loaded, so its file is taken over as it is, and notes.txt is left out
    // because its name is not that of a level state.
    testkit::WriteFileBytes(current + "Level_castle_thi.sta", std::string("old castle"));
    testkit::WriteFileBytes(current + "notes.txt", std::string("not a state"));

    gamekit::LogCapture log;
    ASSERT_TRUE(game->SaveGame("first"));
    // SaveGame returns before the save is in its place, so the files and the success message can
    // only be checked after this wait.
    game->FinishSaves();
    EXPECT_EQ(log.Count("Saving game \"first\""), 1);
    EXPECT_EQ(Files(root), (std::vector<std::string>{"first"})) << "no temporary folder is left";
    EXPECT_EQ(Files(root + "first"), (std::vector<std::string>{"info.dat", "save.npk"}));
    // The names are sorted by the helper. Two blobs stand for the player and the companion in the
    // castle, three states come from the loaded levels and the mill's comes from the current-game
    // folder.
    EXPECT_EQ(Entries("first"),
              (std::vector<std::string>{"Being_0.stt", "Being_1.stt", "Level_.sta", "Level_castle_thi.sta",
                                        "Level_mill_pri.sta", "Level_village_pri.sta", "main_save_data.dat"}));
    EXPECT_EQ(Entry("first", "Level_castle_thi.sta"), StateBytes()) << "a loaded level is written fresh";
    // One flag value for each of the three loaded levels; the mill adds none because its state is
    // copied and not written again.
    EXPECT_EQ(stateFlags, (std::vector<int>{1, 1, 1})) << "without the players' living characters";
    EXPECT_EQ(Entry("first", "Level_mill_pri.sta"), "mill");

    const std::string record = Record("first");
    EXPECT_NE(record.find("<playerChar fileid=\"0\" level=\"village\" levelfile=\"village_pri\">\n"
                          "      <pcPosX>100</pcPosX>\n      <pcPosY>200</pcPosY>\n      <pcPosDir>-1</pcPosDir>"),
              std::string::npos);
    EXPECT_NE(record.find("<playerChar fileid=\"1\" level=\"castle\" levelfile=\"castle_thi\">\n"
                          "      <pcPosX>77</pcPosX>\n      <pcPosY>0</pcPosY>\n      <pcPosDir>6</pcPosDir>"),
              std::string::npos);
    EXPECT_EQ(record.find("fileid=\"2\""), std::string::npos) << "dead and foreign beings stay out";
    EXPECT_NE(record.find("<gaLevel>castle</gaLevel>\n      <gaData>5A</gaData>"), std::string::npos);
    EXPECT_NE(record.find("<note id=\"found_key\">\n      <noteTimeWritten>0500000000000000"), std::string::npos);
    EXPECT_NE(record.find("<gVar name=\"doors\">3</gVar>"), std::string::npos);
    // The rules clock is written as hexadecimal bytes with the low byte first, so 0x1234 reads
    // 3412.
    EXPECT_NE(record.find("<aiActTime>3412000000000000</aiActTime>"), std::string::npos);
    // The characters' blobs are written with items by type name.
    const std::string blob = Entry("first", "Being_1.stt");
    EXPECT_NE(blob.find("/1"), std::string::npos);

    const std::vector<uint8_t> info = testkit::ReadFileBytes(root + "first/info.dat");
    ASSERT_EQ(info.size(), 117u);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 17), "village");
    EXPECT_TRUE(services->Has("MessageToPlayer 0 3 SaveSuccessful"));
}

TEST_F(SaveGameTest, ASaveOverAnOldOneLeavesOnlyTheNewFiles)
{
    // The old folder holds the save's two files, a foreign file and a sub-folder. After the new
    // save the files are replaced or gone, while the sub-folder is carried over into the new
    // folder.
    std::filesystem::create_directories(root + "slot/sub");
    testkit::WriteFileBytes(root + "slot/save.npk", std::string("old"));
    testkit::WriteFileBytes(root + "slot/info.dat", std::string("old"));
    testkit::WriteFileBytes(root + "slot/other.txt", std::string("old"));
    ASSERT_TRUE(game->SaveGame("slot"));
    game->FinishSaves();
    EXPECT_EQ(Files(root + "slot"), (std::vector<std::string>{"info.dat", "save.npk", "sub"}));
    EXPECT_EQ(Entries("slot").size(), 5u);
}

TEST_F(SaveGameTest, AFailedSaveKeepsThePreviousOne)
{
    ASSERT_TRUE(game->SaveGame("keep"));
    game->FinishSaves();
    const std::vector<uint8_t> before = testkit::ReadFileBytes(root + "keep/save.npk");
    const std::vector<uint8_t> info = testkit::ReadFileBytes(root + "keep/info.dat");
    // A companion with index 20, so that the last step has a blob that can fail after the player's
    // own would succeed.
    Being(village, 20, 0, 5);
    // Each step breaks the save at a different stage and then mends it, so the next step fails for
    // its own reason only.
    const struct {
        const char* what;
        std::function<void()> arm, disarm;
    } steps[] = {
        {"no local character", [&] { world->Of(village).beings.erase(0); },
         [&] { world->Being(village, 0) = *self; }},
        {"a level state", [&] { failStates = true; }, [&] { failStates = false; }},
        {"a character blob", [&] { world->failSerialize = {20}; }, [&] { world->failSerialize.clear(); }},
    };
    // The first step erases the player's being, which leaves the pointer to it dangling. This copy
    // is taken beforehand, and the step's disarm puts the being back from it through "self".
    gamekit::FakeBeing copy = *self;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        self = &copy;
        step.arm();
        // These failures are found before anything is handed to the commit, so SaveGame itself
        // returns false and the files can be compared without waiting.
        EXPECT_FALSE(game->SaveGame("keep"));
        step.disarm();
        EXPECT_EQ(testkit::ReadFileBytes(root + "keep/save.npk"), before);
        EXPECT_EQ(testkit::ReadFileBytes(root + "keep/info.dat"), info);
        EXPECT_EQ(Files(root), (std::vector<std::string>{"keep"}));
    }
    // The one success is the save made at the start; the three failures are the three steps.
    EXPECT_EQ(services->Count("MessageToPlayer 0 3 SaveSuccessful"), 1);
    EXPECT_EQ(services->Count("MessageToPlayer 0 1 SaveFailed"), 3) << "each failure is said";
}

TEST_F(SaveGameTest, OnlyPlainFoldersRightUnderTheRootAreWritten)
{
    // Refused are an empty name, a path that climbs or has more than one component, a name that
    // starts with a dot, as the game's own temporary folders do, and a name that ends with one.
    for (const char* name : {"", "..", "../outside", "a/b", ".hidden", "x."})
        EXPECT_FALSE(game->SaveGame(name)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/outside"));
    // A save folder that is a link to another folder is refused.
    std::filesystem::create_directories(folder.path + "/elsewhere");
    testkit::WriteFileBytes(folder.path + "/elsewhere/precious.txt", std::string("mine"));
    // Writing through the link would put the save into a folder outside the root, so the save is
    // refused and the target must keep its file and gain none.
    std::filesystem::create_directory_symlink(folder.path + "/elsewhere", root + "linked");
    EXPECT_FALSE(game->SaveGame("linked"));
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/elsewhere/precious.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/elsewhere/save.npk"));

    // A temporary folder left by an interrupted save goes at start.
    std::filesystem::create_directories(root + ".saving-old");
    testkit::WriteFileBytes(root + ".saving-old/save.npk", std::string("x"));
    game->RemoveLeftoverSaveFolders();
    EXPECT_FALSE(std::filesystem::exists(root + ".saving-old"));
}

TEST_F(SaveGameTest, AnInterruptedExchangeIsFinishedOrUndoneAtStart)
{
    // A save folder of its own: its two files name the save they belong to.
    const auto make = [&](const std::string& folder, const std::string& which, bool keep) {
        std::filesystem::create_directories(root + folder);
        testkit::WriteFileBytes(root + folder + "/save.npk", which);
        testkit::WriteFileBytes(root + folder + "/info.dat", which);
        if (keep)
            std::filesystem::create_directories(root + folder + "/kept");
    };
    // The cases follow the order of an exchange. ".saving-s" beside ".old-s" means the new save
    // was complete, so it is moved in; ".old-s" alone is put back. ".saving-s" without "s" or
    // ".old-s" may be half written, so it is dropped. Where "s" is already there it wins, and the
    // other folder only hands over its sub-folder.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string result; // the save's files afterwards, "" none
        bool kept;          // the old save folder's sub-folder is in the save
    } cases[] = {
        {"set aside, the new one not yet moved in",
         [&] { make(".old-s", "old", true), make(".saving-s", "new", false); }, "new", true},
        {"set aside, the new one lost", [&] { make(".old-s", "old", true); }, "old", true},
        {"set aside beside the new save", [&] { make(".old-s", "old", true), make("s", "new", false); }, "new", true},
        {"exchanged, the old one left in the temporary folder",
         [&] { make(".saving-s", "old", true), make("s", "new", false); }, "new", true},
        {"a new save never finished", [&] { make(".saving-s", "part", false); }, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The root is emptied for each case because the result is judged by everything left in it.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        c.arrange();
        game->RemoveLeftoverSaveFolders();
        if (c.result.empty()) {
            EXPECT_TRUE(Files(root).empty());
            continue;
        }
        EXPECT_EQ(Files(root), (std::vector<std::string>{"s"})) << "no leftover stays";
        // Both files of a made-up save hold the same word, so equal contents show that no old file
        // was mixed with a new one.
        EXPECT_EQ(testkit::ReadFileBytes(root + "s/save.npk"), testkit::ReadFileBytes(root + "s/info.dat"))
            << "both files come from one save";
        const std::vector<uint8_t> archive = testkit::ReadFileBytes(root + "s/save.npk");
        EXPECT_EQ(std::string(archive.begin(), archive.end()), c.result);
        EXPECT_EQ(std::filesystem::exists(root + "s/kept"), c.kept);
    }

    // A save under the name of an interrupted one settles it first.
    make(".old-s", "old", true);
    make(".saving-s", "new", false);
    ASSERT_TRUE(game->SaveGame("s"));
    game->FinishSaves();
    EXPECT_EQ(Files(root), (std::vector<std::string>{"s"}));
    EXPECT_EQ(Files(root + "s"), (std::vector<std::string>{"info.dat", "kept", "save.npk"}));
    EXPECT_EQ(Entries("s").size(), 5u) << "the save just made";
}

// The clean-up at start removes only real folders under the game's own
// names: a link under such a name (a received save folder unpacked into
// the root may carry one) stays with what it points to, and a link inside
// a leftover goes as a link.
TEST_F(SaveGameTest, LeftoversAreOnlyTheGamesOwnRealFolders)
{
    const std::string outside = folder.path + "/elsewhere/";
    std::filesystem::create_directories(outside + "sub");
    testkit::WriteFileBytes(outside + "precious.txt", std::string("mine"));
    testkit::WriteFileBytes(folder.path + "/letter.txt", std::string("mine")); // beside the save root
    std::filesystem::create_directories(root + "z");
    testkit::WriteFileBytes(root + "z/save.npk", std::string("z"));
    // The names have the forms of the game's leftovers, with and without a save beside them: "z"
    // has one, "w" and "v" have none. A relative target such as ".." is resolved from the folder
    // that holds the link, so it means the folder above the save root.
    const std::vector<std::pair<std::string, std::string>> links = {
        {".writing-1-x", ".."}, {".writing-2-y", outside}, {".saving-z", outside}, {".old-z", outside},
        {".saving-w", outside}, {".old-v", ".."},
    };
    for (const auto& [name, target] : links)
        std::filesystem::create_directory_symlink(target, root + name);
    // A real leftover holding links, and a folder the game never makes.
    std::filesystem::create_directories(root + ".writing-3-u");
    testkit::WriteFileBytes(root + ".writing-3-u/save.npk", std::string("part"));
    std::filesystem::create_symlink(outside + "precious.txt", root + ".writing-3-u/plan.txt");
    std::filesystem::create_directory_symlink(outside + "sub", root + ".writing-3-u/sub");
    // The name begins like a writing folder but lacks the number and the second dash, so it does
    // not count as the game's.
    std::filesystem::create_directories(root + ".writing-mine");
    testkit::WriteFileBytes(root + ".writing-mine/notes.txt", std::string("mine"));

    game->RemoveLeftoverSaveFolders();
    EXPECT_TRUE(std::filesystem::exists(outside + "precious.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside + "sub"));
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/letter.txt"));
    EXPECT_TRUE(std::filesystem::exists(root + "z/save.npk"));
    EXPECT_TRUE(std::filesystem::exists(root + "../current")) << "the folder beside the root";
    // is_symlink looks at the link itself. A check with exists would follow it and say nothing
    // about whether the link is still there.
    for (const auto& link : links)
        EXPECT_TRUE(std::filesystem::is_symlink(root + link.first)) << link.first << " is not the game's";
    EXPECT_FALSE(std::filesystem::exists(root + ".writing-3-u"));
    EXPECT_TRUE(std::filesystem::exists(root + ".writing-mine/notes.txt"));
}

// A received save folder unpacked into the save root can bring folders of
// any name but one holding "/": names of the game's leftovers whose save
// names hold "\" or ".." (which the game's paths would read as more
// components), are "." or "..", or are links. The clean-up at start leaves
// them as they are, and nothing outside the save root changes.
TEST_F(SaveGameTest, NoLeftoverNameLeadsTheCleanUpOutsideTheSaveRoot)
{
    // The save root lies two folders deep in the test's folder, so that names with several ".."
    // steps still end inside it, where a change can be seen.
    const std::string home = folder.path + "/home/", documents = home + "documents/";
    const std::string saves = documents + "Tarrowmere_SaveGames/";
    game->saveGamesFolder = saves;
    const auto text = [](const std::string& path) {
        const std::vector<uint8_t> bytes = testkit::ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    // Every file and folder below the test's folder but the save root, with
    // what it holds.
    const auto outside = [&] {
        std::map<std::string, std::string> found;
        for (auto it = std::filesystem::recursive_directory_iterator(folder.path);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::string path = it->path().string();
            if (path + "/" == saves) {
                it.disable_recursion_pending();
                continue;
            }
            const auto status = std::filesystem::symlink_status(it->path());
            found[path] = std::filesystem::is_symlink(status) ? "link to " + std::filesystem::read_symlink(path).string()
                          : std::filesystem::is_directory(status) ? "folder"
                                                                  : text(path);
        }
        return found;
    };
    // With the prefix ".saving-", the name "x\..\..\Victim" read as a path goes into ".saving-x",
    // up to the save root, up to the documents folder and down into "Victim". The second name
    // climbs one step further, to the home folder. As a single folder name each is harmless.
    const struct {
        const char* name; // after the prefix
        const char* link; // a link to this folder, or a real folder
    } hostile[] = {
        {"x\\..\\..\\Victim", nullptr}, {"x\\..\\..\\..", nullptr}, {"..", nullptr}, {".", nullptr},
        {"x\\sub", nullptr},           {"y", "../Victim"},          {"z", "../.."},
    };
    for (const char* prefix : {".saving-", ".old-", ".writing-1-"})
        for (const auto& h : hostile) {
            const std::string name = std::string(prefix) + h.name;
            SCOPED_TRACE(name);
            // Everything is built anew for each name, so a change made for one cannot hide or
            // cause a change for the next.
            std::filesystem::remove_all(home);
            std::filesystem::create_directories(documents + "Victim/sub");
            testkit::WriteFileBytes(home + "letter.txt", std::string("mine"));
            testkit::WriteFileBytes(documents + "notes.txt", std::string("mine"));
            testkit::WriteFileBytes(documents + "Victim/a.txt", std::string("mine"));
            // The real folder the names lead through, holding a sub-folder.
            std::filesystem::create_directories(saves + prefix + "x/sub/deeper");
            testkit::WriteFileBytes(saves + prefix + "x/sub/b.txt", std::string("b"));
            if (h.link) {
                ASSERT_EQ(symlink(h.link, (saves + name).c_str()), 0);
            } else {
                // mkdir takes the backslashes as ordinary characters, so this makes one folder of
                // that exact name right under the save root.
                ASSERT_EQ(mkdir((saves + name).c_str(), 0777), 0);
                ASSERT_EQ(mkdir((saves + name + "/kept").c_str(), 0777), 0);
                testkit::WriteFileBytes(saves + name + "/save.npk", std::string("hostile"));
            }
            // A leftover of the game's own beside them still goes.
            std::filesystem::create_directories(saves + ".saving-gone");
            testkit::WriteFileBytes(saves + ".saving-gone/save.npk", std::string("part"));
            const auto before = outside();

            game->RemoveLeftoverSaveFolders();
            EXPECT_EQ(outside(), before);
            struct stat info{};
            // lstat does not follow links, so it finds the entry itself whether it is a link or a
            // folder.
            EXPECT_EQ(lstat((saves + name).c_str(), &info), 0) << "left as it was";
            if (!h.link) {
                EXPECT_EQ(text(saves + name + "/save.npk"), "hostile");
            }
            EXPECT_FALSE(std::filesystem::exists(saves + ".saving-gone"));
        }
}

// Two games share a save root (a server and its client, two windows): one
// that starts while the other's saves are on their way to the disk leaves
// their folders alone, and those saves are made.
TEST_F(SaveGameTest, AGameStartingBesideAnotherLeavesItsSavesAlone)
{
    // The game has to take up the root before the second one starts, as it would at its own start;
    // that is what tells the other game that the root is in use.
    game->RemoveLeftoverSaveFolders(); // this game uses the root from its start
    savekit::HeldDisk disk;
    ASSERT_TRUE(game->SaveGame("s"));
    // Waits until the commit has reached its first write-through and is stopped there, so the
    // folder list taken below cannot change while it is compared.
    disk.NextHeld(); // its commit holds ".saving-s"
    ASSERT_TRUE(game->SaveGame("t")); // waits its turn in its ".writing-" folder
    const std::vector<std::string> underway = Files(root);
    ASSERT_EQ(underway.size(), 2u);
    {
        Game other;
        other.saveGamesFolder = root;
        other.RemoveLeftoverSaveFolders();
        EXPECT_EQ(Files(root), underway);
    }
    disk.Run();
    EXPECT_TRUE(game->FinishSaves());
    EXPECT_EQ(Files(root), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(services->Count("MessageToPlayer 0 3 SaveSuccessful"), 2);
}

// Every save that is not made says so, whether it fails at once or at its
// commit: the log names the cause, the player is told the game was not
// saved, and the previous save stays whole.
TEST_F(SaveGameTest, EveryFailedSaveIsSaid)
{
    ASSERT_TRUE(game->SaveGame("keep"));
    ASSERT_TRUE(game->FinishSaves());
    // Both files are read together so that one comparison shows that neither was replaced without
    // the other.
    const auto saved = [&] {
        return std::make_pair(testkit::ReadFileBytes(root + "keep/save.npk"),
                              testkit::ReadFileBytes(root + "keep/info.dat"));
    };
    const auto previous = saved();
    const std::string outside = folder.path + "/elsewhere/";
    std::filesystem::create_directories(outside);
    testkit::WriteFileBytes(outside + "precious.txt", std::string("mine"));
    std::unique_ptr<savekit::FailingDisk> disk;
    const std::string stray = root + ".saving-keep";
    // "arrange" sets up the fault and "undo" lifts it. The disk faults live as long as the object
    // in "disk", so resetting it ends them; the other cases put back a path or remove what they
    // left in the root.
    const struct {
        const char* what;
        std::function<void()> arrange, undo;
        const char* cause;
    } cases[] = {
        {"the disk is full at the archive's first write",
         [&] { disk = std::make_unique<savekit::FailingDisk>(root, ENOSPC, 0); }, [&] { disk.reset(); },
         "the save's archive cannot be created (the disk is full)"},
        {"the disk fails to write the save through",
         [&] { disk = std::make_unique<savekit::FailingDisk>(root, 0, EIO); }, [&] { disk.reset(); },
         "the archive cannot be written through to the disk (Input/output error)"},
        {"a stray file under the temporary folder's name",
         [&] { testkit::WriteFileBytes(stray, std::string("?")); }, [&] { std::filesystem::remove(stray); },
         "\".saving-keep\" is in the save folder and is no save the game can settle"},
        {"a stray link under the temporary folder's name",
         [&] { std::filesystem::create_directory_symlink(outside, stray); }, [&] { std::filesystem::remove(stray); },
         "\".saving-keep\" is in the save folder and is no save the game can settle"},
        {"no private folder for the running game (no HOME)", [&] { game->currentGameFolder = "?"; },
         [&] { game->currentGameFolder = current; }, "the running game has no private folder for its state"},
        {"no save folder", [&] { game->saveGamesFolder = "?"; }, [&] { game->saveGamesFolder = root; },
         "there is no save folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gamekit::LogCapture log;
        // The counts grow over all the cases, so each case is measured against the count at its
        // start.
        const int told = services->Count("MessageToPlayer 0 1 SaveFailed");
        const int successes = services->Count("MessageToPlayer 0 3 SaveSuccessful");
        c.arrange();
        // Some faults stop SaveGame at once, others only show at the commit. Both ways are
        // accepted here, but the one that reaches the commit must report its failure through
        // FinishSaves.
        if (game->SaveGame("keep"))
            EXPECT_FALSE(game->FinishSaves("keep"));
        // The undoing comes before the checks because a stray entry would show up in the list of
        // the root.
        c.undo();
        EXPECT_EQ(log.Count(std::string("ERROR: SaveGame: \"keep\" was not saved: ") + c.cause), 1);
        EXPECT_EQ(services->Count("MessageToPlayer 0 1 SaveFailed"), told + 1);
        EXPECT_EQ(services->Count("MessageToPlayer 0 3 SaveSuccessful"), successes);
        EXPECT_EQ(saved(), previous);
        EXPECT_EQ(Files(root), (std::vector<std::string>{"keep"})) << "nothing of the failed save is left";
        EXPECT_TRUE(std::filesystem::exists(outside + "precious.txt"));
    }
    // Makes sure that the failing disk did refuse something; otherwise the two disk cases could
    // have failed for another reason.
    EXPECT_GT(savekit::FailingDisk::Refused(), 0);
}

// The save page follows its save to the disk: back in the game once it is
// made, back on the menu when its commit fails.
TEST_F(SaveGameTest, TheSavePageFollowsItsCommit)
{
    // The working disk comes first, so no SaveFailed message has been sent yet when the first
    // round expects a count of 0.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the disk fails" : "the disk works");
        std::unique_ptr<savekit::FailingDisk> disk;
        if (fails)
            disk = std::make_unique<savekit::FailingDisk>(root, 0, EIO);
        game->state = Game::kSaveSelected;
        // With no save selected from the list the typed name is used. A single Update then has to
        // make the save, wait for its commit and choose the next state.
        game->selectedSave = -1;
        std::strcpy(game->saveName, "page");
        game->Update();
        EXPECT_EQ(game->state, fails ? Game::kGameMenu : Game::kRunning);
        EXPECT_EQ(services->Count("MessageToPlayer 0 1 SaveFailed"), fails ? 1 : 0);
    }
}

// The waiting for the disk is not the game's: saves return while the disk
// holds their writes-through and wait their turn behind each other, the
// player is told of each only once it is in its place, and a game ended at
// any of those points leaves one whole save, the old one until the new one
// has taken its place.
TEST_F(SaveGameTest, TheDiskIsWaitedForOffTheGamesThread)
{
    ASSERT_TRUE(game->SaveGame("s"));
    game->FinishSaves();
    const auto files = [](const std::string& folder) {
        return std::make_pair(testkit::ReadFileBytes(folder + "s/save.npk"), testkit::ReadFileBytes(folder + "s/info.dat"));
    };
    const auto old = files(root);
    ASSERT_FALSE(old.first.empty());
    ASSERT_FALSE(old.second.empty());
    const int told = services->Count("MessageToPlayer");
    std::vector<std::string> ended; // the save root as a game ended at each point would leave it
    // Copies the save root while the commit is stopped. The copy stands for what would be on the
    // disk if the game ended at that point; the copies lie beside the root, so they do not appear
    // in its own listing.
    const auto end = [&] {
        ended.push_back(folder.path + "/ended-" + std::to_string(ended.size()) + "/");
        std::filesystem::copy(root, ended.back(), std::filesystem::copy_options::recursive);
    };
    std::vector<savekit::HeldDisk::Sync> syncs;
    {
        savekit::HeldDisk disk;
        ASSERT_TRUE(game->SaveGame("other"));
        // The other save is now stopped at the first of its four write-throughs, so whatever is
        // saved next has to wait behind it.
        disk.NextHeld();
        // Written while the other save waits for the disk: its turn comes
        // next, and a newer save of the name takes the waiting one's place.
        self->x = 250;
        ASSERT_TRUE(game->SaveGame("s"));
        // The two saves of "s" differ in the player's position, which lets the record show at the
        // end which of them was kept.
        self->x = 300;
        ASSERT_TRUE(game->SaveGame("s"));
        // The name was given in lower case, so the pending save is found whatever the case of the
        // name asked for.
        ASSERT_TRUE(game->IsSavePending("S"));
        const std::vector<std::string> waiting = Files(root);
        EXPECT_EQ(std::count_if(waiting.begin(), waiting.end(),
                                [](const std::string& f) { return f.rfind(".writing-", 0) == 0; }),
                  1)
            << "the superseded save's folder is gone";
        end();
        // Lets the other save go on from its first write-through to its fourth; the call after the
        // loop lets that one finish, and the commit of "s" begins.
        for (int other = 0; other < 3; ++other) {
            disk.Let();
            disk.NextHeld();
        }
        disk.Let();
        // The four write-throughs of "s". The copy is taken while each is held, which makes these
        // the copies 1 to 4; copy 0 was taken above.
        for (int point = 0; point < 4; ++point) {
            disk.NextHeld([&](const savekit::HeldDisk::Sync&) { end(); });
            game->AnnounceSaves();
            EXPECT_EQ(services->Count("MessageToPlayer"), told + 1) << "only the other save is in its place";
            // The fourth write-through comes after the exchange, so at that point the new save
            // already stands in the place of the old one. It is still not announced, as the
            // message count above shows.
            if (point < 3) {
                EXPECT_EQ(files(root), old) << "the old save is whole until the new one is written through";
            }
            disk.Let();
        }
        game->FinishSaves();
        // The list is copied out because the disk object ends with this block.
        syncs = disk.Syncs();
    }
    EXPECT_FALSE(game->IsSavePending("s"));
    EXPECT_EQ(services->Count("MessageToPlayer"), told + 2);
    const auto fresh = files(root);
    EXPECT_NE(fresh.first, old.first);
    EXPECT_NE(Record("s").find("<pcPosX>300</pcPosX>"), std::string::npos) << "the newest save of the name";
    EXPECT_EQ(Files(root), (std::vector<std::string>{"other", "s"}));
    // Per save the archive, the info file, the new folder, then the save
    // root after the exchange; all on the commits' thread.
    ASSERT_EQ(syncs.size(), 8u);
    for (size_t i = 0; i < syncs.size(); ++i) {
        // In each group of four the first two are files and the last two are folders.
        EXPECT_EQ(syncs[i].folder, i % 4 >= 2) << syncs[i].path;
        EXPECT_NE(syncs[i].thread, std::this_thread::get_id()) << syncs[i].path;
    }

    // The next start settles what each ended game left.
    for (size_t point = 0; point < ended.size(); ++point) {
        SCOPED_TRACE(point);
        game->saveGamesFolder = ended[point];
        game->RemoveLeftoverSaveFolders();
        // In copy 0 the other save was still at its first write-through, so its folder is
        // unfinished and is dropped. In all later copies it is in its place.
        const std::vector<std::string> saves =
            point == 0 ? std::vector<std::string>{"s"} : std::vector<std::string>{"other", "s"};
        EXPECT_EQ(Files(ended[point]), saves);
        // Copies 1 to 3 were taken before the exchange and give the old save; copy 4 was taken
        // after it and gives the new one.
        EXPECT_EQ(files(ended[point]), point < 4 ? old : fresh);
    }
    // The loop pointed the game at the copies; the fixture's own root is put back for whatever the
    // game still does before the test ends.
    game->saveGamesFolder = root;
}

TEST_F(SaveGameTest, RequestSaveAsksBeforeOverwriting)
{
    game->saveName[0] = 0;
    EXPECT_FALSE(game->RequestSave()) << "no name: nothing";
    EXPECT_EQ(game->state, Game::kRunning);
    // No folder of this name exists yet, so there is nothing to ask and the request goes straight
    // to the saving state.
    std::strcpy(game->saveName, "fresh");
    EXPECT_TRUE(game->RequestSave());
    EXPECT_EQ(game->state, Game::kSaveSelected);
    // The state is set back so that the check below can tell whether the second request changed
    // it.
    game->state = Game::kGameMenu;
    // An existing folder is enough to count as a save that would be overwritten, even an empty
    // one. The request is then accepted but the state stays, because the saving has to wait for
    // the answer.
    std::filesystem::create_directories(root + "fresh");
    EXPECT_TRUE(game->RequestSave()) << "the question box has no text in the tests";
    EXPECT_EQ(game->state, Game::kGameMenu);
}
