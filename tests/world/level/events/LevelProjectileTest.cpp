// Level projectiles: file names by direction, velocities, the point-blank
// and line checks, the ball lightning's start and ending a flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/Random.h"
#include "tests/world/beings/BeingKit.h"
#include "tests/world/level/events/LevelTestLink.h"
#include "tests/world/map/MapTestKit.h"
#include "world/level/Level.h"

namespace {

using leveltest::LinkScope;

// The tests launch projectiles through a bare Level and then read its projectile records back.
// What the level needs from the game comes from a LinkScope, whose fields set the answers
// beforehand and record the requests for checking afterwards.
class LevelProjectileTest : public beingkit::BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        AddType("mage");
        level.slot = 2;
        // A fixed seed keeps the random direction of the zero-vector test the same on every run.
        GameSRand(7);
    }

    // Makes a living being at a base position and puts it in the level's table at the given slot.
    // Only the base is set here, so tests that depend on a being's centre set centreX and centreY
    // themselves.
    Being& Put(int slot, int state, int baseX, int baseY)
    {
        std::unique_ptr<Being> being = Create("mage", slot);
        EXPECT_TRUE(created);
        being->health = 30;
        beingkit::GfxOf(*being).state = state;
        beingkit::GfxOf(*being).baseX = baseX;
        beingkit::GfxOf(*being).baseY = baseY;
        // The table holds plain pointers, so release() gives up the unique_ptr's claim; otherwise
        // the being would be deleted when Put returns.
        level.beings[slot] = being.release();
        return *level.beings[slot];
    }
    // Does no range check, so tests first assert the index or count that the launch produced.
    const Projectile& At(int index) const { return level.projectiles.data[index]; }

    // Declared before the level so that it is destroyed after it: the link is still installed
    // while the level goes away.
    LinkScope scope;
    Level level;
};

TEST_F(LevelProjectileTest, FileNamesCarryTheDirectionSuffix)
{
    Being& shooter = Put(20, 8 + 4, 0, 0); // facing right
    ASSERT_EQ(level.LaunchProjectile("fireball", &shooter, 0, 0, 100, 0, -1, -1, 0x20, false), 0);
    EXPECT_STREQ(At(0).fileName, "fireball_r.pro");
    EXPECT_STREQ(At(0).baseName, "fireball");
    EXPECT_EQ(scope.link.paths.back(), "Animations\\Proj\\fireball\\fireball_r.pro");

    // A name with a suffix keeps it, whatever the shooter faces.
    ASSERT_EQ(level.LaunchProjectile("fireball_lu.pro", &shooter, 0, 0, 100, 0, -1, -1, 0x20, false), 1);
    EXPECT_STREQ(At(1).fileName, "fireball_lu.pro");
    // Without a shooter the direction comes from the vector (down-left).
    ASSERT_EQ(level.LaunchProjectile("bolt", nullptr, 50, 50, 10, 90, -1, -1, 0x20, false), 2);
    // The vector is (10 - 50, 90 - 50) = (-40, 40), for which the link's GetDirection answers 7,
    // and that gives the suffix "_ld".
    EXPECT_STREQ(At(2).fileName, "bolt_ld.pro");
    // Serials start at 1, and the level's counter equals the last one given out.
    EXPECT_EQ(At(2).serial, 3u);
    EXPECT_EQ(level.projectileSerial, 3u);
    // The launch passed only 0x20, so bit 0x10 was added by the level. The low three bits, which
    // tell how a flight ended, are still clear.
    EXPECT_EQ(At(2).flags & 0x17, 0x10u);
    EXPECT_EQ(At(2).time, 0x7FFFFFFFFFFFFFFFLL);
    EXPECT_EQ(At(2).item.type, -1);
}

TEST_F(LevelProjectileTest, ANameTooLongForItsFieldIsRefusedWithALogLine)
{
    maptest::LogCapture log;
    const std::string name(44, 'n'); // 44 + "_ld.pro" does not fit 49 characters
    EXPECT_EQ(level.LaunchProjectile(name.c_str(), nullptr, 0, 0, -10, 10, -1, -1, 0x20, false), -1);
    // The refusal comes before a record is added and before any graphics are requested.
    EXPECT_EQ(level.projectiles.count, 0u);
    EXPECT_TRUE(scope.link.paths.empty());
    EXPECT_TRUE(log.Contains("ERROR: LaunchProjectile: the file name \"" + name + "\" is too long"));

    // 42 + 7 characters of "_ld.pro" make 49, the longest name that still fits.
    const std::string fits(42, 'n');
    EXPECT_EQ(level.LaunchProjectile(fits.c_str(), nullptr, 0, 0, -10, 10, -1, -1, 0x20, false), 0);
}

