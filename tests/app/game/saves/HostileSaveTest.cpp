// Saves received from someone else, loaded into the running demo game as the
// load page and the quick-load key load them: damaged or oversized entries,
// impossible times, states of levels the game does not have, and pipes
// where files should be. A refused save leaves the running game playing,
// and nothing of a save the game does not know reaches its folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "app/game/saves/GameSaveFormat.h"
#include "foundation/ParamList.h"
#include "platform/files/Files.h"
#include "render/device/D3DParams.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/app/SaveFolderInput.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "world/level/LevelBeingCount.h"
#include "world/level/events/LevelEvents.h"
#include "world/level/state/LevelStateFile.h"

namespace {

class HostileSave : public apptest::DemoNewGameFixture {
protected:
    void SetUp() override
    {
        DemoNewGameFixture::SetUp();
        StartDemoGame();
        if (HasFatalFailure())
            return;
        root = ResolvePath(game->saveGamesFolder.c_str());
        current = ResolvePath(game->currentGameFolder.c_str());
        for (std::string* folder : {&root, &current})
            if (!folder->ends_with('/'))
                *folder += '/';
        ASSERT_TRUE(game->SaveGame("good")) << Log();
        game->FinishSaves(); // the save's files are read below
        std::vector<kit::ArchiveListing> listing;
        ASSERT_TRUE(kit::ListArchive(Archive("good"), &listing));
        for (const kit::ArchiveListing& e : listing) {
            std::string bytes;
            ASSERT_TRUE(kit::ReadArchiveEntry(Archive("good"), e.path, &bytes)) << e.path;
            good[e.path] = bytes;
        }
        for (const auto& [name, bytes] : good)
            if (name.starts_with("Level_") && name != "Level_.sta")
                playerLevelState = name;
        ASSERT_FALSE(playerLevelState.empty());
        ASSERT_TRUE(good.count("Being_0.stt"));
    }

    std::string Archive(const std::string& save) const { return root + save + "/save.npk"; }

    // A save folder holding the entries.
    void Write(const std::string& save, const std::map<std::string, std::string>& entries)
    {
        std::filesystem::remove_all(root + save);
        std::filesystem::create_directories(root + save);
        std::vector<kit::ArchiveFile> files;
        for (const auto& [name, bytes] : entries)
            files.push_back({name, bytes});
        ASSERT_TRUE(kit::WriteArchive(Archive(save), files));
        std::filesystem::copy_file(root + "good/info.dat", root + save + "/info.dat");
    }
    // The main record (the good save's when none is given) with one text
    // replaced.
    std::string Record(const std::string& from, const std::string& to, const std::string& record = "") const
    {
        const std::string& bytes = record.empty() ? good.at("main_save_data.dat") : record;
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        const std::u16string wideFrom(from.begin(), from.end()), wideTo(to.begin(), to.end());
        const size_t at = text.find(wideFrom);
        EXPECT_NE(at, std::u16string::npos) << from;
        if (at != std::u16string::npos)
            text.replace(at, wideFrom.size(), wideTo);
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    }
    // The text between the markers in the good main record.
    std::string RecordValue(const std::string& before, const std::string& after) const
    {
        const std::string& bytes = good.at("main_save_data.dat");
        std::string narrow;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            narrow += bytes[i];
        const size_t start = narrow.find(before) + before.size();
        return narrow.substr(start, narrow.find(after, start) - start);
    }

