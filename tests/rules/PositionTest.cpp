/*
 * Checks where a being may stand: what blocks a position, which trap areas fire, how positions are
 * clamped and how overlapping beings are pushed apart, plus trap discovery and two strategy
 * helpers. The level tests draw a map, set footprints in the session double's frames, call the
 * engine and read the frames again. FindObstacle and CheckPolyAreas only probe the coordinates
 * they are given, while SetBeingPosition and ResolveBeingOverlaps move the being. The expected
 * numbers rest on the kit's 40 x 20 cells and 20 x 10 footprints: a being at (100, 70) covers x 90
 * to 110 and y 65 to 75.
 */
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "rules/ai/Strategy.h"
#include "tests/rules/RulesKit.h"

namespace {

using ruleskit::ObjectSpec;
// FindObstacle answers -1 for a free place, a being's index for a being, this value for walls,
// polygons and the map's border, and this value plus the object number for a map object, so object
// 1 gives kBlocked + 1.
constexpr int kBlocked = 0x10000000;

class RulesPositionTest : public ruleskit::RulesFixture {
protected:
    // Returns a copy, so it must be read again after each move. The lookup would also add an empty
    // frame for a being that was never placed.
    BeingFrame FrameOf(Being& b) { return game.frames[&b]; }
    // A square blocking polygon (clockwise on the screen).
    void AddSquare(Level& level, int x0, int y0, int x1, int y1, int32_t trapId = -1)
    {
        // With the default trapId of -1 the square blocks; with a trap's id it becomes that trap's
        // area. The map is handed the pointer, and the tests never delete it.
        auto* area = new PolyArea();
        area->trapId = trapId;
        area->flags = 0;
        const PolyPoint corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        // Grow only makes room. The count is raised point by point in the loop below.
        ASSERT_TRUE(area->points.Grow(4));
        for (const PolyPoint& p : corners)
            area->points.data[area->points.count++] = p;
        ASSERT_GE(level.map->AddPolyArea(area, false), 0);
    }
};

TEST_F(RulesPositionTest, ObstaclesOfCellsObjectsPolygonsAndBeings)
{
    // Object 1 is a closed door whose cells block while closed.
    Level& level = MakeLevel(0, {"#a......", "........", "..#.....", "........", "........"}, {{0, 0}});
    Being& a = AddBeing(level, 16, 100, 70);
    AddBeing(level, 17, 200, 70);

    // Being index -1 stands for no being, so the rectangle has to supply the footprint. This one
    // spans the wall in column 0 and the door in column 1.
    const Rect wide{0, 0, 200, 30};
    EXPECT_EQ(engine.FindObstacle(0, -1, &wide, 0, 10, 0, -1), -1) << "x = 0 counts as free";
    EXPECT_EQ(engine.FindObstacle(0, -1, &wide, 1, 10, 0, -1), kBlocked + 1);
    EXPECT_EQ(engine.FindObstacle(0, -1, nullptr, 100, 70, 0, -1), kBlocked) << "no rectangle at all";
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 100, 50, 0, -1), kBlocked) << "a plain wall";
    // The footprint covers x 30 to 50 and so touches both the wall cell (0 to 39) and the door
    // cell (40 to 79).
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 40, 10, 0, -1), kBlocked + 1) << "the door wins over the wall";
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 315, 10, 0, -1), kBlocked) << "past the right edge";
    // x 185 to 205 overlaps being 17, which covers 190 to 210. The next checks repeat this spot,
    // so only the flag, the reference being or the dying state can change the answer.
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 195, 70, 0, -1), 17);
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 195, 70, 4, -1), -1) << "flag 4 leaves beings out";
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 100, 50, 2, -1), -1) << "flag 2 leaves cells out";
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 195, 70, 0, 17), -1) << "the reference being never blocks";
    // Being 17 stays in the level with its frame; only the session's answer about its death
    // animation changes.
    game.dying.insert(level.GetBeing(17));
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 195, 70, 0, -1), -1) << "a dying being never blocks";
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 100, 70, 0, -1), -1) << "a being does not block itself";

    // Same probe as the door check above. With the door open its cell no longer counts, and the
    // answer falls back to the plain wall under the footprint's left half.
    level.map->objects.data[1].state |= IAObj::kOpen;
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 40, 10, 0, -1), kBlocked) << "the open door leaves the wall";
    (void)a;
}

