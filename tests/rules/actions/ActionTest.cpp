/*
 * Drives SetAction on a single being and checks its effects through the fake session, which
 * records the inputs, move requests, animations and frames that the engine produces. The engine
 * accepts one unforced action per frame, so a test that issues several calls NextFrame between
 * them. Walk state such as the phase is read back through the engine, and some tests write it
 * directly to start from a known state. The last tests cover the facing and equipment queries and
 * the reuse of a being's slot.
 */
#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"

namespace {

using Input = ruleskit::FakeRulesSession::Input;

// The level has one wall cell, column 6 of row 1. With cells of 40 x 20 px it fills x 240..279, y
// 20..39, so the being at (60, 30) faces it along an open row.
class RulesActionTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, {"..........", "......#...", ".........."});
        being = &AddBeing(*level, 16, 60, 30);
        Face(*being, 4);
    }
    BeingFrame& FrameOf(Being& b) { return game.frames[&b]; }
    // SetAction sets this flag when it acts. Until it is cleared, another call without flag 8 is
    // ignored.
    void NextFrame() { being->behaviour.actionSetThisFrame = 0; }

    Level* level = nullptr;
    Being* being = nullptr;
};

TEST_F(RulesActionTest, OneActionPerFrameUnlessForced)
{
    // One step is 10 px: 60 becomes 70 here, and the forced step below makes it 80.
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    EXPECT_EQ(FrameOf(*being).x, 70);
    EXPECT_TRUE(being->behaviour.actionSetThisFrame);
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    EXPECT_EQ(FrameOf(*being).x, 70) << "the second action of the frame is ignored";
    engine.SetAction(0, 16, 4, 0, 0, 0, 1 | 8, -1);
    EXPECT_EQ(FrameOf(*being).x, 80) << "flag 8 acts again";
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.stepKind, 4);
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.stepX, 70) << "where the last step started";
}

TEST_F(RulesActionTest, TurnsAreNotTestedAgainstWalls)
{
    // The footprint reaches 10 px to each side, so its right edge is at 235. One more step would
    // put it at 245, inside the wall that starts at 240.
    FrameOf(*being).x = 225; // the wall is right ahead when facing right
    Face(*being, 0);
    engine.SetAction(0, 16, 4, 0, 3, 3, 1, -1);
    ASSERT_EQ(game.inputs.size(), 1u);
    EXPECT_EQ(game.inputs[0], (Input{16, 4, 0, 0})) << "a pure turn drops the offset";
    // The low three bits of the animation hold the direction.
    EXPECT_EQ(game.animations[being] & 7, 4);
    NextFrame();
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    EXPECT_EQ(game.inputs.back(), (Input{16, -1, 0, 0})) << "the step into the wall stops the being";
    EXPECT_EQ(FrameOf(*being).x, 225);
}

TEST_F(RulesActionTest, KindTableAndIncapacity)
{
    struct Case {
        int kind;
        int row;        // a missing action row, 0 none
        int input;      // the input sent last
    };
    // Kinds 9, 12 and 30 end in the stop input -1 with no row missing. Kinds 8, 11 and 13 do so
    // when their action row (7, 8 or 10) is missing; with its row present, 13 is sent as itself.
    const Case cases[] = {
        {9, 0, -1}, {12, 0, -1}, {30, 0, -1}, {8, 7, -1}, {11, 8, -1}, {13, 10, -1}, {13, 0, 13}, {23, 0, 23},
    };
    for (const Case& c : cases) {
        game.inputs.clear();
        game.missingRows.clear();
        if (c.row)
            game.missingRows.insert(c.row);
        NextFrame();
        // Each case starts from phase 1, whatever phase the case before it left behind.
        engine.FindBeing(0, 16)->behaviour.walk.phase = 1;
        engine.SetAction(0, 16, c.kind, 0, 0, 0, 0, -1);
        ASSERT_FALSE(game.inputs.empty()) << c.kind;
        EXPECT_EQ(game.inputs.back().input, c.input) << c.kind;
    }

    game.inputs.clear();
    NextFrame();
    engine.SetAction(0, 16, 19, 0, 0, 0, 0, -1);
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.phase, 2) << "stand: the being is stopping";
    EXPECT_EQ(being->behaviour.selectedSpell, 255);
    NextFrame();
    game.inputs.clear();
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    EXPECT_TRUE(game.inputs.empty()) << "a stopping being takes no step";

    // Phase 1 ends the stopping state, so the conversation alone can hold back the next step.
    engine.FindBeing(0, 16)->behaviour.walk.phase = 1;
    being->behaviour.conversationPartner = 3;
    NextFrame();
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    EXPECT_TRUE(game.inputs.empty()) << "a talking being does nothing";
    NextFrame();
    engine.SetAction(0, 16, 4, 0, 0, 0, 1 | 2, -1);
    EXPECT_EQ(game.inputs.size(), 1u) << "flag 2 skips the checks";
}

TEST_F(RulesActionTest, AParalysedBeingOnlyStandsOrDies)
{
    // The step and the blow leave no input at all, not even a stop. There is no NextFrame between
    // the three calls, yet the stand still goes through after the two refused actions.
    being->AddEffect(3, 0, 255, 0, 0, -1, 0.0f, RulesEngine::kNeverExpires, 0, 0, 0, 0);
    ASSERT_TRUE(being->HasEffectKind(3));
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    engine.SetAction(0, 16, 14, 0, 100, 100, 0, -1);
    EXPECT_TRUE(game.inputs.empty());
    engine.SetAction(0, 16, 19, 0, 0, 0, 0, -1);
    EXPECT_EQ(game.inputs, (std::vector<Input>{{16, -6, 0, 0}, {16, 19, 0, 0}, {16, -2, 0, 0}}))
        << "stand interrupts the current move";
}

