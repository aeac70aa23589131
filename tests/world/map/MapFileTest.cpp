// The ".map" file: every version from 1 to 38, saving, damaged and hostile
// files, ambient binding and the dialogues of talking objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "media/Sound/AmbientAudioInfo.h"
#include "platform/window/MessageBox.h"
#include "tests/world/map/MapTestKit.h"
#include "tools/kit/world/MapWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "world/map/Map.h"

namespace {

// At 41 bytes the name tells the two limits apart: a load before version 22 keeps 30 bytes, "a
// chest whose name runs past t", and later versions keep all of it.
const std::string kLongName = "a chest whose name runs past thirty bytes"; // 41 bytes
const std::string kLongLink = "the linked door named at length, 40 bytes";
// Version 15 must cut this to its first 20 bytes, "Sword of the long na", while version 16 and
// later return all 31.
const std::string kLongItem = "Sword of the long name of fifty"; // 31 bytes

// Every section filled with values that show what each version keeps.
mapkit::MapFile FullMap()
{
    mapkit::MapFile m;
    m.Resize(4, 3);
    m.cellWidth = 32;
    m.cellHeight = 24;
    // Each cell mixes its fields differently so that a lost or moved bit shows. Cell 3 is
    // 0x80038003: bit 31, height 3, the see-through bit and ground type 3. Cell 4 is 0x01040004:
    // the crossable bit without the see-through bit. Bits 4 to 13, the object index, stay clear in
    // all twelve, which the SaveFile test relies on.
    for (uint32_t i = 0; i < 12; ++i)
        m.cells[i] = 0x80000000u * (i & 1) | (i << 16) | (i % 3 == 0 ? 0x8000u : 0u) | (i % 4 == 0 ? 0x01000000u : 0u) |
                     (i & 0xF);
    // Versions 2 to 8 store bare states instead of object records; these three become objects 1 to
    // 3, behind the built-in object 0.
    m.oldStates = {0x4000, 7, 0x8001};

    mapkit::SoundArea area;
    area.name = "Forest";
    area.flags = 3;
    area.music[0] = "m1";
    area.music[1] = "m2";
    area.music[2] = "m3";
    // The second rectangle reaches above and to the right of the first, so the area's bounds have
    // to combine both: the smallest y is -5 and the largest x is 30.
    area.rects = {{0, 0, 10, 10}, {20, -5, 30, 10}};
    area.sounds = {{"bird", 7000, 300}, {"wind", -1, 0}};
    m.soundAreas = {area};

    mapkit::Spawn guard;
    guard.respawn = {1, 2, 3, 4};
    guard.charType = "Goblin";
    guard.beingName = "Grak";
    guard.party = 2;
    guard.strategy = 2;
    guard.period = 30;
    guard.percent = 50;
    // The last two points exist only to be dropped by the load. Neither has a coordinate above 0,
    // so the guard comes back with two points out of four.
    guard.points = {{10, 20}, {30, 40}, {0, 0}, {-5, 0}};
    // Copying the guard leaves only strategy and points different, so any difference in the loaded
    // points comes from the strategy.
    mapkit::Spawn trap2 = guard;
    trap2.strategy = 3;
    trap2.points = {{1, 2}, {3, 4}};
    mapkit::Spawn one = guard;
    one.strategy = 1;
    one.points = {{5, 6}, {7, 8}};
    m.spawns = {guard, trap2, one};
    m.oldBlockRecords = 2;

    mapkit::Object chest;
    chest.flags = 0x04;
    chest.state = 0x4005;
    chest.extra = 0x00020001;
    // Both long strings sit in one record, so a wrong field width in an older version would also
    // shift everything read after them.
    chest.name = kLongName;
    chest.script = "chestScript";
    chest.link = kLongLink;
    chest.points = {{10, 10}, {20, 20}};
    chest.x = 15;
    chest.y = 16;
    chest.sounds[0] = "s1";
    chest.sounds[1] = "s2";
    chest.sounds[2] = "s3";
    chest.sounds[3] = "s4";
    chest.lives = 5;
    chest.defence = 6;
    chest.trapId = 4;
    chest.mark = 7;
    mapkit::Object sage;
    // The kind sits above the two lowest flag bits: 0x28 >> 2 is 10, a talking object, whereas the
    // chest's 0x04 gives 1.
    sage.flags = 0x28;
    sage.name = "sage";
    // The cast is needed because 0xDEADBEEF does not fit a signed 32-bit value. Loading must turn
    // this marker into -1, meaning no trap.
    sage.trapId = static_cast<int32_t>(0xDEADBEEFu);
    m.objects = {chest, sage};

    mapkit::Item sword;
    sword.flags = 1;
    sword.x = 100;
    sword.y = 200;
    sword.generator = 2;
    sword.name = kLongItem;
    mapkit::Item junk;
    junk.count = 3;
    junk.name = "junk";
    m.items = {sword, junk};

    mapkit::Trap trap;
    trap.id = 4;
    // Bits 4 to 6 (0x70) survive only from version 34 on; an older file yields 0x40000001.
    trap.flags = 0x40000071;
    trap.detection = 10;
    trap.removal = 20;
    trap.oldFiller = 0xBEEF;
    trap.values[0] = 1;
    trap.values[1] = 2;
    trap.values[2] = 3;
    trap.values[3] = 4;
    // Start and target differ on purpose. Version 32 stores the start alone, and a loaded target
    // equal to the start proves that it was copied from there.
    trap.startX = 5;
    trap.startY = 6;
    trap.targetX = 7;
    trap.targetY = 8;
    trap.animation = "boom";
    trap.projectile = "arrow";
    trap.sound = "click";
    trap.last = 99;
    m.traps = {trap};

    // The ids are unsorted and do not begin at 1, so a loader that sorted or renumbered them would
    // be noticed.
    for (int id : {17, 5, 9}) {
        mapkit::PolyArea poly;
        poly.id = id;
        poly.flags = 1;
        poly.trapId = 4;
        poly.minX = 1;
        poly.minY = 2;
        poly.maxX = 3;
        poly.maxY = 4;
        poly.centreX = 2;
        poly.centreY = 3;
        poly.points = {{1, 2, 90}, {3, 4, 270}};
        m.polyAreas.push_back(poly);
    }
    // U+010D lies outside Latin-1, so narrowing the text to one byte per character would lose it.
    m.scripts = {{"intro", u"Hello \u010D!"}};
    m.lastBlockRecords = 1;
    return m;
}

// Loading goes through a real file in a temporary folder, so the path, the opening and the parsing
// are all exercised. Saving goes to memory, which lets a test compare the result with the kit's
// bytes directly.
class MapFileTest : public ::testing::Test {
protected:
    bool Load(Map& map, const std::vector<uint8_t>& bytes, const std::string& name = "level.map")
    {
        // EXPECT is used because ASSERT returns without a value and cannot compile in a function
        // that returns bool. Unless a name is given, every call overwrites the same level.map.
        EXPECT_TRUE(folder.Write(name, bytes));
        return map.Load((folder / name).c_str());
    }
    std::vector<uint8_t> Saved(Map& map)
    {
        MemoryWriter writer;
        EXPECT_TRUE(map.Save(writer));
        const ByteBuffer& b = writer.GetBuffer();
        // With no data in the buffer an empty vector is returned, which avoids building a range
        // from a null pointer.
        return b.GetData() ? std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize()) : std::vector<uint8_t>();
    }

