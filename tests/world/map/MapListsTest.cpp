// Sound-area distances, respawn times, traps, polygon areas, scripts and the
// designer's report.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <cstring>
#include <string>

#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "tests/world/map/MapTestKit.h"
#include "world/map/Map.h"

namespace {

template <class T>
T& Append(DynArray<T>& list)
{
    EXPECT_TRUE(list.Grow(1));
    return list.data[list.count++];
}

IAObj& AddObject(Map& map, const char* name, int kind)
{
    IAObj& o = Append(map.objects);
    std::snprintf(o.name, sizeof(o.name), "%s", name);
    o.flags = static_cast<uint32_t>(kind) << 2;
    return o;
}

PolyArea* Polygon(std::initializer_list<PolyPoint> points, int id = 0)
{
    auto* area = new PolyArea;
    area->id = id;
    for (const PolyPoint& p : points)
        Append(area->points) = p;
    return area;
}

} // namespace

TEST(MapSoundAreas, DistanceToTheNearestRectangle)
{
    maptest::GameScope scope;
    Map map;
    SoundArea& area = Append(map.soundAreas);
    Append(area.rectangles) = {0, 0, 10, 10};
    Append(area.rectangles) = {20, 0, 30, 10};
    area.ComputeBoundingBox();
    EXPECT_EQ(area.minX, 0);
    EXPECT_EQ(area.maxX, 30);

    struct Case {
        int x, y, distance;
    };
    const Case cases[] = {
        {5, 5, 0},  {10, 10, 0}, {20, 0, 0}, // inside a rectangle, edges included
        {14, 2, 4},                          // in the box between the rectangles: per-axis minima
        {5, -3, 5},                          // above the box: dx is still the nearer vertical edge
        {40, 5, 10}, {-7, 30, 20},
    };
    for (const Case& c : cases) {
        map.UpdateSoundAreaDistance(0, c.x, c.y);
        EXPECT_EQ(area.distance, c.distance) << c.x << "," << c.y;
    }

    SoundArea& empty = Append(map.soundAreas);
    empty.ComputeBoundingBox();
    EXPECT_EQ(empty.minX, INT_MAX);
    EXPECT_EQ(empty.maxY, -2147483647);
    map.UpdateSoundAreaDistance(1, 0, 0);
    EXPECT_EQ(map.soundAreas.data[1].distance, INT_MAX);

    scope.game.localBeing = -1;
    map.UpdateSoundAreaDistance(0, 5, 5);
    EXPECT_EQ(map.soundAreas.data[0].distance, -1);
    map.UpdateSoundAreaDistance(7, 5, 5); // no such area: nothing
}

TEST(MapSpawns, RespawnTimesFollowPeriodAndPercent)
{
    GameClock::ResetForTesting();
    GameClock::gameTime = 5000000000LL;
    Map map;
    BeingSpawn& spawn = Append(map.spawns);
    spawn.period = 10;

    spawn.percent = 100; // always the whole period
    for (int i = 0; i < 50; ++i) {
        map.ScheduleRespawn(0);
        EXPECT_EQ(spawn.nextSpawn, 5000000000LL + 10000LL * 1000);
    }

    spawn.percent = 0; // between one and two periods
    int64_t low = INT64_MAX, high = 0;
    for (int i = 0; i < 2000; ++i) {
        map.ScheduleRespawn(0);
        const int64_t delayMs = (spawn.nextSpawn - GameClock::gameTime) / 1000;
        low = std::min(low, delayMs);
        high = std::max(high, delayMs);
    }
    EXPECT_GE(low, 10000);
    EXPECT_LT(low, 10100);
    EXPECT_LE(high, 20000);
    EXPECT_GT(high, 19900);

    // The same seed gives the same time.
    spawn.percent = 40;
    GameSRand(77);
    const int r = GameRand();
    GameSRand(77);
    map.ScheduleRespawn(0);
    EXPECT_EQ(spawn.nextSpawn, GameClock::gameTime + (10000 + (16000 - 10000 + 1) * int64_t(r) / 32768) * 1000);

    // Values outside their ranges stay within the period's bounds.
    spawn.percent = 150;
    map.ScheduleRespawn(0);
    EXPECT_EQ(spawn.nextSpawn, GameClock::gameTime + 10000LL * 1000);
    spawn.period = -5;
    map.ScheduleRespawn(0);
    EXPECT_EQ(spawn.nextSpawn, GameClock::gameTime);
    GameClock::ResetForTesting();
}