TEST_F(LevelProjectileTest, SpeedsAreFullAlongXAndHalfAlongY)
{
    ProjectileDetails details;
    details.speed = 400;
    details.range = 300;
    scope.link.details["dart"] = details;
    // The graphics' base rectangle is 20 x 10: its centre lies at (10, 5).
    ASSERT_EQ(level.LaunchProjectile("dart", nullptr, 100, 100, 500, 100, -1, -1, 0x20, false), 0);
    EXPECT_FLOAT_EQ(At(0).vx, 400.0f);
    EXPECT_NEAR(At(0).vy, 0.0f, 1e-3);
    // The range is kept squared: 300 * 300.
    EXPECT_EQ(At(0).squaredRange, 90000);
    EXPECT_EQ(At(0).startX, 100);
    EXPECT_EQ(At(0).startY, 100);
    // The graphics are placed by their corner, so the centre offset is taken off the start: 100 -
    // 10 and 100 - 5.
    EXPECT_EQ(scope.link.last->x, 90);
    EXPECT_EQ(scope.link.last->y, 95);

    // Straight up, (0, -60): the speed of 400 is halved along y, which gives -200.
    ASSERT_EQ(level.LaunchProjectile("dart", nullptr, 100, 100, 100, 40, -1, -1, 0x20, false), 1);
    EXPECT_NEAR(At(1).vx, 0.0f, 1e-3);
    EXPECT_FLOAT_EQ(At(1).vy, -200.0f);

    // Without details: 700 and a range of 5000.
    ASSERT_EQ(level.LaunchProjectile("rock", nullptr, 0, 0, 10, 0, -1, -1, 0x20, false), 2);
    EXPECT_FLOAT_EQ(At(2).vx, 700.0f);
    EXPECT_EQ(At(2).squaredRange, 25000000);
}

TEST_F(LevelProjectileTest, AZeroVectorGetsARandomDirectionAndLosesItsPointTarget)
{
    ASSERT_EQ(level.LaunchProjectile("rock", nullptr, 50, 50, 50, 50, -1, -1, 0x20, false), 0);
    // 0x20 was passed in, but with no direction to a point the mode bits are cleared.
    EXPECT_EQ(At(0).flags & 0xE0, 0u);
    // With the default speed of 700 along x and half of it along y, the length lies between 350
    // and 700 whatever the direction, so 300 is a safe lower bound.
    EXPECT_GT(std::hypot(At(0).vx, At(0).vy), 300.0);
    EXPECT_STREQ(At(0).fileName, "rock"); // GetDirection(0, 0) is -1: no suffix
}

TEST_F(LevelProjectileTest, OtherModesStoreTheTargetAndDoNotMove)
{
    Being& target = Put(30, 0, 0, 0);
    // The start is taken from this centre, not from the (0, 0) passed to the launch.
    beingkit::GfxOf(target).centreX = 300;
    beingkit::GfxOf(target).centreY = 220;
    ASSERT_EQ(level.LaunchProjectile("aura", nullptr, 0, 0, 0, 0, -1, 30, 0x40, true), 0);
    EXPECT_EQ(At(0).target, 30);
    EXPECT_EQ(At(0).vx, 0.0f);
    EXPECT_EQ(At(0).squaredRange, 0);
    EXPECT_EQ(At(0).startX, 300);
    EXPECT_EQ(At(0).startY, 220);

    struct Case {
        int slot;
        bool dead;
    };
    // In turn: one past the last of the 216 slots, no slot at all, an empty slot, and a slot whose
    // being is dead.
    for (const Case c : {Case{216, false}, Case{-1, false}, Case{31, false}, Case{30, true}}) {
        beingkit::GfxOf(target).dead = c.dead;
        EXPECT_EQ(level.LaunchProjectile("aura", nullptr, 0, 0, 0, 0, -1, c.slot, 0x40, true), -1) << c.slot;
    }
    EXPECT_EQ(level.projectiles.count, 1u);
}

TEST_F(LevelProjectileTest, APointBlankTargetCloseToTheStartIsHitAtOnce)
{
    struct Case {
        int dx, dy;
        bool hit;
    };
    // Both limits are exclusive: the target must be less than 70 away along x and less than 35
    // along y, so 69 and 34 hit while 70 or 35 miss.
    const Case cases[] = {{60, 30, true}, {-69, -34, true}, {70, 0, false}, {0, 35, false}};
    int index = 0;
    for (const Case& c : cases) {
        scope.link.handlePositions[0x10000005] = {200 + c.dx, 100 + c.dy};
        // Each launch adds a record even when it hits at once, so the expected index grows with
        // the cases.
        ASSERT_EQ(level.LaunchProjectile("spear", nullptr, 200, 100, 400, 100, 0x10000005, -1, 0x20, false), index);
        EXPECT_EQ(At(index).hit, c.hit ? 0x10000005 : -1) << c.dx << "," << c.dy;
        EXPECT_EQ(At(index).flags & 7, c.hit ? 1u : 0u);
        ++index;
    }
}