    testkit::TempFolder folder{"tm_mapfile_", true};
};

std::string Prefix(const std::string& text, size_t n)
{
    return text.substr(0, n);
}

} // namespace

TEST_F(MapFileTest, EveryVersionKeepsWhatItStores)
{
    const mapkit::MapFile full = FullMap();
    // One source map is written in every format, so each expectation below reads as a rule: from
    // which version a field is stored, and which default stands in before that.
    for (int v = 1; v <= 38; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        Map map;
        // A failed load or a wrong count has to stop the test here, because the later checks index
        // straight into the grid and the lists.
        ASSERT_TRUE(Load(map, mapkit::WriteMap(full, v)));
        ASSERT_EQ(map.rows, 3u);
        ASSERT_EQ(map.cols, 4u);
        EXPECT_EQ(map.cellWidth, 32u);
        EXPECT_EQ(map.cellHeight, 24u);
        for (uint32_t i = 0; i < 12; ++i) {
            // Versions 1 and 2 keep only the low 16 bits of a cell. Cell 3, 0x80038003, first
            // becomes 0x8003; the rule for versions before 18 then sets the crossable bit, giving
            // 0x01008003. Cell 4 in version 17 goes the other way: 0x01040004 has no see-through
            // bit, so it loses the crossable bit and becomes 0x00040004.
            uint32_t word = v <= 2 ? (full.cells[i] & 0xFFFF) : full.cells[i];
            if (v < 18) // the crossable bit follows the see-through bit
                word = (word & ~0x01000000u) | ((word & 0x8000u) ? 0x01000000u : 0);
            EXPECT_EQ(map.cells[i / 4][i % 4], word) << "cell " << i;
        }

        // Objects: none, old states, or records.
        const uint32_t objectCount = v == 1 ? 1 : (v <= 8 ? 4 : 3);
        // Object 0 is always present and is not taken from the file, hence one more than was
        // stored: 0 + 1 in version 1, 3 + 1 up to version 8, 2 + 1 from version 9.
        ASSERT_EQ(map.objects.count, objectCount);
        EXPECT_EQ(map.objects.data[0].state, 0x4000u);
        for (const IAObj& o : map.objects)
            EXPECT_EQ(o.map, &map);
        if (v >= 2 && v <= 8) {
            for (uint32_t i = 1; i < 4; ++i) {
                EXPECT_EQ(map.objects.data[i].flags, 1u);
                // The stored states count from 0 and the objects from 1, so object 3 takes
                // oldStates[2], 0x8001.
                EXPECT_EQ(map.objects.data[i].state, full.oldStates[i - 1]);
                EXPECT_EQ(map.objects.data[i].trapId, -1);
            }
        }
        if (v >= 9) {
            const IAObj& chest = map.objects.data[1];
            EXPECT_EQ(chest.flags, 4u);
            EXPECT_EQ(chest.state, 0x4005u);
            EXPECT_EQ(chest.extra, v >= 23 ? 0x00020001u : 0u);
            EXPECT_EQ(chest.name, v >= 22 ? kLongName : Prefix(kLongName, 30));
            EXPECT_STREQ(chest.scriptName, "chestScript");
            EXPECT_EQ(chest.linkName, v >= 22 ? kLongLink : (v >= 20 ? Prefix(kLongLink, 30) : ""));
            EXPECT_EQ(chest.points.count, v >= 11 ? 2u : 0u);
            // A position of -1 stands for "not stored"; 0 would be a real coordinate.
            EXPECT_EQ(chest.x, v >= 31 ? 15 : -1);
            EXPECT_EQ(chest.y, v >= 31 ? 16 : -1);
            EXPECT_STREQ(chest.sounds[0], v >= 12 ? "s1" : "");
            EXPECT_STREQ(chest.sounds[2], v >= 12 ? "s3" : "");
            EXPECT_STREQ(chest.sounds[3], v >= 21 ? "s4" : "");
            EXPECT_EQ(chest.lives, v >= 27 ? 5 : 0);
            EXPECT_EQ(chest.defence, v >= 27 ? 6 : 0);
            EXPECT_EQ(chest.trapId, v >= 27 ? 4 : -1);
            EXPECT_EQ(chest.mark, v >= 36 ? 7 : 0);
            EXPECT_EQ(map.objects.data[2].trapId, -1); // the 0xDEADBEEF marker
            EXPECT_EQ(map.objects.data[2].dialogue, nullptr); // no game: no dialogue
        }

        // Sound areas.
        ASSERT_EQ(map.soundAreas.count, v >= 4 ? 1u : 0u);
        if (v >= 4) {
            const SoundArea& area = map.soundAreas.data[0];
            EXPECT_STREQ(area.name, "Forest");
            EXPECT_EQ(area.ambient.flags, v >= 7 ? 3u : 0u);
            EXPECT_STREQ(area.ambient.music3, v >= 7 ? "m3" : "");
            EXPECT_EQ(area.rectangles.count, 2u);
            EXPECT_EQ(area.minY, -5);
            EXPECT_EQ(area.maxX, 30);
            EXPECT_EQ(area.bound, 0);
            ASSERT_EQ(area.ambient.sounds.count, 2u);
            const AmbientSound& wind = area.ambient.sounds.data[1];
            EXPECT_STREQ(wind.file, "wind");
            // Before version 6 a sound has no timing of its own in the file, and the load fills in
            // 5000 with a range of 1000.
            EXPECT_EQ(wind.mode, v >= 6 ? -1 : 5000);
            EXPECT_EQ(wind.repeatRange, v >= 6 ? 0 : 1000);
            EXPECT_EQ(wind.to, kAmbientDayLength);
            EXPECT_EQ(wind.volume, 100);
        }

        // Spawns.
        ASSERT_EQ(map.spawns.count, v >= 5 ? 3u : 0u);
        if (v >= 5) {
            // Pairs have operator== and MapPoint may not, so flattening the points lets one
            // EXPECT_EQ compare a whole list, its length included.
            auto points = [&](uint32_t s) {
                std::vector<std::pair<int, int>> out;
                for (const MapPoint& p : map.spawns.data[s].points)
                    out.emplace_back(p.x, p.y);
                return out;
            };
            using Points = std::vector<std::pair<int, int>>;
            const BeingSpawn& guard = map.spawns.data[0];
            EXPECT_STREQ(guard.charType, "Goblin");
            EXPECT_EQ(guard.strategy, 2);
            EXPECT_EQ(points(0), (Points{{10, 20}, {30, 40}})); // trailing points at or below 0 dropped
            // Up to version 9 the second respawn corner, period and percentage fall back to
            // defaults, and the strategies treat their points differently from later versions.
            if (v <= 9) {
                EXPECT_EQ(guard.respawn.x2, -1);
                EXPECT_EQ(guard.respawn.y2, -1);
                EXPECT_EQ(guard.period, 0);
                EXPECT_EQ(guard.percent, 100);
                EXPECT_EQ(points(1), (Points{{1, 2}, {3, 4}}));
                EXPECT_EQ(points(2), (Points{{7, 8}})); // strategy 1 keeps the second point
            } else {
                EXPECT_EQ(guard.respawn.x2, 3);
                EXPECT_EQ(guard.period, 30);
                EXPECT_EQ(guard.percent, 50);
                EXPECT_EQ(points(1), (Points{{1, 2}, {1, 2}, {3, 4}})); // strategy 3: first point twice
                EXPECT_EQ(points(2), (Points{{5, 6}, {7, 8}}));
            }
            EXPECT_STREQ(guard.beingName, v >= 19 ? "Grak" : "");
            // A spawn without a stored party gets 0xF1, not 0, so code that reads the party must
            // expect that value.
            EXPECT_EQ(guard.party, v >= 19 ? 2 : 0xF1);
        }

        // Items.
        ASSERT_EQ(map.items.count, v >= 14 ? 2u : 0u);
        if (v >= 14) {
            const MapItem& sword = map.items.data[0];
            EXPECT_EQ(sword.flags, v >= 29 ? 1u : 0u);
            EXPECT_EQ(sword.x, 100);
            EXPECT_EQ(sword.generator, 2);
            // Three outcomes, in order: the whole name from version 16, 20 bytes in version 15,
            // and no name at all in version 14.
            EXPECT_EQ(sword.name, v >= 16 ? kLongItem : (v == 15 ? Prefix(kLongItem, 20) : ""));
            EXPECT_STREQ(map.items.data[1].name, ""); // generated items have no name
            EXPECT_EQ(map.items.data[1].count, 3);
        }

        // Traps.
        ASSERT_EQ(map.traps.count, v >= 25 ? 1u : 0u);
        if (v >= 25) {
            const MapTrap& trap = map.traps.data[0];
            EXPECT_EQ(trap.flags, v >= 34 ? 0x40000071u : 0x40000001u);
            EXPECT_EQ(trap.removal, 20);
            EXPECT_EQ(trap.values[2], 3);
            EXPECT_EQ(trap.values[3], v >= 30 ? 4 : 0);
            EXPECT_EQ(trap.startX, v >= 32 ? 5 : 0);
            // In version 32 the target takes the start's 5; from version 33 it is read as 7, and
            // before 32 both are 0.
            EXPECT_EQ(trap.targetX, v >= 33 ? 7 : (v >= 32 ? 5 : 0));
            EXPECT_STREQ(trap.animation, "boom");
            EXPECT_STREQ(trap.projectile, v >= 34 ? "arrow" : "");
            EXPECT_STREQ(trap.sound, "click");
            EXPECT_EQ(trap.last, v >= 28 ? 99 : 0);
        }

        // Polygon areas: ids from the file, else numbered in file order.
        ASSERT_EQ(map.polyAreas.count, v >= 26 ? 3u : 0u);
        if (v >= 26) {
            // The comparison v >= 35 picks the row: false is 0, the numbering 1, 2, 3, and true is
            // 1, the ids from the file.
            const int ids[2][3] = {{1, 2, 3}, {17, 5, 9}};
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(map.polyAreas.data[i]->id, ids[v >= 35][i]);
            const PolyArea& p = *map.polyAreas.data[2];
            EXPECT_EQ(p.trapId, 4);
            EXPECT_EQ(p.centreY, 3);
            ASSERT_EQ(p.points.count, 2u);
            EXPECT_EQ(p.points.data[1].angle, 270);
        }

        ASSERT_EQ(map.scripts.count, v >= 37 ? 1u : 0u);
        if (v >= 37) {
            EXPECT_STREQ(map.scripts.data[0].name, "intro");
            // The text is compared through a range and not as a C string, so its length counts as
            // well as its characters.
            EXPECT_EQ(std::u16string(map.scripts.data[0].text.begin(), map.scripts.data[0].text.end()),
                      u"Hello \u010D!");
        }
    }
}