    void ExpectStillPlaying()
    {
        EXPECT_EQ(game->state, Game::kRunning);
        EXPECT_EQ(game->GetLocalPlayerLevelIndex(), levelSlot);
        ASSERT_EQ(game->GetLevel(levelSlot), level) << "the player's level is the one before";
        EXPECT_NE(level->GetBeing(game->localPlayerSlot), nullptr) << "the player's character is there";
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_EQ(game->state, Game::kRunning);
    }
    std::vector<std::string> CurrentGameFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(current))
            names.push_back(e.path().filename().string());
        return names;
    }

    // The main record with `count` companions standing where the player
    // stands (fileids 1 to count).
    std::string WithCompanions(int count, const std::string& record = "") const
    {
        const std::string player = "<playerChar " + RecordValue("<playerChar ", "</playerChar>") + "</playerChar>";
        const size_t id = player.find("fileid=\"0\"");
        EXPECT_NE(id, std::string::npos);
        std::string companions;
        for (int i = 1; i <= count; ++i)
            companions += "\n    " + std::string(player).replace(id, 10, "fileid=\"" + std::to_string(i) + "\"");
        return Record(player, player + companions, record);
    }
    // The main record with `count` "add a being" events for the level
    // queued in it, each making the being of the blob at (x, y), due at once.
    static std::string WithBeingEvents(const std::string& record, const char* npLevel, const std::vector<uint8_t>& blob,
                                       int32_t x, int32_t y, int count)
    {
        SaveRecord events;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> e(size_t(Game::kEventNameSize + levelevent::kHeaderSize + 12) + blob.size(), 0);
            std::memcpy(e.data(), npLevel, std::strlen(npLevel));
            uint8_t* event = e.data() + Game::kEventNameSize;
            levelevent::PutI32(event, int32_t(e.size()) - Game::kEventNameSize);
            event[12] = levelevent::kAddBeing;
            levelevent::PutI32(event + 14, int32_t(blob.size()));
            levelevent::PutI32(event + 18, x);
            levelevent::PutI32(event + 22, y);
            std::memcpy(event + 26, blob.data(), blob.size());
            events.events.push_back(std::move(e));
        }
        // The game's writer makes the events' elements.
        const std::u16string written = savefile::WriteMainRecord(events);
        const size_t from = written.find(u"<gameAction ");
        const size_t to = written.rfind(u"</gameAction>") + std::u16string(u"</gameAction>").size();
        std::u16string text(record.size() / 2, u'\0');
        std::memcpy(text.data(), record.data(), text.size() * 2);
        const size_t at = text.find(u"<gameActions>");
        EXPECT_NE(at, std::u16string::npos);
        if (count > 0 && at != std::u16string::npos)
            text.insert(at + std::u16string(u"<gameActions>").size(), u"\n" + written.substr(from, to - from));
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    }
    // The player's level state (or another state of the good save) decoded.
    levelstate::LevelState PlayerLevelState(const std::string& entry = "")
    {
        levelstate::LevelState state;
        std::string error;
        const std::string& bytes = good.at(entry.empty() ? playerLevelState : entry);
        EXPECT_TRUE(levelstate::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), state, &error))
            << error;
        return state;
    }
    // A refused save: the running game goes on untouched, and the log says why.
    void ExpectRefused(const std::string& save, const std::string& why)
    {
        const std::vector<std::string> before = CurrentGameFiles();
        EXPECT_FALSE(game->LoadGame(save.c_str()));
        // The player is told, on the console line.
        const DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb");
        ASSERT_NE(console, nullptr);
        ASSERT_GT(console->GetTextPartCount(), 0);
        EXPECT_EQ(console->GetTextPart(console->GetTextPartCount() - 1)->text,
                  u"The saved game was not loaded: the log tells why.");
        ExpectStillPlaying();
        EXPECT_EQ(CurrentGameFiles(), before) << "nothing of the save reached the running game";
        EXPECT_NE(Log().find(why), std::string::npos) << why;
    }

    std::string root, current;
    std::map<std::string, std::string> good;
    std::string playerLevelState;
};

} // namespace

