/*
 * Runs single thinking steps of the computer-controlled beings' strategies and checks what each
 * step leaves behind: state, target, path, queued inputs and the next wait. The fixture places one
 * being on an open level, a test gives it a strategy kind, points and sight relations, and Think
 * hands a candidate enemy (or -1 for none) to that strategy. Relations are written by hand, so a
 * being's distance to another is what the test stores and need not match their coordinates. State
 * 0 is idle, 1 fighting and 2 walking or running. Several Think calls in one test build on each
 * other, so state and strategy kind are put back between steps where needed.
 */
#include <gtest/gtest.h>

#include "platform/core/Random.h"
#include "rules/ai/Strategy.h"
#include "tests/rules/RulesKit.h"
#include "tests/rules/ai/AiKit.h"
#include "tests/scene/KitLog.h"

namespace {

using aikit::ScriptDraws;

// The being under test is number 20 at (200, 200) on level 0, so distances to points in the tests
// read as offsets from 200.
class StrategiesTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, std::vector<std::string>(20, std::string(30, '.')));
        self = &AddBeing(*level, 20, 200, 200, 240);
        Face(*self, 0);
        // The engine clock, the rules clock and the last step time start equal at 50000, and no
        // test moves the clock on. Waits are tested by shifting patrolWait against this fixed
        // time.
        engine.SetTime(50000);
        rules.now = engine.GetTime();
        self->behaviour.lastStepTime = engine.GetTime();
        game.missingRows.insert(17);
    }
    // Thinks for the being with the strategy it has, with the candidate.
    bool Think(int candidate, int being = 20)
    {
        Being* b = level->GetBeing(being);
        // Tests call this repeatedly at the same time, so the mark of an earlier call is cleared
        // to keep it from influencing the next one. The candidate is passed by address, but a
        // change to it stays in this local copy.
        b->behaviour.actionSetThisFrame = 0;
        return engine.GetStrategy(b->behaviour.strategyKind)->Think(0, being, &candidate);
    }
    void Points(Being& b, std::initializer_list<BeingPoint> points)
    {
        b.behaviour.patrol.count = 0;
        // A failed ASSERT leaves just this helper; the calling test carries on with an empty
        // patrol list.
        ASSERT_TRUE(b.behaviour.patrol.Grow(uint32_t(points.size())));
        for (const BeingPoint& p : points)
            b.behaviour.patrol.data[b.behaviour.patrol.count++] = p;
    }
    void Sees(int observer, int other, uint32_t distance)
    {
        // One direction is set: the observer's row. The other being's view of the observer stays
        // as it was. The distance shares the word with the seen flag, so tests that write a bare
        // number give a distance without sight.
        level->relations[observer][other] = distance | kRelationSeen;
    }
    // The last value, 241, sets an enemy apart from self and its allies, which get 240. Adding an
    // enemy sets no relation here; a test that depends on one writes it itself.
    Being& Enemy(int index, int x, int y) { return AddBeing(*level, index, x, y, 241); }
    // The being took the enemy as its target (the attack handler that runs
    // next decides how to fight, or to flee without a weapon, so the state
    // after the call is its business).
    void ExpectAttacks(int enemy, const char* what = "") { EXPECT_EQ(self->behaviour.targetBeing, enemy) << what; }
    void Fighting(int enemy)
    {
        engine.SetBeingState(0, 20, 1);
        // Written after the state change, so the target given here is the one that stands when
        // Think runs.
        self->behaviour.targetBeing = enemy;
    }

    Level* level = nullptr;
    Being* self = nullptr;
};

// ---- Freelance