TEST(MapTraps, FindAndAdd)
{
    Map map;
    EXPECT_EQ(map.AddTrap(), 0);
    EXPECT_EQ(map.traps.data[0].id, 0); // no ids anywhere: 0
    map.traps.data[0].id = -1;
    EXPECT_EQ(map.FindTrap(-1), -1);    // -1 names no trap
    map.traps.data[0].id = 2;
    EXPECT_EQ(map.FindTrap(2), 0);
    EXPECT_EQ(map.FindTrap(3), -1);

    AddObject(map, "chest", IAObj::kChest).trapId = 4;
    EXPECT_EQ(map.AddTrap(), 1);
    EXPECT_EQ(map.traps.data[1].id, 5); // one more than the object's trap id
    map.traps.data[1].id = INT_MAX;
    EXPECT_EQ(map.AddTrap(), -1);       // no id left
    EXPECT_EQ(map.traps.count, 2u);
}

TEST(MapPolyAreas, AddNumbersCentresAndSortsPoints)
{
    Map map;
    EXPECT_EQ(map.AddPolyArea(nullptr, false), -1);
    const int first = map.AddPolyArea(Polygon({{10, 10, 0}, {0, 0, 0}, {0, 10, 0}, {10, 0, 0}}), false);
    ASSERT_EQ(first, 0);
    const PolyArea& a = *map.polyAreas.data[0];
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.centreX, 5);
    EXPECT_EQ(a.centreY, 5);
    EXPECT_EQ(a.minX, 0);
    EXPECT_EQ(a.maxY, 10);
    const int angles[] = {45, 135, 225, 315};
    const MapPoint order[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_EQ(a.points.count, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.points.data[i].angle, angles[i]);
        EXPECT_EQ(a.points.data[i].x, order[i].x);
        EXPECT_EQ(a.points.data[i].y, order[i].y);
    }

    EXPECT_EQ(map.AddPolyArea(Polygon({{1, 1, 0}}), false), 1);
    EXPECT_EQ(map.polyAreas.data[1]->id, 2);
    EXPECT_EQ(map.AddPolyArea(Polygon({{2, 2, 0}}, 1), true), 0); // replaces id 1 in its slot
    EXPECT_EQ(map.polyAreas.data[0]->id, 3);
    EXPECT_EQ(map.polyAreas.data[0]->centreX, 2);
    EXPECT_EQ(map.AddPolyArea(Polygon({{3, 3, 0}}, 99), true), 2); // no such id: appended
    EXPECT_EQ(map.polyAreas.count, 3u);

    // Ids already taken push the next id past them.
    map.polyAreas.data[2]->id = 50;
    map.UpdateNextPolyAreaId();
    EXPECT_EQ(map.nextPolyAreaId, 51);
    EXPECT_EQ(map.AddPolyArea(Polygon({}), false), 3);
    EXPECT_EQ(map.polyAreas.data[3]->id, 52);

    // A block the list holds already, added again either way: it keeps its
    // slot, stays alive and gets a new id.
    PolyArea* held = map.polyAreas.data[1];
    for (bool replace : {true, false}) {
        const int before = held->id;
        EXPECT_EQ(map.AddPolyArea(held, replace), 1) << replace;
        EXPECT_EQ(map.polyAreas.data[1], held);
        EXPECT_GT(held->id, before);
        EXPECT_EQ(held->centreX, 1);
        EXPECT_EQ(map.polyAreas.count, 4u);
    }

    // An id at the end of the range, as a file or a server may give: the
    // next id stays there.
    map.polyAreas.data[2]->id = INT_MAX;
    for (int i = 0; i < 2; ++i) {
        map.UpdateNextPolyAreaId();
        EXPECT_EQ(map.nextPolyAreaId, INT_MAX);
    }
    EXPECT_EQ(map.AddPolyArea(Polygon({}), false), 4);
    EXPECT_EQ(map.polyAreas.data[4]->id, INT_MAX);
}

