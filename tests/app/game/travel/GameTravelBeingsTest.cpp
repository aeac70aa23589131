// Named beings moved and killed across levels (loaded, loaded for the while,
// or reached through queued level events), the nearness test, and the blob
// readers the game hands on to the world's codec.
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/game/InteractionKit.h"
#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "world/items/ItemDatabase.h"
#include "world/beings/blob/BeingBlob.h"

namespace {

using gamekit::FakeBeing;
using gamekit::FakeServices;
using gamekit::GameTest;
using Bytes = std::vector<uint8_t>;

// Reads four bytes, lowest first, at any alignment. The top byte is widened to unsigned before its
// shift, so FB FF FF FF comes back as -5 and no bit is shifted into the sign of an int.
int32_t I32(const uint8_t* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Every test starts with the village in level slot 1 and the local player's being at index 0,
// standing at 500, 600. The recorded service calls name a being by these two numbers, so "1 40" is
// being 40 of the village.
class Beings : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        services = new FakeServices;
        game->SetServices(services);
        village = PutLevel(1, "village");
        FakeBeing& self = MakeLocalPlayer(1);
        self.x = 500;
        self.y = 600;
    }
    // Sets up a being that counts as free: alive with 5 of 5 health, and a gfxState of 8 that is
    // clear of its type's 64. It leaves actionTarget alone, so a test that made the being busy has
    // to reset that itself.
    FakeBeing& Named(Level* level, int index, const char* npType)
    {
        FakeBeing& being = world->Being(level, index);
        being.Health(5, 5);
        being.typeName = npType;
        being.gfxState = 8;
        being.typeGfxState = 64;
        return being;
    }
    // The queued level events: the level name and the event record.
    std::pair<std::string, Bytes> Queued(size_t i)
    {
        // A queued record is a name field of fixed size followed by the event, whose first four
        // bytes give its own length. Both parts are returned as copies, so they stay usable after
        // the record is freed.
        const uint8_t* record = game->levelEvents.data[i];
        const uint8_t* event = record + Game::kEventNameSize;
        return {reinterpret_cast<const char*>(record), Bytes(event, event + I32(event))};
    }

    FakeServices* services = nullptr;
    Level* village = nullptr;
};

TEST_F(Beings, AMoveToAnotherLoadedLevelTakesTheBeingAlong)
{
    Level* castle = PutLevel(3, "castle");
    // The two names differ only in case and the request uses a third spelling, so both match and
    // the lower index decides which one goes.
    Named(village, 40, "Guard");
    Named(village, 41, "guard");
    // As a source, "-" stands for the level the local player's being is in, here the village.
    EXPECT_TRUE(game->MoveBeingAcrossLevels("-", "GUARD", "castle", 10, 20, true));
    EXPECT_FALSE(world->HasBeing(*village, 40)) << "the first of that name";
    EXPECT_TRUE(world->HasBeing(*village, 41));
    ASSERT_EQ(world->placed.size(), 1u);
    EXPECT_EQ(world->placed[0].level, castle);
    EXPECT_EQ(world->placed[0].x, 10);
    EXPECT_EQ(world->placed[0].y, 20);
    // Both calls still address the being by its village slot and index. The kill flag turns into
    // the huge damage, and the patrol point is the place it is sent to, 10, 20.
    EXPECT_EQ(services->calls, (std::vector<std::string>{"DamageBeing 1 40 -1 -1000000 0 2",
                                                         "SetSinglePatrolPoint 1 40 10 20"}));
    // The blob leaves out the path.
    ASSERT_EQ(world->blobs.size(), 1u);
    // The fake world keeps the blobs it wrote as map keys, so the key is the blob's bytes.
    const Bytes& blob = world->blobs.begin()->first;
    EXPECT_NE(std::string(blob.begin(), blob.end()).find("/1"), std::string::npos);
}

