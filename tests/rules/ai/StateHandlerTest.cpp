/*
 * Runs the handlers of the being states one call at a time: attack, follow a path, flee, talk, use
 * an object, pick up, attack an object and steal. A test enters the state through the engine, then
 * fills in its target, path goal or packed state parameter, calls the probe's handler and checks
 * the new state, the console lines and the started actions. The handlers read, and the attack
 * handler also writes, the candidate enemy through a pointer to the fixture's field. In these
 * tests a handler that returns true has ended or changed the state, while false mostly means it
 * goes on; fleeing and picking up return false even when they end.
 */
#include <gtest/gtest.h>

#include "platform/core/Random.h"
#include "tests/rules/ai/FightProbe.h"

namespace {

using fightkit::Action;
using ruleskit::ObjectSpec;

class StateHandlerTest : public fightkit::FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        engine.clock = 10000;
        // The probe keeps a pointer to the field, so a test changes the candidate by plain
        // assignment and sees what a handler writes back.
        probe.SetCandidate(&seen);
    }
    // A test that needs map object 1 passes two objects, since the first takes index 0.
    Level& Field(const std::vector<ObjectSpec>& objects = {})
    {
        return MakeLevel(0, std::vector<std::string>(12, std::string(30, '.')), objects);
    }
    // Entering through the engine starts the state's clock, on which the flee test relies. Tests
    // that need a state parameter or a path goal set it after this call.
    void Enter(Being& being, int state) { engine.SetBeingState(0, being.index, state); }

    int seen = -1; // the candidate enemy of the step
};

// ---- attack

TEST_F(StateHandlerTest, AttackEndsWithoutArrowsOrTargetAndFleesWithoutMoves)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    Being& foe = AddBeing(level, 17, 200, 80);
    Relate(level, 16, 17, 100);
    Arm(self, 2, swordType);
    self.behaviour.targetBeing = 17;

    Enter(self, 1);
    probe.arrows = false;
    EXPECT_TRUE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.state, 0);

    probe.arrows = true;
    Enter(self, 1);
    // With health 0 the target counts as lost, and with no candidate to replace it the attacker
    // also forgets its index.
    foe.health = 0;
    EXPECT_TRUE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.state, 0) << "a dead target and no candidate";
    EXPECT_EQ(self.behaviour.targetBeing, -1);

    foe.health = 50;
    self.behaviour.targetBeing = 17;
    moveSets.back()->entries.count = 0;
    Enter(self, 1);
    EXPECT_TRUE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.state, 3) << "no attack moves: it flees";
    // The flee point is the place to get away from, so it is the foe's position and not a
    // destination.
    EXPECT_EQ(self.behaviour.fleePoint.x, 200);
    EXPECT_EQ(self.behaviour.fleePoint.y, 80);
}

TEST_F(StateHandlerTest, AnAttackerSwitchesToACandidateAtFourSeventhsOfTheDistance)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    AddBeing(level, 17, 800, 50);
    AddBeing(level, 18, 500, 50);
    Arm(self, 1, swordType);
    // Four sevenths of 700 are 400: a candidate at 400 px takes over and one at 401 px does not.
    Relate(level, 16, 17, 700);
    struct Case {
        uint32_t candidateDistance;
        int expected;
    };
    for (const Case& c : {Case{400, 18}, Case{401, 17}}) {
        Relate(level, 16, 18, c.candidateDistance);
        Enter(self, 1);
        self.behaviour.targetBeing = 17;
        // The handler may write to the candidate, so it is set again for each case.
        seen = 18;
        EXPECT_FALSE(probe.OnAttack(0, 16));
        EXPECT_EQ(self.behaviour.targetBeing, c.expected) << c.candidateDistance;
    }
    // A companion told to attack this target keeps it.
    self.behaviour.strategyKind = 5;
    self.flags |= 0x40;
    Relate(level, 16, 18, 100);
    self.behaviour.targetBeing = 17;
    EXPECT_FALSE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.targetBeing, 17);
}

TEST_F(StateHandlerTest, AnAttackerTakesTheCandidateAndChasesALostTarget)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    Being& foe = AddBeing(level, 17, 600, 50);
    // The foe's facing of 6 is what the path goal must hold once the foe is lost from sight.
    Face(foe, 6);
    Arm(self, 1, swordType);

    Enter(self, 1);
    seen = 17;
    Relate(level, 16, 17, 500);
    EXPECT_FALSE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.targetBeing, 17) << "no target: the candidate";

    seen = -1;
    // The target passes into the empty candidate, so code that reads the candidate later in the
    // step finds the enemy being fought.
    EXPECT_FALSE(probe.OnAttack(0, 16));
    EXPECT_EQ(seen, 17) << "a seen target becomes the candidate";

    seen = -1;
    // The distance stays the same and the sight is gone, which is enough to end the attack. The
    // attacker goes on in state 2 with a path to the foe's position.
    Relate(level, 16, 17, 500, false);
    EXPECT_TRUE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.state, 2) << "lost from sight: it goes where it was";
    EXPECT_EQ(self.behaviour.pathGoal, 6) << "and faces the way the target faced";
    EXPECT_GT(self.behaviour.path.count, 0u);
}