TEST_F(RulesPositionTest, BlockingPolygonsAndTheirFlags)
{
    // 400 x 300 px of open ground, so a blocked answer inside the map can come only from the
    // polygon.
    Level& level = MakeLevel(0, std::vector<std::string>(15, std::string(10, '.')));
    Being& b = AddBeing(level, 16, 20, 20);
    AddSquare(level, 100, 100, 200, 200);
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 150, 150, 0, -1), kBlocked);
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 50, 150, 0, -1), -1);
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 150, 250, 0, -1), -1);
    // The centre is outside, but the footprint reaches x 105, past the edge at 100.
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 95, 150, 0, -1), kBlocked) << "touching the edge";
    // CheckPolyAreas answers true when no trap area was entered and false when one was.
    EXPECT_TRUE(engine.CheckPolyAreas(0, 16, nullptr, 150, 150, true)) << "a blocking polygon is no trap";

    level.map->polyAreas.data[0]->flags = 1; // acts only on beings without a player
    b.playerSlot = 0;
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 150, 150, 0, -1), -1);
    b.playerSlot = kNoPlayer;
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 150, 150, 0, -1), kBlocked);
}

TEST_F(RulesPositionTest, ARectangularTrapAreaFiresOnlyForThoseWhoStepIntoIt)
{
    // A map file keeps an area's points as they were drawn (clockwise on the
    // screen): a rectangle's east edge runs straight down, and the side it
    // bounds holds as well as the others.
    Level& level = MakeLevel(0, std::vector<std::string>(15, std::string(15, '.')));
    AddBeing(level, 16, 20, 20);
    Map& map = *level.map;
    const int trap = map.AddTrap();
    ASSERT_GE(trap, 0);
    auto* area = new PolyArea();
    // The area refers to its trap by id, while AddTrap returns the trap's index in the map's list.
    area->trapId = map.traps.data[trap].id;
    const PolyPoint corners[4] = {{100, 100, 0}, {200, 100, 0}, {200, 200, 0}, {100, 200, 0}};
    ASSERT_TRUE(area->points.Grow(4));
    for (const PolyPoint& p : corners)
        area->points.data[area->points.count++] = p;
    ASSERT_TRUE(map.AppendPolyArea(area));
    // West, east, north and south of the area. The nearest footprint edge stays at least 50 px
    // away: 250 against the east side at 200.
    for (const auto& [x, y] : {std::pair{40, 150}, std::pair{260, 150}, std::pair{150, 40}, std::pair{150, 260}})
        EXPECT_TRUE(engine.CheckPolyAreas(0, 16, nullptr, x, y, true)) << "beside it at " << x << ", " << y;
    // Must be read before the probe inside, which sets the flag. Here it shows that none of the
    // four outside probes fired the trap.
    EXPECT_EQ(map.traps.data[trap].flags & MapTrap::kFired, 0u);
    EXPECT_FALSE(engine.CheckPolyAreas(0, 16, nullptr, 150, 150, true)) << "inside";
    EXPECT_NE(map.traps.data[trap].flags & MapTrap::kFired, 0u);
}