TEST_F(HostileSave, ADamagedSaveIsRefusedAndTheRunningGameGoesOn)
{
    const std::string level = RecordValue("level=\"", "\"");
    const std::string time = RecordValue("<misGameTime>", "</misGameTime>");
    const struct {
        const char* what;
        std::string entry; // the entry replaced
        std::string bytes;
    } cases[] = {
        {"a character entry cut short", "Being_0.stt", good["Being_0.stt"].substr(0, 16)},
        {"the level state of the player's level cut short", playerLevelState, good[playerLevelState].substr(0, 40)},
        {"the creation level's state cut short", "Level_.sta", good["Level_.sta"].substr(0, 40)},
        {"a character entry larger than a being can be", "Being_0.stt",
         good["Being_0.stt"] + std::string(savefile::kMaxBeingEntrySize, '\0')},
        {"a character entry of another character type", "Being_0.stt",
         [&] {
             std::string blob = good["Being_0.stt"];
             const size_t at = blob.find("player_knez");
             EXPECT_NE(at, std::string::npos);
             return at == std::string::npos ? blob : blob.replace(at, 11, "player_nobo");
         }()},
        {"a level named with a path", "main_save_data.dat",
         Record("level=\"" + level + "\"", "level=\"..\\..\\" + level + "\"")},
        {"a level name of 250 characters", "main_save_data.dat",
         Record("level=\"" + level + "\"", "level=\"" + std::string(250, 'v') + "\"")},
        {"a level the game does not have", "main_save_data.dat",
         Record("level=\"" + level + "\"", "level=\"nowhere\"")},
        {"the latest game time there is", "main_save_data.dat",
         Record("<misGameTime>" + time + "<", "<misGameTime>FFFFFFFFFFFFFF7F<")},
        {"a game time before the start", "main_save_data.dat",
         Record("<misGameTime>" + time + "<", "<misGameTime>FFFFFFFFFFFFFFFF<")},
        {"a rules time past the clock's range", "main_save_data.dat",
         Record("<aiActTime>" + RecordValue("<aiActTime>", "</aiActTime>") + "<", "<aiActTime>0000000000000020<")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> entries = good;
        entries[c.entry] = c.bytes;
        Write("quicksave", entries);
        const std::vector<std::string> before = CurrentGameFiles();
        EXPECT_FALSE(game->LoadGame("quicksave"));
        ExpectStillPlaying();
        EXPECT_EQ(CurrentGameFiles(), before) << "nothing of the save reached the running game";
        EXPECT_NE(Log().find("ERROR: LoadGame"), std::string::npos);
    }
    // The good save still loads.
    EXPECT_TRUE(game->LoadGame("good")) << Log();
}

TEST_F(HostileSave, StatesOfLevelsTheGameDoesNotHaveStayOutOfTheRunningGameAndLaterSaves)
{
    // Three states under names of levels no data has, and other entries.
    std::map<std::string, std::string> entries = good;
    for (const char* extra : {"Level_extra1.sta", "Level_extra2_pri.sta", "Level_EXTRA3.STA"})
        entries[extra] = good[playerLevelState];
    entries["junk.bin"] = std::string(1000, 'j');
    entries["Being_7.stt"] = good["Being_0.stt"];
    Write("shared", entries);
    ASSERT_TRUE(game->LoadGame("shared")) << Log();
    for (const std::string& name : CurrentGameFiles())
        EXPECT_TRUE(name.find("xtra") == std::string::npos && name != "junk.bin" && name != "Being_7.stt") << name;
    EXPECT_NE(Log().find("Level_extra1.sta belongs to no level the game has"), std::string::npos);

    ASSERT_TRUE(game->SaveGame("later")) << Log();
    game->FinishSaves();
    std::vector<kit::ArchiveListing> listing;
    ASSERT_TRUE(kit::ListArchive(Archive("later"), &listing));
    std::vector<std::string> names;
    for (const kit::ArchiveListing& e : listing)
        names.push_back(e.path);
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : good)
        expected.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << "the later save holds what a save of the game holds";
}

