// Reading ".mps" files: what loads, and the damaged files that must fail
// whole and leave nothing to search.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/KitLog.h"
#include "tests/world/path/PathKit.h"

namespace {

using pathkit::LoadedMap;

// Two rooms side by side, joined through the right edge of the first.
MpsWriter TwoRooms()
{
    MpsWriter w;
    w.sectors.push_back(MpsRectangle(0, 0, 100, 100, kMpsWall, MpsPortal(1)));
    w.sectors.push_back(MpsRectangle(100, 0, 200, 100, kMpsWall, kMpsWall, kMpsWall, MpsPortal(0)));
    return w;
}

bool Searchable(PathSectorMap& map)
{
    return !pathkit::Plan(map, PathRequest{50, 50, 0, 150, 50, 1}).empty();
}

TEST(PathSectorLoad, ReadsSectorsVerticesAndGoverningWords)
{
    MpsWriter w = TwoRooms();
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
    EXPECT_EQ(v[3].link, MpsPortal(0));
}

TEST(PathSectorLoad, EmptyFileLoadsAndFailsEverySearch)
{
    MpsWriter empty;
    LoadedMap m;
    ASSERT_TRUE(m.Load(empty));
    EXPECT_EQ(m.map.GetSectorCount(), 0);
    uint32_t* path = nullptr;
    EXPECT_FALSE(m.map.FindPath(PathRequest{1, 1, 0, 2, 2, 0}, &path));
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(m.map.FindPathByCentres(PathRequest{1, 1, 0, 2, 2, 0}), -1);
}

struct Damage {
    const char* name;
    void (*apply)(MpsWriter&);
    const char* logged; // part of the logged reason
};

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
         w.sectors[1].storedLength = 20 + 12 * 4 + 100; // claims bytes the file does not have
     },
     "ends inside sector 1"},
};

TEST(PathSectorLoad, DamagedFilesFailWholeAndAreNeverSearched)
{
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.name);
        scenekit::LogCapture log;
        LoadedMap m;
        ASSERT_TRUE(m.Load(TwoRooms())); // a good map first: a failed load must not keep it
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
    for (size_t cut : {size_t(0), size_t(3), size_t(7), size_t(8 + 2), bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        LoadedMap m;
        EXPECT_FALSE(m.Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut))));
        EXPECT_EQ(m.map.GetSectorCount(), 0);
    }
    PathSectorMap map;
    pathkit::ObjectTable objects;
    EXPECT_FALSE(map.Load(&objects, "no such folder/level.mps"));
    EXPECT_FALSE(map.Load(&objects, nullptr));
}

} // namespace
