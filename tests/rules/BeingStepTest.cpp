/*
 * Drives the engine's step of one being and checks what it leaves behind: inputs to the being,
 * timers, walk phases, sounds and strategy runs. The fixture puts being 20 on open ground at time
 * 100000; a test arranges its fields, moves the clock with At, steps it and compares. Motions,
 * past-the-middle marks and missing move rows are set by hand in the kit's game object. Checks
 * within a test build on the timers and phases left by earlier steps, so their order matters. A
 * derived fixture swaps in scripted strategies to record who thinks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/ai/Strategy.h"
#include "tests/rules/RulesKit.h"
#include "tests/rules/ai/AiKit.h"
#include "tests/scene/KitLog.h"
#include "world/beings/SkillDefinitions.h"

namespace {

class BeingStepTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, std::vector<std::string>(20, std::string(30, '.')));
        self = &AddBeing(*level, 20, 200, 200, 240);
        Face(*self, 4);
        // An idle sound coming due would change lastSoundKind, so it is put off for good; the
        // tests of sounds set a time of their own.
        self->nextIdleSound = kNever;
        At(100000);
    }
    // The engine's clock and the rules' own now are moved together, so that time comparisons
    // within a step agree.
    void At(int64_t ms)
    {
        engine.SetTime(ms);
        rules.now = ms;
    }
    // Clears the recorded inputs so that Inputs() shows those of this step alone, and lifts the
    // mark of an action already set, as a new frame would. It steps level 0; tests on other levels
    // call the engine directly and get neither.
    void Step(int being = 20)
    {
        game.inputs.clear();
        if (Being* b = level->GetBeing(being))
            b->behaviour.actionSetThisFrame = 0;
        engine.StepBeing(0, being);
    }
    std::vector<int> Inputs() const
    {
        std::vector<int> out;
        for (const auto& i : game.inputs)
            out.push_back(i.input);
        return out;
    }
    ItemRecord Potion(uint8_t ingredient)
    {
        ItemRecord potion;
        potion.type = db.FindType("flask");
        potion.count = 1;
        potion.maximum = 1;
        potion.attributes[0].id = ingredient;
        potion.attributes[0].value = 2;
        return potion;
    }
    // Being 20 of the player's party on an active floor (level 1) that hurts
    // 10 points a second; it has no strategy and stays where it is.
    Being& OnADamagingFloor()
    {
        // At x 120, y 30 with cells of 40 x 20 the being stands in column 3, row 1, on one of the
        // 'a' cells. The state joins the open bit, which makes the floor active, with the rate of
        // 10.
        Level& floor = MakeLevel(1,
                                 {
                                     "..........",
                                     "..aaaa....",
                                     "..aaaa....",
                                     "..........",
                                 },
                                 {ruleskit::ObjectSpec{7, IAObj::kOpen | 10}});
        Being& b = AddBeing(floor, 20, 120, 30, 0);
        b.flags |= 4;
        return b;
    }
    void Motion(Being& b, int row, int moveState = 0, int pending = -1)
    {
        game.motions[&b] = BeingMotion{-1, row, moveState, pending};
    }

    Level* level = nullptr;
    Being* self = nullptr;
};

TEST_F(BeingStepTest, PotionThresholdsOfBeingsWithoutAPlayer)
{
    SetAtts(*self, {30, 30, 30, 30, 30});
    const int maxHealth = self->GetAttribute(kAttrMaxHealth);
    ASSERT_GE(maxHealth, 10);
    // Mana and stamina are full so that low health is the one need in the loop, and the potion in
    // slot 1 is kept for the mana check at the end.
    self->mana = self->GetAttribute(kAttrMaxMana);
    self->stamina = self->GetAttribute(kAttrMaxStamina);
    self->inventory.stored[0] = Potion(245);
    self->inventory.stored[1] = Potion(246);
    struct Case {
        const char* what;
        int healthPercent;
        int state;
        bool healing; // a potion effect already heals
        int playerSlot;
        int uses;
    };
    const Case cases[] = {
        {"at 40 % it drinks", 40, 0, false, -1, 1},
        {"at half it does not", 50, 0, false, -1, 0},
        {"a potion already works", 40, 0, true, -1, 0},
        {"fleeing it drinks below full health", 90, 3, false, -1, 1},
        {"a player's being drinks nothing by itself", 10, 0, false, 3, 0},
    };
    for (const Case& c : cases) {
        self->health = maxHealth * c.healthPercent / 100;
        self->behaviour.state = uint8_t(c.state);
        self->playerSlot = c.playerSlot;
        // A potion drunk in an earlier case may still be healing, which would keep the being from
        // drinking in this one.
        while (self->GetEffectCount() > 0)
            self->RemoveEffect(0);
        if (c.healing)
            self->AddEffect(1, 0, kNotFromItem, kAttrHealth, kModeAdd, -1, 0.5f, 10000, 0, 0, 0, kEffectPotion);
        self->inventory.stored[0] = Potion(245);
        Step();
        EXPECT_EQ(self->inventory.stored[0].IsEmpty(), c.uses == 1) << c.what;
    }
    self->playerSlot = -1;
    self->health = maxHealth;
    ASSERT_GE(self->GetAttribute(kAttrMaxMana), 3);
    // A maximum of 3 gives 3 / 3 - 1 = 0, the lowest the check above allows, so mana is under a
    // third without going negative.
    self->mana = self->GetAttribute(kAttrMaxMana) / 3 - 1;
    Step();
    EXPECT_TRUE(self->inventory.stored[1].IsEmpty()) << "mana below a third";
}

TEST_F(BeingStepTest, DiscreetnessTakesHoldAfterAQuarterSecondAndIsRolledAgain)
{
    SetSkill(*self, kSkillDiscreetness, 30);
    self->behaviour.movementFlag = 0; // standing: no stamina drain
    const int skillLevel = self->GetAttribute(kSkillDiscreetness);
    // From rank 2 on, the level less 5 is added to the roll. A level of 30 would then give at
    // least 30 + 25 = 55 and at most 6 x 30 + 25 = 205.
    const int bonus = self->GetSkillRank(kSkillDiscreetness) >= 2 ? skillLevel - 5 : 0;
    ASSERT_GT(skillLevel, 0);
    CharSkillEntry& entry = self->attribs.skills[kSkillDiscreetness - kFirstSkillId];
    entry.state = 1;
    entry.activationTime = 100000 - 250;
    Step();
    EXPECT_EQ(entry.state, 1) << "250 ms is not yet enough";
    entry.activationTime = 100000 - 251;
    Step();
    EXPECT_EQ(entry.state, kSkillStateActive);
    EXPECT_EQ(entry.activationTime, 100000);
    EXPECT_GE(entry.strength, skillLevel + bonus);
    EXPECT_LE(entry.strength, 6 * skillLevel + bonus);

    // A marker in place of the roll: as long as it is still there, the step has not rolled again.
    entry.strength = -1;
    At(100000 + 149999);
    Step();
    EXPECT_EQ(entry.strength, -1) << "kept until 150 s passed";
    At(100000 + 150000);
    Step();
    EXPECT_EQ(entry.activationTime, 250000);
    EXPECT_GE(entry.strength, skillLevel + bonus);
}

TEST_F(BeingStepTest, ADamagingFloorHurtsPartyMembersAtItsRate)
{
    Being& b = OnADamagingFloor();
    Level& floor = *engine.FindLevel(1);
    auto step = [&]() { engine.StepBeing(1, 20); };
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 100000);
    // At one point per 100 ms, 250 ms make two points. The timer moves on by the 200 ms paid for,
    // not to the present, so the 50 ms left over count towards the next point.
    At(100250);
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 100200) << "two points for 250 ms at 10 a second";
    At(100299);
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 100200) << "not a whole point yet";

    // In the three cases below the timer must be 0. A step that still counted the floor would set
    // it to the present, so finding it at 0 from the case before hides nothing.
    b.partyLeader = 241;
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 0) << "only the players' parties are hurt";
    b.partyLeader = 0;
    b.attribs.abils |= 2; // airborne
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 0);
    b.attribs.abils &= ~2;
    floor.map->objects.data[1].state &= ~IAObj::kOpen;
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 0) << "an inactive floor";
}

// A companion killed on a burning floor and raised later pays from its
// return, not for the time it lay dead there.
TEST_F(BeingStepTest, ABeingRaisedOnADamagingFloorPaysFromItsReturnNotForItsDeath)
{
    Being& b = OnADamagingFloor();
    auto step = [&]() { engine.StepBeing(1, 20); };
    step();
    At(100250);
    step();
    ASSERT_EQ(b.behaviour.damageFloorTimer, 100200);
    ASSERT_TRUE(engine.KillBeing(1, 20, -1));
    b.health = 0;
    // Counted from 100200, the 299800 ms up to now would come to 2998 points.
    At(400000); // five minutes dead
    step();
    b.health = 50; // raised
    const int32_t raised = b.health;
    step();
    EXPECT_EQ(b.behaviour.damageFloorTimer, 400000) << "the floor's time starts again at its return";
    EXPECT_EQ(b.health, raised) << "nothing owed for the time it lay dead";
}

TEST_F(BeingStepTest, ABeingOnABlockedCellIsMovedAfterThreeSeconds)
{
    Level& stuck = MakeLevel(1,
                             {
                                 "..........",
                                 "..........",
                                 "....~.....",
                                 "..........",
                                 "..........",
                             });
    // x 180, y 50 is column 4, row 2, the one '~' cell, which cannot be walked on. Flag 4 leaves
    // the being without a strategy that could walk it off.
    Being& b = AddBeing(stuck, 20, 180, 50, 240);
    b.flags |= 4;
    auto step = [&]() { engine.StepBeing(1, 20); };
    step();
    EXPECT_EQ(b.behaviour.stuckTimer, 100000);
    At(102999);
    step();
    EXPECT_EQ(game.frames[&b].x, 180) << "not yet";
    At(103000);
    step();
    EXPECT_NE(std::make_pair(game.frames[&b].x, game.frames[&b].y), std::make_pair(180, 50)) << "moved off";
    EXPECT_EQ(b.behaviour.stuckTimer, 0);

    // Nowhere to go: not tried again until it moves.
    Level& closed = MakeLevel(2, {"#####", "#~~~#", "#~~~#", "#~~~#", "#####"});
    Being& c = AddBeing(closed, 20, 100, 50, 240);
    c.flags |= 4;
    auto stepClosed = [&]() { engine.StepBeing(2, 20); };
    stepClosed();
    At(106001);
    stepClosed();
    // After a failed try the timer holds -1 instead of a time, and it stays so while the place
    // does not change.
    EXPECT_EQ(c.behaviour.stuckTimer, -1);
    At(120000);
    stepClosed();
    EXPECT_EQ(c.behaviour.stuckTimer, -1);
    game.frames[&c].x += 1;
    stepClosed();
    EXPECT_EQ(c.behaviour.stuckTimer, 120000) << "measured again from the new place";
}

TEST_F(BeingStepTest, ShotsAndCastsTurnTakeTheirStanceAndStrike)
{
    scenekit::LogCapture log;
    auto& walk = engine.FindBeing(0, 20)->behaviour.walk;
    walk.targetX = 400, walk.targetY = 200; // to the right
    // The being looks left while its target lies to the right, so it has to turn before the shot.
    // The input that turns it is the direction itself, here 4.
    Face(*self, 0);
    // Phase 32 is a shot waiting to be made and 16 a cast; 33 follows once the preparing move is
    // ordered, and 1 means that the order is done with.
    walk.phase = 32;
    Step();
    EXPECT_EQ(Inputs(), std::vector<int>{4}) << "turns first";
    EXPECT_EQ(walk.phase, 32);

    Face(*self, 0);
    Motion(*self, 2, 5);
    Step();
    EXPECT_EQ(Inputs(), std::vector<int>{-6}) << "a walking being stops first and turns in a later frame";
    Face(*self, 0);
    Motion(*self, 4, 3);
    Step();
    EXPECT_EQ(Inputs(), std::vector<int>{4}) << "one standing in the last pose of its walk turns at once";

    Motion(*self, 0);
    Face(*self, 4);
    Step();
    EXPECT_EQ(Inputs(), std::vector<int>{13}) << "then the preparing move";
    EXPECT_EQ(walk.phase, 33);

    // Row 10 is the stance of a shot. With it missing, phase 33 goes straight on to the strike. No
    // attack move is loaded here, so the attempt shows in the log.
    game.missingRows.insert(10);
    Step();
    EXPECT_EQ(walk.phase, 1) << "a type without the stance shoots at once";
    EXPECT_TRUE(log.Contains("No attack move loaded")) << "the shot asked for a weapon move";

    walk.phase = 16;
    Step();
    EXPECT_EQ(walk.phase, 1);
    EXPECT_TRUE(log.Contains("Error getting action for spell/seal")) << "the cast asked for the spell's moves";

    walk.phase = 32;
    Motion(*self, 11);
    Step();
    EXPECT_EQ(walk.phase, 1) << "already striking";

    Motion(*self, 0);
    walk.phase = 16;
    self->behaviour.target = 77; // a handle that names nothing
    Step();
    EXPECT_EQ(walk.phase, 1);
    EXPECT_TRUE(Inputs().empty());
}

TEST_F(BeingStepTest, BlowsAndCastsTakeEffectOncePastTheMiddleOfTheMove)
{
    auto& walk = engine.FindBeing(0, 20)->behaviour.walk;
    Motion(*self, 11, 5);
    ActionRecord& action = game.actions[self];
    action.type = kActionBlow;
    Step();
    EXPECT_EQ(action.resolved, 0) << "not past the middle yet";
    EXPECT_EQ(walk.lastActionStart, 0);
    game.pastHalf.insert(self);
    At(100500);
    Step();
    EXPECT_EQ(action.resolved, 1);
    EXPECT_EQ(walk.lastActionStart, 100500);
    At(100600);
    Step();
    EXPECT_EQ(walk.lastActionStart, 100500) << "once per blow";

    // A fresh record clears resolved, which would otherwise mark the cast as done. The being is
    // still in pastHalf, and the clock still reads 100600.
    action = ActionRecord();
    action.type = kActionCast;
    Motion(*self, 15, 5);
    Step();
    EXPECT_EQ(action.resolved, 1);
    EXPECT_EQ(walk.lastActionStart, 100600);
}

TEST_F(BeingStepTest, AStoppingBeingStandsOnceItsMoveEnds)
{
    auto& walk = engine.FindBeing(0, 20)->behaviour.walk;
    walk.phase = 2;
    Motion(*self, 3, 5, 17);
    self->flags |= 8; // may be cut short: the step goes on
    Step();
    EXPECT_TRUE(Inputs().empty()) << "waits for the move";
    Motion(*self, 0);
    Step();
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(Inputs(), (std::vector<int>{-6, 19, -2}));
    Motion(*self, 13);
    Step();
    EXPECT_EQ(walk.phase, 1);
}

TEST_F(BeingStepTest, NothingHappensWhileAMoveIsPending)
{
    // The sound is overdue, yet the pending move ends the step before it is played; flag 8, which
    // lets a step go on regardless, is not set.
    self->nextIdleSound = 0;
    Motion(*self, 3, 5, 17);
    Step();
    EXPECT_EQ(self->lastSoundKind, 0);
}

TEST_F(BeingStepTest, ATalkingBeingFacesItsPartner)
{
    // The partner stands 100 pixels to the left, which is direction 0, while the being looks
    // right.
    AddBeing(*level, 21, 100, 200, 240);
    self->behaviour.conversationPartner = 21;
    self->behaviour.conversationState = 0x80000000u;
    Step();
    EXPECT_EQ(Inputs(), std::vector<int>{0});
}

// ---- the strategies of the step

class BeingStepStrategyTest : public BeingStepTest {
protected:
    void SetUp() override
    {
        BeingStepTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            delete engine.strategies[i];
            scripted[i] = new aikit::ScriptedStrategy(engine, i);
            engine.strategies[i] = scripted[i];
        }
    }
    aikit::ScriptedStrategy* scripted[2] = {};
};

TEST_F(BeingStepStrategyTest, AStrategySwitchLetsTheNewOneThinkButNeverOneTwice)
{
    // Strategy 0 hands over to 1 and 1 hands back to 0. The switch back is taken, but 0 has
    // already thought in this step and is not run again; otherwise the two could pass the being to
    // and fro without end.
    scripted[0]->script[0] = {-1, 1, true};
    scripted[1]->script[0] = {-1, 0, true};
    Step();
    EXPECT_EQ(scripted[0]->runs, std::vector<int>{0});
    EXPECT_EQ(scripted[1]->runs, std::vector<int>{0});
    EXPECT_EQ(self->behaviour.strategyKind, 0);
}

TEST_F(BeingStepStrategyTest, WhoIsThoughtFor)
{
    struct Case {
        const char* what;
        int playerSlot;
        bool playerActive;
        int state;
        uint32_t flags;
        bool thinks;
    };
    const Case cases[] = {
        {"a being without a player", -1, false, 0, 0, true},
        {"a player's character idle", 3, true, 0, 0, false},
        {"a player's character carrying out an order", 3, true, 1, 0, true},
        {"a being whose player left thinks from the next step on", 3, false, 0, 0, false},
        {"an uncontrolled player character", -2, false, 1, 0, false},
        {"a being without strategy", -1, false, 0, 4, false},
    };
    for (const Case& c : cases) {
        scripted[0]->runs.clear();
        self->playerSlot = c.playerSlot;
        game.players[3].active = c.playerActive;
        self->behaviour.state = uint8_t(c.state);
        self->flags = c.flags;
        Step();
        EXPECT_EQ(!scripted[0]->runs.empty(), c.thinks) << c.what;
    }
    // The slot is let go in the very step that finds the player inactive, which is why that case
    // above does not think until the next step.
    self->playerSlot = 3;
    self->flags = 0;
    game.players[3].active = 0;
    Step();
    EXPECT_EQ(self->playerSlot, -1) << "an inactive player's slot is let go";
}

// The strategies do nothing here, so that the sounds the step plays stay
// recorded.
TEST_F(BeingStepStrategyTest, IdleAndEnemySeenSounds)
{
    self->nextIdleSound = 100001;
    Step();
    EXPECT_EQ(self->lastSoundKind, 0);
    self->nextIdleSound = 100000;
    Step();
    EXPECT_EQ(self->lastSoundKind, kSoundEventIdle);
    // The next sound is drawn from 15 to 25 s after this one, so it is not due at 109000 and
    // cannot blur the last check.
    EXPECT_GE(self->nextIdleSound, 115000);
    EXPECT_LE(self->nextIdleSound, 125000);

    AddBeing(*level, 30, 300, 200, 241);
    level->relations[20][30] = 100 | kRelationSeen;
    engine.SetBeingState(0, 20, 0);
    self->behaviour.targetBeing = -1;
    self->behaviour.lastEnemySeen = 100000 - 10001;
    Step();
    EXPECT_EQ(self->lastSoundKind, kSoundEventEnemySeen);
    EXPECT_EQ(self->behaviour.lastEnemySeen, 100000);

    self->lastSoundKind = 0, self->lastSoundPriority = 0;
    engine.SetBeingState(0, 20, 0);
    self->behaviour.targetBeing = -1;
    At(109000);
    Step();
    EXPECT_EQ(self->lastSoundKind, 0) << "quiet within 10 s of the last sighting";
    // The sighting is noted though no sound came, so an enemy kept in sight goes on putting off
    // the next call.
    EXPECT_EQ(self->behaviour.lastEnemySeen, 109000);
}

} // namespace
