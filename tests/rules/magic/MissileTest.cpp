// Projectile flight: moving, collisions between two steps, homing, range
// and time limits, what a hit does, area bursts and the removal hand-shake
// of a server; and the refusals of a shot.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"
#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/world/ProjectileTableWriter.h"
#include "tests/world/level/events/LevelTestLink.h"

namespace {

// The shooter is on this side, so beings added with it count as friendly to its projectiles.
constexpr uint8_t kFriends = 240;
constexpr uint8_t kFoes = 241;
constexpr int kShooter = 0;

// An open level of 40 by 40 cells with the shooter at (100, 200). Launch puts a projectile into
// the level, Step moves time on, and the tests read the level's projectile array and the effects
// on beings.
class MissileTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, std::vector<std::string>(40, std::string(40, '.')));
        Add(kShooter, 100, 200, kFriends);
        // The engine clock counts milliseconds and game.gameTime microseconds, so both stand at
        // one second. The clock must not be zero, or projectiles stay where they are.
        engine.SetTime(1000);
        game.gameTime = 1000 * 1000;
    }
    Being& Add(int index, int x, int y, uint8_t side)
    {
        Being& b = AddBeing(*level, index, x, y, side);
        // Every being added here gets a FakeGfx, which is what makes the static_casts further down
        // valid.
        b.gfx = std::make_unique<beingkit::FakeGfx>("being", 0);
        b.health = 50;
        return b;
    }
    // A spell projectile (fire protection, level 4, rank 2) of the shooter
    // flying from (x0, y0) toward (x1, y1) at 700 px/s.
    Projectile& Launch(float x0, float y0, float x1, float y1, uint32_t flags = 0x220, int target = -1)
    {
        // The tests read the array again after a step and do not keep the returned reference, as a
        // step can remove the projectile.
        const int index = level->LaunchProjectile("bolt", nullptr, x0, y0, x1, y1, target, -1, flags, false);
        EXPECT_GE(index, 0);
        Projectile& p = level->projectiles.data[index];
        // LaunchProjectile is not given the shooter or the spell, so they are filled in here,
        // before the first step can produce a hit.
        p.shooter = kShooter;
        p.spellId = 11;
        p.value1 = 4;
        p.value2 = 2;
        p.value3 = 100;
        return p;
    }
    // One rules step of `ms` milliseconds.
    void Step(int64_t ms)
    {
        // The order matters: the projectiles are updated while the engine clock still shows the
        // end of the previous step. In the first Step(20) the game time is already 1020 ms and the
        // clock still 1000; SetTime catches up afterwards.
        game.gameTime += ms * 1000;
        engine.UpdateProjectiles();
        engine.SetTime(game.gameTime / 1000);
    }
    // Spell 11 is the one Launch gives its projectiles, so an effect from that source proves a
    // hit.
    static bool Protected(Being& b)
    {
        for (int i = 0; i < b.GetEffectCount(); ++i)
            if (b.GetEffect(i).sourceSpell == 11)
                return true;
        return false;
    }

    // The tests' link between level and graphics: `live` holds the projectile graphics not yet
    // released.
    leveltest::LinkScope scope;
    Level* level = nullptr;
};

// The foe is 350 px away and the step covers 700, so the projectile would end at x = 850, far
// behind it. A check of the end point alone would miss; the whole stretch has to be tested.
TEST_F(MissileTest, AFastProjectileHitsWhatLiesBetweenTwoSteps)
{
    Being& friendly = Add(20, 300, 200, kFriends);
    Being& foe = Add(21, 500, 200, kFoes);
    Launch(150, 200, 1500, 200);
    Step(20); // just launched: it stays where it is
    ASSERT_EQ(level->projectiles.count, 1u);
    EXPECT_FLOAT_EQ(level->projectiles.data[0].x, 150.0f);
    Step(1000); // 700 px in one step: past the friend, into the foe
    EXPECT_TRUE(Protected(foe));
    EXPECT_FALSE(Protected(friendly)) << "beings friendly to the shooter are flown through";
    EXPECT_EQ(level->projectiles.count, 0u) << "hit, finished and removed";
    EXPECT_TRUE(scope.link.live.empty()) << "its graphics were released";
}

