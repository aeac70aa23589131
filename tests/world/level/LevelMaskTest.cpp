// The level-map mask: sizes and reveals.
#include <gtest/gtest.h>

#include <cstring>

#include "world/level/LevelMask.h"

TEST(LevelMask, SizeCoversTheScene)
{
    const struct {
        int width, height;
        int columns, rows;
    } cases[] = {{1000, 1000, 20, 20}, {1001, 1000, 21, 20}, {1, 49, 1, 1}, {50, 51, 1, 2},
                 {0, 0, 0, 0},         {-20, 100, 0, 2},     {4000, 3000, 80, 60}};
    for (const auto& c : cases) {
        LevelMask mask;
        ASSERT_TRUE(mask.CreateForScene(c.width, c.height)) << c.width << " x " << c.height;
        EXPECT_EQ(mask.Width(), c.columns) << c.width;
        EXPECT_EQ(mask.Height(), c.rows) << c.height;
        ASSERT_EQ(mask.Size(), size_t(c.columns) * size_t(c.rows));
        for (size_t i = 0; i < mask.Size(); ++i)
            ASSERT_EQ(mask.Cells()[i], LevelMask::kUnseen) << "a new mask is unseen everywhere";
    }
    EXPECT_EQ(LevelMask::CellsFor(2147483647), 42949673);

    LevelMask mask;
    ASSERT_TRUE(mask.Create(3, 2));
    EXPECT_FALSE(mask.Create(-1, 5));
    EXPECT_EQ(mask.Size(), 0u) << "a refused size leaves no mask";
    EXPECT_EQ(mask.Cells(), nullptr);
    EXPECT_FALSE(mask.Create(1 << 14, 1 << 13)) << "more cells than any scene needs";
    EXPECT_FALSE(mask.Create(2147483647, 2147483647));
    EXPECT_EQ(mask.Width(), 0);
    mask.RevealAround(10, 10); // nothing to reveal
    EXPECT_EQ(mask.Cell(0, 0), 0);
}

TEST(LevelMask, RevealAtTheOriginClearsTheCornerWindow)
{
    LevelMask mask;
    ASSERT_TRUE(mask.Create(40, 30));
    mask.RevealAround(0, 0);
    for (int row = 0; row < 30; ++row)
        for (int col = 0; col < 40; ++col) {
            uint8_t expected = LevelMask::kUnseen;
            if (row < 8 && col < 12)
                expected = 0;
            else if (row <= 8 && col <= 12)
                expected = LevelMask::kRevealEdge;
            if (row == 0 && col == 0)
                expected |= LevelMask::kVisited;
            ASSERT_EQ(mask.Cell(col, row), expected) << "column " << col << ", row " << row;
        }
}

TEST(LevelMask, RevealKeepsLighterCellsAndUnusedBits)
{
    LevelMask mask;
    ASSERT_TRUE(mask.Create(60, 40));
    // Centre cell (30, 20); its window spans columns 18..42 and rows 12..28.
    uint8_t* cells = mask.Cells();
    auto at = [&](int col, int row) -> uint8_t& { return cells[size_t(row) * 60 + size_t(col)]; };
    at(18, 20) = 3;          // on the border, lighter than the border's 5
    at(19, 20) = 0x60 | 31;  // inside, with the unused bits set
    at(42, 28) = 0x80 | 9;   // a visited border corner
    at(17, 20) = 12;         // just outside the window
    mask.RevealAround(30 * 50 + 49, 20 * 50);
    EXPECT_EQ(at(30, 20), LevelMask::kVisited);
    EXPECT_EQ(at(18, 20), 3);
    EXPECT_EQ(at(19, 20), 0x60);
    EXPECT_EQ(at(42, 28), 0x80 | 5);
    EXPECT_EQ(at(17, 20), 12);
    EXPECT_EQ(at(30, 11), LevelMask::kUnseen);
    EXPECT_EQ(at(30, 12), LevelMask::kRevealEdge);
    EXPECT_EQ(at(30, 27), 0);
    EXPECT_EQ(at(43, 20), LevelMask::kUnseen);
    int revealed = 0;
    for (size_t i = 0; i < mask.Size(); ++i)
        revealed += (cells[i] & LevelMask::kDarknessBits) < LevelMask::kUnseen;
    EXPECT_EQ(revealed, 25 * 17 + 1) << "the window and the cell that was lighter already outside it";
}

TEST(LevelMask, AVisitedCellOrAPlaceOutsideChangesNothing)
{
    LevelMask mask;
    ASSERT_TRUE(mask.Create(30, 20));
    mask.RevealAround(500, 500);
    // Darken the map again around the visited cell: a second reveal there
    // must leave it dark.
    uint8_t* cells = mask.Cells();
    for (size_t i = 0; i < mask.Size(); ++i)
        cells[i] = static_cast<uint8_t>((cells[i] & LevelMask::kVisited) | LevelMask::kUnseen);
    std::vector<uint8_t> before(cells, cells + mask.Size());
    const struct {
        int x, y;
    } places[] = {{500, 500}, {549, 549}, {-50, 10}, {10, -50}, {1500, 10}, {10, 1000}, {-2147483647 - 1, 0}};
    for (const auto& p : places) {
        mask.RevealAround(p.x, p.y);
        EXPECT_EQ(std::vector<uint8_t>(cells, cells + mask.Size()), before) << p.x << ", " << p.y;
    }
    // Division truncates toward zero: just left of the scene is still column 0.
    mask.RevealAround(-49, 0);
    EXPECT_EQ(mask.Cell(0, 0), LevelMask::kVisited);
    // The last cell of the mask.
    mask.RevealAround(1499, 999);
    EXPECT_EQ(mask.Cell(29, 19), LevelMask::kVisited);
    EXPECT_EQ(mask.Cell(17, 11), LevelMask::kRevealEdge);
}