TEST_F(Beings, TheSameLevelMovesTheBeingToItsPlaceOrThePlayer)
{
    struct Case {
        const char* destination;
        int x, y;
        bool local;
        std::string position;
    };
    // One negative coordinate discards both: -1, 8 gives the player's 500, 610 and not a y of 8.
    // With no player's being to fall back on, 7, -8 gives 0, 0. As a destination, "-" is the
    // source level itself, which is why it still works in the last row.
    const Case cases[] = {
        {"-", 7, 8, true, "SetBeingPosition 1 40 7 8 0 1"},
        {"Village", -1, 8, true, "SetBeingPosition 1 40 500 610 0 1"}, // the local player's base centre
        {"-", 7, -8, false, "SetBeingPosition 1 40 0 0 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        services->calls.clear();
        Named(village, 40, "guard");
        // The erased player's being is not made again, so the row without it has to stay last.
        if (!c.local)
            world->Of(village).beings.erase(0);
        EXPECT_TRUE(game->MoveBeingAcrossLevels("village", "guard", c.destination, c.x, c.y, false));
        EXPECT_EQ(services->Of("SetBeingPosition"), std::vector<std::string>{c.position});
        EXPECT_TRUE(services->Has("ResolveBeingOverlaps 1 40 0"));
        EXPECT_TRUE(world->HasBeing(*village, 40));
    }
}

TEST_F(Beings, AnUnloadedSourceThatIsTheDestinationQueuesTheMove)
{
    // Both passes queue the same event; only the kill byte at offset 14 may differ.
    for (bool kill : {false, true}) {
        game->levelEvents.RemoveRange(0, game->levelEvents.count);
        // The two spellings are one level, so nothing has to be loaded to carry a being over. The
        // -5 is stored as given, not resolved to a position yet.
        EXPECT_TRUE(game->MoveBeingAcrossLevels("crypt", "bat", "CRYPT", -5, 6, kill));
        // The one level counted is the village from the set-up.
        EXPECT_EQ(world->created, 1) << "nothing loaded";
        ASSERT_EQ(game->levelEvents.count, 1u);
        const auto [level, event] = Queued(0);
        EXPECT_EQ(level, "crypt");
        // The fixed part takes 23 bytes, then come "bat" and "CRYPT" with their terminators: 23 +
        // 4 + 6 = 33. The second name therefore starts at 27.
        ASSERT_EQ(event.size(), 25u + 3 + 5);
        // Byte 12 tells the kinds of event apart: 2 is a move still to be made, 1 a being arriving
        // as a blob, 10 a kill by name.
        EXPECT_EQ(event[12], 2);
        EXPECT_EQ(event[14], kill ? 1 : 0);
        EXPECT_EQ(I32(&event[15]), -5);
        EXPECT_EQ(I32(&event[19]), 6);
        EXPECT_STREQ(reinterpret_cast<const char*>(&event[23]), "bat");
        EXPECT_STREQ(reinterpret_cast<const char*>(&event[27]), "CRYPT");
        // The list entry keeps this pointer until RemoveRange drops it, on the next pass or after
        // the loop, so nothing may read the record in between.
        delete[] game->levelEvents.data[0];
    }
    game->levelEvents.RemoveRange(0, game->levelEvents.count);
}

TEST_F(Beings, ABusyBeingWaitsAsAnEventOfItsLevel)
{
    // Any action target here other than -1 makes the being busy. Its level is loaded, so the move
    // waits in that level's own events and not in the game's queue for levels that are not.
    Named(village, 40, "guard").actionTarget = 0x10000001;
    EXPECT_TRUE(game->MoveBeingAcrossLevels("village", "guard", "castle", 1, 2, false));
    EXPECT_TRUE(world->HasBeing(*village, 40));
    EXPECT_TRUE(services->calls.empty());
    ASSERT_EQ(world->Of(village).events.size(), 1u);
    EXPECT_EQ(world->Of(village).events[0][12], 2);

    // Free again: the event's call moves it.
    world->Being(village, 40).actionTarget = -1;
    EXPECT_TRUE(game->MoveBeingAcrossLevels("village", "guard", "castle", 1, 2, false));
    EXPECT_FALSE(world->HasBeing(*village, 40));
    ASSERT_EQ(game->levelEvents.count, 1u) << "the castle is not loaded";
    const auto [level, event] = Queued(0);
    EXPECT_EQ(level, "castle");
    EXPECT_EQ(event[12], 1);
    const int32_t blobSize = I32(&event[14]);
    // The arrival event has 26 bytes before the blob: its size at 14, x at 18 and y at 22.
    EXPECT_EQ(int(event.size()), 26 + blobSize);
    EXPECT_EQ(I32(&event[18]), 1);
    EXPECT_EQ(I32(&event[22]), 2);
    // The tail must be byte for byte a blob the fake world wrote, which shows that the being
    // itself travels in the event.
    EXPECT_EQ(world->blobs.count(Bytes(event.begin() + 26, event.end())), 1u);
}

TEST_F(Beings, ALevelLoadedForTheMoveIsUnloadedAfterIt)
{
    // The hook runs for each level loaded from here on, so the name check keeps the bat out of any
    // other level.
    world->onLoad = [this](Level& level) {
        if (std::strcmp(level.name, "crypt") == 0)
            Named(&level, 30, "bat");
    };
    // Not found: unloaded without its state.
    EXPECT_FALSE(game->MoveBeingAcrossLevels("crypt", "rat", "village", 1, 1, false));
    EXPECT_EQ(world->saved, 0);
    EXPECT_EQ(game->FindLoadedLevel("crypt"), -1);

    // Found: moved to the loaded village, and the crypt saved.
    EXPECT_TRUE(game->MoveBeingAcrossLevels("crypt", "bat", "village", 3, 4, false));
    EXPECT_EQ(world->saved, 1);
    EXPECT_EQ(game->FindLoadedLevel("crypt"), -1);
    ASSERT_EQ(world->placed.size(), 1u);
    EXPECT_EQ(world->placed[0].level, village);

    // A level that does not load.
    scenekit::LogCapture log;
    // The failed load leaves a level index of -1, which the message prints as 0xFFFFFFFF.
    world->loadResult = false;
    EXPECT_FALSE(game->MoveBeingAcrossLevels("crypt", "bat", "village", 3, 4, false));
    EXPECT_TRUE(log.Contains("ERROR: MBAL: Level == 0xFFFFFFFF"));
}

TEST_F(Beings, ABeingWithNowhereToGoStaysAndBadNamesAreRefused)
{
    Level* castle = PutLevel(3, "castle");
    Named(village, 40, "guard");
    // The castle is loaded but takes no being, so the move fails at its last step. The guard must
    // then still be at its old index.
    world->refuseLevel = "castle";
    EXPECT_FALSE(game->MoveBeingAcrossLevels("village", "guard", "castle", 1, 2, false));
    EXPECT_TRUE(world->HasBeing(*village, 40)) << "not lost";
    EXPECT_TRUE(world->Of(castle).beings.empty());

    // Each bad name is tried as source and as destination. An unloaded destination would normally
    // get a queued event, so the empty queue below shows that the names are checked first.
    for (const char* bad : {"..\\up", "a/b"}) {
        EXPECT_FALSE(game->MoveBeingAcrossLevels(bad, "guard", "castle", 1, 2, false)) << bad;
        EXPECT_FALSE(game->MoveBeingAcrossLevels("village", "guard", bad, 1, 2, false)) << bad;
    }
    EXPECT_EQ(game->levelEvents.count, 0u);
    EXPECT_TRUE(world->HasBeing(*village, 40));
}

TEST_F(Beings, KillingANameKillsEveryFreeBeingOfIt)
{
    Named(village, 20, "wolf");
    Named(village, 21, "WOLF");
    Named(village, 22, "wolf").Health(0, 5); // dead already
    EXPECT_TRUE(game->KillBeingInLevel("village", "wolf"));
    EXPECT_EQ(services->Of("KillBeing"), (std::vector<std::string>{"KillBeing 1 20 -1", "KillBeing 1 21 -1"}));
    EXPECT_EQ(world->Being(village, 21).attributes[5], 0);
    EXPECT_TRUE(world->Of(village).events.empty());

    // The second is busy: the first dies, the second waits for a kill event.
    services->calls.clear();
    Named(village, 20, "bear");
    // 64 + 3 lies in its type's own state, which counts as busy even with no action target.
    Named(village, 21, "bear").gfxState = 64 + 3; // its type's state
    Named(village, 30, "bear");
    EXPECT_TRUE(game->KillBeingInLevel("-", "bear"));
    // Being 30 is free but stays alive: the walk stops at the first busy one and leaves the rest
    // to a single event by name.
    EXPECT_EQ(services->Of("KillBeing"), std::vector<std::string>{"KillBeing 1 20 -1"});
    ASSERT_EQ(world->Of(village).events.size(), 1u);
    const Bytes& event = world->Of(village).events[0];
    // The size does not depend on the name: 18 bytes come first and the name field takes the other
    // 255.
    ASSERT_EQ(event.size(), 273u);
    EXPECT_EQ(event[12], 10);
    EXPECT_EQ(I32(&event[14]), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&event[18]), "bear");

    // A kill that fails, and a name nobody has.
    services->kills = false;
    Named(village, 20, "elk");
    EXPECT_FALSE(game->KillBeingInLevel("village", "elk"));
    EXPECT_FALSE(game->KillBeingInLevel("village", "nobody"));
}