TEST_F(MapFileTest, ObsoleteBlockSizesDependOnTheVersion)
{
    // Versions 16 and 17 differ only in the size of the skipped records; the
    // objects after them must come out right in both.
    mapkit::MapFile m = FullMap();
    // Five records make a wrong record size add up to a large offset, so the objects behind them
    // cannot come out right by chance.
    m.oldBlockRecords = 5;
    for (int v : {8, 16, 17, 23}) {
        Map map;
        ASSERT_TRUE(Load(map, mapkit::WriteMap(m, v))) << v;
        ASSERT_EQ(map.objects.count, v >= 9 ? 3u : 4u) << v;
        if (v >= 9) {
            EXPECT_EQ(map.objects.data[1].state, 0x4005u) << v;
        }
    }
    // A version-16 file read with 284-byte records loses its place and fails.
    std::vector<uint8_t> bytes = mapkit::WriteMap(m, 16);
    // Byte 3 of the file holds the version number. Only this byte changes, so the content still
    // has the layout of version 16 while the loader expects that of version 17.
    bytes[3] = 17;
    Map map;
    EXPECT_FALSE(Load(map, bytes));
}

TEST_F(MapFileTest, SaveWritesTheLoadedBytesBack)
{
    // Everything the current version stores, without the changes loading
    // makes on purpose; names carry bytes after their terminators.
    mapkit::MapFile m = FullMap();
    // Each of these edits removes something a load would alter: the guard's trailing points, the
    // generated item's name, the 0xDEADBEEF marker and the obsolete records. What is left has to
    // survive a round trip byte for byte.
    m.spawns[0].points.resize(2);
    m.items[1].name.clear();
    m.objects[1].trapId = 6;
    // The explicit length of 24 is needed because a string built from a plain literal would end at
    // the first zero byte. The 18 bytes after the terminator must be written back too, so a save
    // may not simply zero the rest of the field.
    m.objects[0].name = std::string("chest\0junk after the end", 24);
    m.soundAreas[0].sounds[0].file = std::string("bird\0\x7F", 6);
    m.lastBlockRecords = 0;
    const std::vector<uint8_t> original = mapkit::WriteMap(m, 38);
    Map map;
    ASSERT_TRUE(Load(map, original));
    // In memory the strategy-3 spawn holds three points, its first one doubled. The save has to
    // write two again, or every load and save would add another.
    EXPECT_EQ(map.spawns.data[1].points.count, 3u);
    EXPECT_EQ(Saved(map), original); // strategy-3 spawns do not grow

    // Reloading the saved bytes changes nothing.
    Map again;
    ASSERT_TRUE(Load(again, Saved(map), "again.map"));
    EXPECT_EQ(Saved(again), original);
}