TEST_F(StrategiesTest, AFreelancerAttacksItsCandidateOrRunsToAFightItSees)
{
    Enemy(30, 500, 200);
    Think(30);
    ExpectAttacks(30);

    engine.SetBeingState(0, 20, 0);
    Being& fighter = Enemy(31, 400, 300);
    // Being 32 is on self's side, so the fighter's target gives self a fight worth joining. Self
    // has no candidate of its own here.
    AddBeing(*level, 32, 600, 400, 240);
    fighter.behaviour.state = 1;
    fighter.behaviour.targetBeing = 32;
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0) << "a fight it does not see";
    Sees(20, 31, 220);
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 2) << "runs to the fight";
    ASSERT_GE(self->behaviour.path.count, 2u);
}

// ---- Guard

TEST_F(StrategiesTest, AGuardTurnsToItsDirectionAndPractisesOnlyWithEnoughStamina)
{
    scenekit::LogCapture log; // a swing without weapon moves is reported
    self->behaviour.strategyKind = 1;
    const int64_t now = engine.GetTime();
    struct Case {
        const char* what;
        int direction;
        int facing;
        bool rested;
        std::vector<int> inputs;
        bool swingTiming;
    };
    // A guard's first point holds a direction in x, not a place. Value 3 asks it to face 3; value
    // 11, which is 3 + 8, is also satisfied by facing 3 but adds practice swings while stamina is
    // high. At half stamina the swing is dropped and the longer wait applies.
    const Case cases[] = {
        {"value 3 facing away: turns", 3, 0, true, {3}, true},
        {"value 3 facing it: stands", 3, 3, true, {}, false},
        {"value 11 facing it: swings at the air", 11, 3, true, {}, true},
        {"... not when tired", 11, 3, false, {}, false},
    };
    for (const Case& c : cases) {
        Points(*self, {{c.direction, 0}});
        Face(*self, c.facing);
        self->stamina = c.rested ? self->GetAttribute(kAttrMaxStamina) : self->GetAttribute(kAttrMaxStamina) / 2;
        self->behaviour.patrolWait = now;
        self->behaviour.actionSetThisFrame = 0;
        game.inputs.clear();
        // The draws of the next wait: after a swing or turn the second one counts.
        GameSRand(77);
        // Predicts the waits by drawing from the same seed that Think then gets. For draws of 0 to
        // 32767 plain is 0 to 1000 and quick 0 to 300, giving waits of 500 to 1500 ms or 300 to
        // 600 ms. This depends on the strategy drawing in this order, with no other draw before
        // them.
        const int plain = GameRand() * 1001 / 32768;
        const int quick = GameRand() * 301 / 32768;
        GameSRand(77);
        EXPECT_FALSE(Think(-1)) << c.what;
        std::vector<int> inputs;
        for (const auto& i : game.inputs)
            inputs.push_back(i.input);
        EXPECT_EQ(inputs, c.inputs) << c.what;
        EXPECT_EQ(self->behaviour.patrolWait, c.swingTiming ? now + 300 + quick : now + 500 + plain) << c.what;
    }
    // The swing leaves no input in the list, so the logged message is the evidence that it was
    // attempted.
    EXPECT_EQ(log.Text().find("No attack move loaded") != std::string::npos, true) << "the swing was asked for";
    game.inputs.clear();
    Face(*self, 0);
    Points(*self, {{3, 0}});
    self->behaviour.patrolWait = now + 1;
    Think(-1);
    EXPECT_TRUE(game.inputs.empty()) << "waits for its time";
}

TEST_F(StrategiesTest, AGuardAwayFromItsPostWalksBackAndAttacksEnemies)
{
    self->behaviour.strategyKind = 1;
    // The second point is the guard's post. From x 200, a post at 230 is 30 px away and tolerated,
    // while 241 is 41 px away and makes it walk.
    Points(*self, {{3, 0}, {230, 200}});
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0) << "within 40 px of the post";
    Points(*self, {{3, 0}, {241, 200}});
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 2);
    engine.SetBeingState(0, 20, 0);
    Enemy(30, 300, 200);
    Think(30);
    ExpectAttacks(30);
}

// ---- the ambushers