TEST_F(Beings, KillingInALevelNotLoadedLoadsItForTheWhile)
{
    // No name check is needed, since the village was made before the hook was set and only the
    // crypt loads after it.
    world->onLoad = [this](Level& level) { Named(&level, 50, "ghost"); };
    EXPECT_TRUE(game->KillBeingInLevel("crypt", "ghost"));
    // A level changed by the kill is saved before it is unloaded, otherwise the ghost would be
    // back at the next load.
    EXPECT_EQ(world->saved, 1);
    EXPECT_EQ(game->FindLoadedLevel("crypt"), -1);
    world->Of(village).beings.erase(0);
    EXPECT_FALSE(game->KillBeingInLevel("-", "ghost")) << "no local player's being";
}

TEST_F(Beings, NearMeansWithin1200AcrossAnd900Down)
{
    struct Case {
        int dx, dy;
        bool near;
    };
    // Each axis has its own limit, and the limit itself still counts as near. The first case is
    // 1500 away in a straight line and passes, while 901 down alone does not.
    for (const Case& c : {Case{1200, -900, true}, Case{-1201, 0, false}, Case{0, 901, false}}) {
        FakeBeing& other = Named(village, 40, "guard");
        other.x = 500 + c.dx;
        other.y = 600 + c.dy;
        EXPECT_EQ(game->IsBeingNearPlayer(0, 40), c.near) << c.dx << "," << c.dy;
    }
    EXPECT_FALSE(game->IsBeingNearPlayer(0, 41)) << "no such being";
    EXPECT_FALSE(game->IsBeingNearPlayer(4, 40)) << "no such player";
}