TEST_F(StateHandlerTest, APlayersAttackerDropsATargetBeyondItsView)
{
    Level& level = Field();
    Being& self = AddBeing(level, 3, 100, 50);
    AddBeing(level, 17, 200, 50);
    SetPlayer(3, level, 3);
    Arm(self, 1, swordType);
    struct Case {
        int viewWidth;
        uint32_t distance;
        bool kept;
    };
    // The limit is the larger of 1000 px and 1.1 x half the larger side of the view. A width of
    // 800 gives 440, so 1000 applies; a width of 2000 gives 1100.
    const Case cases[] = {
        {0, 1000, true}, {0, 1001, false}, // no view: 1000 px
        {800, 1000, true}, {800, 1001, false}, // a small view still allows 1000 px
        {2000, 1100, true}, {2000, 1101, false}, // 1.1 x half the larger side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewWidth << " " << c.distance);
        game.viewWidth = c.viewWidth;
        game.viewHeight = 600;
        Relate(level, 3, 17, c.distance);
        Enter(self, 1);
        self.behaviour.targetBeing = 17;
        // The result is ignored, because the kept or dropped target is told apart by the state
        // alone.
        probe.OnAttack(0, 3);
        EXPECT_EQ(self.behaviour.state, c.kept ? 1 : 0);
    }
}

TEST_F(StateHandlerTest, APlayerCharacterWithSomethingToSayIsTalkedTo)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    AddBeing(level, 2, 200, 50);
    SetPlayer(2, level, 2);
    Arm(self, 1, swordType);
    Relate(level, 16, 2, 100);
    Enter(self, 1);
    self.behaviour.targetBeing = 2;
    probe.talk = true;
    EXPECT_TRUE(probe.OnAttack(0, 16));
    EXPECT_EQ(self.behaviour.state, 4);
    // The talk state finds its partner through the path goal, index plus 9, so being 2 is stored
    // as 11.
    EXPECT_EQ(self.behaviour.pathGoal, 2 + 9);
    EXPECT_EQ(self.behaviour.interruptible, 0);
}

// ---- follow a path, flee

TEST_F(StateHandlerTest, FollowingAPath)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    // The path has to exist before the state is entered, since the handler follows a path and does
    // not plan one.
    ASSERT_TRUE(engine.PlanPath(0, 16, -1, 600, 50));
    Enter(self, 2);
    EXPECT_FALSE(probe.OnFollowPath(0, 16));
    EXPECT_EQ(self.behaviour.state, 2);
    seen = 17;
    EXPECT_TRUE(probe.OnFollowPath(0, 16)) << "an enemy interrupts";
    EXPECT_EQ(self.behaviour.state, 0);

    seen = -1;
    // The earlier path did not outlive the interruption and the new entry, and no other is
    // planned, so the state ends at once.
    Enter(self, 2);
    EXPECT_TRUE(probe.OnFollowPath(0, 16)) << "no path left";
    EXPECT_EQ(self.behaviour.state, 0);
}

TEST_F(StateHandlerTest, FleeingLastsWhileTheTimeAndTheHealthLimitAllow)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    AddBeing(level, 17, 300, 70);
    Enter(self, 3);
    self.behaviour.fleePoint = {150, 50};
    EXPECT_FALSE(probe.OnFlee(0, 16));
    ASSERT_EQ(probe.stepsAway.size(), 1u);
    EXPECT_EQ(probe.stepsAway[0], (std::array<int, 3>{16, 150, 50}));

    // A visible enemy replaces the stored flee point: the step away is now from (300, 70), where
    // being 17 stands.
    seen = 17;
    EXPECT_FALSE(probe.OnFlee(0, 16));
    EXPECT_EQ(probe.stepsAway.back(), (std::array<int, 3>{16, 300, 70})) << "away from the candidate";

    // The state parameter is the health below which the being keeps fleeing. No health is below 0,
    // so the flight ends before its time is over.
    self.behaviour.stateParam = 0; // a health limit no one is below
    EXPECT_FALSE(probe.OnFlee(0, 16));
    EXPECT_EQ(self.behaviour.state, 0);

    Enter(self, 3);
    // Exactly 5000 ms are already too long. The count of steps, still 2, shows that the calls that
    // end the flight take no step.
    engine.clock += 5000;
    EXPECT_FALSE(probe.OnFlee(0, 16));
    EXPECT_EQ(self.behaviour.state, 0) << "five seconds are over";
    EXPECT_EQ(probe.stepsAway.size(), 2u);
}