// Areas and map objects come from map files, level states and servers with
// any 32-bit points: a trap area spanning every coordinate, one far out at
// the opposite end, and a map object whose outline lies at the far corner.
TEST_F(RulesPositionTest, AreasAndObjectsAtTheEndsOfTheCoordinates)
{
    Level& level = MakeLevel(0, std::vector<std::string>(15, std::string(10, '.')), {{1, 0}});
    Being& b = AddBeing(level, 16, 150, 150, 0);
    Map& map = *level.map;
    const int trap = map.AddTrap();
    ASSERT_GE(trap, 0);
    // This square is 4294967295 wide, more than a 32-bit int holds, so edge differences taken in
    // int would overflow.
    AddSquare(level, INT_MIN, INT_MIN, INT_MAX, INT_MAX, map.traps.data[trap].id);
    AddSquare(level, INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX);
    AddSquare(level, INT_MIN, INT_MIN, INT_MIN + 10, INT_MIN + 10);
    // A triangle whose edges span the whole range both ways.
    auto* slanted = new PolyArea();
    // The slanted edge is the line x + y = -1, with the triangle on the smaller side. The
    // footprint around (150, 150) has its nearest corner at (140, 145), a sum of 285, and so lies
    // outside.
    const PolyPoint corners[3] = {{INT_MIN, INT_MAX, 0}, {INT_MAX, INT_MIN, 0}, {INT_MIN, INT_MIN, 0}};
    ASSERT_TRUE(slanted->points.Grow(3));
    for (const PolyPoint& p : corners)
        slanted->points.data[slanted->points.count++] = p;
    ASSERT_GE(map.AddPolyArea(slanted, false), 0);

    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, 150, 150, 0, -1), -1) << "the far areas block nothing here";
    EXPECT_EQ(engine.FindObstacle(0, -1, nullptr, INT_MAX, INT_MAX, 0, -1), kBlocked) << "off the map";
    const Rect wide{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_EQ(engine.FindObstacle(0, -1, &wide, 150, 150, 0, -1), kBlocked);
    EXPECT_FALSE(engine.CheckPolyAreas(0, 16, nullptr, 150, 150, true)) << "inside the trap area";
    EXPECT_NE(map.traps.data[trap].flags & MapTrap::kFired, 0u);
    EXPECT_TRUE(engine.CheckPolyAreas(0, 16, nullptr, 150, 150, false)) << "the triangle lies beyond its slant";
    EXPECT_FALSE(engine.CheckPolyAreas(0, -1, &wide, INT_MAX, INT_MAX, false));

    // The party looks for traps around it; the object is far out of reach.
    IAObj& far = map.objects.data[1];
    // From the being at 150 to a point at INT_MIN is 2147483798 px, beyond INT_MAX. A distance
    // that wrapped around could pass for a near one and reveal the object, so its mark has to stay
    // 1.
    far.x = far.y = -1;
    far.mark = 1;
    ASSERT_TRUE(far.points.Grow(1));
    far.points.data[far.points.count++] = {INT_MIN, INT_MIN};
    engine.MarkActionSet(0, 16);
    EXPECT_EQ(far.mark, 1);
    (void)b;
}

TEST_F(RulesPositionTest, SetPositionClampsAndLogsOnce)
{
    // Created first so that it is already capturing when the position is set.
    scenekit::LogCapture log;
    Level& level = MakeLevel(0, {"......", "......", "......"});
    Being& b = AddBeing(level, 16, 50, 30);
    engine.SetBeingPosition(0, 16, 40000, 100, false, false);
    // The map is 240 x 60 px and the footprint reaches 10 px sideways and 5 px up and down, so
    // centres are held to x 10 to 230 and y 5 to 55.
    EXPECT_EQ(FrameOf(b).x, 240 - 10) << "the footprint's right edge on the map's";
    EXPECT_EQ(FrameOf(b).y, 60 - 5);
    const std::string text = log.Text();
    const size_t at = text.find("ERROR: SetPositionCheck (40000:100)");
    ASSERT_NE(at, std::string::npos) << text;
    // The word starts 7 characters into the first message, so a search from 20 characters in can
    // match only a second message.
    EXPECT_EQ(text.find("SetPositionCheck", at + 20), std::string::npos);
    EXPECT_TRUE(b.behaviour.actionSetThisFrame);

    // The far ends of the coordinates land on the map's edges too.
    engine.SetBeingPosition(0, 16, INT_MIN, INT_MAX, false, false);
    EXPECT_EQ(FrameOf(b).x, 10);
    EXPECT_EQ(FrameOf(b).y, 60 - 5);
    engine.SetBeingPosition(0, 16, INT_MAX, INT_MIN, false, false);
    EXPECT_EQ(FrameOf(b).x, 240 - 10);
    EXPECT_EQ(FrameOf(b).y, 5);
    engine.SetBeingPosition(0, 16, -50, -50, false, false);
    EXPECT_EQ(FrameOf(b).x, 10);
    EXPECT_EQ(FrameOf(b).y, 5);

    AddBeing(level, 17, 150, 30);
    // The fifth argument asks for a free place. x 142 to 162 would overlap being 17 at 140 to 160,
    // so the being keeps the x of 10 from the call before.
    engine.SetBeingPosition(0, 16, 152, 30, true, false);
    EXPECT_EQ(FrameOf(b).x, 10) << "only if free: the other being stays in the way";
    // This place is free, as x ends at 110. The last argument also leaves the being with a patrol
    // of just this one point.
    engine.SetBeingPosition(0, 16, 100, 40, true, true);
    EXPECT_EQ(FrameOf(b).x, 100);
    ASSERT_EQ(b.behaviour.patrol.count, 1u);
    EXPECT_EQ(b.behaviour.patrol.data[0].x, 100);
    EXPECT_EQ(b.behaviour.strategyKind, 4);
}