// ---- the blob readers -------------------------------------------------------------------------

Bytes Blob(int version, std::initializer_list<Bytes> records)
{
    // A blob is the version byte, the records one after another, and an end tag of 255. With no
    // records it is two bytes long.
    Bytes out{uint8_t(version)};
    for (const Bytes& r : records)
        out.insert(out.end(), r.begin(), r.end());
    out.push_back(255);
    return out;
}
// Makes a tag 5 record of zeros. Its length is not written in the record, so a reader has to know
// it from the version.
Bytes Attributes(size_t length)
{
    Bytes r(1 + length, 0);
    r[0] = 5;
    return r;
}

TEST(BeingBlobReaders, VersionsTagsAndCutBlobs)
{
    // Tag 7 with a four-byte payload, lowest byte first, so the value is 9.
    const Bytes health = {7, 9, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes blob;
        int64_t healthAt; // where tag 7's payload is found; -1 none
    };
    // For version 0 the payload is at 1283: one version byte, 1281 for the block with its tag, and
    // one for tag 7. The length of an unknown tag is not known, so the walk cannot step over 37 to
    // the health behind it. In the cut record tag 7 is there, but only two of its four bytes are.
    const Case cases[] = {
        {"version 0: 1280-byte block", Blob(0, {Attributes(1280), health}), 1 + 1281 + 1},
        {"version 2: 1360-byte block", Blob(2, {Attributes(1360), health}), 1 + 1361 + 1},
        {"version 1: 1360-byte block", Blob(1, {Attributes(1360), health}), 1 + 1361 + 1},
        {"version 3 refused", Blob(3, {health}), -1},
        {"tag 37 stops the walk", Blob(2, {{37, 0, 0, 0, 0}, health}), -1},
        {"only the version", Blob(2, {}), -1},
        {"cut record", Bytes{2, 7, 9, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 0 makes the search read the version from the blob, so the 0 passed last does
        // not matter even for the version 2 rows.
        EXPECT_EQ(Game::FindBeingBlobField(c.blob.data(), c.blob.size(), 0, 7, 0), c.healthAt);
    }

    // The version byte and the skip of one record.
    const Bytes blob = Blob(0, {Attributes(1280), health});
    size_t position = 0;
    int version = -1;
    ASSERT_TRUE(Game::ReadBeingBlobVersion(blob.data(), blob.size(), position, &version));
    EXPECT_EQ(version, 0);
    EXPECT_EQ(position, 1u);
    ASSERT_TRUE(Game::SkipBeingBlobField(blob.data(), blob.size(), position, version));
    EXPECT_EQ(position, 1u + 1281);
    // Started past the version byte, the search relies on the version passed in.
    EXPECT_EQ(Game::FindBeingBlobField(blob.data(), blob.size(), position, 7, version), int64_t(position) + 1);
    position = blob.size() - 1;
    // The end tag is not a record: the skip fails and leaves the position on it, so a walk ends
    // there.
    EXPECT_FALSE(Game::SkipBeingBlobField(blob.data(), blob.size(), position, version)) << "the end tag";
    EXPECT_EQ(position, blob.size() - 1);
    const Bytes later = {3, 255};
    position = 0;
    EXPECT_FALSE(Game::ReadBeingBlobVersion(later.data(), later.size(), position, nullptr));
    EXPECT_EQ(position, 0u);
}

TEST(BeingBlobReaders, RefusedBlobsLeaveTheBeingAlone)
{
    ItemDatabase items;
    beingkit::FakeRules rules(items);
    BeingLinks links;
    links.rules = &rules;
    Being being(links);
    being.health = 40;
    scenekit::LogCapture log;
    // The two bytes are the version and the end tag. Having nothing to read is a success, unlike
    // the refusals below.
    EXPECT_TRUE(Game::ReadBeingBlob(being, Blob(2, {}).data(), 2)) << "a version-only blob";
    EXPECT_EQ(being.health, 40);
    // The valid health record comes before the unknown tag. A reader that applied records as it
    // met them would leave a health of 9, so the 40 checked at the end requires the whole blob to
    // be looked through first.
    const Bytes unknown = Blob(2, {{7, 9, 0, 0, 0}, {37}});
    EXPECT_FALSE(Game::ReadBeingBlob(being, unknown.data(), unknown.size()));
    EXPECT_TRUE(log.Contains("ERROR LOADING GAME: Unknown data in the Being structure"));
    const Bytes later = Blob(3, {{7, 9, 0, 0, 0}});
    EXPECT_FALSE(Game::ReadBeingBlob(being, later.data(), later.size()));
    const Bytes cut = {2, 7, 9, 0};
    EXPECT_FALSE(Game::ReadBeingBlob(being, cut.data(), cut.size()));
    EXPECT_EQ(being.health, 40);
}

} // namespace
