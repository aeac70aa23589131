/*
 * Checks how a being picks its next act in a fight: a spell, a seal, a shot, a blow, a turn, a
 * walk along a path, or nothing. The shared set-up puts attacker 16 and target 17 on an open
 * field; the fight tests then vary distance, facing, weapon, stamina or the probe's answers and
 * call Fight, while the ally tests ask the engine's spell search directly. Started actions are
 * read from the probe, but path goals, readied seals and chosen targets are read from the
 * attacker's behaviour. Where the choice is random, a test seeds the generator, repeats the
 * expected draw itself, and seeds it again before the call, so both must draw in the same order.
 */
#include <gtest/gtest.h>

#include "platform/core/Random.h"
#include "tests/rules/ai/FightProbe.h"

namespace {

using fightkit::Action;

// An open field; the attacker (16) at (100, 50) facing right, its target (17)
// 100 px to the right.
class FightTest : public fightkit::FightFixture {
protected:
    // The base set-up must run first, because it finds or registers the weapon types that Arm
    // needs. Arm appends its move set to moveSets, so moveSets.back() is the attacker's set until
    // a test arms another being.
    void SetUp() override
    {
        FightFixture::SetUp();
        Level& level = MakeLevel(0, std::vector<std::string>(12, std::string(30, '.')));
        attacker = &AddBeing(level, 16, 100, 50);
        target = &AddBeing(level, 17, 200, 50);
        Face(*attacker, 4);
        Face(*target, 0);
        Relate(level, 16, 17, 100);
        attacker->behaviour.targetBeing = 17;
        attacker->attribs.atts[4] = 60; // no pause between blows
        engine.clock = 10000;
        Arm(*attacker, 3, swordType);
    }
    Level& L() { return *game.levels[0]; }
    // The only action started by the fight decision; none when it started none.
    std::vector<Action> FightOnce()
    {
        // The probe keeps appending to its list, so without this a loop over cases would also see
        // the actions of the cases before.
        probe.actions.clear();
        probe.Fight(0, 16);
        return probe.actions;
    }