TEST_F(HostileSave, PipesAndDevicesInTheSaveAreaAreRefusedAtOnce)
{
    // A save whose archive is a named pipe, one whose info.dat is, and the
    // documents folder's display settings a link to an endless device.
    std::filesystem::create_directories(root + "piped");
    ASSERT_EQ(mkfifo((root + "piped/save.npk").c_str(), 0666), 0);
    std::filesystem::copy_file(root + "good/info.dat", root + "piped/info.dat");
    std::filesystem::create_directories(root + "listed");
    std::filesystem::copy_file(Archive("good"), Archive("listed"));
    ASSERT_EQ(mkfifo((root + "listed/info.dat").c_str(), 0666), 0);
    const std::string settings = GetD3DParamsDocumentsPath();
    ASSERT_FALSE(settings.empty());
    std::filesystem::remove(ResolvePath(settings.c_str()));
    ASSERT_EQ(symlink("/dev/zero", ResolvePath(settings.c_str()).c_str()), 0);

    EXPECT_FALSE(game->LoadGame("piped"));
    ExpectStillPlaying();
    game->ReadSaveList();
    bool listed = false;
    for (uint32_t i = 0; i < game->saveList.count; ++i)
        listed = listed || std::string(game->saveList.data[i].folderName) == "listed";
    EXPECT_TRUE(listed) << "a save whose info.dat cannot be read is still listed";
    EXPECT_TRUE(game->LoadGame("listed")) << Log();
    ParamList params;
    EXPECT_TRUE(LoadD3DParams(params)) << "the working folder's settings are read instead";
    std::filesystem::remove(ResolvePath(settings.c_str()));
}