TEST_F(MapFileTest, SaveNormalisesWhatLoadingChanged)
{
    // Trailing spawn points, obsolete records, a generated item's name and
    // tables bound by name are not written back as they were.
    AmbientAudioInfo table;
    TagTableWriter w;
    // "FOREST" differs from the area's "Forest" only in case, so the binding must ignore case.
    w.Open(u"infos").Open(u"info", {{u"name", u"FOREST"}}).Element(u"musicNormal", {}, u"woods");
    w.Element(u"sound", {{u"repeat", u"9000"}}, u"owl").Close().Close();
    ASSERT_TRUE(w.Save(folder / "ambient.txt"));
    ASSERT_TRUE(table.Load((folder / "ambient.txt").c_str()));
    maptest::GameScope scope;
    // The table has to be in place before the load, since the areas are bound while the map is
    // being read.
    scope.game.ambient = &table;

    const mapkit::MapFile m = FullMap();
    Map map;
    ASSERT_TRUE(Load(map, mapkit::WriteMap(m, 38)));
    const SoundArea& area = map.soundAreas.data[0];
    EXPECT_EQ(area.bound, 1);
    EXPECT_STREQ(area.ambient.name, "FOREST");
    EXPECT_STREQ(area.ambient.music, "woods");
    ASSERT_EQ(area.ambient.sounds.count, 1u);
    EXPECT_STREQ(area.ambient.sounds.data[0].file, "owl");

    // The expected file starts as the source map and then takes on each change a load makes. The
    // area keeps its own spelling "Forest". Its flags and music come out empty, although "woods"
    // is held in memory, and the table's owl replaces both sounds.
    mapkit::MapFile expected = m;
    expected.spawns[0].points.resize(2);
    expected.items[1].name.clear();
    expected.objects[1].trapId = -1;
    expected.lastBlockRecords = 0;
    expected.soundAreas[0].flags = 0;
    for (std::string& music : expected.soundAreas[0].music)
        music.clear();
    expected.soundAreas[0].sounds = {{"owl", 9000, 0}};
    EXPECT_EQ(Saved(map), mapkit::WriteMap(expected, 38));
}