TEST_F(MissileTest, AProjectileMeetsAWalkerWhereItsFeetAreNotWhereItsPictureStands)
{
    // Both walk between two whole steps: the first has its picture off the
    // line but its feet on it, the second its picture on the line and its
    // feet already off it.
    Being& arriving = Add(20, 500, 240, kFoes);
    // The feet are 2 px off the flight line y = 200, while the picture is 40 px off.
    game.basePositions[&arriving] = {500, 202};
    Being& leaving = Add(21, 300, 200, kFoes);
    // The opposite: picture on the line, feet 40 px off it. This being comes first on the path, so
    // a wrong hit here would also keep the projectile from reaching the other one.
    game.basePositions[&leaving] = {300, 160};
    Launch(150, 200, 1500, 200);
    Step(20);
    Step(1000);
    EXPECT_TRUE(Protected(arriving));
    EXPECT_FALSE(Protected(leaving));
}

TEST_F(MissileTest, AProjectileFliesOnByVelocityAndEndsAtItsRange)
{
    Projectile& p = Launch(150, 200, 1500, 200, 0x20);
    // The range is kept squared, to be compared with a squared distance. After 500 ms the
    // projectile has flown 350 px (122500, below 160000); after another 500 ms it is 700 px from
    // its start (490000) and ends.
    p.squaredRange = 400 * 400;
    Step(20);
    Step(500);
    ASSERT_EQ(level->projectiles.count, 1u);
    EXPECT_NEAR(level->projectiles.data[0].x, 150.0f + 350.0f, 0.5f);
    // The low three bits of the flags hold the state of the projectile; they are zero while it
    // flies.
    EXPECT_EQ(level->projectiles.data[0].flags & 7, 0u);
    auto* gfx = scope.link.last;
    EXPECT_EQ(gfx->x, 500 - 10) << "the graphics follow, placed by their base centre";
    Step(500);
    EXPECT_EQ(level->projectiles.count, 0u) << "850 px beyond a range of 400";
}

TEST_F(MissileTest, AProjectileWhoseTimeIsUpEnds)
{
    Projectile& p = Launch(150, 200, 1500, 200, 0x20);
    // An end time on the engine's millisecond clock: the first step ends at 1020 and the second at
    // 1120, past it.
    p.time = 1100;
    Step(20);
    EXPECT_EQ(level->projectiles.count, 1u);
    Step(100);
    EXPECT_EQ(level->projectiles.count, 0u);
}

TEST_F(MissileTest, AHomingProjectileSitsOnItsTargetUntilItDies)
{
    Being& foe = Add(21, 500, 200, kFoes);
    // Launched at (0, 0) with being 21 as its target, so any other position after a step must come
    // from the target.
    const int index = level->LaunchProjectile("aura", nullptr, 0, 0, 0, 0, -1, 21, 0x40, true);
    ASSERT_EQ(index, 0);
    Step(20);
    Place(foe, 620, 260);
    Step(20);
    EXPECT_FLOAT_EQ(level->projectiles.data[0].x, 620.0f);
    EXPECT_FLOAT_EQ(level->projectiles.data[0].y, 260.0f);
    // The being is still in the level but now counts as dying, which is enough for the projectile
    // to let go of it.
    game.dying.insert(&foe);
    Step(20);
    EXPECT_EQ(level->projectiles.data[0].flags & 0xE0, 0u) << "it loses its target";
    EXPECT_EQ(level->projectiles.data[0].target, -1);
}

// With `network` set and `server` not, the projectile moves as usual, but hits on beings are
// ignored: it passes the foe at 500 and ends the step at 150 + 700 = 850.
TEST_F(MissileTest, AClientOnlyMovesAndLeavesHitsToTheServer)
{
    game.network = true;
    Being& foe = Add(21, 500, 200, kFoes);
    Launch(150, 200, 1500, 200);
    Step(20);
    Step(1000);
    ASSERT_EQ(level->projectiles.count, 1u);
    EXPECT_FALSE(Protected(foe));
    EXPECT_NEAR(level->projectiles.data[0].x, 850.0f, 0.5f) << "beings are flown through";

    // A hit on the map waits for the server's decision.
    level->map->cells[10][25] |= Map::kBlocked;
    Step(1000);
    ASSERT_EQ(level->projectiles.count, 1u);
    EXPECT_EQ(level->projectiles.data[0].flags & 7, 4u);
}