// Level states that decode whole but would fail as their level is restored
// from them: refused with the reason restoring gives, the game going on. The
// creation level's state is restored as the save loads; the player's as its
// level loads.
TEST_F(HostileSave, AStateThatDoesNotFitItsLevelIsRefusedBeforeTheRunningGameEnds)
{
    // The player's character entry naming a character type the game does
    // not have, as a being of a state.
    std::string stranger = good["Being_0.stt"];
    const size_t type = stranger.find("player_knez");
    ASSERT_NE(type, std::string::npos);
    stranger.replace(type, 11, "player_nobo");
    // A being slot of the others the village's state leaves free.
    const levelstate::LevelState village = PlayerLevelState();
    uint32_t freeSlot = Game::kPlayerSlots;
    while (freeSlot < village.beings.size() && village.beings[freeSlot].present)
        ++freeSlot;
    ASSERT_LT(freeSlot, village.beings.size());
    // A being the village's state places: moved past the map's edge, and
    // the pattern of the stranger.
    uint32_t villager = Game::kPlayerSlots;
    while (villager < village.beings.size() && !village.beings[villager].present)
        ++villager;
    ASSERT_LT(villager, village.beings.size()) << "the village's state places beings";

    using Change = void (*)(levelstate::LevelState&, uint32_t, uint32_t, const std::string&);
    const struct {
        const char* what;
        bool creation; // the creation level's state, else the village's
        Change change;
        const char* why;
    } cases[] = {
        {"a level-map mask one column wider than the level's", false,
         [](levelstate::LevelState& s, uint32_t, uint32_t, const std::string&) {
             s.maskWidth += 1;
             s.mask.assign(size_t(s.maskWidth) * s.maskHeight, 31);
         },
         "Stored level dimensions don't match"},
        {"one more map object, all zeros", false,
         [](levelstate::LevelState& s, uint32_t, uint32_t, const std::string&) { s.objects.emplace_back(); },
         "Number of IAObjs doesn't match (level: demo_village_pri)"},
        {"one more trap", false,
         [](levelstate::LevelState& s, uint32_t, uint32_t, const std::string&) { s.traps.push_back(0); },
         "Number of traps doesn't match"},
        {"a being past the level's eastern edge", false,
         [](levelstate::LevelState& s, uint32_t, uint32_t being, const std::string&) { s.beings[being].x = 29000; },
         "stands outside the level"},
        {"a being of a character type the game does not have", false,
         [](levelstate::LevelState& s, uint32_t slot, uint32_t being, const std::string& blob) {
             s.beings[slot] = s.beings[being];
             s.beings[slot].blob.assign(blob.begin(), blob.end());
         },
         "cannot be made"},
        {"a flying projectile whose graphics the game does not have", false,
         [](levelstate::LevelState& s, uint32_t, uint32_t, const std::string&) {
             levelstate::ProjectileState p;
             p.stored = true;
             p.fileName = "nothing_r.pro";
             p.flags = 0x411;
             s.projectiles.push_back(p);
         },
         "the projectile \"nothing_r.pro\" cannot be made"},
        {"polygon areas in the creation level, which has no map", true,
         [](levelstate::LevelState& s, uint32_t, uint32_t, const std::string&) {
             levelstate::AreaState area;
             area.points.push_back({0, 10, 10});
             s.areas.push_back(area);
         },
         "polygon areas for a level without a map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string entry = c.creation ? std::string("Level_.sta") : playerLevelState;
        levelstate::LevelState state = PlayerLevelState(entry);
        c.change(state, freeSlot, villager, stranger);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(levelstate::Encode(state, bytes));
        std::map<std::string, std::string> entries = good;
        entries[entry].assign(bytes.begin(), bytes.end());
        Write("quicksave", entries);
        const size_t logged = Log().size();
        ExpectRefused("quicksave", "does not fit its level");
        const std::string line = Log().substr(logged);
        EXPECT_NE(line.find("the save's " + entry + " does not fit its level"), std::string::npos) << line;
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
    }
    EXPECT_TRUE(game->LoadGame("good")) << Log();
}

TEST_F(HostileSave, ASaveThatCannotBePlacedIsRefusedBeforeTheRunningGameEnds)
{
    // More companions in the player's level than its slots for other beings
    // hold, with or without the beings its state places there. Their
    // entries are damaged: the save is refused before any is read.
    int placed = 0;
    std::map<std::string, std::string> entries;
    levelstate::LevelState state = PlayerLevelState();
    for (size_t slot = Game::kPlayerSlots; slot < state.beings.size(); ++slot)
        placed += state.beings[slot].present ? 1 : 0;
    ASSERT_GT(placed, 0) << "the village's state places beings";
    const int room = Game::kBeingSlots - Game::kPlayerSlots;
    for (const int companions : {room + 1, room - placed + 1}) {
        SCOPED_TRACE(companions);
        entries = good;
        entries["main_save_data.dat"] = WithCompanions(companions);
        for (int i = 1; i <= companions; ++i)
            entries["Being_" + std::to_string(i) + ".stt"] = "damaged";
        Write("crowded", entries);
        ExpectRefused("crowded", "more characters in a level than it has room for");
        EXPECT_EQ(Log().find("character entry of the save is damaged"), std::string::npos);
    }

    // Sixty-four companions whose entries are the player's padded to 4 MB,
    // all sharing one stored copy in a small archive: the sizes the
    // directory gives pass what a load reads in all.
    std::vector<kit::SaveEntry> shared;
    for (const auto& [name, bytes] : good)
        if (name != "Being_0.stt")
            shared.push_back({name, name == "main_save_data.dat" ? WithCompanions(64) : bytes});
    const int owner = int(shared.size());
    shared.push_back({"Being_0.stt", good["Being_0.stt"] + std::string(4u << 20, '\0')});
    for (int i = 1; i <= 64; ++i)
        shared.push_back({"Being_" + std::to_string(i) + ".stt", "", owner});
    std::filesystem::create_directories(root + "padded");
    ASSERT_TRUE(kit::PackSaveEntries(Archive("padded"), shared));
    ExpectRefused("padded", "holds more than a game can");

    // A level state named twice in the archive's directory, both pointing at
    // one stored copy: the archive itself is damaged.
    shared.clear();
    for (const auto& [name, bytes] : good)
        shared.push_back({name, bytes});
    shared.push_back({playerLevelState, "", int(std::distance(good.begin(), good.find(playerLevelState)))});
    std::filesystem::create_directories(root + "twice");
    ASSERT_TRUE(kit::PackSaveEntries(Archive("twice"), shared));
    ExpectRefused("twice", "its archive is damaged");

    // The good save still loads, and so does one whose padded character
    // entry stays within what a load reads.
    EXPECT_TRUE(game->LoadGame("good")) << Log();
    entries = good;
    entries["Being_0.stt"] += std::string(1u << 20, '\0');
    Write("padded-once", entries);
    EXPECT_TRUE(game->LoadGame("padded-once")) << Log();
}

// A level the save holds no state of loads fresh, making the beings of its
// map before the companions standing in it are placed: they share its slots
// for other beings.
TEST_F(HostileSave, CompanionsShareAFreshLevelWithTheBeingsItMakes)
{
    std::map<std::string, std::string> entries = good;
    entries.erase(playerLevelState);
    Write("fresh", entries);
    ASSERT_TRUE(game->LoadGame("fresh")) << Log();
    levelSlot = game->GetLocalPlayerLevelIndex();
    level = game->GetLevel(levelSlot);
    ASSERT_NE(level, nullptr);
    int spawned = 0;
    for (int slot = Game::kPlayerSlots; slot < Game::kBeingSlots; ++slot)
        spawned += level->GetBeing(slot) ? 1 : 0;
    ASSERT_GT(spawned, 0) << "the village makes its people as it loads";

    const int room = Game::kBeingSlots - Game::kPlayerSlots;
    for (const int companions : {room, room - spawned + 1}) {
        SCOPED_TRACE(companions);
        entries["main_save_data.dat"] = WithCompanions(companions);
        for (int i = 1; i <= companions; ++i)
            entries["Being_" + std::to_string(i) + ".stt"] = good["Being_0.stt"];
        Write("crowded", entries);
        ExpectRefused("crowded", "more characters in a level than it has room for");
    }
    // As many as the slots the village leaves: all of them placed.
    entries["main_save_data.dat"] = WithCompanions(room - spawned);
    Write("full", entries);
    ASSERT_TRUE(game->LoadGame("full")) << Log();
    level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    ASSERT_NE(level, nullptr);
    int others = 0;
    for (int slot = Game::kPlayerSlots; slot < Game::kBeingSlots; ++slot)
        others += level->GetBeing(slot) ? 1 : 0;
    EXPECT_EQ(others, room);
}

// Every source of a level's beings, as the count of them lists the sources,
// fills the village in turn: with one companion more than the beings of the
// sources leave room for, the save is refused before the running game ends
// and the game goes on, the refusal said; with one being fewer it loads and
// the village holds every being counted. The events' row is the quick save
// with one companion and 200 "add a being" events for the village.
TEST_F(HostileSave, EverySourceOfALevelsBeingsIsCountedBeforeTheRunningGameEnds)
{
    const int room = levelbeings::kRoom;
    const levelstate::LevelState village = PlayerLevelState();
    int placed = 0;
    uint32_t villager = 0;
    for (uint32_t slot = Game::kPlayerSlots; slot < village.beings.size(); ++slot)
        if (village.beings[slot].present && ++placed == 1)
            villager = slot;
    ASSERT_GT(placed, 0) << "the village's state places beings";
    const levelstate::BeingState& model = village.beings[villager];
    const std::string villageName = level->name;
    const int spawned = game->World().CountBeingsSpawnedWithLevel(level->name, game->playerMainType);
    ASSERT_GT(spawned, 0) << "the village makes its people when it loads fresh";

    struct Fill {
        int state;      // beings the village's state places; -1: the save holds no state of it
        int events;     // "add a being" events for the village
        int companions; // standing in the village
    };
    const struct {
        levelbeings::Source source;
        Fill over, fits;
    } rows[] = {
        {levelbeings::kState, {room, 0, 1}, {room - 1, 0, 1}},
        {levelbeings::kSpawns, {-1, 0, room - spawned + 1}, {-1, 0, room - spawned}},
        {levelbeings::kEvents, {placed, 200, 1}, {placed, room - placed - 1, 1}},
        {levelbeings::kCharacters, {placed, 0, room - placed + 1}, {placed, 0, room - placed}},
    };
    for (int source = 0; source < levelbeings::kSourceCount; ++source)
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const auto& r) { return r.source == source; }))
            << "no row fills the village with the beings of its " << levelbeings::kSourceNames[source];

    const auto write = [&](const Fill& fill) {
        std::map<std::string, std::string> entries = good;
        if (fill.state < 0) {
            entries.erase(playerLevelState);
        } else {
            levelstate::LevelState state = village;
            int count = placed;
            for (size_t slot = Game::kPlayerSlots; slot < state.beings.size() && count < fill.state; ++slot)
                if (!state.beings[slot].present) {
                    state.beings[slot] = model;
                    ++count;
                }
            ASSERT_EQ(count, fill.state);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(levelstate::Encode(state, bytes));
            entries[playerLevelState].assign(bytes.begin(), bytes.end());
        }
        entries["main_save_data.dat"] =
            WithBeingEvents(WithCompanions(fill.companions), villageName.c_str(), model.blob, model.x, model.y, fill.events);
        for (int i = 1; i <= fill.companions; ++i)
            entries["Being_" + std::to_string(i) + ".stt"] = good["Being_0.stt"];
        Write("quicksave", entries);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(levelbeings::kSourceNames[row.source]);
        // The events are due at once: the level events' clock has begun (a
        // load sets it to the save's time, the good save's 0).
        for (int i = 0; i < 5 && Level::EventClock() <= 0; ++i)
            Frame(1000);
        ASSERT_GT(Level::EventClock(), 0);
        write(row.over);
        if (HasFatalFailure())
            return;
        const size_t logged = Log().size();
        ExpectRefused("quicksave", "the save places more characters in a level than it has room for");
        EXPECT_EQ(Log().find("a character cannot be placed", logged), std::string::npos);
        if (HasFatalFailure())
            return;

        write(row.fits);
        ASSERT_TRUE(game->LoadGame("quicksave")) << Log().substr(logged);
        levelSlot = game->GetLocalPlayerLevelIndex();
        level = game->GetLevel(levelSlot);
        ASSERT_NE(level, nullptr);
        int others = 0;
        for (int slot = Game::kPlayerSlots; slot < Game::kBeingSlots; ++slot)
            others += level->GetBeing(slot) ? 1 : 0;
        EXPECT_EQ(others, room) << "every being counted is in the village";
        EXPECT_EQ(Log().find("MAXIMUM NUMBER", logged), std::string::npos);
        // The next row starts from the good save again.
        ASSERT_TRUE(game->LoadGame("good")) << Log();
        levelSlot = game->GetLocalPlayerLevelIndex();
        level = game->GetLevel(levelSlot);
    }
}

