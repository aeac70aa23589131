#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"

namespace {

TEST(RulesDirectionTest, DirectionBands)
{
    struct Case {
        int dx, dy, direction;
    };
    const Case cases[] = {
        {0, 0, 6},        {0, -5, 2},       {0, 5, 6},         {-100, 0, 0},      {100, 0, 4},
        {-1000, -414, 0}, {-1000, -415, 1}, {-1000, 414, 0},   {1000, 415, 5},    {1000, -414, 4},
        {1000, 2414, 5},  {1000, 2415, 6},  {-1000, -2414, 1}, {-1000, -2415, 2}, {-100, 230, 7},
        {100, 230, 5},    {-100, 250, 6},   {100, -230, 3},    {-100, -230, 1},   {1, -1000000, 2},
        {-1, 1000000, 6}, {2000000000, 2000000000, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RulesEngine::GetDirection(c.dx, c.dy), c.direction) << c.dx << ", " << c.dy;
}

TEST(RulesDirectionTest, OffsetsAnglesAndFacings)
{
    const int expected[8][2] = {{-3, 0}, {-3, -2}, {0, -2}, {3, -2}, {3, 0}, {3, 2}, {0, 2}, {-3, 2}};
    for (int d = 0; d < 8; ++d) {
        int dx = 99, dy = 99;
        RulesEngine::GetDirectionOffset(d, &dx, &dy, 3, 2);
        EXPECT_EQ(dx, expected[d][0]) << d;
        EXPECT_EQ(dy, expected[d][1]) << d;
        EXPECT_EQ(RulesEngine::GetDirection(expected[d][0] * 100, expected[d][1] * 150), d);
    }
    int dx = 99, dy = 98;
    RulesEngine::GetDirectionOffset(8, &dx, &dy, 3, 2);
    RulesEngine::GetDirectionOffset(-1, &dx, &dy, 3, 2);
    EXPECT_EQ(dx, 99);
    EXPECT_EQ(dy, 98);

    EXPECT_EQ(RulesEngine::GetAngle(-10, 0), 0);
    EXPECT_EQ(RulesEngine::GetAngle(0, -10), 90);
    EXPECT_EQ(RulesEngine::GetAngle(10, 0), 180);
    EXPECT_EQ(RulesEngine::GetAngle(0, 10), 270);
    EXPECT_EQ(RulesEngine::GetAngle(10, 5), 225) << "the vertical part counts double";

    const int facing[8] = {0, 45, 90, 135, 180, 225, 270, 315};
    const int iso[8] = {0, 26, 90, 154, 180, 206, 270, 334};
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(RulesEngine::GetFacingAngleOf(d), facing[d]);
        EXPECT_EQ(RulesEngine::GetIsoFacingAngleOf(d + 8), iso[d]) << "only the direction bits count";
    }
}

TEST(RulesDirectionTest, SectorsWrapThroughZero)
{
    EXPECT_TRUE(RulesEngine::IsInSector(350, 10, 30));
    EXPECT_TRUE(RulesEngine::IsInSector(10, 350, 30));
    EXPECT_TRUE(RulesEngine::IsInSector(90, 150, 60)) << "the half width is inclusive";
    EXPECT_FALSE(RulesEngine::IsInSector(90, 151, 60));
    EXPECT_FALSE(RulesEngine::IsInSector(0, 180, 90));
    EXPECT_TRUE(RulesEngine::IsInSector(0, 270, 90));
}

class RulesLineTest : public ruleskit::RulesFixture {};

TEST_F(RulesLineTest, SightAndPassageOverWallsFencesAndLowObstacles)
{
    // Cells are 40 x 20 pixels.
    MakeLevel(1, {
                     "..........",
                     "....#.....",
                     "....~.....",
                     "....o.....",
                     "..........",
                 });
    auto row = [](int r) { return r * kCellHeight + 10; };
    struct Case {
        int r;
        bool sight, walker, airborne;
    };
    const Case cases[] = {
        {0, true, true, true}, {1, false, false, false}, {2, true, false, false}, {3, true, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(engine.IsLineClear(1, 20, row(c.r), 380, row(c.r), false, false), c.sight) << c.r;
        EXPECT_EQ(engine.IsLineClear(1, 20, row(c.r), 380, row(c.r), true, true), c.walker) << c.r;
        EXPECT_EQ(engine.IsLineClear(1, 20, row(c.r), 380, row(c.r), true, false), c.airborne) << c.r;
        // The same line the other way round.
        EXPECT_EQ(engine.IsLineClear(1, 380, row(c.r), 20, row(c.r), false, false), c.sight) << c.r;
    }
    // A steep line down column 4 crosses the wall; one down column 2 does not.
    EXPECT_FALSE(engine.IsLineClear(1, 170, 5, 175, 95, false, false));
    EXPECT_TRUE(engine.IsLineClear(1, 90, 5, 95, 95, false, false));
    // A diagonal that passes the wall's corner cell: (3, 0) to (5, 2) runs through (4, 1).
    EXPECT_FALSE(engine.IsLineClear(1, 130, 5, 210, 55, false, false));
    EXPECT_TRUE(engine.IsLineClear(1, 5, 5, 5, 5, false, false)) << "equal points";
    EXPECT_TRUE(engine.IsLineClear(1, 170, 30, 170, 30, true, true)) << "equal points, even on a wall";
}

TEST_F(RulesLineTest, LinesLeavingTheMapAreNotClear)
{
    MakeLevel(1, {"....", "...."});
    EXPECT_FALSE(engine.IsLineClear(1, -1, 10, 100, 10, false, false));
    EXPECT_FALSE(engine.IsLineClear(1, 10, 10, 160, 10, false, false)) << "x = columns x cell width is outside";
    EXPECT_FALSE(engine.IsLineClear(1, 10, 10, 10, 40, false, false));
    EXPECT_TRUE(engine.IsLineClear(1, 10, 10, 159, 39, false, false));
    EXPECT_FALSE(engine.IsLineClear(2, 10, 10, 20, 10, false, false)) << "no level in the slot";
}

TEST_F(RulesLineTest, DoorKindsBlockByTheirStateAndTheCellBit)
{
    struct Case {
        int kind;
        bool open;
        bool cellBit;
        bool blocked;
    };
    const Case cases[] = {
        {0, true, true, true},   {0, false, true, false}, {0, false, false, true}, {0, true, false, false}, // door
        {9, true, false, true},  {9, true, true, false},  {9, false, true, true},  {9, false, false, false}, // barrel
        {5, true, true, true},   {5, true, false, false}, {5, false, true, false},                          // bridge
        {6, false, false, true}, {1, true, false, true},  {7, false, true, false}, // blocker, chest, danger field
    };
    for (const Case& c : cases) {
        ruleskit::ObjectSpec spec{c.kind, c.open ? IAObj::kOpen : 0u};
        MakeLevel(1, {c.cellBit ? "..A.." : "..a.."}, {spec});
        const std::string what = "kind " + std::to_string(c.kind) + (c.open ? " open" : " closed") +
                                 (c.cellBit ? " bit set" : " bit clear");
        EXPECT_EQ(engine.IsLineClear(1, 10, 10, 190, 10, false, true), !c.blocked) << what;
        EXPECT_EQ(engine.IsLineClear(1, 10, 10, 190, 10, false, false), !c.blocked) << what << " (sight)";
    }
}

TEST_F(RulesLineTest, AnObjectIndexBeyondTheListIsReportedAndFree)
{
    scenekit::LogCapture log;
    MakeLevel(1, {"..C.."}, {ruleskit::ObjectSpec{0, 0}});
    EXPECT_TRUE(engine.IsLineClear(1, 10, 10, 190, 10, false, true));
    EXPECT_TRUE(log.Contains("Too large door/falling bridge index in map"));
}

TEST_F(RulesLineTest, EdgeSweepsReportTheFirstBlockedCell)
{
    MakeLevel(1, {
                     "......",
                     "......",
                     "...#..",
                     "......",
                 });
    int col = -1, row = -1;
    // A horizontal edge from x 50..90 moving down from y 5 to y 75 passes columns 1 and 2 only.
    EXPECT_TRUE(engine.IsEdgeSweepClearX(1, 50, 90, 5, 50, 90, 75, &col, &row, 0));
    // Moving right as it goes down, it ends over column 3 and meets the wall in row 2.
    EXPECT_FALSE(engine.IsEdgeSweepClearX(1, 50, 90, 5, 130, 150, 75, &col, &row, 0));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 2);
    // A vertical edge at x 5..205 over rows 0..1 is clear; over row 2 it is not.
    EXPECT_TRUE(engine.IsEdgeSweepClearY(1, 5, 35, 5, 5, 35, 205, nullptr, nullptr, 0));
    EXPECT_FALSE(engine.IsEdgeSweepClearY(1, 45, 55, 5, 45, 55, 205, nullptr, nullptr, 0));
    EXPECT_FALSE(engine.IsEdgeSweepClearX(1, -5, 10, 5, 0, 10, 20, nullptr, nullptr, 0)) << "negative";
    EXPECT_FALSE(engine.IsEdgeSweepClearX(1, 200, 240, 5, 200, 240, 20, nullptr, nullptr, 0)) << "beyond the map";
}

} // namespace
