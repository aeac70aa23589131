/*
 * Checks how the rules engine changes a being's state and strategy, carries party orders to
 * companions, and picks an enemy or a ground item. The tests place beings on a level, call the
 * engine by level and being number, and read the outcome from the being's behaviour and flags.
 * Orders also leave marks in the game object: console lines, played sounds, sent texts and the
 * trace. An order runs through the commanding player's slot, so the tests that give one tie a
 * being to a slot with SetPlayer first.
 */
#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"

namespace {

class BehaviourTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(1, std::vector<std::string>(20, std::string(60, '.')));
        game.texts["PCB_Charge"] = u"Charge!";
        game.texts["PCB_HoldWeapons"] = u"Hold";
        game.texts["PCB_StayHere"] = u"Stay";
        game.texts["PCB_AttackThis"] = u"Attack";
        // The %s takes the text of the order itself, so a charge reads "Many: Charge!".
        game.texts["PCB_Msg_One"] = u"One: %s";
        game.texts["PCB_Msg_Many"] = u"Many: %s";
    }
    // Grow only makes room, so the count is set by hand. The two steps hold no chosen positions;
    // the tests look at the count alone.
    static void GivePath(Being& being)
    {
        ASSERT_TRUE(being.behaviour.path.Grow(2));
        being.behaviour.path.count = 2;
    }

    Level* level = nullptr;
};

TEST_F(BehaviourTest, StatesKeepOrDropThePath)
{
    Being& b = AddBeing(*level, 20, 100, 100);
    for (int state = 0; state <= 9; ++state) {
        // The path and target are set again in each pass, since the state before may have dropped
        // them. States 2, 4 and 8 keep the path, but the target goes back to -1 in all ten.
        GivePath(b);
        b.behaviour.target = 7;
        engine.SetBeingState(1, 20, state);
        const bool kept = state == 2 || state == 4 || state == 8;
        EXPECT_EQ(b.behaviour.path.count, kept ? 2u : 0u) << state;
        EXPECT_EQ(b.behaviour.state, state);
        EXPECT_EQ(b.behaviour.target, -1) << state;
    }
    EXPECT_FALSE(game.emptyPaths.empty()) << "the developer tool hears of dropped paths";
}

TEST_F(BehaviourTest, FleeingLastsFiveSecondsOfRulesClock)
{
    Being& b = AddBeing(*level, 20, 100, 100);
    engine.clock = 123456;
    engine.SetBeingState(1, 20, 3);
    // The end is an absolute time on engine.clock, in milliseconds: 123456 + 5000 = 128456.
    EXPECT_EQ(b.behaviour.fleeEnd, 123456 + 5000);
    EXPECT_EQ(b.behaviour.stateStartTime, 123456);
    EXPECT_EQ(b.behaviour.subState, -1);
    EXPECT_EQ(b.behaviour.stateParam, 0xFFFFFFFFu);
}

