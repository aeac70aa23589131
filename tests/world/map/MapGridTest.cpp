// The map grid: sizes, cell fields, shifting and resizing, heights, the
// blocking and sight rules and the debug view.
#include <gtest/gtest.h>

#include <vector>

#include "tests/render/RenderFixture.h"
#include "tests/world/map/MapTestKit.h"
#include "world/map/Map.h"

namespace {

// Appends an object and returns its index. The first one added to a new map gets 1, because object
// 0 already exists.
uint32_t AddObject(Map& map, int kind, uint32_t state)
{
    const uint32_t i = map.objects.count;
    // Grow only makes room and leaves the count alone, so the count has to be raised by hand.
    EXPECT_TRUE(map.objects.Grow(1));
    ++map.objects.count;
    // The kind is stored above the two lowest flag bits.
    map.objects.data[i].flags = static_cast<uint32_t>(kind) << 2;
    map.objects.data[i].state = state;
    map.objects.data[i].map = &map;
    return i;
}

// Copies one row, so that a whole row can be compared in a single expectation.
std::vector<uint32_t> Row(const Map& map, uint32_t r)
{
    return std::vector<uint32_t>(map.cells[r], map.cells[r] + map.cols);
}

} // namespace

TEST(MapGrid, ConstructionInitAndCellLookup)
{
    Map map;
    EXPECT_EQ(map.cols, 0u);
    EXPECT_EQ(map.cellWidth, 1u);
    EXPECT_EQ(map.cells, nullptr);
    ASSERT_EQ(map.objects.count, 1u);
    const IAObj& zero = map.objects.data[0];
    EXPECT_EQ(zero.flags, 1u);
    EXPECT_EQ(zero.state, 0x4000u);
    EXPECT_EQ(zero.trapId, -1);
    EXPECT_STREQ(zero.name, "");
    // Without a grid the lookup must answer before it follows the null cell pointer.
    EXPECT_EQ(map.GetCellAt(0, 0), Map::kOutsideGrid);

    EXPECT_FALSE(map.Init(0, 10, 1, 1));
    EXPECT_FALSE(map.Init(10, 10, 0, 1));
    EXPECT_FALSE(map.Init(10, 70000, 1, 1)); // more than 65535 rows
    // Sizes are in pixels and partly filled cells count: 1000 / 64 and 500 / 32 are both about
    // 15.6, which gives 16 columns and 16 rows.
    ASSERT_TRUE(map.Init(1000, 500, 64, 32));
    EXPECT_EQ(map.cols, 16u);
    EXPECT_EQ(map.rows, 16u);

    map.cells[0][0] = 0x1234;
    map.cells[2][3] = 0x5678;
    EXPECT_EQ(map.GetCellAt(0, 0), 0x1234u);
    // The last pixel of column 3 and the first of row 2 still belong to cell [2][3], so both edges
    // of a cell are checked. The grid is indexed by row first, the lookup by x first.
    EXPECT_EQ(map.GetCellAt(3 * 64 + 63, 2 * 32), 0x5678u);
    EXPECT_EQ(map.GetCellAt(16 * 64, 0), Map::kOutsideGrid); // right of the grid
    EXPECT_EQ(map.GetCellAt(0, 16 * 32), Map::kOutsideGrid); // below it
    EXPECT_EQ(map.GetCellAt(-1, 0), Map::kOutsideGrid);
}