// A finished projectile stays in the array until each remote player on the level has been told and
// has answered. Players 1 and 3 are such players; player 0 gets no message.
TEST_F(MissileTest, AServerRemovesAProjectileOnlyWhenEveryPlayerWasTold)
{
    game.network = true;
    game.server = true;
    SetPlayer(0, *level, kShooter);
    for (int s : {1, 3}) {
        game.players[s].active = 1;
        game.players[s].levelSlot = 0;
    }
    Projectile& p = Launch(150, 200, 1500, 200, 0x20);
    // Replaces the three state bits with 3, the finished state, and keeps the other flags.
    p.flags = (p.flags & ~7u) | 3;
    // Read before the steps, since the removal message names a projectile by its serial: {player,
    // level slot, serial}.
    const int serial = int(p.serial);
    Step(20);
    ASSERT_EQ(level->projectiles.count, 1u);
    EXPECT_TRUE(scope.link.live.empty()) << "the graphics go at once";
    Step(20);
    ASSERT_EQ(game.removedProjectiles.size(), 2u) << "one player per step";
    EXPECT_EQ(game.removedProjectiles[0], (std::array<int, 3>{1, 0, serial}));
    EXPECT_EQ(game.removedProjectiles[1], (std::array<int, 3>{3, 0, serial}));
    Step(20);
    EXPECT_EQ(game.removedProjectiles.size(), 2u) << "each is told once";
    ASSERT_EQ(level->projectiles.count, 1u) << "no answer yet";
    // Plays the answer of player 1. The projectile must outlive the next step, as player 3 has not
    // answered yet.
    level->projectiles.data[0].networkBytes[1] = 0xFE;
    Step(20);
    ASSERT_EQ(level->projectiles.count, 1u);
    level->projectiles.data[0].networkBytes[3] = 0xFE;
    Step(20);
    EXPECT_EQ(level->projectiles.count, 0u);
}

TEST_F(MissileTest, NothingMovesBeforeTheRulesClockIsSet)
{
    Launch(150, 200, 1500, 200, 0x20);
    engine.SetTime(0);
    game.gameTime = 5000 * 1000;
    // Two updates, because a projectile does not move in its first one anyway; the second shows
    // that the zero clock holds it. Step cannot be used here, as it would set the clock.
    engine.UpdateProjectiles();
    engine.UpdateProjectiles();
    EXPECT_FLOAT_EQ(level->projectiles.data[0].x, 150.0f);
}

// The radius is inclusive: 160 px away is hit and 161 is not. The last argument chooses the kind
// of burst: 1 poisons, 2 slows and 3 has no effect.
TEST_F(MissileTest, AreaBurstsReachBeingsWithin160Pixels)
{
    Being& in = Add(20, 400 + 160, 200, kFoes);
    Being& out = Add(21, 400 + 161, 200, kFoes);
    Being& near = Add(22, 400, 200 + 100, kFriends);
    engine.ApplyAreaBurst(0, -1, 400, 200, 8, 0, 0, 0, 1); // poison
    EXPECT_TRUE(in.HasEffectKind(kEffectPoison));
    EXPECT_FALSE(out.HasEffectKind(kEffectPoison));
    EXPECT_TRUE(near.HasEffectKind(kEffectPoison)) << "a burst takes friend and foe";

    // Of the values 2, 40, 3, 6, the 40 is the slowdown (100 - 40 = 60 percent) and the 3 its
    // length in seconds, hence the 3000 ms below.
    engine.ApplyAreaBurst(0, -1, 400, 200, 2, 40, 3, 6, 2); // cold: slowed to 60 % for 3 s
    const int slowed = in.FindEffectKind(kEffectSpeedChange);
    ASSERT_GE(slowed, 0);
    EXPECT_EQ(in.GetEffect(slowed).endTime - rules.now, 3000);
    EXPECT_FALSE(out.HasEffectKind(kEffectSpeedChange));

    // Compares the number of effects, so an effect of whatever kind added by the burst would show.
    const int before = in.GetEffectCount();
    engine.ApplyAreaBurst(0, -1, 400, 200, 2, 40, 3, 6, 3); // kind 3 does nothing
    EXPECT_EQ(in.GetEffectCount(), before);
}

TEST_F(MissileTest, ATrapFiredAtTheFeetOfABeingBurstsThere)
{
    // A trap without a start point fires where the being stands: its
    // projectile has no point to fly to and bursts there, once.
    Being& victim = Add(20, 400, 200, kFoes);
    const int trap = level->map->AddTrap();
    ASSERT_GE(trap, 0);
    MapTrap& record = level->map->traps.data[trap];
    std::snprintf(record.projectile, sizeof record.projectile, "%s", "bolt");
    record.flags = 1; // poison
    record.values[0] = 8;
    engine.TriggerTrap(0, 20, trap);
    ASSERT_EQ(level->projectiles.count, 1u);
    // Ten steps give 200 ms, enough for the launch step, the burst and the removal without tying
    // the test to the exact step.
    for (int i = 0; i < 10; ++i)
        Step(20);
    EXPECT_TRUE(victim.HasEffectKind(kEffectPoison));
    EXPECT_EQ(level->projectiles.count, 0u) << "gone once it has burst";
}