TEST_F(BehaviourTest, EachStateResetsItsFields)
{
    Being& b = AddBeing(*level, 20, 100, 100);
    engine.clock = 5000;
    b.behaviour.stateParam = 0x12;
    b.behaviour.subState = 4;
    b.behaviour.stateStartTime = 77;
    engine.SetBeingState(1, 20, 5);
    // The old 0x12 stays in the low bits and 0x00FF0000 is set above it, so the parameter is
    // changed and not replaced.
    EXPECT_EQ(b.behaviour.stateParam, 0x00FF0012u);
    EXPECT_EQ(b.behaviour.pathGoal, 8);
    EXPECT_EQ(b.behaviour.interruptible, 1);
    EXPECT_EQ(b.behaviour.subState, 0);
    EXPECT_EQ(b.behaviour.fleeEnd, 0);
    EXPECT_EQ(b.behaviour.stateStartTime, 0);

    // State 5 has just set both fields to the values expected below. They are spoiled first so
    // that state 6 has to set them itself.
    b.behaviour.pathGoal = 3;
    b.behaviour.interruptible = 0;
    engine.SetBeingState(1, 20, 6);
    EXPECT_EQ(b.behaviour.pathGoal, 8);
    EXPECT_EQ(b.behaviour.interruptible, 1);

    b.behaviour.stateStartTime = 77;
    engine.SetBeingState(1, 20, 1);
    EXPECT_EQ(b.behaviour.stateStartTime, 0);

    // Choosing a strategy also resets the state: strategy 0 puts the being in state 0 and takes
    // the start time from the clock, where state 1 above set it to 0.
    engine.SetBeingStrategy(1, 20, 0);
    EXPECT_EQ(b.behaviour.strategyKind, 0);
    EXPECT_EQ(b.behaviour.state, 0);
    EXPECT_EQ(b.behaviour.stateParam, 0u);
    EXPECT_EQ(b.behaviour.stateStartTime, 5000) << "a freelancer's idle timer starts";

    b.behaviour.patrolIndex = 3;
    b.behaviour.patrolWait = 99;
    b.behaviour.patrolWord = 5;
    engine.SetBeingStrategy(1, 20, 4);
    // The index and the word mean "none" at -1, while the wait goes to 0.
    EXPECT_EQ(b.behaviour.patrolIndex, -1);
    EXPECT_EQ(b.behaviour.patrolWait, 0);
    EXPECT_EQ(b.behaviour.patrolWord, -1);

    engine.SetBeingStrategy(1, 20, 6);
    EXPECT_EQ(b.behaviour.strategyKind, 4) << "no seventh strategy";
    // Neither being 99 nor level 7 exists. There is nothing to compare; the calls just have to
    // return.
    engine.SetBeingState(1, 99, 0);
    engine.SetBeingState(7, 20, 0);
}

TEST_F(BehaviourTest, IdleClearsAPlayersHighlight)
{
    Being& b = AddBeing(*level, 0, 100, 100, 0);
    SetPlayer(0, *level, 0);
    Being& target = AddBeing(*level, 30, 200, 100, 241);
    engine.SetHighlightedObject(1, 0, 30, 2);
    EXPECT_EQ(target.highlight, 2);
    engine.SetBeingState(1, 0, 0);
    // The highlight is stored twice, as a number with the player and as a value on the target, and
    // going idle must clear both.
    EXPECT_EQ(game.players[0].highlightedObject, -1);
    EXPECT_EQ(target.highlight, -1);
    (void)b;
}

TEST_F(BehaviourTest, PartyOrdersReachCompanionsWithinAThousandPixels)
{
    AddBeing(*level, 0, 100, 100, 0);
    SetPlayer(0, *level, 0);
    // This companion is 700 - 100 = 600 px from the player, inside the limit.
    Being& near = AddBeing(*level, 20, 700, 100, 0);
    Being& far = AddBeing(*level, 21, 1200, 100, 0); // 1100 px away
    // The stranger is the closest of the three, but its last argument, 241, differs from the
    // party's 0, so distance alone does not earn an order.
    Being& stranger = AddBeing(*level, 22, 200, 100, 241);

    engine.IssuePartyCommand(0, -1, 0);
    // Bits 4 to 7 of the flags hold the order as the command number plus one: charge 0 gives 0x10,
    // hold 1 gives 0x20, stay 2 gives 0x30 and attack 3 gives 0x40. A value of 0 means that no
    // order has arrived.
    EXPECT_EQ(near.flags & 0xF0, 0x10u);
    EXPECT_EQ(near.behaviour.strategyKind, 5);
    EXPECT_EQ(near.behaviour.patrolIndex, 0);
    EXPECT_EQ(far.flags & 0xF0, 0u);
    EXPECT_EQ(stranger.flags & 0xF0, 0u);
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"Many: Charge!");
    ASSERT_EQ(game.played.size(), 1u);
    EXPECT_EQ(game.played[0].name, "UI\\PCB_Charge");
    EXPECT_EQ(game.played[0].category, 2);

    engine.IssuePartyCommand(2, -1, 0);
    EXPECT_EQ(near.flags & 0xF0, 0x30u);
    EXPECT_EQ(near.behaviour.strategyKind, 4);
    ASSERT_EQ(near.behaviour.patrol.count, 1u);
    // The single patrol point is the player's position, (100, 100), and not the companion's own at
    // x = 700.
    EXPECT_EQ(near.behaviour.patrol.data[0].x, 100);
    EXPECT_EQ(near.behaviour.patrol.data[0].y, 100);
    EXPECT_EQ(far.behaviour.patrol.count, 0u);

    engine.IssuePartyCommand(1, -1, 0);
    EXPECT_EQ(near.flags & 0xF0, 0x20u);

    engine.IssuePartyCommand(3, 22, 0);
    EXPECT_EQ(near.flags & 0xF0, 0x40u);
    EXPECT_EQ(near.behaviour.state, 1);
    EXPECT_EQ(near.behaviour.targetBeing, 22);
    EXPECT_EQ(far.flags & 0xF0, 0u);

    // An invalid handle becomes a charge (the distance was tested before).
    engine.IssuePartyCommand(3, 0x50000001, 0);
    EXPECT_EQ(near.flags & 0xF0, 0x10u);
    EXPECT_EQ(near.behaviour.state, 0);
    EXPECT_EQ(far.flags & 0xF0, 0u);
    engine.IssuePartyCommandToBeing(0, 21, 3, -1, 0, false);
    EXPECT_EQ(far.flags & 0xF0, 0u);
    // The last argument lifts the distance limit: the same call with false left this companion
    // without an order. The target -1 is no valid handle, so the attack becomes a charge here too.
    engine.IssuePartyCommandToBeing(0, 21, 3, -1, 0, true);
    EXPECT_EQ(far.flags & 0xF0, 0x10u);
    EXPECT_EQ(far.behaviour.strategyKind, 5);
}