TEST_F(RulesPositionTest, StuckBeingMovesToTheFirstFreeCellOfTheRings)
{
    Level& level = MakeLevel(0, {"......", "..#...", "......"});
    Being& b = AddBeing(level, 16, 100, 30);
    engine.ResolveBeingOverlaps(0, 16, true);
    // The wall cell covers x 80 to 119 and y 20 to 39. The footprint goes flush against its
    // corner: 80 - 1 - 10 = 69 and 20 - 1 - 5 = 14.
    EXPECT_EQ(FrameOf(b).x, 69) << "ring 1 starts at the cell up and left";
    EXPECT_EQ(FrameOf(b).y, 14);
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, FrameOf(b).x, FrameOf(b).y, 0, -1), -1);
}

TEST_F(RulesPositionTest, NoFreePlaceWithinReachLeavesTheBeing)
{
    // Free cells lie more than 200 px away (five cells of 40).
    Level& level = MakeLevel(0, {"##########.", "##########.", "##########."});
    // The only open column starts at x 400, 380 px from the being, so the search ends without a
    // place and the position must stay untouched.
    Being& b = AddBeing(level, 16, 20, 30);
    engine.ResolveBeingOverlaps(0, 16, true);
    EXPECT_EQ(FrameOf(b).x, 20);
    EXPECT_EQ(FrameOf(b).y, 30);
}

TEST_F(RulesPositionTest, APushedBeingPushesTheNextOne)
{
    Level& level = MakeLevel(0, {"......", "..#...", "......"});
    Being& a = AddBeing(level, 16, 100, 30);
    // Being 17 stands exactly where the previous test's stuck being ends up, so being 16 takes
    // that place and 17 has to give way.
    Being& b = AddBeing(level, 17, 69, 14);
    engine.ResolveBeingOverlaps(0, 16, true);
    EXPECT_EQ(FrameOf(a).x, 69);
    EXPECT_EQ(FrameOf(a).y, 14);
    // Being 16 now covers x 59 to 79, so the next footprint starts at 80 and is centred on 90. Its
    // bottom at y 19 stays just above the wall.
    EXPECT_EQ(FrameOf(b).x, 90) << "the ring's first free cell that the fixed being leaves";
    EXPECT_EQ(FrameOf(b).y, 14);
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, FrameOf(a).x, FrameOf(a).y, 0, -1), -1);
    EXPECT_EQ(engine.FindObstacle(0, 17, nullptr, FrameOf(b).x, FrameOf(b).y, 0, -1), -1);
}

TEST_F(RulesPositionTest, ClearAllRecordsHoldCurrentFootprints)
{
    // A record of being 17 from an earlier run must not decide the test of a
    // later one: it is refilled from the current footprint.
    Level& level = MakeLevel(0, {"......", "..#...", "......"});
    Being& a = AddBeing(level, 16, 100, 30);
    Being& b = AddBeing(level, 17, 210, 50);
    // The stale record puts being 17's footprint at 59 to 79 by 9 to 19, right on the place being
    // 16 needs, while its real frame covers x 200 to 220. If the record were believed, 16 would go
    // elsewhere or 17 would be pushed.
    engine.placement[17] = RulesEngine::PlacementRecord{0, 1, 59, 9, 79, 19, 69, 14};
    engine.ResolveBeingOverlaps(0, 16, true);
    EXPECT_EQ(FrameOf(a).x, 69);
    EXPECT_EQ(FrameOf(b).x, 210);
}