TEST_F(RulesActionTest, DeathIsFedAtMostEightRounds)
{
    scenekit::LogCapture log;
    engine.SetAction(0, 16, 20, 0, 0, 0, 0, -1);
    std::vector<Input> expected;
    // The being is not in game.dying, so no round brings it to its death animation. After eight
    // rounds of two inputs the engine gives up, logs it and sends the final stop: 17 inputs in
    // all.
    for (int i = 0; i < 8; ++i) {
        expected.push_back({16, 20, 0, 0});
        expected.push_back({16, -2, 0, 0});
    }
    expected.push_back({16, -1, 0, 0});
    EXPECT_EQ(game.inputs, expected);
    EXPECT_TRUE(log.Contains("does not reach its death animation")) << log.Text();
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.phase, 2);

    game.inputs.clear();
    game.dying.insert(being);
    NextFrame();
    engine.SetAction(0, 16, 20, 0, 0, 0, 0, -1);
    EXPECT_EQ(game.inputs, (std::vector<Input>{{16, -1, 0, 0}})) << "already dying: only stopped";
}

TEST_F(RulesActionTest, AClientSendsOneRequestAndChangesNothing)
{
    game.network = true;
    // A running being adds 2 to the flags of the request, so the 1 passed in goes out as 3.
    being->running = 1;
    engine.SetAction(0, 16, 4, 2, 5, 6, 1, -1);
    ASSERT_EQ(game.moveRequests.size(), 1u);
    EXPECT_EQ(game.moveRequests[0], (std::array<int, 5>{4, 2, 5, 6, 2 | 1}));
    EXPECT_TRUE(game.inputs.empty());
    EXPECT_FALSE(being->behaviour.actionSetThisFrame);
    EXPECT_EQ(FrameOf(*being).x, 60);
}

TEST_F(RulesActionTest, FacingDifference)
{
    // The result is the angle away from facing head-on, in steps of 45 degrees per direction: 4
    // against 0 gives 0, 4 against 2 gives 90. An x offset of 0x7FFFFFFF means no offset, and
    // 0xFFFF is the answer when the target is not in front.
    Being& target = AddBeing(*level, 17, 150, 30);
    Face(*being, 4);
    Face(target, 0);
    EXPECT_EQ(engine.GetFacingDifference(0, 16, 17, 0x7FFFFFFF, 0), 0) << "they face each other";
    Face(target, 4);
    EXPECT_EQ(engine.GetFacingDifference(0, 16, 17, 0x7FFFFFFF, 0), 180) << "the attacker stands behind";
    Face(target, 2);
    EXPECT_EQ(engine.GetFacingDifference(0, 16, 17, 0x7FFFFFFF, 0), 90);
    Face(*being, 0);
    EXPECT_EQ(engine.GetFacingDifference(0, 16, 17, 0x7FFFFFFF, 0), 0xFFFF) << "not in front";
    // The offset puts the target point at 150 - 200 = -50, to the left of the being at 60.
    Face(*being, 4);
    EXPECT_EQ(engine.GetFacingDifference(0, 16, 17, -200, 0), 0xFFFF) << "the offset moves the target behind";
}

TEST_F(RulesActionTest, EquipmentCountsOnlyIntactItemsOfItsClass)
{
    scenekit::LogCapture log;
    ASSERT_TRUE(db.AddType(2));
    ASSERT_TRUE(db.AddType(0));
    // The two types were appended last, in this order, so they are found by counting back from the
    // end.
    const int weaponType = db.GetTypeCount() - 2, armourType = db.GetTypeCount() - 1;
    // Starts as true so that the check below proves the call cleared it.
    bool isDefault = true;
    being->inventory.equipment[kSlotWeapon].type = armourType;
    being->inventory.equipment[kSlotWeapon].count = 10;
    EXPECT_EQ(engine.GetWeapon(0, 16, &isDefault), nullptr) << "armour in the weapon hand";
    EXPECT_TRUE(log.Contains("ERROR: No default weapon specified! (Use CharTypeEditor)")) << log.Text();
    EXPECT_FALSE(isDefault);
    being->inventory.equipment[kSlotWeapon].type = weaponType;
    // Comparing addresses shows that the being's own equipment record is returned, not a copy.
    EXPECT_EQ(engine.GetWeapon(0, 16, &isDefault), &being->inventory.equipment[kSlotWeapon]);
    EXPECT_EQ(engine.GetShield(0, 16, &isDefault), nullptr);
    being->inventory.equipment[kSlotBody].type = armourType;
    being->inventory.equipment[kSlotBody].count = 10;
    EXPECT_EQ(engine.GetBodyArmour(0, 16, &isDefault), &being->inventory.equipment[kSlotBody]);
}

} // namespace

namespace {

// The new being takes index 16 again. If the phase of 2 or the spent action of the frame outlived
// the removal, its first step would be refused; there is deliberately no NextFrame here.
TEST_F(RulesActionTest, ABeingInAFreedSlotStartsWithItsOwnActionState)
{
    engine.SetAction(0, 16, 19, 0, 0, 0, 0, -1);
    ASSERT_EQ(being->behaviour.walk.phase, 2) << "the old being is stopping";
    Remove(*level, 16);
    being = &AddBeing(*level, 16, 60, 30);
    Face(*being, 4);
    engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    EXPECT_EQ(FrameOf(*being).x, 70) << "the new being steps at once";
}

} // namespace