    Being* attacker = nullptr;
    Being* target = nullptr;
};

// Spell 9 may be cast and all three moves reach, so nothing but the missing moves or the missing
// target can hold the attacker back. Setting the count to 0 and back to 3 hides the moves without
// freeing their storage.
TEST_F(FightTest, NoAttackMovesOrNoTargetMeansNoFight)
{
    probe.castable = {9};
    probe.reaching = {0, 1, 2};
    moveSets.back()->entries.count = 0;
    EXPECT_TRUE(FightOnce().empty()) << "not even a spell without attack moves";
    moveSets.back()->entries.count = 3;
    attacker->behaviour.targetBeing = -1;
    EXPECT_TRUE(FightOnce().empty());
    attacker->behaviour.targetBeing = 30; // an empty slot
    EXPECT_TRUE(FightOnce().empty());
}

// Every case but the last offers spell 36 as the fallback. It is expected where the other spell is
// pointless because the target already suffers its effect: with {36, 25} and an effect of kind 3
// on the target, 25 is passed over and 36 is cast. With {36, 6, 19} and no effect, 6 comes before
// both.
TEST_F(FightTest, TheSpellPriorityList)
{
    struct Case {
        std::set<int> castable;
        int targetEffectKind; // -1 none
        int targetSpellEffect; // -1 none
        int expected;
    };
    const Case cases[] = {
        {{36, 6, 9}, -1, -1, 9},
        {{36, 6, 19}, -1, -1, 6},
        {{36, 69, 0}, -1, -1, 69},
        {{36, 0}, -1, -1, 0},
        {{36, 0}, 12, -1, 36},  // already fuzzy
        {{36, 1}, 6, -1, 36},   // already afraid
        {{36, 12}, 9, -1, 36},  // already poisoned
        {{36, 12, 25}, 9, -1, 25},
        {{36, 25}, 3, -1, 36},  // already paralysed
        {{36, 14}, -1, 14, 36}, // already wears the thorn crown
        {{36, 18}, -1, 18, 36},
        {{36, 18}, -1, 14, 18},
        {{36, 29, 26}, -1, -1, 26},
        {{}, -1, -1, -1}, // no spell: the weapon
    };
    // Move 0 reaches, so the last case, which has no spell to cast, can still end in a blow.
    probe.reaching = {0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Effects would pile up from case to case and rule out spells that the next case expects.
        target->effects.count = 0;
        if (c.targetEffectKind >= 0)
            target->AddEffect(c.targetEffectKind, 1, 255, 255, 0, -1, 0, kNever, 0, 0, 0, 0);
        // The effects that are recognised by their spell get kind 0 here, so the match can come
        // from sourceSpell alone. That is why an effect from spell 14 rules out 14 but leaves 18
        // free.
        if (c.targetSpellEffect >= 0) {
            const int at = target->AddEffect(0, 1, 255, 255, 0, -1, 0, kNever, 0, 0, 0, 0);
            target->GetEffect(at).sourceSpell = uint8_t(c.targetSpellEffect);
        }
        probe.castable = c.castable;
        // 255 means no spell is selected; the reset keeps the choice of an earlier case from
        // passing for this one.
        attacker->behaviour.selectedSpell = 255;
        const std::vector<Action> actions = FightOnce();
        ASSERT_EQ(actions.size(), 1u);
        if (c.expected < 0) {
            EXPECT_EQ(actions[0].flags, 0) << "a blow, not a cast";
            continue;
        }
        // A cast is an action of kind 14 like a blow, but it carries flag 4 and the target's
        // centre, here (200, 50). A melee blow has flags 0 and no coordinates.
        EXPECT_EQ(actions[0], (Action{16, 14, 0, 200, 50, 4}));
        EXPECT_EQ(attacker->behaviour.selectedSpell, c.expected);
        EXPECT_EQ(attacker->behaviour.target, 17);
    }
}

TEST_F(FightTest, ASupportingSpellGoesToTheAllyThatNeedsIt)
{
    Being& friendly = AddBeing(L(), 18, 170, 50);
    Relate(L(), 16, 18, 70);
    friendly.health = 1; // below two thirds of the maximum
    // Attribute 14 is the maximum health. The caster and the target are filled up because the
    // search takes the caster first and may also take the target, which would hide the hurt ally.
    attacker->health = attacker->GetAttribute(14);
    target->health = target->GetAttribute(14);
    ASSERT_FALSE(engine.IsHostile(0, 16, 18));
    probe.castable = {43};
    attacker->behaviour.targetBeing = 17;
    const std::vector<Action> actions = FightOnce();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (Action{16, 14, 0, 170, 50, 4})) << "cast at the ally's centre";
    EXPECT_EQ(attacker->behaviour.selectedSpell, 43);
    // The target of the cast becomes 18, although the being under attack is still 17: the spell's
    // target is set apart from the enemy.
    EXPECT_EQ(attacker->behaviour.target, 18);
}

// Neither a spell nor a seal: a player's character carrying out an attack
// swings its weapon, and its seals stay for the player to use.
TEST_F(FightTest, APlayersBeingNeverCasts)
{
    SetPlayer(0, L(), 16);
    BagEntry seal;
    seal.item = Item(sealType, 3);
    ASSERT_TRUE(attacker->inventory.bag.Grow(1));
    attacker->inventory.bag.data[0] = seal;
    attacker->inventory.bag.count = 1;
    // Spells and the seal are all allowed by the probe, so it is the player's control of the being
    // that has to stop them. Only move 1 reaches, which makes the expected blow certain.
    probe.castable = {9, 6, 36, 254};
    probe.reaching = {1};
    const std::vector<Action> actions = FightOnce();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (Action{16, 14, 1, 0, 0, 0}));
    EXPECT_EQ(attacker->behaviour.selectedSpell, 255);
    EXPECT_TRUE(attacker->behaviour.castSeal.IsEmpty()) << "no seal readied";
    EXPECT_EQ(attacker->inventory.bag.data[0].item, Item(sealType, 3));
}