// ---- talk

TEST_F(StateHandlerTest, TalkStartsAConversationWhenClose)
{
    Level& level = Field();
    Being& self = AddBeing(level, 1, 100, 50);
    Being& partner = AddBeing(level, 20, 240, 50);
    SetPlayer(1, level, 1);
    Enter(self, 4);
    self.behaviour.pathGoal = 20 + 9;

    // 140 px is close enough to talk at once. The state ends even though the partner has no
    // dialogue, so the talker does not stay stuck before it.
    Relate(level, 1, 20, 140);
    EXPECT_TRUE(probe.OnTalk(0, 1));
    EXPECT_EQ(self.behaviour.state, 0);
    EXPECT_EQ(partner.behaviour.conversationPartner, -1) << "a partner without a dialogue refuses the start";

    Enter(self, 4);
    self.behaviour.pathGoal = 20 + 9;
    // The positions do not change; the stored distance of 150 decides that the talker has to walk.
    Relate(level, 1, 20, 150);
    EXPECT_FALSE(probe.OnTalk(0, 1));
    EXPECT_EQ(self.behaviour.state, 4) << "150 px: it walks up first";
    EXPECT_GT(self.behaviour.path.count, 0u);

    // The death of the partner is noticed on the way, and the talker gives up.
    partner.health = 0;
    EXPECT_TRUE(probe.OnTalk(0, 1));
    EXPECT_EQ(self.behaviour.state, 0);
}

TEST_F(StateHandlerTest, AnNpcTalkerShowsItsHighlightAndGivesWayToAnEnemy)
{
    Level& level = Field();
    Being& self = AddBeing(level, 16, 100, 50);
    AddBeing(level, 20, 400, 50);
    Relate(level, 16, 20, 300);
    Enter(self, 4);
    self.behaviour.pathGoal = 20 + 9;
    EXPECT_FALSE(probe.OnTalk(0, 16));
    // The conversion to int wraps the value to -188. The field is signed because -1 stands for no
    // highlight.
    EXPECT_EQ(self.highlight, int(0xFFFFFF44));
    // No being 21 exists here; a candidate index other than -1 is enough to break off the talk and
    // clear the highlight.
    seen = 21;
    EXPECT_TRUE(probe.OnTalk(0, 16));
    EXPECT_EQ(self.behaviour.state, 0);
    EXPECT_EQ(self.highlight, -1);
}

// ---- use a map object

class UseObjectTest : public StateHandlerTest {
protected:
    // Object 1 next to the being at (100, 50); its approach point where the
    // being stands.
    IAObj& Object(Level& level, int kindValue, uint32_t state)
    {
        // The kind of object sits in the flags. The low part of the state is the lock id, 0 for
        // none, 0x4000 is the open bit, and the bits from 16 up hold the difficulty of the lock.
        IAObj& o = level.map->objects.data[1];
        o.flags = uint32_t(kindValue);
        o.state = state;
        o.x = 140, o.y = 50;
        // Grow makes room without changing the count, so the count is set by hand. Object can be
        // called again for the same object once its count is back at 0.
        EXPECT_TRUE(o.points.Grow(1));
        o.points.data[0] = MapPoint{100, 50};
        o.points.count = 1;
        return o;
    }
    Being& User(Level& level, int use, int index = 1)
    {
        Being& self = AddBeing(level, index, 100, 50);
        SetPlayer(index, level, index);
        Face(self, 4);
        Enter(self, 5);
        // The mask clears the object index in bits 0 to 15 and the use in bits 28 to 30, and
        // leaves the approach point in bits 16 to 23 as the entry set it. Use 2 on object 1
        // therefore puts 0x20000001 into the cleared bits.
        self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (uint32_t(use) << 28);
        return self;
    }
    void GiveKey(Being& being, int lock, int uses)
    {
        // The lock belongs to the key's type and not to the single key. A later call with another
        // lock therefore changes every key of this type, also those already in a bag.
        ItemType& type = *db.GetType(keyType);
        type.key.value = uint16_t(lock);
        BagEntry key;
        key.item = Item(keyType, uses);
        ASSERT_TRUE(being.inventory.bag.Grow(1));
        being.inventory.bag.data[being.inventory.bag.count++] = key;
    }
};

