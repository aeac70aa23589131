// Random spawning: the weighted rectangle and the point from the seeded
// generator (weights beyond 16 bits), and the entries that wait because a
// being of theirs is about, a player watches or the place is taken.
#include "tests/app/game/GameKit.h"

namespace {

using gamekit::FakeBeing;
using gamekit::GameTest;
using gamekit::Spawn;

class GameSpawn : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        level = PutLevel(1, "forest");
        ASSERT_TRUE(level->map->spawns.InsertRange(0, 1));
        BeingSpawn& s = entry();
        s.respawn = MapRect{0, 0, 5, 5};
        s.period = 30;
        s.percent = 100;
        // Two rectangles whose weights need more than 16 bits.
        ASSERT_TRUE(s.sectors.InsertRange(0, 2));
        s.sectors.data[0] = SpawnSector{0, 0, 99, 99, 70000};
        s.sectors.data[1] = SpawnSector{10000, 20000, 10999, 20499, 70000};
        s.totalArea = 140000;
        s.nextSpawn = GameClock::gameTime;
    }
    BeingSpawn& entry() { return level->map->spawns.data[0]; }

    Level* level = nullptr;
};

TEST_F(GameSpawn, TheRectangleAndPointComeFromTheSeededGenerator)
{
    // A seed whose first draw picks the second rectangle only when the
    // threshold is computed without overflow.
    uint32_t seed = 1;
    for (;; ++seed) {
        GameSRand(seed);
        if (GameRand() > 20000)
            break;
    }
    GameSRand(seed);
    const int64_t r = GameRand();
    ASSERT_GT(140000 * r / 32768 + 1, 70000);
    const int x = int(10000 + GameRand() * 1000LL / 32768);
    const int y = int(20000 + GameRand() * 500LL / 32768);

    GameSRand(seed);
    EXPECT_TRUE(game->SpawnRandomBeings());
    EXPECT_EQ(world->spawns, (std::vector<Spawn>{{0, x, y}}));
    // The kit's being has no graphics in the level, so the rules engine
    // finds its place taken and it goes again.
    EXPECT_FALSE(world->HasBeing(*level, 16)) << "a spawned being the rules cannot place is removed";
    EXPECT_EQ(entry().nextSpawn, GameClock::gameTime + 30000000) << "the next one is scheduled";
}

TEST_F(GameSpawn, EntriesWaitWhileTheyMayNotSpawn)
{
    FakeBeing& other = world->Being(level, 40);
    other.Health(1, 1);
    other.spawnEntry = 0;
    other.gfxState = 0x21;
    other.typeGfxState = 0x40;
    const int64_t now = GameClock::gameTime;

    // Not due yet: nothing is drawn from the generator.
    entry().nextSpawn = now + 1;
    GameSRand(7);
    game->SpawnRandomBeings();
    const int next = GameRand();
    GameSRand(7);
    EXPECT_EQ(next, GameRand());
    EXPECT_EQ(entry().nextSpawn, now + 1);

    // A being of the entry still stands: 5000 later.
    entry().nextSpawn = now;
    game->SpawnRandomBeings();
    EXPECT_EQ(entry().nextSpawn, now + 5000);

    // Lying in its type's state it does not count.
    other.gfxState = 0x45;
    entry().nextSpawn = now;
    game->SpawnRandomBeings();
    EXPECT_EQ(world->spawns.size(), 1u);
    world->spawns.clear();
    world->RemoveBeing(*level, 16);

    // A being of a player's party standing on the point: 2000 later.
    entry().sectors.data[0] = SpawnSector{500, 500, 500, 500, 70000};
    entry().sectors.data[1] = SpawnSector{500, 500, 500, 500, 70000};
    FakeBeing& guard = world->Being(level, 41).Health(3, 3);
    guard.x = 480;
    guard.y = 470; // base centre (480, 480); half-width 20 * 12 / 10 = 24
    guard.size = 20;
    guard.side = 3;
    entry().nextSpawn = now;
    game->SpawnRandomBeings();
    EXPECT_EQ(entry().nextSpawn, now + 2000);
    EXPECT_TRUE(world->spawns.empty());
    guard.side = 240; // of no party: it does not keep the place
    entry().nextSpawn = now;
    game->SpawnRandomBeings();
    EXPECT_EQ(world->spawns.size(), 1u);
    world->spawns.clear();
    world->RemoveBeing(*level, 16);
    guard.side = 3;
    guard.Health(0, 3); // a dead one neither
    entry().nextSpawn = now;
    game->SpawnRandomBeings();
    EXPECT_EQ(world->spawns.size(), 1u);
}

TEST_F(GameSpawn, ThePlayerWatchingThePointKeepsItEmpty)
{
    entry().sectors.data[0] = SpawnSector{500, 500, 500, 500, 70000};
    entry().sectors.data[1] = SpawnSector{500, 500, 500, 500, 70000};
    FakeBeing& self = MakeLocalPlayer(1);
    self.x = 1300; // base centre (1300, 10): 800 across, 490 down
    const int64_t now = GameClock::gameTime;
    game->SpawnRandomBeings();
    EXPECT_EQ(entry().nextSpawn, now + 2000);
    EXPECT_TRUE(world->spawns.empty());

    // Out of sight, and full: the being could not be made.
    self.x = 1401;
    world->nextSpawnIndex = -1;
    entry().nextSpawn = now;
    game->SpawnRandomBeings();
    EXPECT_EQ(world->spawns.size(), 1u);
    EXPECT_GT(entry().nextSpawn, now) << "rescheduled before the attempt";
}

} // namespace