TEST(RulesStrategyHelpers, TurnTowardAndReactionDelay)
{
    struct Case {
        int animation, row, moveState, direction;
        bool turn;
    };
    // Directions run from 0 to 7 in a circle, so 0 and 7 are one step apart and 3 and 5 are two.
    // Animation 11 is 8 + 3, and its low three bits give direction 3.
    const Case cases[] = {
        {3, 0, 0, 3, false},  // already facing
        {3, 0, 0, 4, true},   // standing
        {3, 2, 5, 4, false},  // walking, one step away
        {0, 2, 6, 7, false},  // wraps around
        {3, 2, 7, 5, true},   // walking, two steps away
        {3, 11, 5, 4, true},  // a blow in progress
        {11, 0, 0, 3, false}, // only the direction bits of the animation count
    };
    for (const Case& c : cases) {
        BeingMotion m;
        m.animation = c.animation;
        m.row = c.row;
        m.moveState = c.moveState;
        EXPECT_EQ(Strategy::TurnToward(m, c.direction), c.turn) << c.animation << " " << c.direction;
    }
    // Neighbouring inputs such as 10 and 11, 20 and 21 or 56 and 57 pin the places where the delay
    // changes. The largest unsigned value must give 0 as well, not wrap round to a long delay.
    const uint32_t delays[][2] = {{0, 5000}, {1, 4000}, {9, 2000}, {10, 1500}, {11, 1400}, {20, 1000},
                                  {21, 900}, {56, 100},  {57, 0},    {0xFFFFFFFFu, 0}};
    for (const auto& d : delays)
        EXPECT_EQ(Strategy::GetReactionDelay(d[0]), d[1]) << d[0];
}

TEST_F(RulesPositionTest, ThePartyDiscoversTrapsNearby)
{
    // Object 1: a trapped chest 50 px away; object 2: one 400 px away; a
    // trap polygon 100 px away.
    Level& level = MakeLevel(0, std::vector<std::string>(30, std::string(20, '.')), {{1, 0}, {1, 0}});
    Being& b = AddBeing(level, 16, 100, 100, 0);
    const int p = b.GetPartyPerception();
    ASSERT_GT(p, 0) << "the kit's beings perceive something";
    Map& map = *level.map;
    IAObj& nearChest = map.objects.data[1];
    IAObj& farChest = map.objects.data[2];
    // A mark equal to the party's perception is the highest that should still be found. The far
    // chest has the easy mark 1, so only its distance can keep it hidden.
    nearChest.x = 150, nearChest.y = 100, nearChest.mark = uint16_t(p);
    farChest.x = 500, farChest.y = 100, farChest.mark = 1;
    const int trap = map.AddTrap();
    ASSERT_GE(trap, 0);
    map.traps.data[trap].detection = 0;
    AddSquare(level, 200, 80, 260, 120, map.traps.data[trap].id);

    // A server with another player in the level, who is sent the area's state.
    game.network = game.server = true;
    game.players[1].active = 1;
    game.players[1].levelSlot = 0;
    // Counts the updates whose first byte is 1 in everything queued for player 1 so far, so a
    // total that stays at 1 after another call means nothing new was sent.
    auto areaStates = [&] {
        int n = 0;
        for (const PlayerUpdate& u : game.players[1].updates)
            n += u.bytes[0] == 1 ? 1 : 0;
        return n;
    };
    engine.MarkActionSet(0, 16);
    EXPECT_EQ(nearChest.mark, IAObj::kMarkShown);
    EXPECT_EQ(farChest.mark, 1) << "beyond 300 px";
    EXPECT_NE(map.traps.data[trap].flags & MapTrap::kDetected, 0u);
    EXPECT_EQ(areaStates(), 1) << "the detected area is shared";
    // Cleared so that the second call starts as it would in a new frame.
    b.behaviour.actionSetThisFrame = 0;
    engine.MarkActionSet(0, 16);
    EXPECT_EQ(areaStates(), 1) << "an area already detected is left alone";

    farChest.x = 150;
    b.partyLeader = kNoPartyLeader;
    engine.MarkActionSet(0, 16);
    EXPECT_EQ(farChest.mark, 1) << "only a player's party discovers traps";
}

} // namespace