TEST_F(UseObjectTest, ADoorOpensWithItsKeyWhichIsUsedUp)
{
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& door = Object(level, 0, 5);
    Being& self = User(level, 1);
    GiveKey(self, 5, 1);
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_TRUE(door.IsOpen());
    // Opening with the key also removes the lock, so the door needs no key the next time.
    EXPECT_EQ(door.GetStateValue(), 0u);
    EXPECT_EQ(self.inventory.bag.count, 0u) << "a one-use key is gone";
    EXPECT_EQ(self.behaviour.state, 0);

    // This locks the door again and closes it, because the open bit is part of the same value.
    door.state = 5;
    GiveKey(self, 5, 3);
    // The first use left state 5, so the being has to enter it again for the second key.
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (1u << 28);
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_TRUE(door.IsOpen());
    ASSERT_EQ(self.inventory.bag.count, 1u);
    EXPECT_EQ(self.inventory.bag.data[0].item.count, 2);
}

TEST_F(UseObjectTest, ALockedDoorOrChestWithoutAKeyStaysShut)
{
    Texts({"DoorLocked", "ChestLocked"});
    Level& level = Field({{0, 0}, {0, 0}});
    for (int kind : {0, 4}) {
        IAObj& o = Object(level, kind, 5);
        // The third sound of the object is the one played when it stays locked; the game puts the
        // folder name in front.
        std::snprintf(o.sounds[2], sizeof o.sounds[2], "rattle");
        Being& self = User(level, 1);
        GiveKey(self, 6, 1); // another lock's key
        EXPECT_TRUE(probe.OnUseObject(0, 1));
        EXPECT_FALSE(o.IsOpen());
        EXPECT_EQ(self.behaviour.state, 0);
        EXPECT_EQ(ConsoleLines().back(), kind == 0 ? u"DoorLocked" : u"ChestLocked");
        ASSERT_FALSE(game.played.empty());
        EXPECT_EQ(game.played.back().name, "Environment\\rattle");
        // User adds being 1 anew in each pass and Object refills the points, so both are removed
        // before the chest's turn.
        Remove(level, 1);
        o.points.count = 0;
    }
}

TEST_F(UseObjectTest, LockPickingTakesTwoCallsAndStamina)
{
    Texts({"LockPickSucceeded", "NotEnoughStamina", "DoorLocked"});
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& door = Object(level, 0, 5 | (4u << 16)); // lock 5, difficulty 4
    Being& self = User(level, 2, 2);
    Skilled(self, kSkillThieving, 12);
    const int rank = self.GetSkillRank(kSkillThieving);
    ASSERT_GE(rank, 2);
    const int before = self.stamina;

    // The clock does not move between the two calls: the attempt is split by calls, and this one
    // only marks its start.
    EXPECT_FALSE(probe.OnUseObject(0, 2));
    EXPECT_EQ(self.behaviour.state, 5) << "the first call only starts the attempt";
    EXPECT_EQ(self.behaviour.stateStartTime, 10000);
    EXPECT_FALSE(door.IsOpen());

    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(self.behaviour.state, 0);
    EXPECT_EQ(door.GetStateValue(), 0u) << "the lock is gone";
    EXPECT_FALSE(door.IsOpen()) << "picking does not open";
    // cost 4 x 2 = 8, less (12 - 10) x 6 percent, and 12 more at rank 4
    EXPECT_EQ(self.stamina, before - (rank > 3 ? 8 * 76 / 100 : 8 * 88 / 100));
    EXPECT_EQ(ConsoleLines().back(), u"LockPickSucceeded");

    // Lock id 1 cannot be picked.
    door.state = 1 | (4u << 16);
    // The picked lock ended the state, so every further attempt enters it again and sets use 2 for
    // picking or use 1 for the key.
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (2u << 28);
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"DoorLocked");
    EXPECT_EQ(door.GetStateValue(), 1u);
    GiveKey(self, 1, 1);
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (1u << 28);
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_TRUE(door.IsOpen()) << "but its key opens it";
    door.state = 1 | (4u << 16);

    // Too tired.
    door.state = 5 | (4u << 16);
    // One point is below either possible cost. The first call still returns false, because stamina
    // is checked when the attempt is completed.
    self.stamina = 1;
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (2u << 28);
    EXPECT_FALSE(probe.OnUseObject(0, 2));
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"NotEnoughStamina");
    EXPECT_EQ(door.GetStateValue(), 5u);
}

