/*
 * Checks how the engine plans a path, smooths it and walks a being along it. Planning fills the
 * being's path, pathPosition names the point it is heading for, and each FollowPathStep call tries
 * one action toward that point. Several tests write the path by hand, so that following, smoothing
 * or the waypoint test runs without the planner. Cells are 40 x 20 px, which is why vertical
 * distances count double in the nearness checks. The action flag must be cleared before each
 * further step, as it is once per frame.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/rules/RulesKit.h"

namespace {

using ruleskit::ObjectSpec;

class RulesWalkingTest : public ruleskit::RulesFixture {
protected:
    BeingFrame& FrameOf(Being& b) { return game.frames[&b]; }
    // Follows the being's path, one action per frame, until it stops;
    // checks that it never stands in a blocked place.
    int Follow(Being& b, int limit = 400)
    {
        // The result is the number of successful steps. A result equal to the limit means the
        // being never stopped, which callers can test for.
        int frames = 0;
        for (; frames < limit; ++frames) {
            b.behaviour.actionSetThisFrame = 0;
            // False covers a finished path as well as a dropped one or a being that waits, so
            // callers check the position or the path afterwards.
            if (!engine.FollowPathStep(b.levelSlot, b.index, 0))
                break;
            EXPECT_EQ(engine.FindObstacle(b.levelSlot, b.index, nullptr, FrameOf(b).x, FrameOf(b).y, 4, -1), -1)
                << "at " << FrameOf(b).x << "," << FrameOf(b).y;
        }
        return frames;
    }
    // Gives the being a two-point path, heading for the second point.
    static void SetPath(Being& b, BeingPoint from, BeingPoint to)
    {
        DynArray<BeingPoint>& path = b.behaviour.path;
        // Grow only makes room; the count has to be set by hand once the points are written. A
        // failed ASSERT here leaves SetPath, not the test that called it.
        ASSERT_TRUE(path.Grow(2));
        path.data[0] = from;
        path.data[1] = to;
        path.count = 2;
        // Point 0 is where the being starts, so it heads for point 1.
        b.behaviour.pathPosition = 1;
    }
};

TEST_F(RulesWalkingTest, ABeingWalksAroundAWallToItsGoal)
{
    // The wall fills x 160..199, y 20..99, and both start and goal lie at y 50, so the straight
    // line is blocked. The ways round are the top row and the two bottom rows.
    Level& level = MakeLevel(0, {
                                    "..........",
                                    "....#.....",
                                    "....#.....",
                                    "....#.....",
                                    "....#.....",
                                    "..........",
                                    "..........",
                                });
    Being& b = AddBeing(level, 16, 60, 50);
    ASSERT_TRUE(engine.PlanPath(0, 16, -1, 320, 50));
    // A straight path has two points, the start and the goal; a detour adds at least one corner.
    ASSERT_GE(b.behaviour.path.count, 3u) << "the wall needs a detour";
    EXPECT_EQ(b.behaviour.pathPosition, 1);
    const int frames = Follow(b);
    EXPECT_LT(frames, 400);
    // The goal counts as reached within an ellipse 40 px wide and 20 px high to each side, one
    // cell either way. For example, 30 px across and 10 px down gives 900 + 400 = 1300, which
    // passes.
    const int dx = FrameOf(b).x - 320, dy = FrameOf(b).y - 50;
    EXPECT_LT(dx * dx + 4 * dy * dy, 1600) << FrameOf(b).x << "," << FrameOf(b).y;
    EXPECT_EQ(b.behaviour.path.count, 0u) << "a finished path is dropped";
    EXPECT_EQ(game.emptyPaths, std::vector<int>{16});
}

TEST_F(RulesWalkingTest, AnNpcOpensAClosedDoorOnItsWay)
{
    // Object 1: a closed door in the only gap of the wall.
    Level& level = MakeLevel(0,
                             {
                                 "....#.....",
                                 "....#.....",
                                 "....a.....",
                                 "....#.....",
                                 "....#.....",
                             },
                             {{0, 0}});
    Being& b = AddBeing(level, 16, 60, 50);
    // This ability bit lets the being open doors, and the planner then accepts the closed door as
    // a way through.
    b.attribs.abils |= 0x40;
    IAObj& door = level.map->objects.data[1];
    ASSERT_TRUE(engine.PlanPath(0, 16, -1, 320, 50)) << "a being that opens doors plans through them";
    // Follow ends at the first step that returns false, so opening the door has to count as a
    // successful step or the being would never get to the goal.
    Follow(b);
    EXPECT_TRUE(door.IsOpen());
    const int dx = FrameOf(b).x - 320, dy = FrameOf(b).y - 50;
    EXPECT_LT(dx * dx + 4 * dy * dy, 1600) << FrameOf(b).x << "," << FrameOf(b).y;
}

TEST_F(RulesWalkingTest, AFailedPlanIsNotRepeatedWithinHalfASecond)
{
    // The wall crosses all three rows, so no search can succeed. PlanPath returns false whether it
    // searched or not; failedTime tells the two apart, because only a real search updates it.
    Level& level = MakeLevel(0, {"....#.....", "....#.....", "....#....."});
    AddBeing(level, 16, 60, 30);
    engine.clock = 1000;
    EXPECT_FALSE(engine.PlanPath(0, 16, -1, 320, 30));
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.failedTime, 1000);
    engine.clock = 1400;
    EXPECT_FALSE(engine.PlanPath(0, 16, -1, 320, 30));
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.failedTime, 1000) << "throttled: no second search";
    // Exactly 500 ms after the failure the search runs again, so the limit itself is already
    // outside the pause.
    engine.clock = 1500;
    EXPECT_FALSE(engine.PlanPath(0, 16, -1, 320, 30));
    EXPECT_EQ(engine.FindBeing(0, 16)->behaviour.walk.failedTime, 1500);
    // A target index of -1 plans to the given point, while other values name a being to walk to.
    // Slot 40 is a valid index with no being in it.
    EXPECT_FALSE(engine.PlanPath(0, 16, 200, 0, 0)) << "a target index past the slots";
    EXPECT_FALSE(engine.PlanPath(0, 16, 40, 0, 0)) << "a missing target being";
}

TEST_F(RulesWalkingTest, AFarGoalKeepsAPathThatEndsNearIt)
{
    // 60 columns make the level 2400 px wide, enough for a goal 2000 px away.
    Level& level = MakeLevel(0, std::vector<std::string>(4, std::string(60, '.')));
    Being& b = AddBeing(level, 16, 60, 30);
    DynArray<BeingPoint>& path = b.behaviour.path;
    ASSERT_TRUE(path.Grow(2));
    path.data[0] = BeingPoint{100, 30};
    path.data[1] = BeingPoint{1910, 30};
    path.count = 2;
    EXPECT_TRUE(engine.PlanPath(0, 16, -1, 2060, 30)) << "2000 px away, the path ends 150 px from the goal";
    EXPECT_EQ(path.data[1].x, 1910);
    // This goal is 540 px away, and the old path ends 1310 px beyond it, so it is replaced. The
    // sign of a path's x is left out of the comparison.
    EXPECT_TRUE(engine.PlanPath(0, 16, -1, 600, 30));
    EXPECT_EQ(std::abs(path.data[path.count - 1].x), 600) << "a near goal plans anew";
}

TEST_F(RulesWalkingTest, SmoothingShiftsCornersAwayFromBlockedCells)
{
    // A corner point at (160, 40) with the cell up-left of it blocked.
    Level& level = MakeLevel(0, {"......", "...#..", "......", "......"});
    // Four cells meet at (160, 40), and the blocked one fills x 120..159, y 20..39. A footprint of
    // 20 x 10 px centred on that corner would overlap it.
    Being& b = AddBeing(level, 16, 60, 50);
    DynArray<BeingPoint>& path = b.behaviour.path;
    ASSERT_TRUE(path.Grow(3));
    path.data[0] = BeingPoint{100, 70};
    path.data[1] = BeingPoint{160, 40};
    path.data[2] = BeingPoint{220, 30};
    path.count = 3;
    engine.SmoothPath(0, 16);
    // Pattern 8 (up-left blocked): moved by the footprint's size down and right.
    EXPECT_EQ(std::abs(path.data[1].x), 180);
    // The corner moves by (20, 10) to (180, 50), where the footprint spans x 170..190, y 45..55
    // and clears the wall.
    EXPECT_EQ(path.data[1].y, 50);
    EXPECT_EQ(path.data[0].x, 100) << "the ends stay";
    EXPECT_EQ(path.data[2].x, 220);
}

TEST_F(RulesWalkingTest, SegmentDistanceAndWaypointNearness)
{
    // The last argument receives the place of the nearest point along the segment, scaled to
    // 0..65535: the middle gives 65535 / 2 = 32767. Points beyond an end are clamped to it, so
    // (-3, 4) is measured from (0, 0) and gives 5.
    int t = -1;
    EXPECT_EQ(engine.GetSegmentDistance(5, 5, 0, 0, 10, 0, &t), 5);
    EXPECT_EQ(t, 32767);
    EXPECT_EQ(engine.GetSegmentDistance(-3, 4, 0, 0, 10, 0, &t), 5);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(engine.GetSegmentDistance(13, 4, 0, 0, 10, 0, &t), 5);
    EXPECT_EQ(t, 65535);
    // Both ends coincide, so there is no length to project onto and the plain distance to (7, 7)
    // is used: 4 and 3 px give 5.
    EXPECT_EQ(engine.GetSegmentDistance(3, 4, 7, 7, 7, 7, &t), 5) << "a point segment";

    Level& level = MakeLevel(0, std::vector<std::string>(6, std::string(10, '.')));
    Being& b = AddBeing(level, 16, 150, 50);
    DynArray<BeingPoint>& path = b.behaviour.path;
    ASSERT_TRUE(path.Grow(3));
    path.data[0] = BeingPoint{60, 50};
    path.data[1] = BeingPoint{120, 52};
    path.data[2] = BeingPoint{300, 52};
    path.count = 3;
    b.behaviour.pathPosition = 1;
    EXPECT_TRUE(engine.IsNearWaypoint(0, 16)) << "2 px from the next segment, half a step is 5";
    // Now 12 px from the next segment. The rule for the last point would accept this, as 30 px and
    // 12 px give 900 + 576 = 1476 < 1600, so a middle waypoint is judged by the segment alone.
    FrameOf(b).y = 40;
    EXPECT_FALSE(engine.IsNearWaypoint(0, 16));
    // Point 2 is the last one and has no segment after it, so the distance to the point itself
    // decides.
    b.behaviour.pathPosition = 2;
    FrameOf(b) = BeingFrame{280, 60, -10, -5, 10, 5};
    EXPECT_TRUE(engine.IsNearWaypoint(0, 16)) << "20 px and 8 px: 400 + 256 < 1600";
    // 20 px both ways: 400 + 4 * 400 = 2000, no longer below 1600.
    FrameOf(b).y = 72;
    EXPECT_FALSE(engine.IsNearWaypoint(0, 16)) << "the vertical distance counts double";
    // Position 3 equals the count, so there is no waypoint left to be near.
    b.behaviour.pathPosition = 3;
    EXPECT_FALSE(engine.IsNearWaypoint(0, 16));
}

TEST_F(RulesWalkingTest, StepsAreBlockedByWallsAndStrangersButNotByTheOwnParty)
{
    Level& level = MakeLevel(0, {"..........", ".....#....", ".........."});
    // The right edge of the footprint is at 195 and the wall starts at 200, so a step of 10 px
    // runs into it.
    Being& b = AddBeing(level, 0, 185, 30);
    SetPlayer(0, level, 0);
    Face(b, 4);
    // The outputs depend on the result. On success they hold the position after the step, here 185
    // - 10 = 175. When blocked, dx holds 0x10000000 for a wall or the index of the being in the
    // way, 17 below.
    int dx = 0, dy = 0;
    EXPECT_FALSE(engine.FindWalkDirection(0, 0, 4, &dx, &dy, nullptr, nullptr, 0, -1)) << "the wall right of it";
    EXPECT_EQ(dx, 0x10000000);

    Face(b, 0);
    Being& friendOf = AddBeing(level, 17, 170, 30, 0);
    dx = dy = 0;
    EXPECT_TRUE(engine.FindWalkDirection(0, 0, 0, &dx, &dy, nullptr, nullptr, 0, -1))
        << "a companion of the player's own party does not block";
    EXPECT_EQ(dx, 175);
    EXPECT_EQ(dy, 30);
    // Without a leader the same being at the same spot is a stranger, so party membership alone
    // changes the answer.
    friendOf.partyLeader = kNoPartyLeader;
    dx = dy = 0;
    EXPECT_FALSE(engine.FindWalkDirection(0, 0, 0, &dx, &dy, nullptr, nullptr, 0, -1));
    EXPECT_EQ(dx, 17);
}

TEST_F(RulesWalkingTest, SideStepsAroundAWallAndNoStraightWayBackAfterARetreat)
{
    Level& level = MakeLevel(0, {"..........", ".....#....", "..........", ".........."});
    Being& b = AddBeing(level, 16, 185, 30);
    Face(b, 4);
    SetPath(b, BeingPoint{185, 30}, BeingPoint{330, 30});
    DynArray<BeingPoint>& path = b.behaviour.path;
    EXPECT_TRUE(engine.FollowPathStep(0, 16, 0));
    ASSERT_FALSE(game.inputs.empty());
    EXPECT_EQ(game.inputs.back().input, 6) << "right-down is blocked too; down is the first free side";
    EXPECT_EQ(b.behaviour.subState, 1);

    // In the open, the direct step wins, unless the being just retreated
    // from there: then a side comes first.
    FrameOf(b) = BeingFrame{100, 50, -10, -5, 10, 5};
    Face(b, 4);
    path.data[0] = BeingPoint{100, 50};
    path.data[1] = BeingPoint{330, 50};
    b.behaviour.pathPosition = 1;
    b.behaviour.actionSetThisFrame = 0;
    // The last step went left, away from the goal on the right, and subState 3 marks it as a
    // retreat. Going straight right would undo it, so right-down (5) is tried first.
    engine.FindBeing(0, 16)->behaviour.walk.lastStep = 0;
    b.behaviour.subState = 3;
    EXPECT_TRUE(engine.FollowPathStep(0, 16, 0));
    EXPECT_EQ(game.inputs.back().input, 5);
    // The step puts subState back to 1, which uses up the memory of the retreat and lets the next
    // call go straight.
    EXPECT_EQ(b.behaviour.subState, 1);
    b.behaviour.actionSetThisFrame = 0;
    EXPECT_TRUE(engine.FollowPathStep(0, 16, 0));
    EXPECT_EQ(game.inputs.back().input, 4) << "no retreat remembered: straight on";
}

TEST_F(RulesWalkingTest, APlayersBeingDropsItsPathAtAClosedDoor)
{
    Level& level = MakeLevel(0, {"....#.....", "....a.....", "....#....."}, {{0, 0}});
    // The door cell starts at x 160 and the footprint ends at 155, so the first step right meets
    // the closed door.
    Being& b = AddBeing(level, 0, 145, 30);
    SetPlayer(0, level, 0);
    Face(b, 4);
    SetPath(b, BeingPoint{145, 30}, BeingPoint{330, 30});
    DynArray<BeingPoint>& path = b.behaviour.path;
    EXPECT_FALSE(engine.FollowPathStep(0, 0, 0));
    EXPECT_EQ(path.count, 0u);
    EXPECT_FALSE(level.map->objects.data[1].IsOpen()) << "players open doors themselves";
    EXPECT_EQ(game.emptyPaths, std::vector<int>{0});

    Being& npc = AddBeing(level, 16, 145, 30);
    // Both beings were placed on the same spot. With the player's being gone, the door is what
    // holds the other one back.
    Remove(level, 0);
    Face(npc, 4);
    SetPath(npc, BeingPoint{145, 30}, BeingPoint{330, 30});
    EXPECT_FALSE(engine.FollowPathStep(0, 16, 0)) << "a being that may not open doors waits";
    // Both beings get false from FollowPathStep, but this one keeps its two points and can go on
    // once the way is open.
    EXPECT_EQ(npc.behaviour.path.count, 2u);
}

} // namespace