class FindSpellAllyTest : public FightTest {};

TEST_F(FindSpellAllyTest, PriorityNeedAndSight)
{
    // 18 a stranger, 19 of the caster's group, 20 of its party.
    Being& stranger = AddBeing(L(), 18, 150, 100);
    Being& kin = AddBeing(L(), 19, 160, 100);
    Being& companion = AddBeing(L(), 20, 170, 100);
    for (int i : {18, 19, 20})
        Relate(L(), 16, i, 200);
    // Everyone starts in need, so the order of the answers shows the priority and not who is hurt.
    // The test then heals them one at a time to uncover the next choice.
    for (Being* b : {&stranger, &kin, &companion, attacker})
        b->health = 1;
    // The two names differ in case on purpose: group names are compared without regard to it.
    attacker->behaviour.groupName = "Wolves";
    kin.behaviour.groupName = "wolves";
    int found = -1;

    target->health = target->GetAttribute(14);
    // The caster itself comes first.
    ASSERT_LT(attacker->GetAttribute(5) * 3, attacker->GetAttribute(14) * 2);
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 43, &found));
    EXPECT_EQ(found, 16);

    attacker->health = attacker->GetAttribute(14);
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 43, &found));
    EXPECT_EQ(found, 19) << "the group member before the stranger";

    kin.health = kin.GetAttribute(14);
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 43, &found));
    EXPECT_EQ(found, 18) << "then the first that needs it";

    // Sharing leader 3 moves being 20 ahead of 18. It was just as hurt before, but without the
    // common leader it counted as another stranger and came after 18 in index order.
    attacker->partyLeader = 3;
    companion.partyLeader = 3;
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 43, &found));
    EXPECT_EQ(found, 20) << "a party member";

    companion.health = companion.GetAttribute(14);
    // From here 18 is the one being left in need, so each call tests a single condition on it: 501
    // px is too far, 500 px is allowed, and it must be seen. The last argument may be null when
    // the caller needs no index.
    Relate(L(), 16, 18, 501);
    EXPECT_FALSE(engine.FindSpellAlly(0, 16, 43, &found)) << "too far";
    Relate(L(), 16, 18, 500, false);
    EXPECT_FALSE(engine.FindSpellAlly(0, 16, 43, nullptr)) << "unseen";
    Relate(L(), 16, 18, 500);
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 43, nullptr));
    // Party leader 241 makes the being hostile to the attacker.
    stranger.partyLeader = 241;
    ASSERT_TRUE(engine.IsHostile(0, 16, 18));
    EXPECT_FALSE(engine.FindSpellAlly(0, 16, 43, nullptr)) << "never an enemy";
}

TEST_F(FindSpellAllyTest, ProtectionSpellsSkipThoseThatHaveThem)
{
    int found = -1;
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 45, &found));
    EXPECT_EQ(found, 16);
    // The first pass protects the caster, and the search moves on to the target. The second
    // protects the target too and the search fails; found still reads 17 because a failed search
    // leaves it unchanged.
    for (Being* b : {attacker, target}) {
        const int at = b->AddEffect(0, 1, 255, 255, 0, -1, 0, kNever, 0, 0, 0, 0);
        b->GetEffect(at).sourceSpell = 45;
        EXPECT_EQ(engine.FindSpellAlly(0, 16, 45, &found), b == attacker) << "then the target, not hostile here";
        EXPECT_EQ(found, 17);
    }
    // The effect of spell 45 does not stand in the way of another protection spell, 53.
    EXPECT_TRUE(engine.FindSpellAlly(0, 16, 53, &found));
}