// The list changed by every path: loaders appending areas with their own
// (repeated) ids, replacing, re-adding a listed block after a removal moved
// it, removing the largest id, freeing all. Slots and ids are those a walk
// of the list would give.
TEST(MapPolyAreas, SlotsAndIdsFollowEveryChange)
{
    Map map;
    for (int id : {7, 3, 7})
        ASSERT_TRUE(map.AppendPolyArea(Polygon({}, id)));
    EXPECT_FALSE(map.AppendPolyArea(nullptr));
    EXPECT_EQ(map.AddPolyArea(Polygon({}, 7), true), 0); // the first of the two
    EXPECT_EQ(map.polyAreas.data[0]->id, 8);
    EXPECT_EQ(map.AddPolyArea(Polygon({}, 7), true), 2); // now the only one
    EXPECT_EQ(map.polyAreas.data[2]->id, 9);

    EXPECT_TRUE(map.RemovePolyArea(3));
    EXPECT_FALSE(map.RemovePolyArea(3));
    ASSERT_EQ(map.polyAreas.count, 2u);
    PolyArea* held = map.polyAreas.data[1];
    EXPECT_EQ(held->id, 9);
    EXPECT_EQ(map.AddPolyArea(held, false), 1); // moved down by the removal
    EXPECT_EQ(held->id, 10);
    EXPECT_EQ(map.AddPolyArea(Polygon({{4, 4, 0}}, 10), true), 1); // the held block is freed
    EXPECT_EQ(map.polyAreas.data[1]->id, 11);
    EXPECT_EQ(map.polyAreas.data[1]->centreX, 4);
    EXPECT_EQ(map.polyAreas.count, 2u);

    // A block appended directly, as a test or a tool may do: found as listed.
    auto* direct = Polygon({}, 5);
    Append(map.polyAreas) = direct;
    EXPECT_EQ(map.AddPolyArea(direct, true), 2);
    EXPECT_EQ(direct->id, 12);

    // The largest id removed before the next add no longer pushes it.
    ASSERT_TRUE(map.AppendPolyArea(Polygon({}, 100)));
    EXPECT_TRUE(map.RemovePolyArea(100));
    EXPECT_EQ(map.AddPolyArea(Polygon({}), false), 3);
    EXPECT_EQ(map.polyAreas.data[3]->id, 13);
    // Still listed, it does.
    ASSERT_TRUE(map.AppendPolyArea(Polygon({}, 100)));
    EXPECT_EQ(map.AddPolyArea(Polygon({}, 100), false), 5);
    EXPECT_EQ(map.polyAreas.data[5]->id, 101);
    EXPECT_EQ(map.AddPolyArea(Polygon({}, 100), true), 4);

    map.FreePolyAreas();
    EXPECT_EQ(map.polyAreas.count, 0u);
    EXPECT_FALSE(map.RemovePolyArea(102));
    EXPECT_EQ(map.AddPolyArea(Polygon({}, 13), true), 0); // the next id goes on
    EXPECT_EQ(map.polyAreas.data[0]->id, 103);
}