TEST_F(BehaviourTest, AttackingAMapObject)
{
    Level& withObject = MakeLevel(2, {"......a...."}, {ruleskit::ObjectSpec{0, 0}});
    AddBeing(withObject, 0, 20, 10, 0);
    SetPlayer(0, withObject, 0);
    Being& companion = AddBeing(withObject, 20, 60, 10, 0);
    engine.IssuePartyCommand(3, 0x10000001, 0);
    EXPECT_EQ(companion.behaviour.state, 7);
    // The object's number, 1, is carried over from the handle while the top digit changes from 1
    // to 3.
    EXPECT_EQ(companion.behaviour.stateParam, 0x30000001u);
    EXPECT_EQ(companion.flags & 0xF0, 0x40u);
    engine.IssuePartyCommand(3, 0x10000002, 0); // no object 2
    EXPECT_EQ(companion.flags & 0xF0, 0x10u);
}

TEST_F(BehaviourTest, OrdersWithoutCompanionsAndBadRequests)
{
    AddBeing(*level, 0, 100, 100, 0);
    SetPlayer(0, *level, 0);
    engine.IssuePartyCommand(1, -1, 0);
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"One: Hold");

    // Commands run from 0 to 3, so 4 and -1 fall just outside. The next two calls use a valid
    // command with slots 16 and -3.
    engine.IssuePartyCommand(4, -1, 0);
    engine.IssuePartyCommand(-1, -1, 0);
    engine.IssuePartyCommand(0, -1, 16);
    engine.IssuePartyCommand(0, -1, -3);
    EXPECT_EQ(game.console.lines.size(), 1u) << "commands and slots out of range are refused";

    game.network = true;
    engine.IssuePartyCommand(2, -1, 0);
    ASSERT_FALSE(game.trace.empty());
    // In a network game without the server role the order is sent on and not carried out here, so
    // no console line is added.
    EXPECT_EQ(game.trace.back(), "send party command 2 -1");
    EXPECT_EQ(game.console.lines.size(), 1u);
}

TEST_F(BehaviourTest, ARemotePlayersOrderReachesThatPlayersParty)
{
    AddBeing(*level, 0, 100, 100, 0);
    SetPlayer(0, *level, 0); // the server's own player
    Being& mine = AddBeing(*level, 20, 150, 100, 0);
    Level& other = MakeLevel(2, std::vector<std::string>(10, std::string(30, '.')));
    AddBeing(other, 3, 400, 100, 3);
    SetPlayer(3, other, 3, false);
    // This companion has the same number, 20, as the one on level 1, so an order sent to the wrong
    // level would show up on mine.
    Being& theirs = AddBeing(other, 20, 500, 100, 3);
    game.network = true;
    game.server = true;
    engine.IssuePartyCommand(2, -1, 3);
    EXPECT_EQ(theirs.flags & 0xF0, 0x30u);
    ASSERT_EQ(theirs.behaviour.patrol.count, 1u);
    EXPECT_EQ(theirs.behaviour.patrol.data[0].x, 400) << "stay at the commanding player's position";
    EXPECT_EQ(mine.flags & 0xF0, 0u);
    ASSERT_EQ(game.sentTexts.size(), 1u);
    EXPECT_EQ(game.sentTexts[0].text, u"One: Stay");
    ASSERT_EQ(game.played.size(), 1u);
    EXPECT_EQ(game.played[0].slot, 3);
}