TEST_F(FightTest, ASealBlockedForAWhileTurnsTheBeingTowardAFarTarget)
{
    BagEntry seal;
    seal.item = Item(sealType, 3);
    // The probe finds a bag entry by its x and y, so a place other than the origin checks that the
    // entry's own position is passed on.
    seal.x = 2, seal.y = 1;
    ASSERT_TRUE(attacker->inventory.bag.Grow(1));
    attacker->inventory.bag.data[0] = seal;
    attacker->inventory.bag.count = 1;
    probe.sealBlocked = true;
    probe.reaching = {0};
    struct Case {
        int dx, dy, facing;
        bool turns, strikes;
    };
    // The cases put the limit between 148 and 151. A target 76 px below counts as 152 and is far,
    // one 74 px below counts as 148 and is near. Facing 0 looks left, 4 right and 6 down.
    const Case cases[] = {
        {151, 0, 0, true, false},  // far: only turns toward the target
        {151, 0, 4, false, false}, // far and facing it: waits
        {140, 0, 4, false, true},  // near: the weapon
        {0, 76, 6, false, false},  // the vertical distance counts twice
        {0, 74, 6, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        Place(*target, 100 + c.dx, 50 + c.dy);
        Face(*attacker, c.facing);
        const std::vector<Action> actions = FightOnce();
        if (c.turns) {
            ASSERT_EQ(actions.size(), 1u);
            EXPECT_EQ(actions[0], (Action{16, 4, 0, 0, 0, 1}));
        } else if (c.strikes) {
            ASSERT_EQ(actions.size(), 1u);
            EXPECT_EQ(actions[0].kind, 14);
        } else {
            EXPECT_TRUE(actions.empty());
        }
    }
}

TEST_F(FightTest, AUsableSealIsReadiedAndUsedOnTheTarget)
{
    BagEntry seal;
    seal.item = Item(sealType, 3);
    ASSERT_TRUE(attacker->inventory.bag.Grow(1));
    attacker->inventory.bag.data[0] = seal;
    attacker->inventory.bag.count = 1;
    probe.castable = {254};
    // Using a seal starts no action through the probe. It shows in castSeal and the walk phase, so
    // an empty action list does not mean that nothing was decided.
    EXPECT_TRUE(FightOnce().empty());
    EXPECT_EQ(attacker->behaviour.castSeal, Item(sealType, 3)) << "readied";
    EXPECT_EQ(attacker->behaviour.walk.phase, 16) << "cast at the target";
    EXPECT_EQ(attacker->inventory.bag.data[0].item.count, 3) << "a being no player controls spends no use";
    EXPECT_EQ(attacker->behaviour.target, 17);
}

class RangedFightTest : public FightTest {
protected:
    void SetUp() override
    {
        FightTest::SetUp();
        attacker->inventory.equipment[kSlotWeapon] = Item(bowType);
        Place(*target, 400, 50);
    }
    // The goal of a path to a being is its index plus 9, here 26. The path must also hold steps,
    // since the goal alone does not show that a way was found.
    bool Replanned() { return attacker->behaviour.pathGoal == 17 + 9 && attacker->behaviour.path.count > 0; }
};

TEST_F(RangedFightTest, AStandingShooterReplansBeyondFourFifthsOfItsReach)
{
    struct Case {
        int row;
        uint32_t distance;
        bool shoots;
    };
    const Case cases[] = {
        {1, 4000, true},  {1, 4001, false}, // standing: four fifths of 5000
        {9, 4001, false},                   // walking counts as standing
        {10, 4001, true}, {10, 5000, true}, {10, 5001, false}, // attacking: the full reach
        {0, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " distance " << c.distance);
        // No path and a goal other than 26 make Replanned true only if this very call plans. The
        // position and facing are restored as well, because a replanned shooter may have started
        // to walk.
        attacker->behaviour.path.count = 0;
        attacker->behaviour.pathGoal = 8;
        attacker->behaviour.actionSetThisFrame = 0;
        Place(*attacker, 100, 50);
        Face(*attacker, 4);
        Motion(*attacker, c.row);
        // The beings stand 300 px apart in every case; the reach is compared with the distance
        // stored in the relation, which is what varies.
        Relate(L(), 16, 17, c.distance);
        GameSRand(7);
        // The draw is scaled to 0..2, one of the three moves. The shooter must use the first draw
        // for it, so an additional draw before this one would break the test.
        const int expectedMove = GameRand() * 3 / 32768;
        GameSRand(7);
        const std::vector<Action> actions = FightOnce();
        if (c.shoots) {
            ASSERT_EQ(actions.size(), 1u);
            EXPECT_EQ(actions[0], (Action{16, 14, expectedMove, 400, 50, 0})) << "a random move at the centre";
            EXPECT_EQ(attacker->behaviour.target, 17);
        } else {
            EXPECT_TRUE(actions.empty());
            EXPECT_TRUE(Replanned());
        }
    }
}

TEST_F(RangedFightTest, EveryLineOfFireMustBeClear)
{
    // Row 1 holds a wall piece between them: the centre line (y 50) passes,
    // the upper lines (y 35) do not.
    Level& level = MakeLevel(1, {
                                    "..............",
                                    "......#.......",
                                    "..............",
                                    "..............",
                                    "..............",
                                });
    Being& a = AddBeing(level, 16, 100, 50);
    AddBeing(level, 17, 400, 50);
    Face(a, 4);
    Relate(level, 16, 17, 300);
    a.behaviour.targetBeing = 17;
    Arm(a, 1, bowType);
    // The centre line alone would allow the shot; this makes sure that the refusal comes from the
    // other lines.
    ASSERT_TRUE(engine.IsLineClear(1, 100, 50, 400, 50, false, false));
    probe.Fight(1, 16);
    EXPECT_TRUE(probe.actions.empty()) << "no shot through a blocked line";
    EXPECT_EQ(a.behaviour.pathGoal, 17 + 9);
    EXPECT_GT(a.behaviour.path.count, 0u) << "it moves along a path even at short distance";

    // Walled in completely: no path, so it wanders.
    Level& closed = MakeLevel(2, {
                                     "...#..........",
                                     "...#..........",
                                     "...#..........",
                                     "...#..........",
                                 });
    Being& b = AddBeing(closed, 16, 60, 30);
    AddBeing(closed, 17, 400, 30);
    Face(b, 4);
    Relate(closed, 16, 17, 340);
    b.behaviour.targetBeing = 17;
    // A sub-state other than 0 shows that giving up on the path resets it.
    b.behaviour.subState = 3;
    Arm(b, 1, bowType);
    probe.Fight(2, 16);
    // The list is not emptied after the first level, so exactly one entry also shows that the
    // being with a usable path did not wander.
    EXPECT_EQ(probe.wanders, std::vector<int>{16});
    EXPECT_EQ(b.behaviour.subState, 0);
}

TEST_F(RangedFightTest, AShooterTurnsBeforeItShoots)
{
    Face(*attacker, 0);
    Motion(*attacker, 1);
    const std::vector<Action> actions = FightOnce();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (Action{16, 4, 0, 0, 0, 1}));
}

