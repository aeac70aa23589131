// Reading ".mps" files: what loads, and the damaged files that must fail
// whole and leave nothing to search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/scene/KitLog.h"
#include "tests/world/path/PathKit.h"

namespace {

using pathkit::LoadedMap;

// Two rooms side by side, joined through the right edge of the first.
MpsWriter TwoRooms()
{
    MpsWriter w;
    // Links go clockwise from the top-left corner, and a vertex's link describes the edge that
    // starts there. The second link is thus the right edge at x = 100, and the fourth link of the
    // next room is its left edge on the same line. Both sides name each other.
    w.sectors.push_back(MpsRectangle(0, 0, 100, 100, kMpsWall, MpsPortal(1)));
    w.sectors.push_back(MpsRectangle(100, 0, 200, 100, kMpsWall, kMpsWall, kMpsWall, MpsPortal(0)));
    return w;
}

// The first sector whose box holds the point, or -1.
int SectorHolding(const PathSectorMap& map, int x, int y)
{
    // The comparisons are strict, so a point on a shared edge belongs to no sector: x = 100 in the
    // two rooms gives -1. The box comes from the stored corner indices, as an edge may hold extra
    // vertices between its corners.
    for (int i = 0; i < map.GetSectorCount(); ++i) {
        const PathSector& s = map.GetSector(i);
        const PathVertex* v = map.GetVertices(i);
        if (x > v[0].x && x < v[s.tr].x && y > v[0].y && y < v[s.br].y)
            return i;
    }
    return -1;
}

// Plans from the middle of sector 0 to the middle of sector 1, so a non-empty path must cross the
// portal.
bool Searchable(PathSectorMap& map)
{
    return !pathkit::Plan(map, PathRequest{50, 50, 0, 150, 50, 1}).empty();
}

TEST(PathSectorLoad, ReadsSectorsVerticesAndGoverningWords)
{
    MpsWriter w = TwoRooms();
    // The governing word carries the object number in its low bits, and the two flags together set
    // the top two bits: 0xC0000000 | 0x1234 gives 0xC0001234. Sector 1 sets neither and must read
    // back as 0.
    w.sectors[0].object = 0x1234;
    w.sectors[0].passageFlags = kMpsPassage | kMpsMarked;
    w.sectors[1].padding = 7; // a record longer than its vertices is valid
    LoadedMap m;
    ASSERT_TRUE(m.Load(w));
    ASSERT_EQ(m.map.GetSectorCount(), 2);
    EXPECT_EQ(m.map.GetSector(0).governing, 0xC0001234u);
    EXPECT_EQ(m.map.GetSector(1).governing, 0u);
    const PathSector& s = m.map.GetSector(1);
    EXPECT_EQ(s.n, 4);
    EXPECT_EQ(s.tr, 1);
    EXPECT_EQ(s.br, 2);
    EXPECT_EQ(s.bl, 3);
    const PathVertex* v = m.map.GetVertices(1);
    EXPECT_EQ(v[2].x, 200);
    EXPECT_EQ(v[2].y, 100);
    // Vertex 3 is the bottom-left corner, where the left edge begins, so it holds the portal back
    // to sector 0.
    EXPECT_EQ(v[3].link, MpsPortal(0));
}

TEST(PathSectorLoad, EmptyFileLoadsAndFailsEverySearch)
{
    // A writer without sectors makes a valid file, so loading succeeds here, unlike the damaged
    // files, which also end with no sectors.
    MpsWriter empty;
    LoadedMap m;
    ASSERT_TRUE(m.Load(empty));
    EXPECT_EQ(m.map.GetSectorCount(), 0);
    uint32_t* path = nullptr;
    // Sector 0 in the request does not exist in this map. The search must refuse it, leave the
    // output pointer null and, by centres, return -1.
    EXPECT_FALSE(m.map.FindPath(PathRequest{1, 1, 0, 2, 2, 0}, &path));
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(m.map.FindPathByCentres(PathRequest{1, 1, 0, 2, 2, 0}), -1);
}

struct Damage {
    const char* name;
    // Edits a fresh copy of the two rooms before it is written. The lambdas capture nothing, so
    // they convert to this plain function pointer.
    void (*apply)(MpsWriter&);
    const char* logged; // part of the logged reason
};

// An undamaged record here takes 20 header bytes plus 12 for each of 4 vertices, 68 in all. Three
// vertices' worth is 56, and a claimed fifth vertex would need 80, so neither fits. Corner indices
// must rise strictly from above 0 to below the vertex count: with the usual 1, 2, 3, setting tr to
// 2 ties with br, and setting bl to 4 passes the last vertex.
const Damage kDamage[] = {
    {"other magic", [](MpsWriter& w) { w.magic = "MPSD"; }, "not a path-sector file"},
    {"negative count", [](MpsWriter& w) { w.storedCount = -1 - 0x7FFFFFFF; }, "negative sector count"},
    {"count beyond the file", [](MpsWriter& w) { w.storedCount = 3; }, "more sectors than it holds"},
    {"huge count", [](MpsWriter& w) { w.storedCount = 0x7FFFFFFF; }, "more sectors than it holds"},
    {"record shorter than its header", [](MpsWriter& w) { w.sectors[1].storedLength = 12; }, "cannot hold its header"},
    {"record too short for its vertices", [](MpsWriter& w) { w.sectors[0].storedLength = 20 + 12 * 3; },
     "do not fit"},
    {"vertex count beyond the record", [](MpsWriter& w) { w.sectors[1].storedCount = 5; }, "do not fit"},
    {"negative vertex count", [](MpsWriter& w) { w.sectors[1].storedCount = -1; }, "do not fit"},
    {"corner index out of range", [](MpsWriter& w) { w.sectors[0].bl = 4; }, "out of range or order"},
    {"corner indices out of order", [](MpsWriter& w) { w.sectors[0].tr = 2; }, "out of range or order"},
    {"top-right corner at vertex 0", [](MpsWriter& w) { w.sectors[1].tr = 0; }, "out of range or order"},
    {"portal to a missing sector", [](MpsWriter& w) { w.sectors[0].vertices[1].link = MpsPortal(2); },
     "leads to sector 2"},
    {"portal index in the high bits", [](MpsWriter& w) { w.sectors[1].vertices[3].link = 0xBFFFFFFF; },
     "leads to sector"},
    {"coordinate out of range", [](MpsWriter& w) { w.sectors[1].vertices[2].x = 0x7FFFFFF0; }, "out of range"},
    {"file cut inside a record",
     [](MpsWriter& w) {
         // A long record is valid by itself, so the fault has to be found against the end of the
         // file: the length claims 168 bytes where 68 remain.
         w.sectors[1].storedLength = 20 + 12 * 4 + 100; // claims bytes the file does not have
     },
     "ends inside sector 1"},
};

TEST(PathSectorLoad, DamagedFilesFailWholeAndAreNeverSearched)
{
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.name);
        // A new capture for each case keeps a message logged by an earlier case from satisfying
        // this one.
        scenekit::LogCapture log;
        LoadedMap m;
        ASSERT_TRUE(m.Load(TwoRooms())); // a good map first: a failed load must not keep it
        // Shows that the search works before the damage, so the later failure can be put down to
        // the failed load.
        EXPECT_TRUE(Searchable(m.map));
        MpsWriter w = TwoRooms();
        d.apply(w);
        EXPECT_FALSE(m.Load(w));
        EXPECT_EQ(m.map.GetSectorCount(), 0);
        EXPECT_FALSE(Searchable(m.map));
        EXPECT_TRUE(log.Contains(d.logged)) << log.Text();
    }
}