TEST_F(MapFileTest, RefusedAndDamagedFiles)
{
    maptest::LogCapture log;
    // The answer is set in advance because a refused file raises a message box; the last line of
    // the test sets it back to 0 for the tests that follow.
    SetMessageBoxAnswerForTesting(IDYES);
    Map map;

    // Versions 0 and 39.
    for (int v : {0, 39}) {
        // The counter is shared by all tests, so only the difference from this starting value is
        // meaningful.
        const unsigned boxes = MessageBoxCountForTesting();
        EXPECT_FALSE(Load(map, mapkit::WriteMap(FullMap(), v)));
        EXPECT_EQ(MessageBoxCountForTesting(), boxes + 1);
        EXPECT_NE(LastMessageBoxForTesting().text.find("Unsupported map format"), std::string::npos);
    }
    EXPECT_TRUE(log.Contains("Unsupported map format"));

    const std::vector<uint8_t> good = mapkit::WriteMap(FullMap(), 38);
    // Starts from a fresh copy of the good file each time and overwrites four bytes in
    // little-endian order, so every case has exactly one damaged field.
    auto withWord = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> noMagic = good;
    noMagic[0] = 'X';
    // The sections begin after the 20-byte header and twelve cells of 4 bytes, at offset 68. The
    // rectangle count of the first sound area lies another 4 + 40 + 4 + 120 bytes on, at 236.
    const size_t sectionsStart = 20 + 12 * 4;
    const Case cases[] = {
        {std::vector<uint8_t>(good.begin(), good.begin() + 19), "shorter than the map header"},
        {noMagic, "not a map file"},
        {withWord(4, 70000), "65535"},                       // rows
        {withWord(8, 1000000), "does not fit"},              // columns lie about the grid
        {withWord(16, 0), "cell size"},
        {withWord(sectionsStart, 0x7FFFFFFF), "sound area count"},
        {withWord(sectionsStart + 4 + 40 + 4 + 120, 0x10000000), "sound-area rectangle count"},
    };
    // Matching the message as well as the failure shows that the intended check refused the file
    // and not a later one that tripped over the same damage.
    for (const Case& c : cases) {
        Map damaged;
        EXPECT_FALSE(Load(damaged, c.bytes)) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }

    // Cut anywhere, the file fails cleanly; what was read stays.
    for (size_t length = 20; length < good.size(); length += 3) {
        Map cut;
        EXPECT_FALSE(Load(cut, std::vector<uint8_t>(good.begin(), good.begin() + length))) << length;
    }
    Map cut;
    // Losing the last byte damages only the final block, one obsolete record. The load reports
    // failure, yet the objects and the script read earlier remain, so a caller has to check the
    // result and not the contents.
    EXPECT_FALSE(Load(cut, std::vector<uint8_t>(good.begin(), good.end() - 1)));
    EXPECT_EQ(cut.objects.count, 3u);
    EXPECT_EQ(cut.scripts.count, 1u);
    EXPECT_TRUE(log.Contains("obsolete record count (1) is larger"));

    EXPECT_FALSE(map.Load((folder / "missing.map").c_str()));

    // Without rows, any number of columns takes no room; nothing is
    // allocated for them.
    mapkit::MapFile wide;
    // At 4 bytes a cell, 0x50000000 columns would make a row of 0x140000000 bytes, more than 32
    // bits can hold. With no rows the product is 0 and the file is valid.
    wide.cols = 0x50000000;
    for (int v : {1, 38}) {
        Map empty;
        ASSERT_TRUE(Load(empty, mapkit::WriteMap(wide, v))) << v;
        EXPECT_EQ(empty.rows, 0u);
        // Column 5 is below the stored column count, so the lookup must also notice that there are
        // no rows before it touches the grid.
        EXPECT_EQ(empty.GetCell(5, 0), Map::kOutsideGrid);
        EXPECT_EQ(empty.GetHeightAt(5, 5), 0);
    }
    SetMessageBoxAnswerForTesting(0);
}