TEST_F(RangedFightTest, NoStaminaStopsNeitherShotsNorCasts)
{
    attacker->stamina = 0;
    // Attribute 6 is the present stamina. The bow is tried first, then the sword with spell 36, as
    // a blow with the sword would need stamina and a cast does not.
    ASSERT_EQ(attacker->GetAttribute(6), 0);
    std::vector<Action> actions = FightOnce();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, 14);
    attacker->inventory.equipment[kSlotWeapon] = Item(swordType);
    probe.castable = {36};
    actions = FightOnce();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (Action{16, 14, 0, 400, 50, 4}));
}

class MeleeFightTest : public FightTest {};

TEST_F(MeleeFightTest, AComboPicksARandomMoveOrTheLongestThatReaches)
{
    struct Case {
        uint32_t seed;
        std::set<int> reaching;
        int longest;
    };
    const Case cases[] = {
        {1, {0, 1, 2}, 2}, {2, {}, 1}, {3, {1}, 1}, {4, {1}, 1}, {5, {1}, 2}, {6, {2}, 0}, {9, {0}, 0},
    };
    // Row 10 with move state 6 makes the attacker go on with a combo; the next test, without it,
    // uses a different choice of move.
    Motion(*attacker, 10, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        GameSRand(c.seed);
        int expected = GameRand() * 3 / 32768;
        // The draw stands if it reaches, or if the longest move does not reach either, so a combo
        // strikes even with nothing in reach. With {1} reaching and longest 1, a draw of 0 or 2
        // becomes 1; with longest 2, a draw of 0 stays 0.
        if (c.reaching.count(expected) == 0 && c.longest != expected && c.reaching.count(c.longest) != 0)
            expected = c.longest;
        GameSRand(c.seed);
        probe.reaching = c.reaching;
        probe.longest = c.longest;
        const std::vector<Action> actions = FightOnce();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0], (Action{16, 14, expected, 0, 0, 0}));
    }
}