TEST_F(StrategiesTest, AnAmbusherNeedsTwoPointsAndSpringsFromItsPlace)
{
    scenekit::LogCapture log;
    self->behaviour.strategyKind = 2;
    Points(*self, {{200, 200}});
    EXPECT_FALSE(Think(-1));
    EXPECT_TRUE(log.Contains("StrategyTrap1 : This being must have at least 2 points defined"));

    // The first point is the waiting place and the second the ambush place. Self stands 50 px from
    // the latter, so the enemy's distance decides: 200 sends it to wait, 199 springs the trap.
    Points(*self, {{600, 200}, {250, 200}});
    Enemy(30, 350, 200);
    Sees(20, 30, 200);
    Think(30);
    EXPECT_EQ(self->behaviour.state, 2) << "not near enough: goes to its waiting place";
    engine.SetBeingState(0, 20, 0);

    Sees(20, 30, 199);
    Think(30);
    EXPECT_EQ(self->behaviour.strategyKind, 0) << "within 100 px of the ambush place";
    EXPECT_EQ(self->behaviour.state, 1);
    EXPECT_EQ(self->behaviour.targetBeing, 30);
    EXPECT_EQ(self->lastSoundKind, kSoundEventCallTrap);

    // Springing the trap turned the being into a freelancer, so the kind is set again. The ambush
    // place is now 200 px away, beyond the 100 px limit, and it has to run there first.
    self->behaviour.strategyKind = 2;
    engine.SetBeingState(0, 20, 0);
    Points(*self, {{600, 200}, {400, 200}});
    Think(30);
    EXPECT_EQ(self->behaviour.state, 2) << "runs to the ambush place";
    EXPECT_EQ(self->behaviour.interruptible, 0);
    // An interruptible walk stops for the near enemy; the idle ambusher
    // then runs on without interruption.
    self->behaviour.interruptible = 1;
    game.inputs.clear();
    Think(30);
    EXPECT_EQ(self->behaviour.state, 2);
    EXPECT_EQ(self->behaviour.interruptible, 0);
}

TEST_F(StrategiesTest, ASecondAmbusherAnswersACallWithOnePoint)
{
    scenekit::LogCapture log;
    self->behaviour.strategyKind = 3;
    EXPECT_FALSE(Think(-1));
    EXPECT_TRUE(log.Contains("StrategyTrap2 : This being must have at least one point defined"));
    EXPECT_EQ(self->behaviour.state, 0);

    Points(*self, {{600, 300}});
    Being& caller = AddBeing(*level, 21, 300, 200, 240);
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0) << "nobody called";
    caller.PlaySound(kSoundEventCallTrap); // heard 1500 px away
    // No seen flag here or at 1500 below: the call is answered by distance alone, without sight of
    // the caller.
    level->relations[20][21] = 1501;
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0) << "too far to hear";
    level->relations[20][21] = 1500;
    Think(-1);
    EXPECT_EQ(self->behaviour.strategyKind, 0);
    EXPECT_EQ(self->behaviour.state, 2);
    EXPECT_GE(self->behaviour.path.count, 2u);

    self->behaviour.strategyKind = 3;
    engine.SetBeingState(0, 20, 0);
    Enemy(30, 300, 300);
    Think(30);
    ExpectAttacks(30);
}

// ---- Patrol

TEST_F(StrategiesTest, APatrollerLooksAroundAndMovesOnOneTimeInNine)
{
    engine.SetBeingStrategy(0, 20, 4);
    Points(*self, {{200, 200}, {600, 200}});
    const int64_t now = engine.GetTime();
    // The top bit marks a patroller standing at its point, and the low bits hold the point's
    // index, here 0. Moving on leaves a plain 1, with the bit clear.
    self->behaviour.patrolIndex = int(0x80000000u);
    self->behaviour.patrolWait = now - 899;
    Think(-1);
    EXPECT_TRUE(game.inputs.empty()) << "waits 900 ms at a point";

    self->behaviour.patrolWait = now - 900;
    // Fixes the one-in-nine draw: 1 makes it look around and restart the wait, 0 sends it to the
    // next point.
    ScriptDraws({{9, 1}});
    Think(-1);
    ASSERT_EQ(game.inputs.size(), 1u);
    EXPECT_EQ(game.inputs[0].input, 7) << "looks left";
    EXPECT_EQ(self->behaviour.patrolWait, now);
    EXPECT_EQ(self->behaviour.patrolIndex, int(0x80000000u));

    game.inputs.clear();
    self->behaviour.patrolWait = now - 900;
    ScriptDraws({{9, 0}});
    Think(-1);
    EXPECT_EQ(self->behaviour.patrolIndex, 1) << "on to the next point";
    EXPECT_GE(self->behaviour.path.count, 2u);
    EXPECT_FALSE(game.inputs.empty()) << "and walks";
}

