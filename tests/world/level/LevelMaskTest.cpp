// The level-map mask: sizes and reveals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "world/level/Level.h"
#include "world/level/LevelMask.h"

namespace {

// A mask as a level holds it.
struct Mask {
    // Create returns null for a size it refuses, and neither At nor Bytes looks for that, so test
    // cells before reading through them.
    Mask(int w, int h) : width(w), height(h), cells(LevelMask::Create(w, h)) {}
    void Reveal(int x, int y) { LevelMask::RevealAround(cells.get(), width, height, x, y); }
    // Cells lie row after row: in a mask 21 wide, column 20 of row 19 is byte 19 * 21 + 20 = 419.
    // Neither index is checked.
    uint8_t& At(int col, int row) { return cells[size_t(row) * size_t(width) + size_t(col)]; }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes(size_t(width) * size_t(height));
        // The data pointer of an empty vector may be null, and memcpy must not be given a null
        // pointer even for zero bytes.
        if (!bytes.empty())
            std::memcpy(bytes.data(), cells.get(), bytes.size());
        return bytes;
    }

    int width, height;
    std::unique_ptr<uint8_t[]> cells;
};

} // namespace

TEST(LevelMask, SizeCoversTheScene)
{
    // A cell covers 50 units and a part of one counts as whole: 1000 gives 20, 1001 gives 21, 49
    // gives 1. A negative length gives 0 cells.
    const struct {
        int width, height;
        int columns, rows;
    } cases[] = {{1000, 1000, 20, 20}, {1001, 1000, 21, 20}, {1, 49, 1, 1}, {50, 51, 1, 2},
                 {0, 0, 0, 0},         {-20, 100, 0, 2},     {4000, 3000, 80, 60}};
    for (const auto& c : cases) {
        EXPECT_EQ(LevelMask::CellsFor(c.width), c.columns) << c.width;
        EXPECT_EQ(LevelMask::CellsFor(c.height), c.rows) << c.height;
        Mask mask(c.columns, c.rows);
        // The cases with 0 columns hold too: an empty mask is still an allocated one, and null is
        // kept for refused sizes.
        ASSERT_NE(mask.cells, nullptr) << c.width << " x " << c.height;
        for (uint8_t cell : mask.Bytes())
            ASSERT_EQ(cell, LevelMask::kUnseen) << "a new mask is unseen everywhere";
    }
    // 2147483647 / 50 is just under 42949673. Rounding up by first adding 49 in int would overflow
    // here.
    EXPECT_EQ(LevelMask::CellsFor(2147483647), 42949673);

    EXPECT_EQ(LevelMask::Create(-1, 5), nullptr);
    // This asks for 2^27 cells. Both sides are modest on their own, so the limit has to be on
    // their product.
    EXPECT_EQ(LevelMask::Create(1 << 14, 1 << 13), nullptr) << "more cells than any scene needs";
    EXPECT_EQ(LevelMask::Create(2147483647, 2147483647), nullptr);
    LevelMask::RevealAround(nullptr, 10, 10, 10, 10); // no mask: nothing to reveal
}

TEST(LevelMask, RevealAtTheOriginClearsTheCornerWindow)
{
    Mask mask(40, 30);
    mask.Reveal(0, 0);
    // Only the lower right quarter of the window lies on the mask. Columns 0 to 11 of rows 0 to 7
    // are cleared; column 12 and row 8 form the border.
    for (int row = 0; row < 30; ++row)
        for (int col = 0; col < 40; ++col) {
            uint8_t expected = LevelMask::kUnseen;
            if (row < 8 && col < 12)
                expected = 0;
            else if (row <= 8 && col <= 12)
                expected = LevelMask::kRevealEdge;
            if (row == 0 && col == 0)
                expected |= LevelMask::kVisited;
            ASSERT_EQ(mask.At(col, row), expected) << "column " << col << ", row " << row;
        }
}

