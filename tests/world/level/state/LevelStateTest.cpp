// Level state files: what a level writes, what a fresh level restores,
// and files that lie about their contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Stream/ByteBuffer.h"
#include "tests/common/TempFolder.h"
#include "tests/world/beings/BeingKit.h"
#include "tests/world/level/events/LevelTestLink.h"
#include "tests/world/map/MapTestKit.h"
#include "tools/kit/world/LevelStateWriter.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"
#include "world/level/state/LevelStateFile.h"
#include "world/map/MapObject.h"

namespace {

using leveltest::FakeProjectileGfx;
using leveltest::LinkScope;

// A talking object's dialogue whose variables are a byte string.
class VarsDialogue : public MapDialogue {
public:
    bool Load(const char*, const char*) override { return true; }
    int GetVarsSaveSize() override { return int(vars.size()); }
    // Copies as many bytes as asked for, so the size must not exceed what GetVarsSaveSize
    // returned.
    bool SaveVars(uint8_t* out, size_t size) override
    {
        std::copy(vars.begin(), vars.begin() + std::ptrdiff_t(size), out);
        return true;
    }
    bool LoadVars(const uint8_t* data, size_t size) override
    {
        vars.assign(data, data + size);
        return true;
    }
    std::vector<uint8_t> vars;
};

// A state passes through four steps: Capture copies a level into a LevelState, Encode turns that
// into bytes, Decode checks bytes and reads them back, and Apply puts the result into a level. The
// tests run the whole chain between two levels, or feed Decode and Apply with files from the kit
// that are altered on purpose. Decode reports through an error string, Apply through the log.
class LevelStateTest : public beingkit::BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        AddType("wolf");
        scope.link.beingLinks = &links;
        scope.link.items = &db;
        // The level joins the file name straight onto this folder, so the closing slash is needed.
        scope.link.folder = temp.path + "/";
    }

    // The base name selects the file: "keep_pri" is saved as "Level_keep_pri.sta". Slot 4 is the
    // level number that appears in the link's recorded calls.
    static void Init(Level& level, const char* base)
    {
        level.slot = 4;
        std::snprintf(level.graphicsBase, sizeof level.graphicsBase, "%s", base);
    }
    // A map with objects 0..2 (object 1 a talking one with a dialogue and
    // two graphics parts), two traps and two spawns.
    // The parts are deleted with the link's scope.
    Map* MakeMap()
    {
        auto* map = new Map; // with its entry 0
        // A new map already has its entry 0, so only the missing ones are added to reach three.
        EXPECT_TRUE(map->objects.InsertRange(map->objects.count, 3 - map->objects.count));
        map->objects.data[1].dialogue = new VarsDialogue;
        // The parts enter themselves in the link's live set, which is how the scope finds and
        // deletes them.
        for (int i = 0; i < 2; ++i)
            map->objects.data[1].parts[i] = new FakeProjectileGfx("part", scope.link.live);
        EXPECT_TRUE(map->traps.InsertRange(0, 2));
        EXPECT_TRUE(map->spawns.InsertRange(0, 2));
        return map;
    }
    // Captures and encodes in one go. The checks are EXPECTs because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    std::vector<uint8_t> Bytes(Level& level, int flags)
    {
        levelstate::LevelState state;
        EXPECT_TRUE(levelstate::Capture(level, flags, state));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(levelstate::Encode(state, bytes));
        return bytes;
    }
    static bool Decodes(const std::vector<uint8_t>& bytes, std::string* error = nullptr)
    {
        levelstate::LevelState state;
        return levelstate::Decode(bytes.data(), bytes.size(), state, error);
    }
    // Apply runs only on a state that decoded, so false can come from either step; tests that care
    // which one look for Apply's log message.
    bool Restore(Level& level, const std::vector<uint8_t>& bytes)
    {
        levelstate::LevelState state;
        return levelstate::Decode(bytes.data(), bytes.size(), state, nullptr) && levelstate::Apply(level, state);
    }

    testkit::TempFolder temp{"tm_levelstate_"};
    LinkScope scope;
};

