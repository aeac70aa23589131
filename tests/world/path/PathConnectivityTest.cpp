// Path search on generated grids (random walls and blocks, combs, spirals)
// checked against plain cell connectivity: points that no walk joins never
// get a path, and a path that is found runs from the start to the goal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/world/path/PathKit.h"

namespace {

using pathkit::Between;
using pathkit::LoadedMap;
using pathkit::Plan;
using pathkit::Points;

constexpr int kCell = 32;

int At(int cell) { return cell * kCell + kCell / 2; }

// A grid of one-cell sectors with solid cells and walls on grid lines. Each
// wall gets a link of its own (1, 2, ...), so no two walls look alike to
// the search.
class Grid {
public:
    Grid(int cols, int rows)
        : cols(cols), rows(rows), _solid(size_t(cols * rows)), _down(size_t((cols + 1) * rows)),
          _across(size_t((rows + 1) * cols))
    {
    }

    // A wall on the line left of column `col` over rows [row0, row1).
    void WallDown(int col, int row0, int row1)
    {
        _walls.push_back({true, col, row0, row1});
        for (int r = row0; r < row1; ++r)
            _down[size_t(col * rows + r)] = 1;
    }
    // A wall on the line above row `row` over columns [col0, col1).
    void WallAcross(int row, int col0, int col1)
    {
        _walls.push_back({false, row, col0, col1});
        for (int c = col0; c < col1; ++c)
            _across[size_t(row * cols + c)] = 1;
    }
    void Solid(int col, int row) { _solid[size_t(row * cols + col)] = 1; }
    bool IsSolid(int col, int row) const { return _solid[size_t(row * cols + col)] != 0; }

    SectorLayout Layout() const
    {
        SectorLayout layout(cols, rows, kCell, kCell);
        uint32_t link = 1;
        for (const Wall& w : _walls) {
            if (w.down)
                layout.AddWallDown(w.line, w.from, w.to, link++);
            else
                layout.AddWallAcross(w.line, w.from, w.to, link++);
        }
        layout.FillFromCells(
            [&](int c, int r) { return IsSolid(c, r) ? LayoutCell{LayoutCell::kSolid} : LayoutCell{}; }, 1);
        return layout;
    }

    // The connected part of every open cell (-1 for solid ones), walking to
    // the four neighbours through sides without a wall.
    std::vector<int> Parts() const
    {
        std::vector<int> part(size_t(cols * rows), -1);
        int next = 0;
        for (int start = 0; start < cols * rows; ++start) {
            if (_solid[size_t(start)] || part[size_t(start)] != -1)
                continue;
            std::vector<int> stack{start};
            part[size_t(start)] = next;
            while (!stack.empty()) {
                const int cell = stack.back();
                stack.pop_back();
                const int c = cell % cols, r = cell / cols;
                const auto visit = [&](int nc, int nr, bool walled) {
                    if (walled || nc < 0 || nr < 0 || nc >= cols || nr >= rows)
                        return;
                    const int n = nr * cols + nc;
                    if (_solid[size_t(n)] || part[size_t(n)] != -1)
                        return;
                    part[size_t(n)] = next;
                    stack.push_back(n);
                };
                visit(c - 1, r, _down[size_t(c * rows + r)] != 0);
                visit(c + 1, r, c + 1 <= cols && _down[size_t((c + 1) * rows + r)] != 0);
                visit(c, r - 1, _across[size_t(r * cols + c)] != 0);
                visit(c, r + 1, r + 1 <= rows && _across[size_t((r + 1) * cols + c)] != 0);
            }
            ++next;
        }
        return part;
    }