TEST_F(MissileTest, AShotNeedsAnActionRecordNotFiredYet)
{
    Being& archer = *level->GetBeing(kShooter);
    EXPECT_FALSE(engine.ShootMissile(archer)) << "no action record";
    ActionRecord record;
    record.type = kActionBlow;
    record.weapon.type = db.FindType("sword"); // a melee weapon
    // ShootMissile finds the record through the being's graphics. The sword launches nothing but
    // still uses the record up, so the call after it meets a finished record.
    static_cast<beingkit::FakeGfx&>(*archer.gfx).action = &record;
    EXPECT_FALSE(engine.ShootMissile(archer));
    EXPECT_EQ(record.finished, 1) << "marked fired even when nothing flies";
    EXPECT_FALSE(engine.ShootMissile(archer));
    EXPECT_TRUE(level->projectiles.count == 0);
}

// Shots of archers and knife throwers: the archer's weapon move comes from
// "Animations\\archer.chr", whose launch table entry names the missiles.
class ShootingTest : public MissileTest {
protected:
    void SetUp() override
    {
        MissileTest::SetUp();
        ItemType bow = itemkit::MakeType(kItemWeapon, "bow", 100);
        bow.weapon.id = 33;
        bowType = itemkit::AddTypeTo(db, bow);
        ItemType knife = itemkit::MakeType(kItemWeapon, "knife", 10);
        knife.weapon.id = 31;
        knifeType = itemkit::AddTypeTo(db, knife);
        arrowType = db.FindType("arrows");

        PrjFileWriter writer;
        // The four numbers are the animation (12), the frame (5) and the launch offset (10, -40).
        // A bow's shots are listed under the quiver item "arrows", a thrown knife under its own
        // name.
        writer.Add({u"archer",
                    {{u"arrows", {{u"arrow", {{12, 5, 10, -40}}}}}, {u"knife", {{u"dagger", {{12, 5, 10, -40}}}}}}});
        ASSERT_TRUE(writer.Save(folder / "archer.prj"));
        // The path goes in without the extension, although the file was saved as archer.prj.
        ASSERT_TRUE(projectiles.LoadPrj((folder / "archer").c_str(), true, false));

        game.projectileTable = &projectiles;
        shotMove.file = "Animations\\archer.chr";
        ASSERT_TRUE(shotMoves.entries.Grow(1));
        shotMoves.entries.count = 1;
        shotMoves.entries.data[0].input = 14;
        shotMoves.entries.data[0].moveDef = &shotMove;

        archer = level->GetBeing(kShooter);
        // Makes the archer a player's being, whose arrows are used up; a being without a player
        // keeps its quiver.
        SetPlayer(0, *level, kShooter);
        // The level's name is the first word of the event queued when a quiver runs empty.
        std::strcpy(level->name, "range");
        Arm(*archer, bowType, 5);
    }
    // Readies a being to shoot: weapon, quiver, and the animation and frame that the launch table
    // lists. Change one of these two numbers and no launch point is found. Knives come three to
    // the stack.
    void Arm(Being& b, int weapon, int arrows)
    {
        b.weaponMoves = &shotMoves;
        b.inventory.equipment[kSlotWeapon].type = weapon;
        b.inventory.equipment[kSlotWeapon].count = weapon == knifeType ? 3 : 1;
        b.inventory.equipment[kSlotQuiver].type = arrowType;
        b.inventory.equipment[kSlotQuiver].count = arrows;
        game.animations[&b] = 12; // the shooting move, facing right
        game.animationFrames[&b] = 5;
        engine.FindBeing(0, b.index)->behaviour.walk.targetX = 900;
        engine.FindBeing(0, b.index)->behaviour.walk.targetY = 200;
    }
    // One shot: a fresh action record carrying the held weapon.
    bool Shoot(Being& b)
    {
        // A new record for each shot, because a finished one is refused.
        record = ActionRecord();
        record.type = kActionBlow;
        record.weapon = b.inventory.equipment[kSlotWeapon];
        static_cast<beingkit::FakeGfx&>(*b.gfx).action = &record;
        return engine.ShootMissile(b);
    }
    // The newest projectile stands at the end of the array. There must be at least one, as the
    // unsigned count would wrap around at zero.
    const Projectile& Last() const { return level->projectiles.data[level->projectiles.count - 1]; }

    void TearDown() override
    {
        // Beings armed here point to shotMoves, a member of this fixture that is destroyed after
        // TearDown, so the pointers are cleared before the base class tears the level down. Empty
        // slots give null and are passed over.
        for (int i = 0; i < 216; ++i)
            if (Being* b = level->GetBeing(i); b != nullptr && b->weaponMoves == &shotMoves)
                b->weaponMoves = nullptr;
        game.projectileTable = nullptr;
        MissileTest::TearDown();
    }