TEST(MapGrid, FieldSettersAndFills)
{
    Map map;
    ASSERT_TRUE(map.Init(4, 2, 1, 1));
    map.cells[0][0] = 0x00003FF0; // an object index
    // Even with all selector bits set the fill leaves bits 4 to 13 alone. The first cell keeps its
    // index and becomes 0x7FFFFFFF; an empty one becomes 0x7FFFC00F.
    map.FillCellFields(0xFFFFFFFF, 0x7F);
    EXPECT_EQ(map.cells[0][0], 0x7FFFFFFFu); // every field but the object index (kept) and bit 31
    EXPECT_EQ(map.cells[1][3], 0x7FFFC00Fu);

    // Only the low four bits are kept here, so unlike the fill above this also overwrites the
    // object index.
    map.FillUpperCellBits(0x12345678);
    EXPECT_EQ(map.cells[1][3], 0x1234567Fu); // ground type 0xF kept

    // The value is cut to four bits: 0x13 becomes 3 and does not spill into the object index.
    map.SetGroundType(1, 1, 0x13);
    EXPECT_EQ(map.cells[1][1] & 0xF, 3u);
    // The cell held 0x1234567F, with the blocked bit set and the see-through bit clear, so the
    // first two calls each have to change something.
    map.SetBlockedBit(1, 1, 0);
    map.SetSeeThroughBit(1, 1, Map::kSeeThrough);
    map.SetCrossableBit(1, 1, 0);
    EXPECT_EQ(map.cells[1][1] & 0x0100C000u, 0x8000u);
    map.SetCellFieldsAt(2, 0, 0xAB << 16, Map::kSelectHeight);
    EXPECT_EQ((map.cells[0][2] >> 16) & 0xFF, 0xABu);
    // The whole word is replaced, so height, ground type and object index go too and only the
    // see-through bit remains.
    map.MakeOpenCellAt(3, 0);
    EXPECT_EQ(map.cells[0][3], 0x8000u);

    // Outside the grid nothing happens.
    map.SetGroundType(4, 0, 1);
    map.SetBlockedBit(0, 2, Map::kBlocked);
    map.SetGroundTypeAt(-5, 0, 1);
    map.MakeOpenCellAt(0, 9);
    EXPECT_EQ(Map::CellFieldMask(0x7F), 0x7FFFFFFFu);
    // Selector bits combine: these two give the object index, 0x3FF0, and the crossable bit,
    // 0x01000000.
    EXPECT_EQ(Map::CellFieldMask(0x22), 0x01003FF0u);
}

