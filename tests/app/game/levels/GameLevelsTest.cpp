// Level slots: choosing and replacing slots, the load flags, the beings of
// the spawn list, the failure end, names that may not become file names, and
// level events that wait for their level.
#include <cstring>
#include <string>

#include "app/StartConfig.h"
#include "tests/app/game/GameKit.h"
#include "world/chartypes/CharTypeTable.h"

namespace {

using gamekit::GameTest;
using gamekit::Spawn;

// Appends one entry to the map's spawn list and fills it in. The caller's respawn value goes into
// both last members of the rectangle: kNoRespawn makes an entry that spawns once, at load, and 0
// makes one that is scheduled to come back. The order of the calls fixes each entry's index, which
// the tests rely on.
BeingSpawn& AddSpawn(Map& map, const char* npType, int x, int y, int respawn)
{
    EXPECT_TRUE(map.spawns.InsertRange(map.spawns.count, 1));
    BeingSpawn& spawn = map.spawns.data[map.spawns.count - 1];
    std::snprintf(spawn.charType, sizeof spawn.charType, "%s", npType);
    spawn.respawn = MapRect{x, y, respawn, respawn};
    spawn.period = 10;
    spawn.percent = 100;
    return spawn;
}

// A queued event record: the level name, then size, due time, kind, payload.
uint8_t* MakeEvent(const char* npLevel, uint16_t kind, const std::string& payload = "")
{
    // The size counts the header and payload but not the level name in front: with "Bob" it is 14
    // + 3 = 17, the length the castle test expects to arrive.
    const size_t size = Game::kEventHeaderSize + payload.size();
    // The trailing () zeroes the record. That terminates the name, which is copied without its
    // end, and leaves the upper bytes of size, due time and kind at 0.
    auto* record = new uint8_t[Game::kEventNameSize + size]();
    std::memcpy(record, npLevel, std::strlen(npLevel));
    uint8_t* e = record + Game::kEventNameSize;
    // Only the lowest size byte is written, so header and payload together must stay below 256
    // bytes.
    e[0] = uint8_t(size);
    e[4] = 0x40; // due time 0x40
    e[12] = uint8_t(kind);
    std::memcpy(e + 14, payload.data(), payload.size());
    return record;
}

class GameLevels : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // A static setting shared by all tests, so it is set here and put back in TearDown after
        // the test that switches it to "dialog".
        StartConfig::spawn_beings = StartConfig::kSpawnAll;
        // Every level loads with a map holding two beings spawned at once
        // and one that comes back later.
        world->onLoad = [this](Level& level) {
            level.map = new Map;
            AddSpawn(*level.map, "talker", 100, 200, BeingSpawn::kNoRespawn);
            AddSpawn(*level.map, "wolf", 300, 400, 0);
            AddSpawn(*level.map, "mute", 500, 600, BeingSpawn::kNoRespawn);
        };
    }
    void TearDown() override
    {
        StartConfig::spawn_beings = StartConfig::kSpawnAll;
        GameTest::TearDown();
    }
};

TEST_F(GameLevels, WithEveryGameSlotUsedNothingLoads)
{
    for (int slot = 0; slot < Game::kGameLevelSlots; ++slot)
        PutLevel(slot, "full");
    // Taken after the slots are filled, so the comparison below counts only what LoadLevel itself
    // creates.
    const int created = world->created;
    EXPECT_EQ(game->LoadLevel("village", 0), -1);
    EXPECT_EQ(world->created, created);
    EXPECT_EQ(game->levels[Game::kCreationLevelSlot], nullptr) << "slot 17 is used only when named";
}

TEST_F(GameLevels, AFreshLoadReplacesTheSlotsLevelWithoutSavingIt)
{
    // The old level sits in the slot that is named below, with a level change pending, so the load
    // has both to clear away.
    PutLevel(5, "old");
    game->levelChangeRequest.pending = 1;
    std::strcpy(game->levelChangeRequest.targetLevel, "old");
    bool fresh = false;

    ASSERT_EQ(game->LoadLevel("village", 0, 5, &fresh), 5);
    Level* level = game->levels[5];
    EXPECT_EQ(world->saved, 0) << "the old level's state is not written";
    EXPECT_STREQ(level->name, "village");
    EXPECT_EQ(level->slot, 5);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(world->Of(level).pluginInits, 1);
    EXPECT_EQ(game->levelChangeRequest.pending, 0);
    EXPECT_EQ(game->levelChangeRequest.targetLevel[0], 0);
    // The loop covers the beings spawned during the load; each must have had its idle sound
    // started exactly once.
    for (const auto& [index, being] : world->Of(level).beings)
        EXPECT_EQ(being.idleSounds, 1) << index;

    // The first empty slot is taken by default.
    EXPECT_EQ(game->LoadLevel("castle", 0), 0);
    EXPECT_EQ(game->LoadLevel("tower", 0), 1);
}