TEST_F(MapFileTest, TalkingObjectsGetTheirDialogues)
{
    maptest::LogCapture log;
    // The scope comes before the map, so the game still exists when the map and its dialogues are
    // destroyed.
    maptest::GameScope scope;
    scope.game.playerClass = 1;
    // These files load. The broken one below exists but cannot be read, and any other path counts
    // as missing. For class 1 the loader tries the _pal file first and then falls back to _pri.
    scope.game.dialogues = {"Local\\dlg\\sage_pri.dlg", "Local\\dlg\\monk_pal.dlg", "Local\\dlg\\hermit_pri.dlg"};
    scope.game.brokenDialogues = {"Local\\dlg\\hermit_pal.dlg"};

    mapkit::MapFile m;
    m.Resize(1, 1);
    auto talker = [](const char* name, const char* link, uint32_t flags = 0x28) {
        mapkit::Object o;
        o.flags = flags;
        o.name = name;
        o.link = link;
        return o;
    };
    // Object 0 is built in, so "a" becomes object 1 and "g" object 7. Between them they cover the
    // fallback, a direct hit, no file, a link with a path in it, an empty link, another kind of
    // object and a broken file.
    m.objects = {talker("a", "sage"), talker("b", "monk"), talker("c", "ghost"), talker("d", "..\\..\\secret"),
                 talker("e", ""), talker("f", "monk", 0x04), talker("g", "hermit")};
    Map map;
    ASSERT_TRUE(Load(map, mapkit::WriteMap(m, 38)));

    auto loaded = [&](uint32_t i) {
        auto* d = static_cast<maptest::FakeDialogue*>(map.objects.data[i].dialogue);
        return d ? d->loaded : std::string();
    };
    EXPECT_EQ(loaded(1), "Local\\dlg\\sage_pri.dlg"); // the class file is missing: the priest's
    EXPECT_EQ(loaded(2), "Local\\dlg\\monk_pal.dlg");
    EXPECT_EQ(map.objects.data[3].dialogue, nullptr); // neither file exists
    EXPECT_TRUE(log.Contains("Error loading dialog file (Local\\dlg\\ghost_pri.dlg) [Talking object dialog]"));
    EXPECT_EQ(map.objects.data[4].dialogue, nullptr); // not a plain name: never asked for
    EXPECT_TRUE(log.Contains("not a plain file name"));
    EXPECT_EQ(map.objects.data[5].dialogue, nullptr);
    EXPECT_EQ(map.objects.data[6].dialogue, nullptr); // not a talking object
    // The class's own file is there and cannot be read: named, and the
    // priest's taken.
    EXPECT_EQ(loaded(7), "Local\\dlg\\hermit_pri.dlg");
    EXPECT_TRUE(log.Contains("Error loading dialog file (Local\\dlg\\hermit_pal.dlg) [Talking object dialog]: it is broken"));
    // A null dialogue alone would not show whether the path had been tried; the list of requested
    // paths proves that the link was rejected before any file was asked for.
    for (const std::string& path : scope.game.tried)
        EXPECT_EQ(path.find("secret"), std::string::npos);
    // The map still holds its three dialogues at this point, so the single deletion fits the one
    // that could not be read from hermit_pal.
    EXPECT_EQ(scope.game.deletedDialogues, 1);
}

