// The detour search remembers the detours of a search and uses them again
// where they hold. Its paths are compared with those of the plain search
// (ReferenceDetourSearch.h) over random routes on generated levels and
// walled grids: levels where using a detour again in the wrong place (at
// another depth, with other free slots, other requests on the recursion
// path or another chain of sectors) changes a path. Long routes get through
// within the time limit with far fewer detour calls.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/world/path/PathKit.h"
#include "tests/world/path/ReferenceDetourSearch.h"

namespace {

using pathkit::Between;
using pathkit::LoadedMap;
using pathkit::Plan;
using pathkit::Points;

constexpr int kCell = 32;

// Random walls and solid cells on a grid of one-cell sectors: about
// (cols + rows) x wallsHalves / 2 walls and cols x rows / solidShare solid
// cells. The walls have links of their own, or all the same link (then the
// first pass, which does not walk round a wall the way it came, often fails
// and the second pass decides).
SectorLayout WalledGrid(uint32_t seed, int cols, int rows, bool sameLinks, int solidShare, int wallsHalves)
{
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    SectorLayout layout(cols, rows, kCell, kCell);
    uint32_t link = 1;
    for (int i = 0; i < (cols + rows) * wallsHalves / 2; ++i) {
        const uint32_t wall = sameLinks ? kMpsWall : link++;
        if (pick(2)) {
            const int col = 1 + pick(cols - 1), row0 = pick(rows);
            layout.AddWallDown(col, row0, row0 + 1 + pick(rows - row0), wall);
        } else {
            const int row = 1 + pick(rows - 1), col0 = pick(cols);
            layout.AddWallAcross(row, col0, col0 + 1 + pick(cols - col0), wall);
        }
    }
    std::vector<char> solid(size_t(cols * rows));
    for (int i = 0; i < cols * rows / solidShare; ++i)
        solid[size_t(pick(cols * rows))] = 1;
    layout.FillFromCells(
        [&](int c, int r) { return solid[size_t(r * cols + c)] ? LayoutCell{LayoutCell::kSolid} : LayoutCell{}; },
        1);
    return layout;
}

TEST(PathDetourMemo, PathsAreThoseOfThePlainSearch)
{
    pathkit::SteppingTicks frozen(0);
    // Each level with the seed of its routes (and of its layout).
    struct Level {
        const char* name;
        uint32_t seed;
        std::function<SectorLayout(uint32_t)> make;
    };
    const auto generated = [](int sectors) {
        return [sectors](uint32_t seed) { return MakeGeneratedLevel(seed, sectors, kCell); };
    };
    const auto walls = [](int cols, int rows, bool sameLinks, int solidShare, int wallsHalves) {
        return [=](uint32_t seed) { return WalledGrid(seed, cols, rows, sameLinks, solidShare, wallsHalves); };
    };
    const Level levels[] = {
        {"generated", 1, generated(680)},
        {"generated", 118, generated(669)},
        {"generated", 178, generated(876)},
        {"generated", 186, generated(457)},
        {"walls", 26, walls(10, 9, false, 6, 2)},
        {"walls", 81, walls(33, 17, false, 8, 3)},
        {"walls of one link", 81, walls(33, 17, true, 8, 3)},
        {"walls", 82, walls(35, 21, false, 13, 2)},
        {"walls", 177, walls(29, 24, false, 4, 2)},
        {"walls of one link", 4, walls(14, 10, true, 8, 2)},
    };
    int routes = 0, found = 0;
    uint64_t depthLimits = 0, slotLimits = 0, stackCuts = 0, foundInSecondPass = 0;
    for (const Level& level : levels) {
        SCOPED_TRACE(std::string(level.name) + " " + std::to_string(level.seed));
        const SectorLayout layout = level.make(level.seed);
        // Doors 1 to 15 of the generated levels, every third one closed;
        // the walker alternately may and may not pass unlocked ones.
        LoadedMap m;
        for (int i = 1; i <= 15; ++i)
            m.objects.Add(0, i % 3 == 0 ? 0 : MapObjectStates::kOpen);
        ASSERT_TRUE(m.Load(layout));
        pathkit::ReferenceDetourSearch reference(m.map);
        std::mt19937 random(level.seed);
        const int w = layout.cols * kCell, h = layout.rows * kCell;
        for (int i = 0; i < 60; ++i) {
            const int x0 = int(random() % uint32_t(w)), y0 = int(random() % uint32_t(h));
            const int x1 = int(random() % uint32_t(w)), y1 = int(random() % uint32_t(h));
            const PathRequest r = Between(layout, x0, y0, x1, y1, uint8_t(i % 2));
            if (r.startSector < 0 || r.goalSector < 0)
                continue;
            const Points expected = reference.FindPath(r);
            ASSERT_EQ(Plan(m.map, r), expected)
                << "route " << i << ": (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
            ++routes;
            found += !expected.empty();
        }
        depthLimits += reference.depthLimits;
        slotLimits += reference.slotLimits;
        stackCuts += reference.stackCuts;
        foundInSecondPass += reference.foundInSecondPass;
    }
    // The routes meet every limit that makes a detour depend on what lies
    // around it, and the second pass finds some of them.
    EXPECT_GT(found, routes / 3);
    EXPECT_GT(depthLimits, 0u);
    EXPECT_GT(slotLimits, 0u);
    EXPECT_GT(stackCuts, 0u);
    EXPECT_GT(foundInSecondPass, 0u);
}

// Long routes across a large generated level on which the plain search
// makes over half a million detour calls: more than the time limit allows
// on a machine making a thousand a millisecond, where it gave up or kept a
// longer way found before time ran out. With the remembered detours they
// take a few tens of thousands, and the path is the one found without a
// time limit.
TEST(PathDetourMemo, LongRoutesGetThroughWithinTheTimeLimit)
{
    const SectorLayout layout = MakeGeneratedLevel(11, 5000, kCell);
    LoadedMap m;
    for (int i = 1; i <= 15; ++i)
        m.objects.Add(0, MapObjectStates::kOpen);
    ASSERT_TRUE(m.Load(layout));
    const PathRequest routes[] = {
        Between(layout, 3694, 5545, 209, 344),
        Between(layout, 5807, 103, 1180, 5347),
    };
    for (const PathRequest& r : routes) {
        SCOPED_TRACE(testing::Message() << "(" << r.x0 << ", " << r.y0 << ") to (" << r.x1 << ", " << r.y1 << ")");
        Points untimed;
        {
            const pathkit::SteppingTicks frozen(0);
            untimed = Plan(m.map, r);
        }
        ASSERT_FALSE(untimed.empty());
        const pathkit::SteppingTicks clock(1, 1000); // a thousand detour calls a millisecond
        EXPECT_EQ(Plan(m.map, r), untimed);
        EXPECT_LT(pathkit::SteppingTicks::Readings(), 50000u) << "detour calls";
    }
}

} // namespace