// The level's load counts its beings as the save's load does: a level that
// would leave no room for the characters its caller places in it is not
// loaded, and none of its beings is made.
TEST_F(HostileSave, ALevelsLoadRefusesCharactersItHasNoRoomFor)
{
    levelstate::LevelState state = PlayerLevelState();
    levelstate::BeingState model;
    int present = 0;
    for (size_t slot = Game::kPlayerSlots; slot < state.beings.size(); ++slot)
        if (state.beings[slot].present && ++present == 1)
            model = state.beings[slot];
    for (size_t slot = Game::kPlayerSlots; slot < state.beings.size() && present < levelbeings::kRoom - 1; ++slot)
        if (!state.beings[slot].present) {
            state.beings[slot] = model;
            ++present;
        }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(levelstate::Encode(state, bytes));
    const std::string file = current + playerLevelState;
    ASSERT_TRUE(WriteWholeFile(file.c_str(), bytes.data(), DWORD(bytes.size())));
    const std::string name = level->name;
    const size_t logged = Log().size();
    EXPECT_EQ(game->LoadLevel(name.c_str(), 0, -1, nullptr, 2), -1);
    EXPECT_NE(Log().find("ERROR: LoadLevel: " + name + " has no room for the characters placed in it (199 of its "
                         "state, 0 of its map, 0 of level events, 2 characters; 200 slots)",
                         logged),
              std::string::npos)
        << Log().substr(logged);
    for (int slot = 0; slot < Game::kGameLevelSlots; ++slot)
        EXPECT_TRUE(slot == levelSlot || !game->GetLevel(slot)) << "the refused level left slot " << slot;
    const int loaded = game->LoadLevel(name.c_str(), 0, -1, nullptr, 1);
    ASSERT_GE(loaded, 0) << Log().substr(logged);
    game->UnloadLevel(loaded, 0);
    std::remove(file.c_str());
    ExpectStillPlaying();
}