    testkit::TempFolder folder{"tm_shots_", true};
    MoveDef shotMove;
    MoveSet shotMoves;
    Being* archer = nullptr;
    int bowType = -1, knifeType = -1, arrowType = -1;
    ActionRecord record;
};

TEST_F(ShootingTest, APlayerUsesArrowsAndTheLastOneEmptiesTheQuiver)
{
    ASSERT_TRUE(Shoot(*archer));
    EXPECT_EQ(archer->inventory.equipment[kSlotQuiver].count, 4);
    ASSERT_EQ(level->projectiles.count, 1u);
    // rfind with position 0 tests whether the name starts with "arrow"; whatever follows is not
    // checked.
    EXPECT_EQ(std::string(Last().fileName).rfind("arrow", 0), 0u);
    // The projectile carries the bow as its item, not the arrow.
    EXPECT_EQ(Last().item.type, bowType);
    EXPECT_EQ(Last().value1, archer->attribs.level);
    EXPECT_GT(Last().vx, 0.0f);
    EXPECT_EQ(record.finished, 1);
    EXPECT_FALSE(engine.ShootMissile(*archer)) << "a record is fired once";

    archer->inventory.equipment[kSlotQuiver].count = 1;
    ASSERT_TRUE(Shoot(*archer));
    EXPECT_EQ(archer->inventory.equipment[kSlotQuiver].count, 1) << "the level empties the slot and refills it";
    // A single event, so the earlier shot, which left four arrows, queued none.
    EXPECT_EQ(game.queuedEvents, (std::vector<std::string>{"range 11 0 -1 0"}));

    archer->inventory.equipment[kSlotQuiver].count = 0;
    EXPECT_FALSE(Shoot(*archer)) << "an empty quiver shoots nothing";
    EXPECT_EQ(level->projectiles.count, 2u);
}

// The NPC fires twice with one arrow, keeps it and queues no event. The player throws a knife with
// an empty quiver, and the stack in the weapon slot drops from 3 to 2.
TEST_F(ShootingTest, AnNpcArcherNeverRunsOutAndThrownWeaponsAreCounted)
{
    Being& npc = Add(16, 100, 400, kFoes);
    Arm(npc, bowType, 1);
    ASSERT_TRUE(Shoot(npc));
    ASSERT_TRUE(Shoot(npc));
    EXPECT_EQ(npc.inventory.equipment[kSlotQuiver].count, 1);
    EXPECT_TRUE(game.queuedEvents.empty());

    Arm(*archer, knifeType, 0);
    ASSERT_TRUE(Shoot(*archer));
    EXPECT_EQ(archer->inventory.equipment[kSlotWeapon].count, 2);
    EXPECT_EQ(std::string(Last().fileName).rfind("dagger", 0), 0u);
}

TEST_F(ShootingTest, EnchantedArrowsCarryTheirElementInTheName)
{
    // The attribute's pair travels with the missile: 32 arrives as value2 and also adds the suffix
    // to the file name, 7 arrives as value3.
    archer->inventory.equipment[kSlotQuiver].attributes[0] = {32, 7};
    ASSERT_TRUE(Shoot(*archer));
    EXPECT_EQ(std::string(Last().fileName).rfind("arrow_ohen", 0), 0u);
    EXPECT_EQ(Last().value2, 32);
    EXPECT_EQ(Last().value3, 7);
}

TEST_F(ShootingTest, ACloseTargetPointGivesWayToTheFacing)
{
    // A point 20 px below: closer than 5/4 of the launch offset (10, -40) vertically.
    engine.FindBeing(0, kShooter)->behaviour.walk.targetX = 100;
    engine.FindBeing(0, kShooter)->behaviour.walk.targetY = 220;
    game.animations[archer] = 12; // facing right
    ASSERT_TRUE(Shoot(*archer));
    EXPECT_GT(Last().vx, 0.0f);
    // The test link leaves the graphics at the launch offset itself.
    const float slope = float(200 - Last().startY) / float(1100 - Last().startX);
    EXPECT_NEAR(Last().vy / Last().vx, slope, 0.001f) << "toward (1100, 200): 1000 px along the facing";

    // The table lists frame 5 only. The shot fails, yet the record is used up, just as with the
    // sword.
    game.animationFrames[archer] = 4;
    EXPECT_FALSE(Shoot(*archer)) << "no launch point at this frame";
    EXPECT_EQ(record.finished, 1);
}

} // namespace