TEST(PathSectorLoad, TruncatedHeadersAndMissingFilesFail)
{
    const std::vector<uint8_t> bytes = TwoRooms().Bytes();
    // The cuts fall in an empty file, inside the 4-byte magic, inside the sector count that ends
    // at byte 8, two bytes into the first record, and one byte before the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(7), size_t(8 + 2), bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        LoadedMap m;
        EXPECT_FALSE(m.Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut))));
        EXPECT_EQ(m.map.GetSectorCount(), 0);
    }
    // Uses the map directly because these two cases pass a path, one that does not exist and one
    // that is null.
    PathSectorMap map;
    pathkit::ObjectTable objects;
    EXPECT_FALSE(map.Load(&objects, "no such folder/level.mps"));
    EXPECT_FALSE(map.Load(&objects, nullptr));
}

} // namespace

namespace {

TEST(PathSectorLoad, SectorsWrittenFromMapCells)
{
    // Two rooms parted by column 2: blocked cells, a door's doorway (object
    // 1, kind 0) and a chest (object 2, kind 1); the door's leaf swings into
    // the right room's corner cell (object 1 with bit 14).
    constexpr uint32_t kBlocked = 0x4000;
    // Cells hold the object number from bit 4 up, so the door is 0x10 and the chest 0x20.
    const uint32_t door = 1u << 4, chest = 2u << 4;
    const int cols = 5, rows = 4;
    std::vector<uint32_t> cells(size_t(cols * rows), 0x8000);
    // Cells are stored row by row: the index is row * cols + column. Column 2 spans x 64 to 96,
    // and its row 1 is the doorway.
    cells[0 * cols + 2] = kBlocked;
    cells[1 * cols + 2] = door;
    cells[0 * cols + 3] = door | kBlocked;
    cells[2 * cols + 2] = kBlocked;
    cells[3 * cols + 2] = chest | kBlocked;
    LoadedMap m;
    m.objects.Add(0, 0); // the door, closed
    m.objects.Add(1, 0); // the chest
    const std::string file = m.folder / "cells.mps";
    // The last list gives kinds by object number: entry 0 is unused, the door is kind 0 and the
    // chest kind 1. This matches the object table, where the door is also entry 1.
    ASSERT_TRUE(LayoutFromMapCells(cols, rows, 32, 32, cells, {0, 0, 1}).WriteFile(file));
    ASSERT_TRUE(m.map.Load(&m.objects, file.c_str()));

    std::vector<uint32_t> governed;
    for (int i = 0; i < m.map.GetSectorCount(); ++i)
        if (m.map.GetSector(i).governing != 0)
            governed.push_back(m.map.GetSector(i).governing);
    std::sort(governed.begin(), governed.end());
    // Sorted as unsigned numbers, the doorway's plain 1 comes before the leaf's word with its top
    // bit set. The list also proves that each of them became exactly one sector.
    EXPECT_EQ(governed, (std::vector<uint32_t>{1u, 0x80000001u})); // doorway, leaf; the chest is solid

    pathkit::SteppingTicks frozen(0);
    const PathRequest across{16, 112, SectorHolding(m.map, 16, 112), 150, 112, SectorHolding(m.map, 150, 112)};
    // Without these checks a start or goal of -1 could make the empty path below pass for the
    // wrong reason.
    ASSERT_GE(across.startSector, 0);
    ASSERT_GE(across.goalSector, 0);
    EXPECT_TRUE(pathkit::Plan(m.map, across).empty());
    // The map is not loaded again: the search reads the door's state through the object table
    // given to Load, so a change there counts at once.
    m.objects.objects[1].state = MapObjectStates::kOpen;
    const pathkit::Points path = pathkit::Plan(m.map, across);
    ASSERT_FALSE(path.empty());
    // Start and goal both lie at y = 112, in row 3, where the chest blocks column 2. A point with
    // y from 32 to 64 therefore shows the detour through the doorway in row 1.
    EXPECT_TRUE(std::any_of(path.begin(), path.end(), [](const auto& p) { return p.second >= 32 && p.second <= 64; }))
        << ::testing::PrintToString(path);
}

} // namespace

