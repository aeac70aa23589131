// The player's requests on small levels: the free-cell search of walking,
// what a click on a being means, using map objects by kind and state,
// picking up, disarming, putting down, a client's requests going to the
// server, a remote player's checked requests, and spending points.
#include <gtest/gtest.h>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "tests/rules/RulesKit.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/map/Map.h"
#include "world/map/MapLists.h"

namespace {

using ruleskit::ObjectSpec;

// Given as the last argument of AddBeing, where a party member has its player's number instead,
// such as 0 for the local player's party.
constexpr uint8_t kSideHostile = 241;
constexpr uint8_t kSideNeutral = 243;

// A test calls SetUpLevel before anything else, since level and self are null until then and
// State() reads through self. The tests compare the being's state number and its parameter, which
// record what a request made it do.
class PlayerRequestsTest : public ruleskit::RulesFixture {
protected:
    // The local player 0 controls its character (being 0) at (100, 50).
    void SetUpLevel(const std::vector<std::string>& picture, const std::vector<ObjectSpec>& objects = {})
    {
        level = &MakeLevel(0, picture, objects);
        self = &AddBeing(*level, 0, 100, 50, 0);
        SetPlayer(0, *level, 0);
    }
    int State() const { return self->behaviour.state; }

    Level* level = nullptr;
    Being* self = nullptr;
};

TEST_F(PlayerRequestsTest, FreeCellSearchTakesTheFirstFreeCellOfTheRings)
{
    // Cells are 40 x 20; '#' blocks.
    SetUpLevel({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####."});
    // Ring n is the square of cells n steps from the start, and the start cell itself uses up one
    // of the allowed rings, so a limit of 4 reaches ring 3. From (130, 30), cell (3, 1), ring 1
    // begins at cell (2, 0), whose centre is (100, 10). A free start cell keeps the exact point
    // (10, 10) and is not moved to its centre (20, 10).
    struct Case {
        int x, y, rings;
        bool found;
        int wantX, wantY;
        const char* what;
    } cases[] = {
        {10, 10, 4, true, 10, 10, "a free cell keeps the point"},
        {130, 30, 4, true, 100, 10, "the left column's upper corner comes first"},
        {210, 70, 4, true, 260, 50, "the right column when the left one is blocked"},
        {170, 90, 3, true, 260, 50, "ring 2: the right column's upper corner"},
        {150, 70, 3, false, 150, 70, "none within the ring limit: unchanged"},
        {150, 70, 4, true, 20, 10, "ring 3: the upper left corner"},
    };
    for (const Case& c : cases) {
        // The search writes its result back through the pointers, so each case works on copies; a
        // failed search has to leave them as they were.
        int x = c.x, y = c.y;
        EXPECT_EQ(engine.FindFreeCell(0, &x, &y, c.rings), c.found) << c.what;
        EXPECT_EQ(x, c.wantX) << c.what;
        EXPECT_EQ(y, c.wantY) << c.what;
    }
    int x = 10, y = 10;
    EXPECT_FALSE(engine.FindFreeCell(5, &x, &y, 4)) << "no level";
}

TEST_F(PlayerRequestsTest, WalkingGoesToTheNearestFreeCellOrNowhere)
{
    // The point (170, 70) lies in cell (4, 3), the middle of a 3 x 3 wall. Ring 1 is blocked all
    // round, so the walk needs a cell from ring 2.
    SetUpLevel({"........", "........", "...###..", "...###..", "...###..", "........"});
    // Inside the wall: the target moves to a free cell and the being walks.
    EXPECT_TRUE(engine.RequestWalkTo(PointRequest{0, 0, 170, 70, 0x20000000u}));
    EXPECT_EQ(State(), 2);
    // The state alone would not show that a way was found, so the path must hold at least one
    // entry.
    ASSERT_GT(self->behaviour.path.count, 0u);

    engine.SetBeingState(0, 0, 0);
    EXPECT_FALSE(engine.RequestWalkTo(PointRequest{0, 3, 20, 10, 0})) << "a player without a being";
}

TEST_F(PlayerRequestsTest, WalkingIntoAWallWithNoFreeCellNearStaysPut)
{
    // The point is in row 7 and the one open row is row 0, seven rings away, so the request is
    // refused and the being keeps its state.
    SetUpLevel({"....", "####", "####", "####", "####", "####", "####", "####", "####", "####"});
    EXPECT_FALSE(engine.RequestWalkTo(PointRequest{0, 0, 60, 150, 0})) << "no free cell within three rings";
    EXPECT_EQ(State(), 0);
}

TEST_F(PlayerRequestsTest, ClickOnABeingByModeAttackModeAndSide)
{
    SetUpLevel({"........", "........"});
    AddBeing(*level, 20, 200, 30, kSideHostile);
    AddBeing(*level, 21, 220, 30, kSideNeutral);
    AddBeing(*level, 22, 240, 30, 0); // in the player's party
    PlayerSlot& player = game.players[0];
    // The results are -1 for an attack, 0 for nothing to do and 2 for mouse mode 22. Mode 21
    // attacks even a neutral being, and so does attack mode, but attack mode still spares a party
    // member. A being that does not exist gives 0.
    struct Case {
        int mode;
        bool attackMode;
        int target;
        int want;
    } cases[] = {
        {22, false, 21, 2},  {21, false, 21, -1}, {0, false, 20, -1}, {0, false, 21, 0},
        {0, true, 21, -1},   {0, true, 22, 0},    {0, false, 99, 0},
    };
    for (const Case& c : cases) {
        player.attackMode = c.attackMode ? 1 : 0;
        EXPECT_EQ(engine.GetBeingClickAction(0, 0, c.mode, c.target, false), c.want)
            << "mode " << c.mode << " attack mode " << c.attackMode << " target " << c.target;
    }
    player.attackMode = 0;

    // RequestBeingAction returns the same number as the click test and also acts on it: -1 puts
    // the being in state 1 with the target stored.
    EXPECT_EQ(engine.RequestBeingAction(0, 0, 0, 20, 0), -1);
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(self->behaviour.targetBeing, 20);
    EXPECT_EQ(engine.RequestBeingAction(0, 0, 22, 21, 0), 2);
    EXPECT_EQ(State(), 8);
    // The path goal of a being is its number plus 9, so being 21 becomes 30.
    EXPECT_EQ(self->behaviour.pathGoal, 21 + 9);
    // Back to state 0 first, or the check that a click on a neutral being starts nothing would see
    // the state left by the request before.
    engine.SetBeingState(0, 0, 0);
    EXPECT_EQ(engine.RequestBeingAction(0, 0, 0, 21, 0), 0) << "nothing to do with a friend";
    EXPECT_EQ(State(), 0);
}

TEST_F(PlayerRequestsTest, UsingAMapObjectByKindAndState)
{
    // Objects: 1 a plain door, 2 an open door, 3 a locked door that can be
    // broken, 4 a barrel, 5 a chest.
    SetUpLevel({"abcde...", "........"}, {{0, 0}, {0, 0x4000}, {0, 1}, {9, 0}, {1, 0}});
    // Objects are numbered from 1 and the list is indexed by that number, so data[3] is the locked
    // door. Its lives decide between attacking and using it.
    level->map->objects.data[3].lives = 10;
    // State 5 uses the object and state 7 attacks it. In the parameter the low 16 bits are the
    // object's number and the top byte is the use mode: chest 5 gives 0x10FF0005, or 0x20FF0005
    // with mouse mode 23. A barrel is attacked even outside attack mode, a chest only in it.
    struct Case {
        int object, mouseMode;
        bool attackMode;
        int wantState;
        uint32_t wantParam;
    } cases[] = {
        {1, 0, false, 5, 0x10FF0001u}, {2, 0, false, 5, 0x00FF0002u}, {3, 0, false, 7, 0x00FF0003u},
        {4, 0, false, 7, 0x00FF0004u}, {5, 0, false, 5, 0x10FF0005u}, {5, 0, true, 7, 0x00FF0005u},
        {5, 23, false, 5, 0x20FF0005u},
    };
    for (const Case& c : cases) {
        // Each case starts from state 0, so no state is left over from the case before.
        engine.SetBeingState(0, 0, 0);
        game.players[0].attackMode = c.attackMode ? 1 : 0;
        EXPECT_TRUE(engine.RequestUseObject(0, 0, c.mouseMode, c.object, 0, 0, 0, 0)) << c.object;
        EXPECT_EQ(State(), c.wantState) << c.object;
        EXPECT_EQ(self->behaviour.stateParam, c.wantParam) << c.object;
    }
    level->map->objects.data[3].lives = 0;
    engine.SetBeingState(0, 0, 0);
    game.players[0].attackMode = 0;
    ASSERT_TRUE(engine.RequestUseObject(0, 0, 0, 3, 0, 0, 0, 0));
    EXPECT_EQ(State(), 5) << "a locked door without hit points is used, not attacked";
    // Five objects exist, so number 6 lies just past the end.
    EXPECT_FALSE(engine.RequestUseObject(0, 0, 0, 6, 0, 0, 0, 0)) << "no such object";
    EXPECT_FALSE(engine.RequestUseObject(0, 0, 0, 0, 0, 0, 0, 0)) << "object 0 is none";
}

TEST_F(PlayerRequestsTest, PickingUpDisarmingAndPuttingDown)
{
    SetUpLevel({"........", "....#...", "........"});
    ItemRecord item;
    item.type = 1;
    item.count = 1;
    ASSERT_TRUE(engine.AddGroundItem(0, 200, 30, -1, item, 0, RulesEngine::kNeverExpires, 0, 0));
    engine.RequestPickUp(0, 0, 0, 0);
    EXPECT_EQ(State(), 6);
    // For a pick-up in state 6 the parameter is the ground item's index. Putting down uses the
    // same state with 0xFFFFFFFF, which is how the two differ.
    EXPECT_EQ(self->behaviour.stateParam, 0u);
    engine.SetBeingState(0, 0, 0);
    engine.RequestPickUp(0, 0, 1, 0);
    EXPECT_EQ(State(), 0) << "no ground item 1";

    auto* area = new PolyArea();
    ASSERT_GE(level->map->AddPolyArea(area, false), 0);
    engine.RequestDisarmTrap(0, 0, 0, 0, 0);
    EXPECT_EQ(State(), 5);
    // Disarming shares state 5 with using an object; the top byte 0x22 sets it apart, and the low
    // 16 bits are the trap area's number, here 0.
    EXPECT_EQ(self->behaviour.stateParam & 0xFF00FFFFu, 0x22000000u) << "bits 16..23: the state's approach point";
    engine.SetBeingState(0, 0, 0);
    engine.RequestDisarmTrap(0, 0, 0, 1, 0);
    EXPECT_EQ(State(), 0) << "no trap area 1";

    engine.RequestDropHeldItem(PointRequest{0, 0, 170, 30, 0});
    EXPECT_EQ(State(), 0) << "nothing held";
    game.players[0].heldItem = item;
    // Cell (4, 1) is blocked, so the search takes ring 1's upper left cell (3, 0) with its centre
    // at (140, 10). The word packs y into the high half and x into the low half.
    engine.RequestDropHeldItem(PointRequest{0, 0, 170, 30, 0}); // inside the wall
    EXPECT_EQ(State(), 6);
    EXPECT_EQ(self->behaviour.stateParam, 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(self->behaviour.behaviourWord2), (10u << 16) | 140u) << "the nearest free cell's centre";
}

TEST_F(PlayerRequestsTest, AClientSendsItsRequestsAndChangesNothing)
{
    SetUpLevel({"abc.....", "........"}, {{0, 0}, {9, 0}});
    AddBeing(*level, 20, 200, 30, kSideHostile);
    ItemRecord item;
    item.type = 1;
    item.count = 1;
    // The expiry time has different high and low halves so that both can be recognised in the
    // request sent for this item.
    ASSERT_TRUE(engine.AddGroundItem(0, 200, 30, -1, item, 0, 0x123456789ALL, 0, 0));
    // A network game without the server flag makes this machine a client.
    game.network = true;
    game.mouseMode = 3;
    EXPECT_TRUE(engine.RequestWalkTo(PointRequest{0, 0, 300, 30, 0x20000030u}));
    EXPECT_EQ(engine.RequestBeingAction(0, 0, 0, 20, 0x10), -1);
    EXPECT_TRUE(engine.RequestUseObject(0, 0, 0, 2, 0, 0, 0, 0));
    engine.RequestPickUp(0, 0, 0, 0);
    // Nothing is held yet, so this call sends nothing; the list below has one action 5, from the
    // second call.
    engine.RequestDropHeldItem(PointRequest{0, 0, 5, 6, 0});
    game.players[0].heldItem = item;
    engine.RequestDropHeldItem(PointRequest{0, 0, 5, 6, 0});
    // The item to pick up is named by its expiry time, not its index: 0x123456789A is split into
    // 18 (0x12) and 878082202 (0x3456789A). The barrel's 805306368 is 0x30000000, a use mode in
    // the top byte. Flags are printed in hexadecimal, the other values in decimal.
    EXPECT_EQ(game.sentRequests,
              (std::vector<std::string>{"action 0 20000030 3 300 30 0", "action 1 00000010 0 20 0 0",
                                        "action 2 00000000 0 2 805306368 0", "action 3 00000000 3 18 878082202 0",
                                        "action 5 00000000 3 5 6 0"}));
    EXPECT_EQ(State(), 0);
}

TEST_F(PlayerRequestsTest, ARemotePlayersRequestsAreChecked)
{
    SetUpLevel({"a.......", "........"}, {{9, 0}});
    // The second level has to exist, so that the refusals below come from the sender being
    // elsewhere and not from an empty level slot.
    Level& other = MakeLevel(1, {"........"});
    Being& remote = AddBeing(*level, 1, 200, 30, 1);
    SetPlayer(1, *level, 1, false);
    game.server = game.network = true;
    // The use mode of a remote request comes with it.
    EXPECT_TRUE(engine.RequestUseObject(0, 1, 0, 1, 0, 0, 0x10000000, 0));
    EXPECT_EQ(remote.behaviour.state, 5) << "a remote barrel click is used as asked";
    remote.behaviour.state = 0;
    EXPECT_FALSE(engine.RequestUseObject(1, 1, 0, 1, 0, 0, 0x10000000, 0)) << "not the sender's level";
    // Mode 21 attacks a neutral being, so the 0 here comes from the target being the sender's own
    // character.
    EXPECT_EQ(engine.RequestBeingAction(0, 1, 21, 1, 0), 0) << "not its own being";
    EXPECT_FALSE(engine.RequestWalkTo(PointRequest{1, 1, 20, 10, 0})) << "not the sender's level";
    EXPECT_EQ(remote.behaviour.state, 0);
    (void)other;
}

TEST_F(PlayerRequestsTest, SpendingAndUndoingPoints)
{
    SetUpLevel({"........"});
    // Skill numbers start at 70, so skill 80 is stored at index 10.
    const int skill = 80, s = skill - 70;
    self->abilityPoints = 10;
    self->attribs.skills[s].points = 48;
    // Five points are asked for, but 48 leaves room for two. Just those two are paid for, so 10
    // ability points become 8.
    EXPECT_TRUE(engine.SpendPoints(0, -1, skill, 5));
    EXPECT_EQ(self->attribs.skills[s].points, 50) << "the cap of 50 raw points";
    EXPECT_EQ(self->abilityPoints, 8);
    EXPECT_EQ(self->spentSkillPoints[s], 2);
    EXPECT_EQ(game.players[0].flags & 0x10u, 0x10u);
    EXPECT_EQ(engine.statsPageDirty, 1);

    self->attribs.skills[s].points = 20;
    self->spentSkillPoints[s] = 3;
    // Ten are asked back, but three were spent since the confirmation: 20 - 3 = 17, and the 8
    // unspent points grow to 11.
    EXPECT_TRUE(engine.SpendPoints(0, -1, skill, -10));
    EXPECT_EQ(self->attribs.skills[s].points, 17) << "only the points added since the confirmation";
    EXPECT_EQ(self->spentSkillPoints[s], 0);
    EXPECT_EQ(self->abilityPoints, 11);

    self->attribs.atts[2] = 3;
    self->spentAttributePoints[2] = 6;
    // The value 3 can give up two points before it reaches 1, so the spent count falls from 6 to 4
    // and two points come back, although five were asked for.
    EXPECT_TRUE(engine.SpendPoints(0, 2, -1, -5));
    EXPECT_EQ(self->attribs.atts[2], 1) << "an attribute stays at 1 or more";
    EXPECT_EQ(self->spentAttributePoints[2], 4);
    EXPECT_EQ(self->attributePoints, 2);
    self->attributePoints = 1;
    EXPECT_TRUE(engine.SpendPoints(0, 2, -1, 4));
    EXPECT_EQ(self->attribs.atts[2], 2) << "limited by the unspent points";

    engine.statsPageDirty = 0;
    game.players[0].flags = 0;
    struct Refused {
        int attribute, skill, amount;
    } refused[] = {{5, -1, 1}, {-1, 69, 1}, {-1, 103, 1}, {0, 70, 1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, 0}};
    for (const Refused& r : refused)
        EXPECT_FALSE(engine.SpendPoints(0, r.attribute, r.skill, r.amount)) << r.attribute << " " << r.skill;
    EXPECT_FALSE(engine.SpendPoints(-1, 0, -1, 1));
    // A refused request must leave both the redraw mark and the player's flag bits alone, which is
    // why they were cleared before the loop.
    EXPECT_EQ(engine.statsPageDirty, 0);
    EXPECT_EQ(game.players[0].flags, 0u);

    game.network = true;
    // True here means that the request was sent, not that points were spent.
    EXPECT_TRUE(engine.SpendPoints(0, -1, skill, 3));
    EXPECT_EQ(game.sentRequests, std::vector<std::string>{"spend -1 80 3"});
    EXPECT_EQ(self->attribs.skills[s].points, 17) << "a client only asks";
}

TEST_F(PlayerRequestsTest, RepairModeOpensTheInventory)
{
    SetUpLevel({"........"});
    // An open panel and a mouse mode that is not allowed each refuse on their own, so one is
    // lifted before the other is tried.
    game.players[0].panelMode = 2;
    EXPECT_FALSE(engine.EnterRepairMode()) << "an interaction panel is open";
    game.players[0].panelMode = 0;
    game.mouseModeAllowed = false;
    EXPECT_FALSE(engine.EnterRepairMode());
    game.mouseModeAllowed = true;
    game.activeComponents.insert("invbtns-left_uic");
    EXPECT_TRUE(engine.EnterRepairMode());
    EXPECT_EQ(game.mouseMode, 19);
}

} // namespace