TEST_F(LevelStateTest, ALevelWithoutAMapIsWrittenAndRestored)
{
    Level saved;
    Init(saved, "keep_pri");
    saved.projectileSerial = 41;
    // Larger than 32 bits, so that a loss of the upper half would be noticed.
    saved.groundItemSerial = 0x100000005ull;
    ASSERT_TRUE(saved.groundItems.InsertRange(0, 1));
    ItemOnGround& ground = saved.groundItems.data[0];
    ground.x = 300;
    ground.y = 400;
    ground.uniqueId = 0x100000002ull;
    ground.hiddenThreshold = 3;
    ground.value = 15;
    ground.item.type = db.FindType("sword");
    ground.item.count = 60;
    // Two records, of which only the first is to come back.
    ASSERT_TRUE(saved.projectiles.InsertRange(0, 2));
    Projectile& arrow = saved.projectiles.data[0];
    std::strcpy(arrow.fileName, "arrow_r.pro");
    arrow.flags = 0x411;
    arrow.x = 1.5f;
    arrow.vx = 700;
    arrow.serial = 40;
    arrow.time = 1234;
    arrow.target = 25;
    arrow.squaredRange = 90000;
    arrow.item.type = -1;
    arrow.spellId = 7;
    arrow.value3 = 100;
    arrow.endTime = 99;
    saved.projectiles.data[1].flags = 0x210; // not kept
    ASSERT_TRUE(saved.AddEvent(kit::NewLevelEvent(kit::LevelEventRecord(7, kit::kEventNever, kit::EventGroup("a_b")))));
    ASSERT_TRUE(saved.AddEvent(kit::NewLevelEvent(kit::LevelEventRecord(4, 500, kit::EventInt(3)))));
    saved.maskWidth = 3;
    saved.maskHeight = 2;
    // One byte per cell, 3 * 2 = 6, each different so that a shift or a swap would show.
    saved.mask = new uint8_t[6]{1, 2, 3, 4, 5, 6};

    ASSERT_TRUE(saved.SaveState(3));
    const std::string path = temp.path + "/Level_keep_pri.sta";
    // The state is written to a temporary name first; after a successful save nothing of it may be
    // left.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // The 18 bytes compared below are a two-byte version, here 1, followed by four counts of four
    // bytes each, all zero.
    const std::vector<uint8_t> bytes = testkit::ReadFileBytes(path);
    // A level without a map: no objects, traps, areas or spawns.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Level restored;
    Init(restored, "keep_pri");
    ASSERT_TRUE(Restore(restored, bytes));
    EXPECT_EQ(restored.projectileSerial, 41u);
    EXPECT_EQ(restored.groundItemSerial, 0x100000005ull);
    // Ground items are not put into the restored level directly but are handed to the link, which
    // records the call.
    EXPECT_EQ(scope.link.calls, (std::vector<std::string>{"ground 4 300,400 -1 id 2:1 value 15 hidden 3"}));
    ASSERT_EQ(restored.projectiles.count, 1u);
    const Projectile& back = restored.projectiles.data[0];
    EXPECT_STREQ(back.fileName, "arrow_r.pro");
    // The saved record had only its file name set, so the base name is worked out again on
    // loading: "arrow_r.pro" gives "arrow".
    EXPECT_STREQ(back.baseName, "arrow");
    EXPECT_EQ(back.flags, 0x411u);
    EXPECT_EQ(back.x, 1.5f);
    EXPECT_EQ(back.vx, 700.0f);
    EXPECT_EQ(back.serial, 40u);
    EXPECT_EQ(back.time, 1234);
    EXPECT_EQ(back.target, 25);
    EXPECT_EQ(back.squaredRange, 90000);
    EXPECT_EQ(back.item.type, -1);
    EXPECT_EQ(back.spellId, 7);
    EXPECT_EQ(back.value3, 100);
    EXPECT_EQ(back.endTime, 99);
    ASSERT_EQ(restored.events.count, 2u);
    EXPECT_EQ(levelevent::GetDue(restored.events.data[0]), 0); // never is stored as 0
    EXPECT_EQ(levelevent::GetDue(restored.events.data[1]), 500);
    // The restored level had no mask before, so one was made from the file with the stored width
    // and height.
    ASSERT_NE(restored.mask, nullptr);
    EXPECT_EQ(restored.maskWidth, 3);
    EXPECT_EQ(restored.maskHeight, 2);
    EXPECT_EQ(std::vector<uint8_t>(restored.mask, restored.mask + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(LevelStateTest, BeingsAreKeptBySlotAndCompanionsOfPlayersTravel)
{
    Level level;
    Init(level, "den_pri");
    // Places a wolf whose x tells its slot, for example 700 + 200 = 900 for slot 200. The ASSERT
    // inside leaves only the lambda, not the test.
    auto put = [&](int slot, int health, uint8_t leader) {
        std::unique_ptr<Being> being = Create("wolf", slot);
        ASSERT_TRUE(created);
        being->health = health;
        being->partyLeader = leader;
        beingkit::GfxOf(*being).baseX = 700 + slot;
        beingkit::GfxOf(*being).baseY = 800;
        level.beings[slot] = being.release();
    };
    put(20, 30, 241); // on its own
    put(21, 30, 0);   // a living companion of player 0
    put(22, 0, 0);    // a dead one
    put(200, 30, 241);

    // With flag 1 living companions of a player are left out, as they travel with the player; with
    // 0 they are kept.
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        levelstate::LevelState state;
        const std::vector<uint8_t> bytes = Bytes(level, flags);
        ASSERT_TRUE(levelstate::Decode(bytes.data(), bytes.size(), state, nullptr));
        // One entry for each slot, empty ones included, so that the index in the state is the slot
        // number.
        ASSERT_EQ(state.beings.size(), 216u);
        EXPECT_FALSE(state.beings[19].present);
        EXPECT_TRUE(state.beings[20].present);
        EXPECT_EQ(state.beings[21].present, flags == 0);
        // Being dead, this companion stays with the level under either flag.
        EXPECT_TRUE(state.beings[22].present);
        EXPECT_TRUE(state.beings[200].present);
        EXPECT_EQ(state.beings[200].x, 900);
        EXPECT_EQ(state.beings[200].y, 800);
        // The stored record must be byte for byte what WriteBeingBlob makes of the same being.
        ByteBuffer blob;
        ASSERT_TRUE(WriteBeingBlob(*level.beings[20], 0, blob));
        EXPECT_EQ(state.beings[20].blob, std::vector<uint8_t>(blob.GetData(), blob.GetData() + blob.GetSize()));
    }
}

TEST_F(LevelStateTest, TheMapsObjectsTrapsAreasAndSpawnsComeBack)
{
    Level saved;
    Init(saved, "yard_pri");
    saved.map = MakeMap();
    IAObj& talker = saved.map->objects.data[1];
    talker.state = 0x4000 | 7;
    // Two different halves, so that swapped or lost 16-bit parts would be seen.
    talker.extra = 0x00020001;
    talker.lives = 3;
    talker.mark = 0xFFFF;
    static_cast<VarsDialogue*>(talker.dialogue)->vars = {9, 8, 7};
    saved.map->objects.data[2].state = 5; // closed
    saved.map->traps.data[1].flags = 0x40000003;
    // Areas are held by pointer, unlike the objects, traps and spawns, whose records lie in the
    // arrays themselves.
    auto* area = new PolyArea;
    area->id = 6;
    area->trapId = 1;
    area->minX = -5;
    area->centreY = 12;
    for (PolyPoint p : {PolyPoint{0, 0, 10}, PolyPoint{50, 0, 20}, PolyPoint{50, 50, 30}}) {
        // InsertRange makes room at the end first; the point is then written into the new last
        // place.
        ASSERT_TRUE(area->points.InsertRange(area->points.count, 1));
        area->points.data[area->points.count - 1] = p;
    }
    ASSERT_TRUE(saved.map->polyAreas.InsertRange(0, 1));
    saved.map->polyAreas.data[0] = area;
    saved.map->spawns.data[0].nextSpawn = 123456;
    // The largest 64-bit value must survive as it is; spawn times are not turned into 0 as an
    // event's never is.
    saved.map->spawns.data[1].nextSpawn = 0x7FFFFFFFFFFFFFFFLL;
    const std::vector<uint8_t> bytes = Bytes(saved, 1);

    Level restored;
    Init(restored, "yard_pri");
    restored.map = MakeMap();
    // Remembered from the fresh map, because the restored level, not the saved one, is expected to
    // send commands to its graphics.
    auto* fresh0 = static_cast<FakeProjectileGfx*>(restored.map->objects.data[1].parts[0]);
    auto* fresh1 = static_cast<FakeProjectileGfx*>(restored.map->objects.data[1].parts[1]);
    // An area the level already had. Loading replaces the list instead of adding to it, so the
    // count below stays 1.
    auto* old = new PolyArea;
    ASSERT_TRUE(restored.map->polyAreas.InsertRange(0, 1));
    restored.map->polyAreas.data[0] = old; // replaced (and freed)
    ASSERT_TRUE(Restore(restored, bytes));

    const IAObj& back = restored.map->objects.data[1];
    EXPECT_EQ(back.state, 0x4000u | 7);
    EXPECT_EQ(back.extra, 0x00020001u);
    EXPECT_EQ(back.lives, 3);
    EXPECT_EQ(back.mark, 0xFFFF);
    EXPECT_EQ(static_cast<VarsDialogue*>(back.dialogue)->vars, (std::vector<uint8_t>{9, 8, 7}));
    // Restoring the talking object sends both of its parts command 21 and then -2.
    EXPECT_EQ(fresh0->commands, (std::vector<int>{21, -2}));
    EXPECT_EQ(fresh1->commands, (std::vector<int>{21, -2}));
    EXPECT_EQ(restored.map->objects.data[2].state, 5u);
    EXPECT_EQ(restored.map->traps.data[1].flags, 0x40000003u);
    ASSERT_EQ(restored.map->polyAreas.count, 1u);
    const PolyArea& a = *restored.map->polyAreas.data[0];
    EXPECT_EQ(a.id, 6);
    EXPECT_EQ(a.trapId, 1);
    EXPECT_EQ(a.minX, -5);
    EXPECT_EQ(a.centreY, 12);
    ASSERT_EQ(a.points.count, 3u);
    EXPECT_EQ(a.points.data[2].x, 50);
    EXPECT_EQ(a.points.data[2].angle, 30);
    EXPECT_EQ(restored.map->spawns.data[0].nextSpawn, 123456);
    EXPECT_EQ(restored.map->spawns.data[1].nextSpawn, 0x7FFFFFFFFFFFFFFFLL);
}

TEST_F(LevelStateTest, AVersionZeroFileHasNoDialogueBlocks)
{
    kit::StaFile file = kit::FullSta();
    file.version = 0;
    // The kit's talking object carries dialogue bytes, which a version 0 file has no place for.
    file.objects[1].vars.clear();
    levelstate::LevelState state;
    const std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_TRUE(levelstate::Decode(bytes.data(), bytes.size(), state, nullptr));
    EXPECT_EQ(state.version, 0);
    EXPECT_EQ(state.objects.size(), 3u);
    EXPECT_EQ(state.objects[1].state, 0x4000u);
    EXPECT_EQ(state.traps.size(), 2u);
    EXPECT_EQ(state.maskWidth, 3u);
    // Written again as it was read.
    std::vector<uint8_t> again;
    // The version read is kept in the state, so encoding writes version 0 again and not the
    // current one.
    ASSERT_TRUE(levelstate::Encode(state, again));
    EXPECT_EQ(again, bytes);
}

// A file's due times are read and written back as the file has them, the
// never marker itself included (no writer stores it: a level's event due
// never is written due at 0, which reads back due at once).
TEST_F(LevelStateTest, EventDueTimesAreWrittenBackAsTheFileHoldsThem)
{
    // At once, ordinary times, a negative one, and the never marker with its nearest neighbour,
    // which must not be mistaken for it.
    const int64_t dues[] = {0, 1, 500, -5, kit::kEventNever - 1, kit::kEventNever};
    kit::StaFile file = kit::SmallSta();
    for (int64_t due : dues)
        file.events.push_back(kit::LevelEventRecord(4, due, kit::EventInt(3)));
    const std::vector<uint8_t> bytes = file.Bytes();
    levelstate::LevelState state;
    ASSERT_TRUE(levelstate::Decode(bytes.data(), bytes.size(), state, nullptr));
    std::vector<uint8_t> again;
    ASSERT_TRUE(levelstate::Encode(state, again));
    EXPECT_EQ(again, bytes);

    Level level;
    Init(level, "due_pri");
    // Apply takes the times unchanged as well: an event with the never marker is due never in the
    // level.
    ASSERT_TRUE(levelstate::Apply(level, state));
    ASSERT_EQ(level.events.count, std::size(dues));
    for (size_t i = 0; i < std::size(dues); ++i)
        EXPECT_EQ(levelevent::GetDue(level.events.data[i]), dues[i]) << i;

    // Saved from the level, the event due never is due at 0 in the file.
    levelstate::LevelState saved;
    // The change happens here, when the level is captured, not in Encode, which above returned the
    // marker intact.
    const std::vector<uint8_t> written = Bytes(level, 0);
    ASSERT_TRUE(levelstate::Decode(written.data(), written.size(), saved, nullptr));
    ASSERT_EQ(saved.events.size(), std::size(dues));
    // Only the marker changes; -5 and the value just below never keep their numbers.
    for (size_t i = 0; i < std::size(dues); ++i)
        EXPECT_EQ(levelevent::GetDue(saved.events[i].data()), dues[i] == kit::kEventNever ? 0 : dues[i]) << i;
}

TEST_F(LevelStateTest, EveryFieldIsCheckedAgainstTheBytesLeft)
{
    const std::vector<uint8_t> full = kit::FullSta().Bytes();
    // The untouched file has to decode, or the refusals below would prove nothing.
    ASSERT_TRUE(Decodes(full));
    // Cuts the file at every length from empty to one byte short. Each field must notice that its
    // bytes are gone, whichever one the cut falls in.
    for (size_t cut = 0; cut < full.size(); ++cut)
        EXPECT_FALSE(Decodes(std::vector<uint8_t>(full.begin(), full.begin() + std::ptrdiff_t(cut)))) << cut;
    std::vector<uint8_t> longer = full;
    // A single byte left over is refused too: the contents must use up the file exactly.
    longer.push_back(0);
    EXPECT_FALSE(Decodes(longer));

    // Each case spoils one thing in a fresh full file. The lambdas capture nothing, so they
    // convert to plain function pointers, and error is a part of the expected message, not the
    // whole of it.
    struct Case {
        const char* what;
        void (*change)(kit::StaFile&);
        const char* error;
    };
    const Case cases[] = {
        {"version 2", [](kit::StaFile& f) { f.version = 2; }, "version 2 is newer"},
        {"215 slots", [](kit::StaFile& f) { f.slotCount = 215; },
         "ERROR when loading level state: Max. number of beings is incorrect"},
        {"status size", [](kit::StaFile& f) { f.beings[20].statusSize = 19; },
         "ERROR when loading level state: Stored CharGfxStatus size is incorrect"},
        {"event size", [](kit::StaFile& f) { f.events[0][0] = 13; }, "an event's size does not match the file"},
        {"event text", [](kit::StaFile& f) { f.events[0].back() = 'x'; }, "an event record is bad"},
        {"event kind", [](kit::StaFile& f) { f.events[1][12] = 40; }, "an event record is bad: unknown kind"},
        {"mask", [](kit::StaFile& f) { f.maskWidth = 0xFFFFFFFF; f.maskHeight = 0xFFFFFFFF; },
         "the level-map mask is larger than the file"},
        {"name", [](kit::StaFile& f) { f.projectiles[0].name = std::string(60, 'p'); }, "is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::StaFile file = kit::FullSta();
        c.change(file);
        std::string error;
        EXPECT_FALSE(Decodes(file.Bytes(), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }

    // Sizes that lie: a count or a length larger than what follows.
    struct Lie {
        const char* what;
        size_t offset; // of the field in FullSta's bytes
        uint32_t value;
    };
    // Offsets follow the layout: 2 bytes of version, 4 of object count, then 18 bytes per object,
    // the last 4 of them the dialogue length. The second object's length is thus at 2 + 4 + 18 +
    // 14 = 38. The trap count comes after three objects and the 3 dialogue bytes of the second, at
    // 2 + 4 + 54 + 3 = 63.
    const Lie lies[] = {
        {"object count", 2, 0x10000000},
        {"dialogue length", 2 + 4 + 18 + 14, 100000},
        {"trap count", 2 + 4 + 18 * 3 + 3, 0x40000000},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.what);
        std::vector<uint8_t> bytes = full;
        // Overwrites the field in little-endian order, lowest byte first: 0x40000000 becomes 0, 0,
        // 0, 0x40.
        for (int i = 0; i < 4; ++i)
            bytes[lie.offset + size_t(i)] = uint8_t(lie.value >> (8 * i));
        std::string error;
        EXPECT_FALSE(Decodes(bytes, &error));
        // The count is compared with the bytes left, so it is refused as a size error.
        EXPECT_NE(error.find("larger than the file"), std::string::npos) << error;
    }
}

TEST_F(LevelStateTest, AStateThatDoesNotFitTheLevelIsRefusedWithItsMessage)
{
    maptest::LogCapture log;
    kit::StaFile file = kit::FullSta();
    file.projectiles.clear();
    file.items.clear();
    file.areas.clear();

    struct Case {
        const char* what;
        void (*change)(Level&);
        const char* message;
    };
    // MakeMap's three objects and two traps match the file, so each case makes exactly one thing
    // disagree. The mask case gives the level a 2 x 2 mask, while the file's is 3 wide.
    const Case cases[] = {
        {"objects", [](Level& l) { l.map->objects.RemoveRange(2, 1); },
         "ERROR when loading level state: Number of IAObjs doesn't match (level: hall_pri)"},
        {"traps", [](Level& l) { l.map->traps.RemoveRange(0, 1); },
         "Error when loading level state: Number of traps doesn't match"},
        {"mask", [](Level& l) {
             l.mask = new uint8_t[4]();
             l.maskWidth = 2;
             l.maskHeight = 2;
         },
         "ERROR LOADING LEVEL STATE: Stored level dimensions don't match the ones in the Graphics directory "
         "(hall_pri)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level level;
        Init(level, "hall_pri");
        level.map = MakeMap();
        c.change(level);
        EXPECT_FALSE(Restore(level, file.Bytes()));
        EXPECT_TRUE(log.Contains(c.message));
        // The file holds 0x4000 for this object, so 0 shows that Apply made its checks before it
        // wrote anything.
        EXPECT_EQ(level.map->objects.data[1].state, 0u); // nothing was changed
        EXPECT_EQ(level.events.count, 0u);
    }

    // A being outside the level's map, at the far ends of the coordinates or
    // just past the map's edge, is refused before anything changes; one on
    // the edge passes that check, and its empty record is refused before
    // anything changes too.
    struct Place {
        int32_t x, y;
        const char* message;
    };
    // The map is 10 * 100 = 1000 pixels wide, and its edge counts as inside: 1000 passes, 1001 and
    // -1 do not. The passing place has to stay first, because one log serves all the cases and its
    // check wants no "stands outside" line in it yet.
    const Place places[] = {
        {1000, 0, "ERROR when loading level state: the being of slot 20 cannot be made"},
        {INT32_MIN, INT32_MAX, "ERROR when loading level state: the being of slot 20 stands outside the level"},
        {1001, 200, "the being of slot 20 stands outside the level (1001:200; level: hall_pri)"},
        {100, -1, "the being of slot 20 stands outside the level (100:-1; level: hall_pri)"},
    };
    for (const Place& at : places) {
        SCOPED_TRACE(at.x);
        // Works on a copy, so the shared file stays as it was for the next place and for the level
        // without a map below.
        kit::StaFile far = file;
        far.beings[20].x = at.x;
        far.beings[20].y = at.y;
        Level level;
        Init(level, "hall_pri");
        level.map = MakeMap();
        level.map->cols = level.map->rows = 10; // 1000 x 1000 pixels
        level.map->cellWidth = level.map->cellHeight = 100;
        EXPECT_FALSE(Restore(level, far.Bytes()));
        EXPECT_TRUE(log.Contains(at.message)) << at.message;
        if (at.x == 1000) {
            EXPECT_FALSE(log.Contains("stands outside the level"));
        }
        EXPECT_EQ(level.map->objects.data[1].state, 0u);
    }

    // A level without a map takes no objects.
    Level bare;
    Init(bare, "bare_pri");
    EXPECT_FALSE(Restore(bare, file.Bytes()));
    EXPECT_TRUE(log.Contains("Number of IAObjs doesn't match (level: bare_pri)"));
}

TEST_F(LevelStateTest, AFailedWriteLeavesTheOldFile)
{
    maptest::LogCapture log;
    const std::string path = temp.path + "/Level_old_pri.sta";
    ASSERT_TRUE(testkit::WriteFileBytes(path, std::vector<uint8_t>{1, 2, 3}));
    // A directory of that name keeps a file from being opened there, so the save fails before it
    // reaches the real one.
    std::filesystem::create_directory(path + ".tmp"); // the temporary file cannot be made

    Level level;
    Init(level, "old_pri");
    EXPECT_FALSE(level.SaveState(3));
    EXPECT_TRUE(log.Contains("ERROR : Error saving level state!!!"));
    // The old bytes are intact because the state file is replaced only after the temporary one has
    // been written.
    EXPECT_EQ(testkit::ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));

    std::filesystem::remove(path + ".tmp");
    EXPECT_TRUE(level.SaveState(3));
    // The three placeholder bytes are no valid state, so decoding proves that a complete new file
    // took their place.
    EXPECT_TRUE(Decodes(testkit::ReadFileBytes(path)));

    // The link now answers null for the folder, and the save must report failure since it has
    // nowhere to write.
    scope.link.folder.clear(); // no current-game folder
    EXPECT_FALSE(level.SaveState(3));
}

} // namespace