TEST_F(MapFileTest, SaveFileReplacesTheOldFileAndReportsBadCells)
{
    SetMessageBoxAnswerForTesting(IDOK);
    Map map;
    ASSERT_TRUE(Load(map, mapkit::WriteMap(FullMap(), 38)));
    const std::string path = folder / "out.map";
    // The old file is shorter than the map and holds other bytes, so the comparison below fails
    // unless it is fully replaced.
    ASSERT_TRUE(folder.Write("out.map", {1, 2, 3}));
    const unsigned boxes = MessageBoxCountForTesting();
    ASSERT_TRUE(map.SaveFile(path.c_str()));
    EXPECT_EQ(MessageBoxCountForTesting(), boxes); // the cells name no objects
    EXPECT_EQ(folder.Read("out.map"), Saved(map));
    EXPECT_TRUE(folder.Read("out.map.tmp").empty());

    // A cell naming a talking object, and one naming a missing object.
    map.cells[0][2] = 2 << 4;
    map.cells[1][1] = 40 << 4;
    map.cells[1][3] = 2 << 4;
    ASSERT_TRUE(map.SaveFile(path.c_str()));
    EXPECT_EQ(MessageBoxCountForTesting(), boxes + 1);
    EXPECT_EQ(LastMessageBoxForTesting().caption, "Map error");
    // The position is the cell multiplied by the cell size: 1 * 32 and 1 * 24.
    EXPECT_EQ(LastMessageBoxForTesting().text,
              "Cell [1, 1] (pos [32, 24]): Incorrect door/falling bridge/danger field/barrel/chest index: 40 "
              "(Saving anyway)");

    // Without its grid the map still writes as many cells as it names.
    map.Clear();
    Map reloaded;
    ASSERT_TRUE(Load(reloaded, Saved(map), "cleared.map"));
    EXPECT_EQ(reloaded.rows, 3u);
    // Column 3 of row 2 is the last cell, and 0 differs from kOutsideGrid, so the whole grid was
    // written.
    EXPECT_EQ(reloaded.GetCell(3, 2), 0u);

    // A folder that does not exist: nothing is written.
    EXPECT_FALSE(map.SaveFile((folder / "none/out.map").c_str()));
    SetMessageBoxAnswerForTesting(0);
}