TEST_F(GameLevels, AFailedLoadEmptiesTheSlotAndClearsTheLevelChange)
{
    PutLevel(2, "old");
    // The fake world now reports failure from the load. The old level is already gone by then, so
    // the slot ends up empty rather than falling back to it.
    world->loadResult = false;
    game->levelChangeRequest.pending = 1;
    std::strcpy(game->levelChangeRequest.targetLevel, "x");
    EXPECT_EQ(game->LoadLevel("village", 0, 2), -1);
    EXPECT_EQ(game->levels[2], nullptr);
    EXPECT_EQ(game->levelChangeRequest.pending, 0);
    EXPECT_EQ(game->levelChangeRequest.targetLevel[0], 0);
    EXPECT_TRUE(world->spawns.empty());
}

TEST_F(GameLevels, LoadFlags)
{
    struct Case {
        int flags;
        int levelFlags; // no scene 1, no map 2, chests kept 4
        bool spawns;
    };
    // Flag 1 stops spawning, 2 becomes level flag 1 and 8 becomes level flag 4. Flag 4 becomes
    // level flag 2 only together with 1: so 5 gives 2 and 15 gives 1 + 2 + 4 = 7, while 4 alone
    // gives 0.
    const Case cases[] = {
        {0, 0, true}, {1, 0, false}, {2, 1, true}, {4, 0, true} /* no map only without spawning */,
        {5, 2, false}, {7, 3, false}, {8, 4, true}, {15, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The recorded spawns add up over loads, so without this a case would see those of the
        // case before it.
        world->spawns.clear();
        const int slot = game->LoadLevel("village", c.flags, 3);
        ASSERT_EQ(slot, 3);
        EXPECT_EQ(world->Of(game->levels[3]).loadFlags, c.levelFlags);
        EXPECT_EQ(!world->spawns.empty(), c.spawns);
        // Index 1 is the wolf, the second entry added by the load hook. Its period of 10 becomes
        // 10000000 units of game time.
        const BeingSpawn& wolf = game->levels[3]->map->spawns.data[1];
        if (c.spawns)
            EXPECT_EQ(wolf.nextSpawn, GameClock::gameTime + 10000000) << "the respawning wolf is scheduled";
        else
            EXPECT_EQ(wolf.nextSpawn, Game::kNever);
    }
    EXPECT_EQ(Count("LevelGfx::SetViewSize"), 0) << "no scene was made";
}

TEST_F(GameLevels, TheSpawnListByTheStartConfiguration)
{
    ASSERT_EQ(game->LoadLevel("village", 0), 0);
    // Each record is the entry's index and its point. Index 1 is absent because the wolf is
    // scheduled for later instead of spawning during the load.
    EXPECT_EQ(world->spawns, (std::vector<Spawn>{{0, 100, 200}, {2, 500, 600}}));

    // "dialog": only types with a dialogue come.
    CharTypeTable& types = *app->charTypes;
    ASSERT_TRUE(types.AddEntry());
    ASSERT_TRUE(types.AddEntry());
    std::strcpy(types.GetType(0)->attribs.name, "talker");
    std::strcpy(types.GetType(0)->attribs.dialogue, "talker_dlg");
    // This type exists but has no dialogue, so the reload must drop its entry for that reason and
    // not for want of a type.
    std::strcpy(types.GetType(1)->attribs.name, "mute");
    StartConfig::spawn_beings = StartConfig::kSpawnDialog;
    world->spawns.clear();
    ASSERT_EQ(game->LoadLevel("village", 0, 0), 0);
    EXPECT_EQ(world->spawns, (std::vector<Spawn>{{0, 100, 200}}));
}

TEST_F(GameLevels, TheCharacterCreationLevel)
{
    EXPECT_EQ(game->LoadLevel("", Game::kLoadNoSpawning | Game::kLoadNoGraphics | Game::kLoadNoMap,
                              Game::kCreationLevelSlot),
              Game::kCreationLevelSlot);
    EXPECT_EQ(world->Of(game->levels[17]).loadFlags, 3);
    // Slot 17 is the last valid one, so 18 is refused, as is -2.
    EXPECT_EQ(game->LoadLevel("x", 0, 18), -1);
    EXPECT_EQ(game->LoadLevel("x", 0, -2), -1);
}

TEST_F(GameLevels, NamesThatAreNoPlainNamesAreRefused)
{
    const int created = world->created;
    for (const char* name : {"..", "..\\save", "a\\b", "a/b", "c:x", "tab\there"})
        EXPECT_EQ(game->LoadLevel(name, 0), -1) << name;
    // The longest accepted name is 255 characters. The creation count is compared before that name
    // is tried, because its load does succeed.
    EXPECT_EQ(game->LoadLevel(std::string(256, 'a').c_str(), 0), -1);
    EXPECT_EQ(world->created, created);
    EXPECT_EQ(game->LoadLevel(std::string(255, 'a').c_str(), 0), 0);
}

TEST_F(GameLevels, UnloadingWritesTheStateOnlyWhenAsked)
{
    PutLevel(1, "a");
    PutLevel(2, "b");
    game->UnloadLevel(1, 0);
    EXPECT_EQ(world->saved, 0);
    game->UnloadLevel(2, 1);
    EXPECT_EQ(world->saved, 1);
    EXPECT_EQ(game->levels[1], nullptr);
    EXPECT_EQ(game->levels[2], nullptr);
    // Neither an empty slot nor one out of range may save anything, even when asked to, so the
    // count stays at 1.
    game->UnloadLevel(2, 1); // an empty slot
    game->UnloadLevel(40, 1);
    EXPECT_EQ(world->saved, 1);
}

TEST_F(GameLevels, EventsWaitForTheirLevelAcrossOtherLoads)
{
    ASSERT_TRUE(game->QueueLevelEvent(MakeEvent("castle", 2, "Bob")));
    ASSERT_TRUE(game->QueueLevelEvent(MakeEvent("", 1)));
    ASSERT_EQ(game->LoadLevel("village", 0), 0);
    EXPECT_EQ(game->levelEvents.count, 2u) << "neither level is loaded";
    EXPECT_TRUE(world->Of(game->levels[0]).events.empty());

    // The event was queued for "castle", so this load also shows that level names match regardless
    // of case.
    ASSERT_EQ(game->LoadLevel("CASTLE", 0), 1);
    const gamekit::FakeLevel& castle = world->Of(game->levels[1]);
    ASSERT_EQ(castle.events.size(), 1u);
    const std::vector<uint8_t>& e = castle.events[0];
    // The level gets the event without the name in front, so offsets 4, 12 and 14 count from the
    // header.
    ASSERT_EQ(e.size(), 17u);
    EXPECT_EQ(e[4], 0x40);
    EXPECT_EQ(e[12], 2);
    EXPECT_EQ(std::string(e.begin() + 14, e.end()), "Bob");
    EXPECT_EQ(castle.processed, 1) << "the level runs its due events at once";
    EXPECT_EQ(game->levelEvents.count, 1u);

    ASSERT_EQ(game->LoadLevel("", 7, Game::kCreationLevelSlot), Game::kCreationLevelSlot);
    EXPECT_EQ(world->Of(game->levels[17]).events.size(), 1u) << "the empty name is slot 17's";
    EXPECT_EQ(game->levelEvents.count, 0u);
}

TEST_F(GameLevels, AnEventTheLevelRefusesStaysQueued)
{
    PutLevel(4, "castle");
    ASSERT_TRUE(game->QueueLevelEvent(MakeEvent("castle", 2)));
    // The fake level turns the event down, which must leave it in the queue for the second
    // delivery to find.
    world->addEventResult = false;
    EXPECT_FALSE(game->DeliverLevelEvents());
    EXPECT_EQ(game->levelEvents.count, 1u);
    world->addEventResult = true;
    EXPECT_TRUE(game->DeliverLevelEvents());
    EXPECT_EQ(game->levelEvents.count, 0u);
}

TEST_F(GameLevels, BadEventRecordsAreRefused)
{
    EXPECT_FALSE(game->QueueLevelEvent(nullptr));
    uint8_t* unterminated = MakeEvent("", 1);
    // Fills the whole name field, leaving no terminating zero inside it.
    std::memset(unterminated, 'a', Game::kEventNameSize);
    EXPECT_FALSE(game->QueueLevelEvent(unterminated));
    EXPECT_FALSE(game->QueueLevelEvent(MakeEvent("..\\x", 1)));
    uint8_t* tooShort = MakeEvent("castle", 1);
    // One less than the 14-byte header, so the record could not even hold its own fixed part.
    tooShort[Game::kEventNameSize] = 13;
    EXPECT_FALSE(game->QueueLevelEvent(tooShort));
    uint8_t* negative = MakeEvent("castle", 1);
    // The top byte of the little-endian size: 0x80 sets the sign bit, making the size negative
    // when read as signed.
    negative[Game::kEventNameSize + 3] = 0x80;
    EXPECT_FALSE(game->QueueLevelEvent(negative));
    EXPECT_EQ(game->levelEvents.count, 0u);
}

} // namespace