TEST(LevelMask, RevealKeepsLighterCellsAndUnusedBits)
{
    Mask mask(60, 40);
    // Centre cell (30, 20); its window spans columns 18..42 and rows 12..28.
    mask.At(18, 20) = 3;         // on the border, lighter than the border's 5
    // Clearing removes the darkness bits alone, so 0x60 must still be there afterwards.
    mask.At(19, 20) = 0x60 | 31; // inside, with the unused bits set
    // The border may lower the darkness from 9 to 5 but has to leave the visited bit, 0x80, as it
    // was.
    mask.At(42, 28) = 0x80 | 9;  // a visited border corner
    mask.At(17, 20) = 12;        // just outside the window
    // 1549 / 50 is 30 and 1000 / 50 is 20, so any point of a cell reveals around that cell.
    mask.Reveal(30 * 50 + 49, 20 * 50);
    EXPECT_EQ(mask.At(30, 20), LevelMask::kVisited);
    EXPECT_EQ(mask.At(18, 20), 3);
    EXPECT_EQ(mask.At(19, 20), 0x60);
    EXPECT_EQ(mask.At(42, 28), 0x80 | 5);
    EXPECT_EQ(mask.At(17, 20), 12);
    EXPECT_EQ(mask.At(30, 11), LevelMask::kUnseen);
    EXPECT_EQ(mask.At(30, 12), LevelMask::kRevealEdge);
    EXPECT_EQ(mask.At(30, 27), 0);
    EXPECT_EQ(mask.At(43, 20), LevelMask::kUnseen);
    int revealed = 0;
    // The window has 25 columns and 17 rows, 425 cells. The cell at (17, 20), set to 12
    // beforehand, makes it 426.
    for (uint8_t cell : mask.Bytes())
        revealed += (cell & LevelMask::kDarknessBits) < LevelMask::kUnseen;
    EXPECT_EQ(revealed, 25 * 17 + 1) << "the window and the cell that was lighter already outside it";
}

TEST(LevelMask, AVisitedCellOrAPlaceOutsideChangesNothing)
{
    Mask mask(30, 20);
    mask.Reveal(500, 500);
    // Darken the map again around the visited cell: a second reveal there
    // must leave it dark.
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 30; ++col)
            mask.At(col, row) = static_cast<uint8_t>((mask.At(col, row) & LevelMask::kVisited) | LevelMask::kUnseen);
    const std::vector<uint8_t> before = mask.Bytes();
    // (549, 549) is still cell (10, 10), already visited. -50 gives cell -1, 1500 gives column 30
    // and 1000 gives row 20, each one step off the mask. The last x is the lowest int, written as
    // a difference because 2147483648 does not fit an int.
    const struct {
        int x, y;
    } places[] = {{500, 500}, {549, 549}, {-50, 10}, {10, -50}, {1500, 10}, {10, 1000}, {-2147483647 - 1, 0}};
    for (const auto& p : places) {
        mask.Reveal(p.x, p.y);
        EXPECT_EQ(mask.Bytes(), before) << p.x << ", " << p.y;
    }
    // Division truncates toward zero: just left of the scene is still column 0.
    mask.Reveal(-49, 0);
    EXPECT_EQ(mask.At(0, 0), LevelMask::kVisited);
    // The last cell of the mask.
    mask.Reveal(1499, 999);
    EXPECT_EQ(mask.At(29, 19), LevelMask::kVisited);
    // The window around (29, 19) starts at column 17 and row 11, and the part beyond the mask is
    // cut off.
    EXPECT_EQ(mask.At(17, 11), LevelMask::kRevealEdge);
}

TEST(LevelMask, ALevelRevealsItsOwnMask)
{
    Level level;
    level.RevealMapAround(0, 0); // a level without graphics has no mask
    level.maskWidth = LevelMask::CellsFor(1001);
    level.maskHeight = LevelMask::CellsFor(1000);
    level.mask = LevelMask::Create(level.maskWidth, level.maskHeight);
    ASSERT_NE(level.mask, nullptr);
    level.RevealMapAround(1000, 999);
    // Position (1000, 999) falls in column 20 of row 19, the last cell. Its window's upper left
    // corner is 12 columns and 8 rows back, at (8, 11), so (7, 10) stays unseen.
    EXPECT_EQ(level.mask[19 * 21 + 20], LevelMask::kVisited);
    EXPECT_EQ(level.mask[11 * 21 + 8], LevelMask::kRevealEdge);
    EXPECT_EQ(level.mask[10 * 21 + 7], LevelMask::kUnseen);
}