TEST_F(MeleeFightTest, AFreshBlowTakesAReachingMoveByCoinFlips)
{
    attacker->attribs.atts[4] = 60; // no reaction delay
    engine.clock = 10000;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        GameSRand(seed);
        int expected = 0; // moves 0 and 2 reach: 0 first, 2 on a coin flip of 0
        // One draw is enough: the first reaching move is taken without a flip, and move 1 does not
        // reach and uses none.
        if (GameRand() * 2 / 32768 == 0)
            expected = 2;
        GameSRand(seed);
        probe.reaching = {0, 2};
        const std::vector<Action> actions = FightOnce();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0], (Action{16, 14, expected, 0, 0, 0}));
        EXPECT_EQ(attacker->behaviour.subState, 0);
    }
}

TEST_F(MeleeFightTest, BlowsWaitForTheReactionDelayStaminaAndFacing)
{
    probe.reaching = {0, 1, 2};
    attacker->attribs.atts[4] = 10; // 1500 ms between blows
    attacker->behaviour.lastStepTime = 1000;
    // 1000 + 1500 = 2500 is exactly the delay and still too early; the blow comes at 2501.
    engine.clock = 2500;
    EXPECT_TRUE(FightOnce().empty()) << "not past the delay";
    engine.clock = 2501;
    EXPECT_EQ(FightOnce().size(), 1u);

    attacker->stamina = 0;
    EXPECT_TRUE(FightOnce().empty()) << "no blow without stamina";
    Face(*attacker, 3);
    const std::vector<Action> turn = FightOnce();
    ASSERT_EQ(turn.size(), 1u) << "but it still turns";
    EXPECT_EQ(turn[0], (Action{16, 4, 0, 0, 0, 1}));

    attacker->stamina = 10;
    Face(*attacker, 4);
    // Move state 6 allows a blow in the combo test, where the row is 10. With row 2 the same state
    // holds it back.
    Motion(*attacker, 2, 6);
    EXPECT_TRUE(FightOnce().empty()) << "busy walking";
}

TEST_F(MeleeFightTest, AFarTargetIsApproachedAlongAPath)
{
    Place(*target, 600, 50);
    Relate(L(), 16, 17, 500);
    probe.longest = 1;
    probe.Fight(0, 16);
    EXPECT_EQ(attacker->behaviour.pathGoal, 17 + 9);
    EXPECT_GT(attacker->behaviour.path.count, 0u);
    EXPECT_TRUE(probe.actions.empty()) << "the path step walks; no blow";
    // Walking goes through the game's inputs and not through StartAction, so the approach is
    // visible here while the action list stays empty.
    EXPECT_FALSE(game.inputs.empty());
}

} // namespace