namespace {

TEST(PathSectorLoad, SectorsOfASmallKitMap)
{
    // A wall across the level with a door in its only gap.
    mapkit::SmallMap level;
    level.width = 320;
    level.height = 160;
    level.cellSize = 32;
    // The two walls leave y 64 to 96 open at x 160 to 192, one cell of 32 by 32, which the door
    // fills.
    level.walls.push_back({160, 0, 192, 64});
    level.walls.push_back({160, 96, 192, 160});
    level.objects.push_back({"door", 0, 0, {160, 64, 192, 96}});
    const mapkit::MapFile map = mapkit::MakeSmallMap(level);
    LoadedMap m;
    m.objects.Add(0, 0); // the door, closed
    ASSERT_TRUE(m.Load(LayoutFromMap(map)));

    pathkit::SteppingTicks frozen(0);
    // Both ends lie at y = 16, level with the upper wall, so the straight way is blocked and a
    // path has to come down to the door.
    const PathRequest across{16, 16, SectorHolding(m.map, 16, 16), 300, 16, SectorHolding(m.map, 300, 16)};
    ASSERT_GE(across.startSector, 0);
    ASSERT_GE(across.goalSector, 0);
    EXPECT_TRUE(pathkit::Plan(m.map, across).empty());
    m.objects.objects[1].state = MapObjectStates::kOpen;
    const pathkit::Points path = pathkit::Plan(m.map, across);
    ASSERT_FALSE(path.empty());
    // Needs a path point in the door's own cell, edges included, which neither end of the request
    // can supply.
    EXPECT_TRUE(std::any_of(path.begin(), path.end(),
                            [](const auto& p) { return p.first >= 160 && p.first <= 192 && p.second >= 64 && p.second <= 96; }))
        << ::testing::PrintToString(path);
}

} // namespace