// As many areas as one world state can carry, added, replaced and re-added:
// each add finds its slot without walking the list (a walk per add took
// minutes here), and slots and ids come out as before. The bound is
// processor time and two orders of magnitude above the need.
TEST(MapPolyAreas, ManyAddsDoNotWalkTheList)
{
    constexpr int kAreas = 100000;
    Map map;
    const std::clock_t start = std::clock();
    for (int i = 0; i < kAreas; ++i)
        ASSERT_EQ(map.AddPolyArea(Polygon({{i, i, 0}}), false), i);
    for (int i = 0; i < kAreas; i += 2) {
        ASSERT_EQ(map.AddPolyArea(Polygon({}, i + 1), true), i); // id i + 1 sits in slot i
        ASSERT_EQ(map.AddPolyArea(map.polyAreas.data[i + 1], false), i + 1);
    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(seconds, 30.0);
    ASSERT_EQ(map.polyAreas.count, uint32_t(kAreas));
    EXPECT_EQ(map.nextPolyAreaId, 2 * kAreas);
    EXPECT_EQ(map.polyAreas.data[0]->id, kAreas + 1);
    EXPECT_EQ(map.polyAreas.data[1]->id, kAreas + 2);
    EXPECT_EQ(map.polyAreas.data[kAreas - 1]->id, 2 * kAreas);
    EXPECT_EQ(map.polyAreas.data[kAreas - 1]->centreX, kAreas - 1);
}

TEST(MapScripts, FindByName)
{
    Map map;
    std::strcpy(Append(map.scripts).name, "Intro");
    std::strcpy(Append(map.scripts).name, "Outro");
    EXPECT_EQ(map.FindScript("OUTRO"), 1);
    EXPECT_EQ(map.FindScript("intro"), 0);
    EXPECT_EQ(map.FindScript("none"), -1);
}

namespace {

std::string P(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

} // namespace

TEST(MapReport, WritesTheFiveTables)
{
    Map map;
    AddObject(map, "chest", IAObj::kChest).trapId = 3;
    AddObject(map, "barrel", IAObj::kBarrel);
    IAObj& door = AddObject(map, "door", IAObj::kDoor);
    door.lives = 40;
    door.defence = 5;
    AddObject(map, "sage", IAObj::kTalking);

    auto trap = [&](int id, uint32_t kind, std::initializer_list<int> values, uint16_t detection, uint16_t removal) {
        const int index = map.AddTrap();
        ASSERT_GE(index, 0);
        MapTrap& t = map.traps.data[index];
        t.id = id;
        t.flags = kind | MapTrap::kDetected;
        int i = 0;
        for (int v : values)
            t.values[i++] = v;
        t.detection = detection;
        t.removal = removal;
    };
    trap(3, 0, {10, 20}, 5, 6);
    trap(8, 2, {1, 2, 3, 4}, 7, 8);
    trap(9, 11, {}, 0, 0);
    trap(12, 1, {7, 30}, 1, 2);
    PolyArea* area = Polygon({{0, 0, 0}});
    area->trapId = 8;
    map.AddPolyArea(area, false);
    for (const char* type : {"Goblin", "orc", "GOBLIN", "Orc", "rat"})
        std::strcpy(Append(map.spawns).charType, type);

    testkit::TempFolder folder("tm_mapreport_");
    ASSERT_TRUE(map.WriteReport((folder / "report.txt").c_str()));
    const std::vector<uint8_t> bytes = folder.Read("report.txt");
    const std::string text(bytes.begin(), bytes.end());

    const std::string nl = "\r\n";
    const std::string containerHeader =
        P("IAObj", 30) + P("Typ", 10) + P("Obt\xED\x9E" "nost", 10) + P("Past", 10) + nl + std::string(60, '-') + nl;
    std::string expected;
    expected += "Truhly, skrine atd.:" + nl + containerHeader;
    expected += P("chest (1)", 30) + P("", 20) + P("ano", 10) + nl + nl;
    expected += "Sudy atd.:" + nl + containerHeader;
    expected += P("barrel (2)", 30) + P("", 20) + P("ne", 10) + nl + nl;
    expected += "Pasti:" + nl + P("#", 5) + P("Na objektu", 20) + P("Typ", 15) + P("Nen\xE1" "padnost", 15) +
                P("Obt. odstran\xEC" "n\xED", 18) + P("Efekt", 25) + nl + std::string(98, '-') + nl;
    expected += P("0", 5) + P("chest", 20) + P("Exploze", 15) + P("5", 15) + P("6", 18) + P("10 - 20", 25) + nl;
    expected += P("1", 5) + P("polygon 0", 20) + P("Zmrazeni", 15) + P("7", 15) + P("8", 18) +
                P("1 - 4, zpomalen\xED" " 2, 3 sekund", 25) + nl;
    expected += P("2", 5) + P("ERROR", 20) + P("ERROR", 15) + P("0", 15) + P("0", 18) +
                P("1 - 4, zpomalen\xED" " 2, 3 sekund", 25) + nl;
    expected += P("3", 5) + P("ERROR", 20) + P("Jed", 15) + P("1", 15) + P("2", 18) +
                P("30 sekund, nebezpe\xE8" "nost 7", 25) + nl + nl;
    expected += "Postavy:" + nl + P("CharType", 25) + P("Po\xE8" "et", 7) + nl + std::string(32, '-') + nl;
    expected += P("Goblin", 25) + P("2", 7) + nl + P("orc", 25) + P("2", 7) + nl + P("rat", 25) + P("1", 7) + nl + nl;
    expected += "Dve\xF8" "e:" + nl + P("N\xE1" "zev", 25) + P("\x8E" "ivoty", 7) + P("O\xC8", 7) + nl +
                std::string(39, '-') + nl;
    expected += P("door (3)", 25) + P("40", 7) + P("5", 7) + nl + nl;
    EXPECT_EQ(text, expected);

    EXPECT_FALSE(map.WriteReport((folder / "missing/report.txt").c_str()));
}