TEST_F(BehaviourTest, NearestPerceivedEnemy)
{
    AddBeing(*level, 20, 100, 100, 241);
    AddBeing(*level, 21, 300, 100, 240);
    AddBeing(*level, 22, 200, 100, 240);
    Being& dead = AddBeing(*level, 23, 150, 100, 240);
    AddBeing(*level, 24, 120, 100, 241); // a friend
    dead.health = 0;
    // Each entry joins the perception flags and the distance in one word, in row 20 for what being
    // 20 knows of being i.
    auto set = [&](int i, uint32_t flags, uint32_t d) { level->relations[20][i] = flags | d; };
    set(21, kRelationSeen, 200);
    set(22, kRelationHeard, 100);
    set(23, kRelationSeen, 50);
    set(24, kRelationSeen, 20);
    // 24 at 20 px is a friend and 23 at 50 px is dead, so 22 at 100 px wins; being heard counts as
    // well as being seen.
    EXPECT_EQ(engine.FindNearestHostile(1, 20, false), 22);
    level->GetBeing(20)->behaviour.targetBeing = 22;
    // With true the current target, 22, is passed over, which leaves 21. Once its flags are
    // cleared below it no longer counts, although its distance is still stored, and the answer is
    // -1.
    EXPECT_EQ(engine.FindNearestHostile(1, 20, true), 21);
    set(21, 0, 200);
    EXPECT_EQ(engine.FindNearestHostile(1, 20, true), -1);
    EXPECT_EQ(engine.FindNearestHostile(1, 99, false), -1);
}

TEST_F(BehaviourTest, AHealthPotionWorthPickingUp)
{
    ItemType flask = itemkit::MakeType(kItemPotion, "healing", 1);
    const int type = itemkit::AddTypeTo(db, flask);
    AddBeing(*level, 20, 400, 200);
    auto drop = [&](int x, int y, uint8_t first, uint8_t second, int container = -1) {
        ItemOnGround ground;
        ground.x = x;
        ground.y = y;
        ground.container = container;
        ground.item.type = type;
        ground.item.count = 1;
        ground.item.maximum = 1;
        ground.item.attributes[0] = {first, 0};
        ground.item.attributes[1] = {second, 0};
        const uint32_t at = level->groundItems.count;
        // Grow has to come before the write, and the count goes up only once the slot is filled.
        EXPECT_TRUE(level->groundItems.Grow(1));
        level->groundItems.data[at] = ground;
        ++level->groundItems.count;
    };
    drop(600, 200, 245, 246);     // 0: mixed potion
    drop(450, 200, 245, 255, 3);  // 1: in a chest
    drop(690, 210, 245, 255);     // 2: 290 px away on x
    drop(710, 200, 245, 255);     // 3: too far
    // Items 0 and 1 lie nearer, at 200 and 50 px, but don't qualify. On x the reach ends between
    // 290 and 310 px.
    EXPECT_EQ(engine.FindItemToPickUp(1, 20), 2);
    drop(500, 390, 245, 255);     // 4: 100 and 190 are not both below 10
    // In a straight line item 4 is nearer than item 2, about 215 px against 290, yet item 2 is
    // kept: plain distance does not decide.
    EXPECT_EQ(engine.FindItemToPickUp(1, 20), 2);
    drop(405, 195, 245, 255);     // 5: both below 10
    // Item 5 is 5 px away on both axes and so replaces the earlier find.
    EXPECT_EQ(engine.FindItemToPickUp(1, 20), 5);
    // The reference points into the item array, so it is taken after the last drop, as growing may
    // move the data.
    ItemOnGround& last = level->groundItems.data[5];
    last.item.maximum = 0;        // no durability: not worth it
    EXPECT_EQ(engine.FindItemToPickUp(1, 20), 2);
}

} // namespace