TEST_F(StrategiesTest, APatrollerStartsAtThePointNearestTheOriginAndWandersWhenItCannotGo)
{
    engine.SetBeingStrategy(0, 20, 4);
    Points(*self, {{600, 200}, {400, 100}, {100, 300}, {600, 300}});
    Think(-1);
    // Point 2 wins with 100 * 100 + 300 * 300 = 100000 against 170000 for point 1. The mask
    // removes the top bit, so the check is about the index alone.
    EXPECT_EQ(self->behaviour.patrolIndex & 0x7FFFFFFF, 2);

    // The wall column fills all three rows, leaving no way around it to the points on the far
    // side.
    Level& walled = MakeLevel(1, {"....#.....", "....#.....", "....#....."});
    Being& b = AddBeing(walled, 20, 60, 30, 240);
    engine.SetBeingStrategy(1, 20, 4);
    Points(b, {{320, 30}, {330, 30}});
    int candidate = -1;
    // Called directly because the Think helper works on level 0, and this being lives on level 1.
    engine.GetStrategy(4)->Think(1, 20, &candidate);
    EXPECT_EQ(b.behaviour.patrolIndex, -1) << "no way to its point";
    EXPECT_EQ(b.behaviour.patrolWait, engine.GetTime());
}

TEST_F(StrategiesTest, APartyPatrollerKeepsToItsPost)
{
    engine.SetBeingStrategy(0, 20, 4);
    self->partyLeader = 0;
    Points(*self, {{200, 200}});
    // The limit is measured from the post at y 200: 501 is 301 px away and ignored, 500 is exactly
    // 300 and attacked.
    Enemy(30, 200, 501);
    Think(30);
    EXPECT_EQ(self->behaviour.state, 0) << "an enemy 301 px from the post is ignored";
    Enemy(31, 200, 500);
    Think(31);
    ExpectAttacks(31);
    Fighting(31);
    // Moves the enemy's frame one pixel past the limit, so the fight in progress must be dropped.
    game.frames[level->GetBeing(31)].y = 501;
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0) << "a target that strays from the post is let go";

    self->partyLeader = 240;
    Think(30);
    ExpectAttacks(30, "outside a party every enemy counts");
}

// ---- FollowPlayer

class CompanionTest : public StrategiesTest {
protected:
    void SetUp() override
    {
        StrategiesTest::SetUp();
        leader = &AddBeing(*level, 0, 500, 200, 0);
        SetPlayer(0, *level, 0);
        self->partyLeader = 0;
        engine.IssuePartyCommandToBeing(0, 20, 0, 0, 0, true);
        // A fatal failure in SetUp keeps the test body from running, so the tests below can count
        // on strategy 5.
        ASSERT_EQ(self->behaviour.strategyKind, 5);
        Sees(20, 0, 100);
    }
    Being* leader = nullptr;
};

TEST_F(CompanionTest, ACompanionStaysNearItsLeaderAndWalksWhenFarther)
{
    Sees(20, 0, 210);
    EXPECT_FALSE(Think(-1));
    EXPECT_EQ(self->behaviour.state, 0);
    EXPECT_EQ(self->behaviour.path.count, 0u);
    Sees(20, 0, 211);
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 2);
    EXPECT_GE(self->behaviour.path.count, 2u);
}