TEST_F(LevelProjectileTest, AShotThroughAWallEndsAtOnceWithoutExplosion)
{
    Being& shooter = Put(20, 4, 10, 10);
    scope.link.lineClear = false;
    // Both high bits are passed because 0x40000000 without 0x80000000 is reported as unsupported
    // when the projectile ends, as the hit test shows.
    const int index =
        level.LaunchProjectile("arrow", &shooter, 0, 0, 100, 0, -1, -1, 0x20 | 0x40000000 | 0x80000000, false);
    ASSERT_EQ(index, 0);
    // The launch still returns a valid index; the record is there but already carries end code 2
    // instead of 1 for a hit.
    EXPECT_EQ(At(0).flags & 7, 2u);
    EXPECT_EQ(At(0).shooter, 20);
}

TEST_F(LevelProjectileTest, GraphicsThatCannotBeMadeFailTheLaunch)
{
    scope.link.failGfx = true;
    EXPECT_EQ(level.LaunchProjectile("arrow", nullptr, 0, 0, 100, 0, -1, -1, 0x20, false), -1);
    EXPECT_EQ(level.projectiles.count, 0u);
    // A failed launch uses up no serial.
    EXPECT_EQ(level.projectileSerial, 0u);
}

TEST_F(LevelProjectileTest, ABallLightningAimedAtTheCasterCentreGoesOnePixelLeft)
{
    Being& caster = Put(40, 0, 0, 0);
    beingkit::GfxOf(caster).centreX = 500;
    beingkit::GfxOf(caster).centreY = 300;
    scope.link.now = 900;
    // The aim point equals the caster's centre, which leaves no direction; the level then uses
    // (-1, 0), hence the "_l" file.
    level.LaunchBallLightning(0x28, 40, 500, 300, 0x10000009, 1000, 11, 22);
    ASSERT_EQ(level.projectiles.count, 1u);
    const Projectile& p = At(0);
    EXPECT_STREQ(p.fileName, "kulovy blesk multi_l.pro");
    EXPECT_EQ(scope.link.directions.front(), std::make_pair(-1, 0));
    // Offset: half of the measuring object's diagonal (22.36) plus 2 (the
    // caster's graphics have no base rectangle here): 486.82, truncated.
    EXPECT_EQ(p.startX, 486);
    EXPECT_EQ(p.startY, 300);
    EXPECT_EQ(p.shooter, 0x28);
    EXPECT_EQ(p.spellId, 58);
    EXPECT_EQ(p.value1, 11);
    EXPECT_EQ(p.value2, 22);
    EXPECT_EQ(p.value3, 100);
    EXPECT_EQ(p.endTime, 1000);
    EXPECT_EQ(p.flags & 0xFF0, 0x230u);
    EXPECT_EQ(scope.link.live.size(), 1u); // the measuring object is gone

    // One past the end time of 1000, so the second call launches nothing although its aim point is
    // a usable one.
    scope.link.now = 1001;
    level.LaunchBallLightning(0x28, 40, 100, 300, -1, 1000, 0, 0);
    EXPECT_EQ(level.projectiles.count, 1u);
}

TEST_F(LevelProjectileTest, AHitPlaysItsSoundAndMarksTheNetworkBytes)
{
    ProjectileDetails details;
    std::strcpy(details.soundHit, "boom.wav");
    scope.link.details["fireball"] = details;
    scope.link.server = true;
    ASSERT_EQ(level.LaunchProjectile("fireball", nullptr, 0, 0, 100, 0, -1, -1, 0x20, false), 0);
    // Read only up to the second launch, because adding a record may move the array.
    Projectile& p = level.projectiles.data[0];
    // Preset so that the changes show: 255 becomes 1, 3 becomes 254, and the untouched third byte
    // stays 0.
    p.networkBytes[0] = 255;
    p.networkBytes[1] = 3;
    level.ProjectileHit(0, 0x10000001, false);
    EXPECT_EQ(p.flags & 7, 1u);
    EXPECT_TRUE(p.flags & 0x20000000);
    EXPECT_EQ(p.hit, 0x10000001);
    // Command 20 goes to the projectile's own graphics, while the sound goes through the link.
    EXPECT_EQ(scope.link.last->commands, (std::vector<int>{20}));
    EXPECT_EQ(scope.link.calls, (std::vector<std::string>{"wave boom.wav"}));
    EXPECT_EQ(p.networkBytes[0], 1);
    EXPECT_EQ(p.networkBytes[1], 254);
    EXPECT_EQ(p.networkBytes[2], 0);

    // Without explosion and not harmless: reported, ended all the same.
    maptest::LogCapture log;
    ASSERT_EQ(level.LaunchProjectile("fireball", nullptr, 0, 0, 100, 0, -1, -1, 0x20 | 0x40000000, false), 1);
    level.ProjectileHit(1, -1, true);
    EXPECT_EQ(At(1).flags & 7, 2u);
    EXPECT_TRUE(log.Contains("PROJ_F_NO_EXPLOSION and _not_ PROJ_F_NOT_DANGEROUS are not supported!"));
    level.ProjectileHit(7, -1, true); // no such record: nothing
}

} // namespace