TEST_F(UseObjectTest, DisarmingAnObjectsTrap)
{
    Texts({"Untrap_NoSkill", "Untrap_LowSkill", "TrapRemoved"});
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& chest = Object(level, 4, 0);
    const int trap = level.map->AddTrap();
    ASSERT_GE(trap, 0);
    MapTrap& t = level.map->traps.data[trap];
    // Bit 0x40000000 marks a trap that has been detected, and 0x80000000 is set once it is
    // disarmed. The removal value is the skill level needed.
    t.flags = 0x40000000u;
    t.removal = 8;
    // The chest refers to its trap by id and not by its place in the array.
    chest.trapId = t.id;
    Being& self = User(level, 2, 2);

    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"Untrap_NoSkill");

    // Level 6 is below the 8 needed. The refusal comes on the first call, so no attempt is
    // started.
    Skilled(self, kSkillThieving, 6);
    ASSERT_GE(self.GetSkillRank(kSkillThieving), 2);
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (2u << 28);
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"Untrap_LowSkill");

    // Level 8 is exactly enough, and the work now takes two calls, as it does for a lock.
    Skilled(self, kSkillThieving, 8);
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u | (2u << 28);
    EXPECT_FALSE(probe.OnUseObject(0, 2));
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"TrapRemoved");
    EXPECT_EQ(t.flags & 0x80000000u, 0x80000000u);
}

TEST_F(UseObjectTest, ADetectedTrapAreaIsWalkedToAndDisarmed)
{
    Texts({"TrapRemoved"});
    Level& level = Field({{0, 0}});
    const int trap = level.map->AddTrap();
    ASSERT_GE(trap, 0);
    level.map->traps.data[trap].flags = 0x40000000u;
    level.map->traps.data[trap].removal = 3;
    auto* area = new PolyArea;
    area->trapId = level.map->traps.data[trap].id;
    // The area is a square from (500, 40) to (540, 80). Each pass makes room for one point at the
    // end and fills it in.
    for (PolyPoint p : {PolyPoint{500, 40, 0}, PolyPoint{540, 40, 0}, PolyPoint{540, 80, 0}, PolyPoint{500, 80, 0}}) {
        ASSERT_TRUE(area->points.InsertRange(area->points.count, 1));
        area->points.data[area->points.count - 1] = p;
    }
    const int index = level.map->AddPolyArea(area, false);
    ASSERT_GE(index, 0);
    Being& self = AddBeing(level, 2, 100, 50);
    SetPlayer(2, level, 2);
    Skilled(self, kSkillThieving, 6);
    ASSERT_GE(self.GetSkillRank(kSkillThieving), 2);
    auto aim = [&]() {
        Enter(self, 5);
        // Bit 25 says that the index names a trap area and not a map object. The whole value is
        // assigned, so nothing of an earlier aim remains.
        self.behaviour.stateParam = uint32_t(index) | (1u << 25) | (2u << 28);
    };
    aim();
    EXPECT_FALSE(probe.OnUseObject(0, 2));
    EXPECT_GT(self.behaviour.path.count, 0u) << "more than 40 px away: it walks there";

    // At x 470 the being is 30 px from the left edge at 500, within the 40 px allowed. From x 100
    // it was 400 px away and had to walk.
    Place(self, 470, 60);
    aim();
    EXPECT_FALSE(probe.OnUseObject(0, 2));
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"TrapRemoved");
    EXPECT_NE(level.map->traps.data[trap].flags & 0x80000000u, 0u);

    // A disarmed trap is left alone.
    aim();
    EXPECT_TRUE(probe.OnUseObject(0, 2));
    EXPECT_EQ(self.behaviour.state, 0);
    // One line in all: neither the walk nor the visit to the disarmed trap wrote a message.
    EXPECT_EQ(ConsoleLines().size(), 1u);
}

TEST_F(UseObjectTest, ChestsOpenIntoThePanelAndBarrelsAreStruck)
{
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& chest = Object(level, 4, 0);
    Being& self = User(level, 1);
    // While the chest is listed as animating, the panel is requested with kind 1. When the list is
    // empty, the same use asks for kind 2, the middle number of the entry.
    game.animatingObjects.insert(1);
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_TRUE(chest.IsOpen());
    ASSERT_EQ(game.panels.size(), 1u);
    // The panel's target is the object's index: the container id of its stored items.
    EXPECT_EQ(game.panels[0], (std::array<int, 3>{1, 1, 1})) << "still opening: kind 1";

    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u;
    game.animatingObjects.clear();
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_TRUE(chest.IsOpen()) << "an open chest stays open";
    EXPECT_EQ(game.panels.back(), (std::array<int, 3>{1, 2, 1}));

    // A closed barrel: a being without attack moves cannot step closer, so it strikes.
    chest.flags = 36;
    chest.state = 0;
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u;
    EXPECT_FALSE(probe.OnUseObject(0, 1));
    EXPECT_EQ(self.behaviour.state, 5);
    ASSERT_EQ(probe.actions.size(), 1u);
    // Move -1 means no particular attack move, as the being has no move set. The blow does not end
    // the state, so the next call can look at the barrel again.
    EXPECT_EQ(probe.actions[0], (Action{1, 14, -1, 0, 0, 0}));
    // Setting the open bit by hand stands for the result of the blow, which the probe only
    // records.
    chest.state = 0x4000;
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_EQ(self.behaviour.state, 0) << "an open barrel is done";
}