    const int cols, rows;

private:
    struct Wall {
        bool down;
        int line, from, to;
    };
    std::vector<char> _solid, _down, _across;
    std::vector<Wall> _walls;
};

// Teeth hanging from the top row down to the bottom, open only along row 0.
Grid Comb(int cols, int rows)
{
    Grid grid(cols, rows);
    for (int c = 1; c < cols; ++c)
        grid.WallDown(c, 1, rows);
    return grid;
}

// Nested square rings around the centre, each open in one cell and the
// openings on alternate sides, so that the way in winds round and round;
// `closed` shuts the innermost ring. Every unit of wall has a link of its own.
Grid Spiral(int size, bool closed)
{
    Grid grid(size, size);
    for (int k = 1; k < size - k; ++k) {
        const int lo = k, hi = size - k;
        const bool innermost = k + 1 >= size - k - 1;
        const bool openAtTop = k % 2 == 1;
        const int gap = closed && innermost ? -1 : openAtTop ? lo : hi - 1;
        for (int c = lo; c < hi; ++c) {
            if (!(openAtTop && c == gap))
                grid.WallAcross(lo, c, c + 1);
            if (!(!openAtTop && c == gap))
                grid.WallAcross(hi, c, c + 1);
        }
        grid.WallDown(lo, lo, hi);
        grid.WallDown(hi, lo, hi);
    }
    return grid;
}

// Random walls and blocks; the same seed gives the same grid.
Grid Random(uint32_t seed, int cols, int rows)
{
    std::mt19937 random(seed);
    Grid grid(cols, rows);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    for (int i = 0; i < cols * rows / 6; ++i)
        grid.Solid(pick(cols), pick(rows));
    for (int i = 0; i < cols + rows; ++i) {
        if (pick(2)) {
            const int col = 1 + pick(cols - 1), row0 = pick(rows);
            grid.WallDown(col, row0, row0 + 1 + pick(rows - row0));
        } else {
            const int row = 1 + pick(rows - 1), col0 = pick(cols);
            grid.WallAcross(row, col0, col0 + 1 + pick(cols - col0));
        }
    }
    return grid;
}

// Plans between every pair of the open cells listed and compares with the
// cells' connectivity. Answers the number of paths found.
int CheckPairs(const Grid& grid, const std::vector<std::pair<int, int>>& cells)
{
    const SectorLayout layout = grid.Layout();
    LoadedMap m;
    EXPECT_TRUE(m.Load(layout));
    const std::vector<int> parts = grid.Parts();
    int found = 0;
    for (const auto& [c0, r0] : cells)
        for (const auto& [c1, r1] : cells) {
            if (grid.IsSolid(c0, r0) || grid.IsSolid(c1, r1) || (c0 == c1 && r0 == r1))
                continue;
            const Points path = Plan(m.map, Between(layout, At(c0), At(r0), At(c1), At(r1)));
            const std::string pair = '(' + std::to_string(c0) + ',' + std::to_string(r0) + ") to (" +
                                     std::to_string(c1) + ',' + std::to_string(r1) + ')';
            const bool joined = parts[size_t(r0 * grid.cols + c0)] == parts[size_t(r1 * grid.cols + c1)];
            if (!joined) {
                EXPECT_TRUE(path.empty()) << "a path between parted cells " << pair;
            } else if (!path.empty()) {
                ++found;
                EXPECT_EQ(path.front(), std::make_pair(At(c0), At(r0))) << pair;
                EXPECT_EQ(path.back(), std::make_pair(At(c1), At(r1))) << pair;
            }
        }
    return found;
}

class PathConnectivity : public testing::Test {
protected:
    pathkit::SteppingTicks frozen{0};
};

TEST_F(PathConnectivity, TheCombIsWalkedAroundItsTeeth)
{
    const Grid comb = Comb(6, 6);
    const SectorLayout layout = comb.Layout();
    LoadedMap m;
    ASSERT_TRUE(m.Load(layout));
    const Points path = Plan(m.map, Between(layout, At(1), At(1), At(4), At(5)));
    ASSERT_FALSE(path.empty()) << "up the tooth, along the top row and down another";
    EXPECT_EQ(path.front(), std::make_pair(At(1), At(1)));
    EXPECT_EQ(path.back(), std::make_pair(At(4), At(5)));
    bool overTheTeeth = false;
    for (const auto& point : path)
        overTheTeeth = overTheTeeth || point.second <= kCell;
    EXPECT_TRUE(overTheTeeth) << "the way leads through the top row";
    // Every cell of the comb reaches every other one.
    std::vector<std::pair<int, int>> cells;
    for (int c = 0; c < 6; ++c)
        cells.push_back({c, 5});
    cells.push_back({0, 0});
    cells.push_back({3, 2});
    CheckPairs(comb, cells);
}

TEST_F(PathConnectivity, AClosedSpiralKeepsItsCentreApart)
{
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        const Grid spiral = Spiral(9, closed);
        const std::vector<int> parts = spiral.Parts();
        EXPECT_EQ(parts[size_t(4 * 9 + 4)] == parts[0], !closed) << "the connectivity of the fixture";
        CheckPairs(spiral, {{0, 0}, {4, 4}, {8, 8}, {2, 3}, {5, 5}});
    }
}

TEST_F(PathConnectivity, RandomGridsNeverJoinPartedCells)
{
    int found = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Grid grid = Random(seed, 10, 8);
        std::vector<std::pair<int, int>> cells;
        std::mt19937 random(seed * 7919u);
        for (int i = 0; i < 8; ++i)
            cells.push_back({int(random() % 10u), int(random() % 8u)});
        found += CheckPairs(grid, cells);
    }
    EXPECT_GT(found, 0) << "the grids join some of their cells";
}

} // namespace