TEST_F(MapFileTest, SmallMapMatchesItsScene)
{
    mapkit::SmallMap level;
    level.width = 100;
    level.height = 60;
    // Cells of 20 pixels turn 100 x 60 into 5 columns and 3 rows. The wall fills row 0, the gate
    // is cell (2, 1), the box (0, 2) and the hall (3, 2) and (4, 2).
    level.cellSize = 20;
    level.walls = {{0, 0, 100, 20}};
    mapkit::SmallObject gate;
    gate.name = "gate";
    gate.kind = IAObj::kDoor;
    gate.area = {40, 20, 60, 40};
    mapkit::SmallObject box;
    box.name = "box";
    box.kind = IAObj::kChest;
    box.area = {0, 40, 20, 60};
    mapkit::SmallObject hall;
    hall.name = "hall";
    hall.kind = IAObj::kAreaObject;
    hall.area = {60, 40, 100, 60};
    hall.sound = "Forest";
    level.objects = {gate, box, hall};
    level.soundArea = "Forest";
    Map map;
    ASSERT_TRUE(Load(map, mapkit::WriteMap(mapkit::MakeSmallMap(level), 38)));
    EXPECT_EQ(map.cols, 5u);
    EXPECT_EQ(map.rows, 3u);
    // The lookup ignores case, and the gate is object 1 because index 0 belongs to the built-in
    // object.
    EXPECT_EQ(map.FindIAObj("GATE"), 1);
    EXPECT_TRUE(map.IsCellBlocked(1, 0, 0));          // wall
    EXPECT_FALSE(map.IsCellSightClear(1, 0));
    EXPECT_TRUE(map.IsCellBlocked(2, 1, 0));          // the closed gate
    EXPECT_FALSE(map.IsCellSightClear(2, 1));
    // Only the object's state changes and the grid stays as it is: blocking is worked out from the
    // object on every query.
    map.objects.data[1].state = IAObj::kOpen;
    EXPECT_FALSE(map.IsCellBlocked(2, 1, 0));
    EXPECT_TRUE(map.IsCellBlocked(0, 2, 0));          // the box
    EXPECT_FALSE(map.IsCellBlocked(1, 1, 0));
    EXPECT_TRUE(map.IsCellSightClear(1, 1));
    // The hall is the third object added, so its cells carry index 3.
    EXPECT_EQ((map.GetCell(4, 2) & Map::kAreaMask) >> Map::kAreaShift, 3u);
    int x = 0, y = 0;
    ASSERT_TRUE(map.GetIAObjCentre(2, &x, &y));
    // The centre is the middle of the box's area: (0 + 20) / 2 and (40 + 60) / 2.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 50);
    ASSERT_EQ(map.soundAreas.count, 1u);
    EXPECT_STREQ(map.soundAreas.data[0].name, "Forest");
}