TEST(MapGrid, ShiftCellsMovesContentAndClearsTheRest)
{
    struct Case {
        int dx, dy;
        std::vector<uint32_t> row;
    };
    // A positive dx moves content to the right. What leaves the row is lost and the gap is filled
    // with 0, so a shift by the full width of 3 or more clears it.
    const Case cases[] = {
        {1, 0, {0, 1, 2}}, {-1, 0, {2, 3, 0}}, {2, 0, {0, 0, 1}}, {-3, 0, {0, 0, 0}}, {3, 0, {0, 0, 0}}, {0, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Map map;
        ASSERT_TRUE(map.Init(3, 1, 1, 1));
        map.cells[0][0] = 1;
        map.cells[0][1] = 2;
        map.cells[0][2] = 3;
        EXPECT_TRUE(map.ShiftCells(c.dx, c.dy));
        EXPECT_EQ(Row(map, 0), c.row) << c.dx;
    }

    // Rows move both ways, and together with columns.
    Map map;
    ASSERT_TRUE(map.Init(2, 3, 1, 1));
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            map.cells[r][c] = 10 * r + c + 1;
    EXPECT_TRUE(map.ShiftCells(1, 1));
    EXPECT_EQ(Row(map, 0), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(Row(map, 1), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Row(map, 2), (std::vector<uint32_t>{0, 11}));
    // Shifting back does not undo the first shift: 1 and 11 return to their places, but the values
    // pushed over the edge are gone.
    EXPECT_TRUE(map.ShiftCells(-1, -1));
    EXPECT_EQ(Row(map, 0), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Row(map, 1), (std::vector<uint32_t>{11, 0}));
    EXPECT_EQ(Row(map, 2), (std::vector<uint32_t>{0, 0}));

    Map empty;
    EXPECT_FALSE(empty.ShiftCells(1, 0));
}

TEST(MapGrid, ResizeKeepsTheTopLeftPartAndClearKeepsTheLists)
{
    Map map;
    EXPECT_FALSE(map.ResizeCells(2, 2)); // no grid
    ASSERT_TRUE(map.Init(3, 2, 1, 1));
    map.cells[0][0] = 7;
    map.cells[1][2] = 9;
    // One column goes and one row is added. The 9 sat in the dropped column 2, so row 1 is empty,
    // and the new row starts at 0.
    ASSERT_TRUE(map.ResizeCells(2, 3));
    EXPECT_EQ(map.cols, 2u);
    EXPECT_EQ(map.rows, 3u);
    EXPECT_EQ(Row(map, 0), (std::vector<uint32_t>{7, 0}));
    EXPECT_EQ(Row(map, 1), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(Row(map, 2), (std::vector<uint32_t>{0, 0}));
    EXPECT_FALSE(map.ResizeCells(2, 70000));
    // A refused resize must leave the old grid and its size in place.
    EXPECT_EQ(map.rows, 3u);

    AddObject(map, IAObj::kChest, 0);
    ASSERT_TRUE(map.spawns.Grow(1));
    ++map.spawns.count;
    ASSERT_TRUE(map.traps.Grow(1));
    ++map.traps.count;
    ASSERT_TRUE(map.soundAreas.Grow(1));
    ++map.soundAreas.count;
    // The test keeps no pointer to the new area, so from here on the map is its only holder.
    map.AddPolyArea(new PolyArea, false);
    // Clear removes the grid, sound areas, polygon areas and added objects, and object 0 is back
    // in its initial state. Spawns, traps and the column count stay, so a non-zero column count
    // does not prove that there is a grid.
    EXPECT_TRUE(map.Clear());
    EXPECT_EQ(map.cells, nullptr);
    EXPECT_EQ(map.objects.count, 1u);
    EXPECT_EQ(map.objects.data[0].state, 0x4000u);
    EXPECT_EQ(map.soundAreas.count, 0u);
    EXPECT_EQ(map.polyAreas.count, 0u);
    EXPECT_EQ(map.spawns.count, 1u);
    EXPECT_EQ(map.traps.count, 1u);
    EXPECT_EQ(map.cols, 2u);
}

TEST(MapGrid, HeightsInterpolateBetweenCellCentres)
{
    // 3 x 2 cells of 10 x 10 pixels; centres at x = 5, 15, 25 and y = 5, 15.
    Map map;
    ASSERT_TRUE(map.Init(30, 20, 10, 10));
    const uint32_t heights[2][3] = {{10, 30, 50}, {100, 200, 250}};
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            map.cells[r][c] = heights[r][c] << 16 | 0x8000;

    struct Case {
        int x, y, height;
    };
    // Weights are distances to the centres. (12, 8) lies 7 right of and 3 below the centre (5, 5),
    // so the columns weigh 3 and 7 and the rows 7 and 3: (240 * 7 + 1700 * 3) / 100 is 67 after
    // truncation. Beyond the outermost centres the nearest row or column is used alone, so (-40,
    // 10) gives the same 55 as (2, 10).
    const Case cases[] = {
        {5, 5, 10},    {15, 15, 200}, {25, 5, 50}, // centres
        {10, 5, 20},                               // halfway between two centres of the first row
        {10, 10, (20 + 150) / 2},                  // between four centres
        {12, 8, ((3 * 10 + 7 * 30) * 7 + (3 * 100 + 7 * 200) * 3) / 100},
        {2, 10, 55},                               // left of the first column: column 0 only
        {0, 0, 10},   {29, 0, 50},                 // top corners
        {29, 19, 250}, {1000, 1000, 250},          // bottom-right corner region
        {20, 19, (200 + 250) / 2},                 // below the last row of centres: last row only
        {-40, 10, 55},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.GetHeightAt(c.x, c.y), c.height) << c.x << "," << c.y;

    // Large cells keep exact sums (two heights of 255 weighted by 300 exceed 16 bits).
    Map big;
    // Equal heights must mix to the same height, so any overflow shows at once: 255 * 300 is
    // 76500, above 65535.
    ASSERT_TRUE(big.Init(600, 600, 300, 300));
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            big.cells[r][c] = 255u << 16;
    EXPECT_EQ(big.GetHeightAt(300, 300), 255);
    EXPECT_EQ(big.GetHeightAt(200, 400), 255);

    // Cells of 2^31 pixels: the mix needs more than 64 bits.
    Map huge;
    // The size has to round up to 2 x 2 cells without overflowing 32 bits. The weights then add up
    // to 2^31 on each axis, 2^62 together, and multiplying by 255 goes beyond 64 bits.
    ASSERT_TRUE(huge.Init(0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000000u));
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            huge.cells[r][c] = 255u << 16;
    EXPECT_EQ(huge.GetHeightAt(0x40000005, 0x40000005), 255);

    EXPECT_EQ(Map().GetHeightAt(5, 5), 0);
}

TEST(MapGrid, BlockingRuleByKindStateAndBits)
{
    maptest::LogCapture log;
    Map map;
    ASSERT_TRUE(map.Init(1, 1, 1, 1));
    const uint32_t doorClosed = AddObject(map, IAObj::kDoor, 0);
    const uint32_t doorOpen = AddObject(map, IAObj::kDoor, 0x4000);
    const uint32_t chest = AddObject(map, IAObj::kChest, 0);
    const uint32_t blocker = AddObject(map, IAObj::kBlocker, 0);
    const uint32_t danger = AddObject(map, IAObj::kDangerField, 0x4000);
    const uint32_t barrel = AddObject(map, IAObj::kBarrel, 0);
    const uint32_t barrelOpen = AddObject(map, IAObj::kBarrel, 0x4000);
    const uint32_t bridge = AddObject(map, IAObj::kFallingBridge, 0);
    const uint32_t bridgeDown = AddObject(map, IAObj::kFallingBridge, 0x4000);

    // X and M are the same bit under two names: X marks it in the cell word, M in the mask of the
    // caller asking for the exemption.
    constexpr uint32_t B = Map::kBlocked, X = Map::kCrossable, M = Map::kCrossable;
    auto obj = [](uint32_t i) { return i << 4; };
    struct Case {
        uint32_t word, mask;
        bool blocked;
    };
    // For doors, barrels and bridges bit 14 no longer simply means blocked; the object's state
    // decides how it is read. A closed door blocks cells without the bit and an open one those
    // with it, so one grid serves both positions. Barrels work the other way round. The crossable
    // exemption is applied to the result, except for chests and blockers, which block whatever the
    // bits say.
    const Case cases[] = {
        {0, 0, false},
        {B, 0, true},
        {B, M, true},                        // exemption needs the crossable bit
        {B | X, M, false},
        {B | X, 0, true},
        {X, M, false},
        {obj(doorClosed), 0, true},          // closed door: cells without bit 14 block
        {obj(doorClosed) | B, 0, false},
        {obj(doorClosed) | X, M, false},
        {obj(doorOpen), 0, false},           // open door: cells with bit 14 block
        {obj(doorOpen) | B, 0, true},
        {obj(doorOpen) | B | X, M, false},
        {obj(chest), 0, true},
        {obj(chest) | X, M, true},           // no exemption for chests
        {obj(blocker) | X, M, true},
        {obj(danger) | B, 0, false},
        {obj(barrel), 0, false},
        {obj(barrel) | B, 0, true},
        {obj(barrel) | B | X, M, false},
        {obj(barrelOpen), 0, true},
        {obj(barrelOpen) | B, 0, false},
        {obj(bridge) | B, 0, false},         // standing bridge: free
        {obj(bridgeDown) | B, 0, true},
        {obj(bridgeDown), 0, false},
        {obj(bridgeDown) | B | X, M, false},
    };
    for (const Case& c : cases) {
        map.cells[0][0] = c.word;
        EXPECT_EQ(map.IsCellBlocked(0, 0, c.mask), c.blocked) << std::hex << c.word << " mask " << c.mask;
    }
    // None of the valid kinds above may be reported as faulty.
    EXPECT_EQ(log.Text().find("index in map"), std::string::npos);

    // Faulty indices are reported and count as free; cells outside stop everything.
    const uint32_t talking = AddObject(map, IAObj::kTalking, 0);
    map.cells[0][0] = obj(talking) | B;
    EXPECT_FALSE(map.IsCellBlocked(0, 0, 0));
    EXPECT_TRUE(log.Contains("Incorrect door/falling bridge index in map"));
    // Index 500 fits the ten index bits but lies beyond the object list, so the range must be
    // checked before the object is read.
    map.cells[0][0] = obj(500) | B;
    EXPECT_FALSE(map.IsCellBlocked(0, 0, 0));
    EXPECT_TRUE(log.Contains("Too large door/falling bridge index in map"));
    EXPECT_TRUE(map.IsCellBlocked(1, 0, 0));
    // The crossable mask does not help outside the grid.
    EXPECT_TRUE(map.IsCellBlocked(0, 1, M));
}

TEST(MapGrid, SightRule)
{
    Map map;
    ASSERT_TRUE(map.Init(1, 1, 1, 1));
    const uint32_t door = AddObject(map, IAObj::kDoor, 0);
    const uint32_t chest = AddObject(map, IAObj::kChest, 0);
    struct Case {
        uint32_t word;
        bool passes;
    };
    // Ordinary cells and chests go by the see-through bit alone, so a blocked cell can still be
    // seen through and a crossable one need not be. A closed door's cells go by bit 14 instead.
    const Case cases[] = {
        {0x8000, true},
        {0, false},
        {0x4000 | 0x8000, true},
        {0x01000000, false},
        {door << 4, false},           // closed door stops sight
        {door << 4 | 0x4000, true},   // a cell of it that is free while closed
        {chest << 4, false},
        {chest << 4 | 0x8000, true},
    };
    for (const Case& c : cases) {
        map.cells[0][0] = c.word;
        EXPECT_EQ(map.IsCellSightClear(0, 0), c.passes) << std::hex << c.word;
    }
    map.objects.data[door].state = 0x4000;
    map.cells[0][0] = door << 4;
    // The word is the same as in the failing case above; only the door's state has changed.
    EXPECT_TRUE(map.IsCellSightClear(0, 0)); // the door opened
    EXPECT_FALSE(map.IsCellSightClear(3, 0));
}

TEST(MapGrid, DisplayModesCycle)
{
    Map map;
    // Negative arguments are steps: -2 goes back and wraps from 0 to 4, -1 goes forward and wraps
    // from 4 to 0.
    map.SetDisplayMode(-2);
    EXPECT_EQ(map.displayMode, 4);
    map.SetDisplayMode(-1);
    EXPECT_EQ(map.displayMode, 0);
    map.SetDisplayMode(3);
    // A mode outside 0 to 4 is ignored and the current one stays.
    map.SetDisplayMode(7);
    EXPECT_EQ(map.displayMode, 3);
    map.SetDisplayMode(-1);
    map.SetDisplayMode(-1);
    EXPECT_EQ(map.displayMode, 0);
}

class MapDisplayTest : public testing_render::RenderFixture {};

TEST_F(MapDisplayTest, DrawsTheOutlineOfEveryCellInView)
{
    Map map;
    ASSERT_TRUE(map.Init(40, 20, 10, 10)); // 4 x 2 cells
    map.cells[0][0] = 0;                    // no ground
    map.cells[0][1] = 1 | Map::kBlocked;
    map.cells[1][0] = 1 | Map::kSeeThrough;
    // The view starts in column 2: columns 2 and 3 of both rows (capped at the grid).
    map.Display(20, 0, 29, 9, 100, 50);
    ASSERT_EQ(rec->draws.size(), 1u);
    // Each of the four cells is outlined with four lines, all in one draw call.
    EXPECT_EQ(rec->draws[0].primitives, 4u * 4u);
    const auto first = rec->draws[0].Vertex<SpriteVertex>(0);
    const auto second = rec->draws[0].Vertex<SpriteVertex>(1);
    EXPECT_FLOAT_EQ(first.x, 100.0f); // column 2 at screen x 100
    EXPECT_FLOAT_EQ(first.y, 50.0f);
    // The outline ends on the cell's last pixel, 100 + 10 - 1.
    EXPECT_FLOAT_EQ(second.x, 109.0f);
    EXPECT_EQ(first.color & 0x00FFFFFFu, 0x004400u); // ground type 0
    // The records are emptied so that index 0 means the next call's draw.
    rec->draws.clear();

    map.Display(0, 0, 9, 9, 0, 0);
    ASSERT_EQ(rec->draws.size(), 1u);
    EXPECT_EQ(rec->draws[0].primitives, 3u * 2u * 4u); // two columns past the view, capped at the rows
    // Four lines of two vertices make 8 per cell. Cells come row by row with three columns drawn,
    // so vertex 8 starts the second cell of row 0 and vertex 24 the first of row 1.
    EXPECT_EQ(rec->draws[0].Vertex<SpriteVertex>(8).color & 0x00FFFFFFu, 0x770000u);  // cell (1, 0): blocked
    EXPECT_EQ(rec->draws[0].Vertex<SpriteVertex>(24).color & 0x00FFFFFFu, 0x444444u); // cell (0, 1): see-through
}
