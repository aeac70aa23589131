/*
 * Checks the engine's geometry: directions, angles and view sectors, and whether a straight line
 * or a swept edge crosses the cells of a map freely. Small tables pin the exact borders by hand;
 * ViewSector and the sight walks, with and without a SightGrid, are then compared with plainer
 * forms on many seeded random inputs. SightLineByDivision is the yardstick for the sight walks,
 * and the grid's boxes are held against the cells they cover. Counts of the answers guard the
 * random tests against inputs that all fall on one side. Lines are given in pixels, with y growing
 * downwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "rules/SightGrid.h"
#include "rules/ViewSector.h"
#include "tests/rules/RulesKit.h"
#include "tests/scene/KitLog.h"

namespace {

TEST(RulesDirectionTest, DirectionBands)
{
    struct Case {
        int dx, dy, direction;
    };
    // Direction 0 is left and the numbers go round by way of up (2), right (4) and down (6). A
    // band reaches 22.5 degrees to each side, so its borders lie at the slopes 0.4142 and 2.4142:
    // 414 in 1000 still counts as left, 415 as the diagonal 1. The zero vector gives 6. Two
    // billion both ways has a sum and products beyond int.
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
        // Scaled by 100 and 150, the offsets 3 and 2 both become 300, so the diagonals lie at 45
        // degrees and each offset leads back to its direction.
        EXPECT_EQ(RulesEngine::GetDirection(expected[d][0] * 100, expected[d][1] * 150), d);
    }
    // Numbers outside 0 to 7 leave both outputs as they were; two different values would also show
    // an exchange of the two.
    int dx = 99, dy = 98;
    RulesEngine::GetDirectionOffset(8, &dx, &dy, 3, 2);
    RulesEngine::GetDirectionOffset(-1, &dx, &dy, 3, 2);
    EXPECT_EQ(dx, 99);
    EXPECT_EQ(dy, 98);

    EXPECT_EQ(RulesEngine::GetAngle(-10, 0), 0);
    EXPECT_EQ(RulesEngine::GetAngle(0, -10), 90);
    EXPECT_EQ(RulesEngine::GetAngle(10, 0), 180);
    EXPECT_EQ(RulesEngine::GetAngle(0, 10), 270);
    // Doubled, (10, 5) counts as (10, 10), halfway between right at 180 and down at 270.
    EXPECT_EQ(RulesEngine::GetAngle(10, 5), 225) << "the vertical part counts double";

    const int facing[8] = {0, 45, 90, 135, 180, 225, 270, 315};
    // The diagonals lie at the angle of slope one half, 26.57 degrees cut to 26, and at its mirror
    // images 154, 206 and 334. d + 8 sets a bit above the three of the direction, so 9 must answer
    // as 1.
    const int iso[8] = {0, 26, 90, 154, 180, 206, 270, 334};
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(RulesEngine::GetFacingAngleOf(d), facing[d]);
        EXPECT_EQ(RulesEngine::GetIsoFacingAngleOf(d + 8), iso[d]) << "only the direction bits count";
    }
}

TEST(RulesDirectionTest, SectorsWrapThroughZero)
{
    // The distance is the shorter way round: 350 and 10 are 20 degrees apart, not 340, and 0 and
    // 270 further down are 90 apart, just within the half width.
    EXPECT_TRUE(RulesEngine::IsInSector(350, 10, 30));
    EXPECT_TRUE(RulesEngine::IsInSector(10, 350, 30));
    EXPECT_TRUE(RulesEngine::IsInSector(90, 150, 60)) << "the half width is inclusive";
    EXPECT_FALSE(RulesEngine::IsInSector(90, 151, 60));
    EXPECT_FALSE(RulesEngine::IsInSector(0, 180, 90));
    EXPECT_TRUE(RulesEngine::IsInSector(0, 270, 90));
}

// The observer's view sector answers as the whole-degree angle does: every
// vector of a box round the observer (directions at every slope, the zero
// vector), long random ones and the far ones that take the plain test, for
// the facings of the eight directions and others, and half widths at and
// around every limit.
TEST(RulesDirectionTest, ViewSectorsAnswerAsTheAngles)
{
    std::vector<int> facings = {0, 26, 45, 90, 135, 154, 180, 206, 225, 270, 315, 334, 359, 360, -1};
    const int halfWidths[] = {-5, -1, 0, 1, 2, 3, 4, 22, 45, 60, 88, 89, 90, 91, 92, 135, 176, 177, 178, 179, 180, 181, 400};
    std::mt19937 rng(5);
    for (int n = 0; n < 6; ++n)
        facings.push_back(int(rng() % 360));
    // Draws from -range to range. The modulus fits 32 bits unsigned even for 1 << 30, and the
    // difference is taken in 64 bits, as an unsigned one would wrap below zero.
    auto random = [&](int range) { return int(int64_t(rng() % (2 * uint32_t(range) + 1)) - range); };
    for (int facing : facings)
        for (int halfWidth : halfWidths) {
            const ViewSector sector(facing, halfWidth);
            // Returns the expected answer whatever the sector said, so that inside counts the
            // vectors that should lie in the sector.
            auto check = [&](int dx, int dy) {
                const bool expected = RulesEngine::IsInSector(facing, RulesEngine::GetAngle(dx, dy), halfWidth);
                if (sector.Contains(dx, dy) != expected)
                    ADD_FAILURE() << "facing " << facing << ", half width " << halfWidth << ", (" << dx << ", " << dy
                                  << ") expected " << expected;
                return expected;
            };
            int inside = 0;
            for (int dy = -40; dy <= 40; ++dy)
                for (int dx = -80; dx <= 80; ++dx)
                    inside += check(dx, dy);
            for (int k = 0; k < 4000; ++k)
                inside += check(random(1 << 20), random(1 << 19)) + check(random(1 << 30), random(3 << 28));
            // Ends of the range where the sums still hold: INT_MIN + 1 can be negated, and (1 <<
            // 30) - 1 doubled is 2147483646, one below INT_MAX.
            check(INT_MIN + 1, 0);
            check(1, (1 << 30) - 1);
            // Within these widths some vector has to lie inside, so two forms that both refused
            // everything would be noticed.
            if (halfWidth > 0 && halfWidth < 180) {
                EXPECT_GT(inside, 0);
            }
        }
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
        // The last two arguments choose the question: false, false asks for sight, true, true for
        // a walker's way and true, false for that of an airborne being. A wall stops all three,
        // '~' lets sight pass, and 'o' stops the walker alone.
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
    // Four columns of 40 and two rows of 20 make 160 x 40 pixels, so 159, 39 is the last one
    // inside.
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
    // A door blocks when its open state and the cell bit agree, a barrel when they differ, and a
    // bridge when it is open with the bit set. The other kinds are sampled once each.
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
    // The list holds one object and 'C' names a later one. The walk reports it and goes on as over
    // free ground.
    MakeLevel(1, {"..C.."}, {ruleskit::ObjectSpec{0, 0}});
    EXPECT_TRUE(engine.IsLineClear(1, 10, 10, 190, 10, false, true));
    EXPECT_TRUE(log.Contains("Too large door/falling bridge index in map"));
}

// The sight walk written out with a division for every row it looks up: the
// engine's walk must visit the same cells.
bool SightLineByDivision(const Map& map, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2)
        return true;
    const int64_t w = int64_t(map.cols) * map.cellWidth, h = int64_t(map.rows) * map.cellHeight;
    for (int64_t v : {int64_t(x1), int64_t(x2)})
        if (v < 0 || v >= w)
            return false;
    for (int64_t v : {int64_t(y1), int64_t(y2)})
        if (v < 0 || v >= h)
            return false;
    // The axis with the longer way is walked cell by cell, x when both are equal. As the ends
    // differ, that way is not zero and the slope can be divided by it.
    const bool xMajor = std::abs(int64_t(x2) - x1) >= std::abs(int64_t(y2) - y1);
    int64_t a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1, a2 = xMajor ? x2 : y2, b2 = xMajor ? y2 : x2;
    // A line is walked from its lower end whichever way it was given, so both directions visit the
    // same cells.
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const int64_t major = xMajor ? map.cellWidth : map.cellHeight, minor = xMajor ? map.cellHeight : map.cellWidth;
    const int64_t extent = xMajor ? h : w;
    // Slope in 256ths, cut towards zero. With cells of 40 x 20, the line from 10, 10 to 110, 50
    // has 40 x 256 / 100 = 102. Column 0 is left at x 39 and y 10 + 29 x 102 / 256 = 21, so rows 0
    // and 1 are asked; column 1 is crossed from y 21 to 37, in row 1; column 2 ends at y 50, in
    // rows 1 and 2.
    const int64_t slope = ((b2 - b1) * 256) / (a2 - a1);
    int64_t prevLow = 0, prevHigh = -1;
    for (int64_t c = a1 / major; c <= a2 / major; ++c) {
        const bool first = c == a1 / major, last = c == a2 / major;
        const int64_t enter = first ? a1 : c * major, leave = last ? a2 : (c + 1) * major - 1;
        // The two ends use their own values rather than the slope, whose cut can fall short by
        // nearly four pixels over 1000. The clamp keeps the cell within the map.
        const int64_t bEnter = std::clamp<int64_t>(first ? b1 : b1 + ((enter - a1) * slope) / 256, 0, extent - 1);
        const int64_t bLeave = std::clamp<int64_t>(last ? b2 : b1 + ((leave - a1) * slope) / 256, 0, extent - 1);
        int64_t low = std::min(bEnter, bLeave) / minor, high = std::max(bEnter, bLeave) / minor;
        // Joins the range to that of the cell before, so that no gap is left: after rows 3 to 4, a
        // range of 6 to 6 becomes 4 to 6. A prevHigh below prevLow means that there is none
        // before.
        if (prevHigh >= prevLow) {
            low = std::min(low, prevHigh);
            high = std::max(high, prevLow);
        }
        // c counts along the major axis, so column and row change places for a steep line.
        for (int64_t r = low; r <= high; ++r)
            if (!map.IsCellSightClear(uint32_t(xMajor ? c : r), uint32_t(xMajor ? r : c)))
                return false;
        prevLow = low;
        prevHigh = high;
    }
    return true;
}

TEST_F(RulesLineTest, SightLinesVisitTheCellsOfTheDividingWalk)
{
    // Walls scattered over maps of wide, tall and odd cells; random lines of
    // every length and slope, ends on cell borders included.
    Level& level = MakeLevel(1, {"."});
    Map& map = *level.map;
    GameSRand(23);
    const int sizes[][2] = {{40, 20}, {20, 40}, {7, 13}, {1, 1}, {64, 3}};
    for (const auto& size : sizes) {
        const int cols = 37, rows = 29;
        ASSERT_TRUE(map.Init(uint32_t(cols * size[0]), uint32_t(rows * size[1]), uint32_t(size[0]), uint32_t(size[1])));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                map.cells[r][c] = CellOf(GameRand() % 23 == 0 ? '#' : '.');
        const int width = cols * size[0], height = rows * size[1];
        // One pick in four lies on the first or last pixel of a cell, two lie anywhere on the map,
        // and one is moved back by a twentieth of the extent, which puts the lowest values below
        // zero.
        auto coordinate = [](int extent, int cell) {
            const int pick = GameRand() % 4;
            const int v = pick == 0 ? (GameRand() % (extent / cell)) * cell + (GameRand() % 2 ? cell - 1 : 0)
                                    : int((int64_t(GameRand()) << 15 | GameRand()) % extent);
            return pick == 3 ? v - extent / 20 : v; // some ends off the map
        };
        int clear = 0, blocked = 0;
        for (int n = 0; n < 20000; ++n) {
            const int x1 = coordinate(width, size[0]), y1 = coordinate(height, size[1]);
            int x2 = coordinate(width, size[0]), y2 = coordinate(height, size[1]);
            if (n % 5 == 0) { // short lines
                x2 = x1 + GameRand() % (4 * size[0]) - 2 * size[0];
                y2 = y1 + GameRand() % (4 * size[1]) - 2 * size[1];
            }
            const bool expected = SightLineByDivision(map, x1, y1, x2, y2);
            ASSERT_EQ(engine.IsLineClear(1, x1, y1, x2, y2, false, false), expected)
                << size[0] << "x" << size[1] << ": " << x1 << "," << y1 << " to " << x2 << "," << y2;
            (expected ? clear : blocked)++;
        }
        // Both answers have to come up often, or the agreement above would say little.
        EXPECT_GT(clear, 1000) << size[0] << "x" << size[1];
        EXPECT_GT(blocked, 1000) << size[0] << "x" << size[1];
    }
}

// Walks that pass over see-through stretches with a grid (of the whole map
// or of a part, lines leaving it included) answer as the plain walk, and
// ask the cells that are not see-through in the same order up to the first
// that stops the line: cells naming a missing object let sight through and
// report at each asking, so the reports count the asking.
TEST_F(RulesLineTest, GridWalksAnswerAndAskAsThePlainWalk)
{
    GameSRand(31);
    const int sizes[][2] = {{40, 20}, {20, 40}, {7, 13}, {1, 1}, {64, 3}};
    for (const auto& size : sizes) {
        const int cols = 37, rows = 29;
        std::vector<std::string> picture(size_t(rows), std::string(size_t(cols), '.'));
        for (auto& line : picture)
            for (char& cell : line) {
                // Of 100 picks, 3 give a wall, 1 the door cell that blocks, 1 the one that does
                // not and 2 a missing object. The door is open, so the set bit of 'A' is what
                // makes it block.
                const int pick = GameRand() % 100;
                // Walls, a door that blocks and one that does not, missing objects.
                cell = pick < 3 ? '#' : pick < 4 ? 'A' : pick < 5 ? 'a' : pick < 7 ? 'C' : '.';
            }
        Level& level = MakeLevel(1, picture, {ruleskit::ObjectSpec{0, IAObj::kOpen}});
        Map& map = *level.map;
        // The picture fixes columns and rows; the cell size is changed afterwards, so width and
        // height are worked out from the new one.
        map.cellWidth = uint32_t(size[0]);
        map.cellHeight = uint32_t(size[1]);
        const int width = cols * size[0], height = rows * size[1];
        std::vector<std::array<int, 4>> lines;
        for (int n = 0; n < 3000; ++n) {
            const int x1 = GameRand() % (width + 20) - 10, y1 = GameRand() % (height + 20) - 10;
            int x2 = GameRand() % (width + 20) - 10, y2 = GameRand() % (height + 20) - 10;
            if (n % 3 == 0) { // within a few cells
                x2 = x1 + GameRand() % (12 * size[0]) - 6 * size[0];
                y2 = y1 + GameRand() % (12 * size[1]) - 6 * size[1];
            }
            if (n % 50 == 0) { // a point
                x2 = x1;
                y2 = y1;
            }
            lines.push_back({x1, y1, x2, y2});
        }
        // The whole map, more than it, a part, its first corner, a single cell, and a box right of
        // the 37 columns, which covers nothing and gives the walk no stretch to pass over.
        const int boxes[][4] = {{0, 0, cols - 1, rows - 1}, {-5, -5, cols + 5, rows + 5}, {9, 3, 30, 20},
                                {0, 0, 7, 7},              {8, 8, 8, 8},              {40, 0, 50, 10}};
        for (const auto& box : boxes) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " cells, grid " << box[0] << ","
                                            << box[1] << " to " << box[2] << "," << box[3]);
            SightGrid grid;
            grid.Build(map, box[0], box[1], box[2], box[3]);
            std::vector<bool> plain, quick;
            size_t plainReports = 0, quickReports = 0;
            const SightGrid* const uses[] = {nullptr, &grid};
            for (const SightGrid* used : uses) {
                // A capture of its own for each run keeps the reports of the two walks apart. The
                // checks further down, which walk again, come after both have been counted.
                scenekit::LogCapture log;
                std::vector<bool>& answers = used == nullptr ? plain : quick;
                for (const auto& l : lines)
                    answers.push_back(IsSightLineClear(map, l[0], l[1], l[2], l[3], used));
                const std::string text = log.Text();
                size_t& reports = used == nullptr ? plainReports : quickReports;
                for (size_t at = text.find("Too large door"); at != std::string::npos; at = text.find("Too large door", at + 1))
                    ++reports;
            }
            ASSERT_EQ(plain, quick);
            EXPECT_EQ(plainReports, quickReports);
            EXPECT_GT(plainReports, 100u);
            // Every seventh line is also put to the dividing walk and to the engine, which ties
            // the plain walk to both.
            for (size_t n = 0; n < lines.size(); n += 7) {
                const auto& l = lines[n];
                EXPECT_EQ(plain[n], SightLineByDivision(map, l[0], l[1], l[2], l[3])) << n;
                EXPECT_EQ(plain[n], engine.IsLineClear(1, l[0], l[1], l[2], l[3], false, false)) << n;
            }
            EXPECT_GT(std::count(plain.begin(), plain.end(), true), 300);
            EXPECT_GT(std::count(plain.begin(), plain.end(), false), 300);
        }
    }
}

// One wall on an open map: a line is stopped exactly where its
// walk comes to the wall, which the walk reports; a cell naming an object
// that stops the line is not reported (its state may change).
TEST_F(RulesLineTest, LinesComeToTheWallThatStopsThem)
{
    GameSRand(41);
    const int sizes[][2] = {{40, 20}, {20, 40}, {7, 13}, {1, 1}, {64, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " cells");
        const int cols = 23, rows = 19;
        Level& level = MakeLevel(1, std::vector<std::string>(size_t(rows), std::string(size_t(cols), '.')),
                                 {ruleskit::ObjectSpec{IAObj::kDoor, IAObj::kOpen}});
        Map& map = *level.map;
        map.cellWidth = uint32_t(size[0]);
        map.cellHeight = uint32_t(size[1]);
        const int width = cols * size[0], height = rows * size[1];
        int blocked = 0, passed = 0;
        for (int n = 0; n < 20000; ++n) {
            const int x1 = GameRand() % width, y1 = GameRand() % height;
            int x2 = GameRand() % width, y2 = GameRand() % height;
            if (n % 3 == 0) { // within a few cells, ends on cell borders
                x2 = std::clamp(x1 + GameRand() % (8 * size[0]) - 4 * size[0], 0, width - 1);
                y2 = std::clamp(y1 + GameRand() % (8 * size[1]) - 4 * size[1], 0, height - 1);
                // Every other of these short lines gets its end on a cell border: with cells 40
                // wide, x2 = 57 becomes 79 or 40.
                if (n % 2 == 0)
                    x2 = x2 / size[0] * size[0] + (n % 4 == 0 ? size[0] - 1 : 0);
            }
            if (x1 == x2 && y1 == y2)
                continue;
            // A wall near the line, often on it.
            const int t = GameRand() % 1001;
            // t is the way along the line in thousandths, and the cell found there is shifted by
            // up to one either way. From x 100 to 500, t = 250 gives x 200, column 5 of 40 pixels,
            // so the wall lands in columns 4 to 6.
            const int64_t col = std::clamp<int64_t>((x1 + (int64_t(x2) - x1) * t / 1000) / size[0] + GameRand() % 3 - 1, 0, cols - 1);
            const int64_t row = std::clamp<int64_t>((y1 + (int64_t(y2) - y1) * t / 1000) / size[1] + GameRand() % 3 - 1, 0, rows - 1);
            const bool door = n % 7 == 0;
            // The open door with its bit set stops the line as a wall does, but there the object's
            // state decides, so stop must show it as asked and not as found.
            map.cells[row][col] = CellOf(door ? 'A' : '#');
            SightStop stop;
            stop.col = stop.row = -1;
            const bool clear = IsSightLineClear(map, x1, y1, x2, y2, nullptr, &stop);
            const bool visits = SightLineVisits(map, x1, y1, x2, y2, col, row);
            ASSERT_EQ(clear, !visits) << x1 << "," << y1 << " to " << x2 << "," << y2 << ", wall " << col << "," << row;
            if (!clear && !door) {
                EXPECT_TRUE(stop.found && stop.col == col && stop.row == row);
            } else {
                EXPECT_FALSE(stop.found);
            }
            EXPECT_EQ(stop.asked, door && visits) << "the door was asked for its state";
            (clear ? passed : blocked)++;
            // Freed again, so that the next line meets one obstacle at most.
            map.cells[row][col] = CellOf('.');
        }
        EXPECT_GT(blocked, 3000);
        EXPECT_GT(passed, 3000);
        // Neither line is walked at all, so even the cell under it is not visited.
        EXPECT_FALSE(SightLineVisits(map, 5, 5, 5, 5, 5 / size[0], 5 / size[1])) << "a point";
        EXPECT_FALSE(SightLineVisits(map, -1, 5, 5, 5, 0, 5 / size[1])) << "an end off the map";
    }
}

// A grid's boxes answer as their cells: boxes of every size around the
// blocks' borders, inside, across and outside the part the grid covers.
TEST(SightGridTest, BoxesAnswerAsTheirCells)
{
    std::mt19937 rng(5);
    Map map;
    ASSERT_TRUE(map.Init(70 * 10, 45 * 10, 10, 10));
    // Walls, opaque cells naming an object (asked for its state) and
    // see-through ones naming an object (never asked).
    const uint32_t object = 3u << Map::kObjectShift;
    for (uint32_t r = 0; r < map.rows; ++r)
        for (uint32_t c = 0; c < map.cols; ++c) {
            // Of 300 picks, 5 are bare walls, 1 is a blocked cell with an object and 3 are
            // see-through cells with one. The rest are see-through, about a third of them with the
            // blocked bit as well, which must not count against sight.
            const uint32_t pick = rng() % 300;
            map.cells[r][c] = pick < 5   ? Map::kBlocked
                              : pick < 6 ? Map::kBlocked | object
                              : pick < 9 ? Map::kSeeThrough | object
                                         : (rng() % 3 == 0 ? Map::kBlocked : 0u) | Map::kSeeThrough;
        }
    // The part that covers just column 17, row 9 is thus sure to hold a cell that has to be asked.
    map.cells[9][17] = Map::kBlocked | object;
    const int parts[][4] = {{0, 0, 69, 44}, {3, 5, 66, 40}, {-3, -3, 80, 50}, {17, 9, 17, 9}, {70, 0, 80, 9}, {20, 20, 23, 22}};
    for (const auto& part : parts) {
        SightGrid grid;
        grid.Build(map, part[0], part[1], part[2], part[3]);
        const int c0 = std::max(part[0], 0), r0 = std::max(part[1], 0);
        const int c1 = std::min(part[2], 69), r1 = std::min(part[3], 44);
        // Cut to the map, the part from column 70 to 80 runs from 70 to 69 and so is empty.
        EXPECT_EQ(grid.Empty(), c0 > c1 || r0 > r1);
        int clear = 0, plain = 0, mixed = 0;
        for (int n = 0; n < 20000; ++n) {
            const int x0 = int(rng() % 80) - 5, y0 = int(rng() % 55) - 5;
            // Sides run from 0 to 4 cells; one box in four may be up to 19 wide, another up to 19
            // high. A side of 0 makes an empty box, which must be answered with no.
            const int x1 = x0 + int(rng() % (n % 4 == 0 ? 20 : 5)) - 1, y1 = y0 + int(rng() % (n % 4 == 1 ? 20 : 5)) - 1;
            const bool inside = x0 <= x1 && y0 <= y1 && x0 >= c0 && y0 >= r0 && x1 <= c1 && y1 <= r1;
            // A box that leaves the covered part is refused outright, so both answers start from
            // inside. BoxSeeThrough wants every cell see-through; BoxPlain also takes opaque cells
            // that name no object.
            bool expected = inside, expectedPlain = inside;
            for (int y = y0; inside && y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const bool seeThrough = (map.cells[y][x] & Map::kSeeThrough) != 0;
                    expected = expected && seeThrough;
                    expectedPlain = expectedPlain && (seeThrough || (map.cells[y][x] & Map::kObjectMask) == 0);
                }
            const std::string box = "part " + std::to_string(part[0]) + "," + std::to_string(part[1]) + ": " +
                                    std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," +
                                    std::to_string(y1);
            ASSERT_EQ(grid.BoxSeeThrough(x0, y0, x1, y1), expected) << box;
            ASSERT_EQ(grid.BoxPlain(x0, y0, x1, y1), expectedPlain) << box;
            clear += expected;
            plain += expectedPlain && !expected;
            mixed += inside && !expectedPlain;
        }
        // Parts a few cells wide hold too few of the random boxes for these counts.
        if (!grid.Empty() && c1 - c0 > 10) {
            EXPECT_GT(clear, 1000);
            EXPECT_GT(plain, 1000) << "boxes with walls only";
            EXPECT_GT(mixed, 100) << "boxes with a cell asked for its object";
        }
    }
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
    // Halfway, at y 40, the right end has come to x 90 + 60 / 2 = 120, the first pixel of column
    // 3, just as row 2 begins.
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 2);
    // A vertical edge at x 5..205 over rows 0..1 is clear; over row 2 it is not.
    EXPECT_TRUE(engine.IsEdgeSweepClearY(1, 5, 35, 5, 5, 35, 205, nullptr, nullptr, 0));
    // y 45 to 55 lies in row 2, and the way from x 5 to 205 crosses column 3. The outputs may be
    // null when the cell is not wanted.
    EXPECT_FALSE(engine.IsEdgeSweepClearY(1, 45, 55, 5, 45, 55, 205, nullptr, nullptr, 0));
    EXPECT_FALSE(engine.IsEdgeSweepClearX(1, -5, 10, 5, 0, 10, 20, nullptr, nullptr, 0)) << "negative";
    // Six columns of 40 end at x 239, so 240 is outside.
    EXPECT_FALSE(engine.IsEdgeSweepClearX(1, 200, 240, 5, 200, 240, 20, nullptr, nullptr, 0)) << "beyond the map";
}

} // namespace