TEST_F(CompanionTest, ACompanionFightsOnlyEnemiesNearItsLeader)
{
    Enemy(30, 700, 200);
    // Row 0 is the leader's view: the enemy is judged by its distance to the leader, not to the
    // companion. 500 is still near enough, and at 501 even a seen enemy is given up.
    level->relations[0][30] = 501;
    Think(30);
    EXPECT_EQ(self->behaviour.state, 0) << "too far from the leader";
    level->relations[0][30] = 500 | kRelationSeen;
    Think(30);
    ExpectAttacks(30);

    Fighting(30);
    level->relations[0][30] = 501 | kRelationSeen;
    Think(30);
    EXPECT_EQ(self->behaviour.state, 0) << "the enemy strayed from the leader";
    EXPECT_EQ(self->behaviour.targetBeing, -1);
}

TEST_F(CompanionTest, ACompanionTakesTheLeadersEnemyOnlyWithOneOfItsOwn)
{
    Enemy(30, 700, 200);
    Enemy(31, 600, 200);
    // At 900 the candidate is beyond the leader's 500 px limit, so it is no target itself. It
    // still opens the way to being 31, which the leader sees at 400.
    level->relations[0][30] = 900 | kRelationSeen; // its own candidate, far from the leader
    Sees(0, 31, 400);                               // the leader's nearest enemy
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0) << "no candidate of its own: nothing";
    Think(30);
    ExpectAttacks(31);
}

TEST_F(CompanionTest, HoldingWeaponsKeepsTheFightButStartsNone)
{
    // The third argument is the command, 1 instead of the 0 from SetUp. The enemy is well within
    // the limit at 100, so the command is what holds the companion back.
    engine.IssuePartyCommandToBeing(0, 20, 1, 0, 0, true);
    Enemy(30, 700, 200);
    level->relations[0][30] = 100 | kRelationSeen;
    Think(30);
    EXPECT_EQ(self->behaviour.state, 0);
    Fighting(30);
    Think(30);
    ExpectAttacks(30);
}

TEST_F(CompanionTest, ACompanionWithoutItsLeaderGoesFreelance)
{
    Remove(*level, 0);
    EXPECT_TRUE(Think(-1));
    EXPECT_EQ(self->behaviour.strategyKind, 0);
}

TEST_F(CompanionTest, AFollowingCompanionStopsNearItsLeader)
{
    engine.SetBeingState(0, 20, 2);
    // Walking starts beyond 210 px, yet a companion already on its way stops at 156, well inside
    // that limit.
    Sees(20, 0, 156);
    Think(-1);
    EXPECT_EQ(self->behaviour.state, 0);
}

// ---- the patrol of one point

TEST_F(StrategiesTest, ASinglePatrolPointOrTheLocalPlayersPlace)
{
    engine.SetSinglePatrolPoint(0, 20, 300, 250);
    EXPECT_EQ(self->behaviour.strategyKind, 4);
    ASSERT_EQ(self->behaviour.patrol.count, 1u);
    EXPECT_EQ(self->behaviour.patrol.data[0].x, 300);
    // An x of -1 asks for the local player's position. With a player present both coordinates are
    // replaced, so y becomes 140 and the given 250 is dropped; without one the -1 is stored as it
    // is.
    engine.SetSinglePatrolPoint(0, 20, -1, 250);
    EXPECT_EQ(self->behaviour.patrol.data[0].x, -1) << "without a local player";
    AddBeing(*level, 0, 420, 140, 0);
    SetPlayer(0, *level, 0);
    engine.SetSinglePatrolPoint(0, 20, -1, 250);
    ASSERT_EQ(self->behaviour.patrol.count, 1u);
    EXPECT_EQ(self->behaviour.patrol.data[0].x, 420);
    EXPECT_EQ(self->behaviour.patrol.data[0].y, 140);
}

} // namespace