TEST_F(UseObjectTest, TransferObjectsAndTalkingObjects)
{
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& gate = Object(level, 24, 0);
    User(level, 1);
    // The transfer stores a level change; the gate's script runs instead when it names one.
    auto traced = [&](const std::string& prefix) {
        // Comparing only the start of each line lets a test ask for a kind of event without
        // spelling out its details.
        for (const std::string& line : game.trace)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_TRUE(traced("level change"));
    EXPECT_FALSE(traced("script"));

    // The level change of the first use would still be found in the trace and spoil the last check
    // below.
    game.trace.clear();
    MapScript leave;
    std::snprintf(leave.name, sizeof leave.name, "leave");
    leave.text.Grow(1);
    leave.text.data[leave.text.count++] = u'x';
    ASSERT_TRUE(level.map->scripts.Grow(1));
    level.map->scripts.data[level.map->scripts.count++] = leave;
    // The gate names its script by text, and the name must match an entry in the map's scripts.
    // The single letter x is its body, which shows up at the end of the traced line.
    std::snprintf(gate.scriptName, sizeof gate.scriptName, "leave");
    Being& self = *level.GetBeing(1);
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u;
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_TRUE(traced("script 0 1 -1 x"));
    EXPECT_FALSE(traced("level change"));

    gate.flags = 40;
    Enter(self, 5);
    self.behaviour.stateParam = (self.behaviour.stateParam & ~0x7000FFFFu) | 1u;
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_EQ(self.behaviour.conversationPartner, -1) << "an object without a dialogue refuses the start";
}

TEST_F(UseObjectTest, AFarObjectIsApproachedAndOneWithoutPointsIsGivenUp)
{
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& door = Object(level, 0, 0);
    // The object itself is near, but its approach point is 500 px away, and that point decides
    // whether the being has to walk.
    door.points.data[0] = MapPoint{600, 50};
    Being& self = User(level, 1);
    EXPECT_FALSE(probe.OnUseObject(0, 1));
    EXPECT_EQ(self.behaviour.state, 5);
    EXPECT_GT(self.behaviour.path.count, 0u);
    // Bits 16 to 23 now hold the index of the chosen point, 0, as there is just one.
    EXPECT_EQ((self.behaviour.stateParam >> 16) & 0xFF, 0u) << "the nearest point is chosen";
    EXPECT_FALSE(door.IsOpen());

    // Without approach points there is nowhere to stand, so the being gives up and does not wait
    // in state 5.
    door.points.count = 0;
    EXPECT_TRUE(probe.OnUseObject(0, 1));
    EXPECT_EQ(self.behaviour.state, 0);
}

// ---- pick up and put down

TEST_F(StateHandlerTest, PuttingTheHeldItemDownAndWalkingToAnItem)
{
    Level& level = Field();
    Being& self = AddBeing(level, 1, 100, 50);
    SetPlayer(1, level, 1);
    game.players[1].heldItem = Item(swordType);
    Enter(self, 6);
    // All bits set means putting down the held item; any other value used here is the index of an
    // item on the ground.
    self.behaviour.stateParam = 0xFFFFFFFFu;
    EXPECT_FALSE(probe.OnPickUp(0, 1));
    EXPECT_TRUE(game.players[1].heldItem.IsEmpty());
    EXPECT_EQ(game.mouseMode, 0);
    EXPECT_EQ(self.behaviour.state, 0);
    ASSERT_EQ(level.groundItems.count, 1u) << "the held item lies on the ground";
    EXPECT_EQ(level.groundItems.data[0].item.type, swordType);

    // The count before the insertion is the index of the new item; the item put down above keeps
    // index 0.
    const uint32_t index = level.groundItems.count;
    ASSERT_TRUE(level.groundItems.Grow(1));
    ItemOnGround& ground = level.groundItems.data[level.groundItems.count++];
    ground = ItemOnGround();
    ground.x = 600, ground.y = 50, ground.container = -1, ground.item = Item(swordType);
    Enter(self, 6);
    self.behaviour.stateParam = index;
    EXPECT_FALSE(probe.OnPickUp(0, 1));
    EXPECT_EQ(self.behaviour.state, 6);
    EXPECT_GT(self.behaviour.path.count, 0u) << "walks to the item";

    // Near it with an item in hand: nothing is taken.
    ground.x = 130;
    game.players[1].heldItem = Item(swordType);
    EXPECT_FALSE(probe.OnPickUp(0, 1));
    EXPECT_EQ(self.behaviour.state, 0);
}

// ---- attack a map object

TEST_F(StateHandlerTest, AttackingAMapObject)
{
    Level& level = Field({{0, 0}, {0, 0}});
    IAObj& barrel = level.map->objects.data[1];
    barrel.flags = 36;
    barrel.lives = 0;
    barrel.x = 140, barrel.y = 50;
    ASSERT_TRUE(barrel.points.Grow(1));
    barrel.points.data[0] = MapPoint{100, 50};
    barrel.points.count = 1;
    Being& self = AddBeing(level, 16, 100, 50);
    Face(self, 4);
    Arm(self, 3, swordType);
    Enter(self, 7);
    // The low half names object 1, and 0xFF in bits 16 to 23 means that no approach point is
    // chosen yet. The handler replaces it with 0 below.
    self.behaviour.stateParam = 0x00FF0001u;
    EXPECT_TRUE(probe.OnAttackObject(0, 16));
    EXPECT_EQ(self.behaviour.state, 0) << "it cannot be hurt";

    barrel.lives = 10;
    Enter(self, 7);
    self.behaviour.stateParam = 0x00FF0001u;
    probe.longest = 1;
    // Moves 0 and 1 hit the barrel, while move 2 would hit object 3 and must not be chosen.
    probe.objectHits = {{0, 1}, {1, 1}, {2, 3}};
    GameSRand(11);
    // The longest move, 1, is the normal choice; a draw of 1 on the coin flip gives move 0, which
    // also hits. The seed is set again so that the handler gets the same flip.
    const int expected = GameRand() * 2 / 32768 == 1 ? 0 : 1;
    GameSRand(11);
    EXPECT_FALSE(probe.OnAttackObject(0, 16));
    EXPECT_EQ((self.behaviour.stateParam >> 16) & 0xFF, 0u) << "the nearest approach point";
    ASSERT_EQ(probe.actions.size(), 1u);
    EXPECT_EQ(probe.actions[0], (Action{16, 14, expected, 0, 0, 0}));

    probe.actions.clear();
    // The state is still 7 with its parameter intact, so turning the being round is all this step
    // needs.
    Face(self, 0);
    EXPECT_FALSE(probe.OnAttackObject(0, 16));
    ASSERT_EQ(probe.actions.size(), 1u);
    EXPECT_EQ(probe.actions[0], (Action{16, 4, 0, 0, 0, 1})) << "turns first";

    // With a bow it shoots at the object's centre.
    probe.actions.clear();
    Face(self, 4);
    self.inventory.equipment[kSlotWeapon] = Item(bowType);
    EXPECT_FALSE(probe.OnAttackObject(0, 16));
    ASSERT_EQ(probe.actions.size(), 1u);
    EXPECT_EQ(probe.actions[0], (Action{16, 14, -1, 140, 50, 0}));
    // Bit 0x10000000 marks the target as a map object, so object 1 cannot be mistaken for being 1.
    EXPECT_EQ(self.behaviour.target, int32_t(0x10000001));
}

// ---- steal

class StealTest : public StateHandlerTest {
protected:
    void SetUp() override
    {
        StateHandlerTest::SetUp();
        // The ids must be spelled exactly as the code asks for them; the one for stamina differs
        // from the id used for lock picking.
        Texts({"NotEnougStamina", "Steal_Nothing", "Steal_Fail_Bad", "Steal_Fail_Good"});
        Level& level = Field();
        thief = &AddBeing(level, 2, 100, 50);
        victim = &AddBeing(level, 20, 150, 50);
        SetPlayer(2, level, 2);
        Relate(level, 2, 20, 50);
        victim->money = 70;
        thief->money = 5;
        // Rested guarantees at least 60 stamina, enough for two attempts at 30 each.
        Rested(*thief);
    }
    void Aim()
    {
        Enter(*thief, 8);
        // The victim is passed through the path goal, as the partner of a talk is: 20 + 9 = 29.
        thief->behaviour.pathGoal = 20 + 9;
    }
    Being* thief = nullptr;
    Being* victim = nullptr;
};

TEST_F(StealTest, OnlyPlayerCharactersStealAndEveryAttemptCostsStamina)
{
    // Being 30 is bound to no player, so its theft ends at once.
    Being& npc = AddBeing(*game.levels[0], 30, 120, 50);
    Enter(npc, 8);
    npc.behaviour.pathGoal = 20 + 9;
    EXPECT_TRUE(probe.OnSteal(0, 30));
    EXPECT_EQ(npc.behaviour.state, 0);

    victim->money = 0;
    const int before = thief->stamina;
    Aim();
    EXPECT_TRUE(probe.OnSteal(0, 2));
    // The cost is taken even though the victim has nothing, so an attempt is never free once it is
    // made.
    EXPECT_EQ(thief->stamina, before - 30);
    EXPECT_EQ(ConsoleLines().back(), u"Steal_Nothing");

    // One point short of the cost: the attempt is refused and the stamina stays at 29.
    thief->stamina = 29;
    Aim();
    EXPECT_TRUE(probe.OnSteal(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"NotEnougStamina");
    EXPECT_EQ(thief->stamina, 29);
}

TEST_F(StealTest, ASuccessTakesAllTheMoney)
{
    probe.stealChance = 100;
    Aim();
    EXPECT_TRUE(probe.OnSteal(0, 2));
    EXPECT_EQ(thief->money, 75);
    EXPECT_EQ(victim->money, 0);
    // The victim counts successful attempts as well as failed ones.
    EXPECT_EQ(victim->behaviour.stealAttempts, 1);
    EXPECT_TRUE(game.console.lines.empty()) << "no money messages";
    EXPECT_EQ(thief->behaviour.state, 0);
}

TEST_F(StealTest, ADetectedThiefMakesAnEnemyOrIsTalkedTo)
{
    probe.stealChance = 0;
    Aim();
    EXPECT_TRUE(probe.OnSteal(0, 2));
    EXPECT_EQ(ConsoleLines().back(), u"Steal_Fail_Bad");
    EXPECT_EQ(thief->money, 5);
    // Leader 241 makes the victim an enemy; it also targets the thief and goes straight into the
    // attack state.
    EXPECT_EQ(victim->partyLeader, 241);
    EXPECT_EQ(victim->behaviour.targetBeing, 2);
    EXPECT_EQ(victim->behaviour.state, 1);
    EXPECT_EQ(victim->behaviour.stealAttempts, 1);
}

TEST_F(StealTest, AMasterThiefIsSeenOnlyByTheSecondRoll)
{
    Skilled(*thief, kSkillSteal, 15); // second roll: detected at 30 or below
    ASSERT_GT(thief->GetSkillRank(kSkillSteal), 2);
    probe.stealChance = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        GameSRand(seed);
        // This skips the draw of the first roll, which fails anyway with a chance of 0. The next
        // draw decides whether the thief is noticed.
        GameRand();
        // The roll runs from 1 to 100. A draw of 9830 gives 29 + 1 = 30 and is detected, 9831
        // gives 31 and is not.
        const bool detected = GameRand() * 100 / 32768 + 1 <= 30;
        GameSRand(seed);
        // A detection in an earlier pass made the victim an enemy, and each attempt costs 30
        // stamina. Both are restored so that the passes do not depend on each other.
        victim->partyLeader = kNoPartyLeader;
        thief->stamina = 60;
        Aim();
        EXPECT_TRUE(probe.OnSteal(0, 2));
        EXPECT_EQ(ConsoleLines().back(), detected ? u"Steal_Fail_Bad" : u"Steal_Fail_Good");
        EXPECT_EQ(victim->partyLeader, detected ? 241 : kNoPartyLeader);
    }
}

TEST_F(StealTest, AFarVictimIsApproachedAndAnItemInHandStopsTheTheft)
{
    Place(*victim, 600, 50);
    Relate(*game.levels[0], 2, 20, 500);
    Aim();
    EXPECT_FALSE(probe.OnSteal(0, 2));
    EXPECT_EQ(thief->behaviour.state, 8);
    EXPECT_GT(thief->behaviour.path.count, 0u);

    Place(*victim, 150, 50);
    Relate(*game.levels[0], 2, 20, 50);
    // The mouse mode is what tells the handler that an item is in hand here; heldItem itself is
    // not set. The theft is dropped before any stamina is charged.
    game.mouseMode = 2;
    const int before = thief->stamina;
    Aim();
    EXPECT_TRUE(probe.OnSteal(0, 2));
    EXPECT_EQ(thief->stamina, before);
    EXPECT_EQ(thief->behaviour.state, 0);
}

} // namespace
