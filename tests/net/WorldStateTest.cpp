// The world-state message: the server's per-client delta and the client's
// bounded reader, byte by byte and through a fake world on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"
#include "tests/net/FakeWorldState.h"

namespace {

using worldstate::BuildResult;
using Bytes = std::vector<uint8_t>;

// The player slots the builder reads; nothing else is used.
class Players final : public NetworkLinks {
public:
    // The clocks stand at zero because the time of a snapshot reaches Build as an argument. The
    // expected headers carry that argument, so a builder that read one of these clocks instead
    // would fail the byte comparisons.
    int64_t FrameTime() override { return 0; }
    int64_t RealTime() override { return 0; }
    int64_t LiveTime() override { return 0; }
    void SetGameTime(int64_t) override {}
    PlayerSlot* Player(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    int LocalPlayerSlot() override { return 0; }
    void SetLocalPlayer(int) override {}
    int AddPlayer(int) override { return -1; }
    void RemovePlayer(int, int, int) override {}
    void ResetPlayerView(int) override {}
    bool SetPlayerBeing(int, int) override { return true; }
    uint8_t GameType() override { return 1; }
    void SetGameType(uint8_t) override {}
    int32_t Fame() override { return 0; }
    void SetFame(int32_t) override {}
    void SetDeviceReady() override {}
    void ShowErrorBox(const char*) override {}
    bool PumpWindowEvents() override { return true; }
    void Log(const char*) override {}
    const char* LevelName(int) override { return nullptr; }
    void UnloadLevel(int, int) override {}
    int LoadLevel(const char*, int) override { return -1; }
    void SetCurrentLevel(int) override {}
    bool GetServerCharacterCentre(int*, int*, int*) override { return false; }
    void PlaceBeing(int, int, int, int) override {}

    // Tests write these slots directly, bypassing AddPlayer, which refuses here with -1. A slot
    // the builder should see therefore needs its active flag and level set by hand first.
    PlayerSlot players[16];
};

// Little-endian pieces of an expected message.
struct Expect {
    // The bytes so far. The appending methods return the object itself, so one chained expression
    // spells out a message in wire order.
    Bytes b;
    Expect& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Appends the low n bytes of v, lowest first, by shifting, so the result does not depend on
    // the byte order of the machine: N(0x3344, 2) gives 0x44, 0x33. n may be at most 8, since a
    // shift by 64 bits is undefined.
    Expect& N(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // The casts go through the signed 16-bit type and then the unsigned one, so that -1, which
    // closes most lists of records, becomes FF FF.
    Expect& I16(int v) { return N(uint16_t(int16_t(v)), 2); }
    Expect& I32(int32_t v) { return N(uint32_t(v), 4); }
    Expect& I64(int64_t v) { return N(uint64_t(v), 8); }
    Expect& F32(float v)
    {
        // Copies the bit pattern of the float; a conversion to an integer would drop the fraction,
        // turning 1.5 into 1.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return N(u, 4);
    }
    Expect& Text(const char* s)
    {
        // The + 1 takes in the terminating zero, which is how a text ends on the wire; no length
        // goes before it.
        b.insert(b.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
    Expect& Raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// The slot the snapshots are built for. The tests also use 1 as the index of this player's own
// being.
constexpr int kSlot = 1;
// Microseconds, so this is 10 seconds. It is large enough that an entry of 0 counts as sent long
// ago and kNow - 299999 is still a positive time.
constexpr int64_t kNow = 10000000;

// Starts from a client that is fully up to date, for which Build has nothing to send. A test then
// disturbs just what it is about, so the whole message can be compared byte by byte and any extra
// section shows.
class WorldStateBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Build needs an active player on a level. State 9 is an ordinary running connection here;
        // state 3 makes the item section a full listing, which one test switches to.
        player().active = 1;
        player().levelSlot = 0;
        player().connectionState = 9;
        // Every being known and just sent, every object unchanged.
        for (int b = 0; b < PlayerSlot::kBeings; ++b) {
            // An entry holds either a marker such as kNew or kDue, or the time the being's state
            // was last sent. Table 0 covers the beings of the player's level, table 1 those of
            // level 17; records carry the same number after the being's index.
            worldstate::SetBeingEntry(player(), 0, b, kNow);
            worldstate::SetBeingEntry(player(), 1, b, kNow);
        }
        // A nonzero mark means the object of that index still has to be sent to this player.
        std::memset(player().levelMarks, 0, sizeof player().levelMarks);
    }
    PlayerSlot& player() { return net.players[kSlot]; }
    // Overwrites out and guaranteed, so a test checks them before it builds again. The player's
    // entries, marks and flags carry over from one call to the next, which is what lets a second
    // Build show that a thing is told once.
    BuildResult Build(int mode = 0, int64_t now = kNow)
    {
        return worldstate::Build(net, world, kSlot, mode, now, &out, &guaranteed);
    }
    // Creates the being or resets the type and status of one already there. The status bytes count
    // up from the index, so a status sent for the wrong being, or shifted by one byte, does not
    // match. The world table is keyed by level first, then index.
    FakeBeing& Being(int index, const char* type = "wolf", int level = 0)
    {
        FakeBeing& b = world.beings[{level, index}];
        b.type = type;
        for (int i = 0; i < int(worldstate::kStatusSize); ++i)
            b.status[i] = uint8_t(index + i);
        return b;
    }
    // Must fill the bytes by the same rule as Being, since the tests compare what the builder
    // copied against this.
    Bytes Status(int index)
    {
        Bytes s;
        for (int i = 0; i < int(worldstate::kStatusSize); ++i)
            s.push_back(uint8_t(index + i));
        return s;
    }
    // The start of a world-state message: type byte 6 and the server's time in 8 bytes. Sections
    // follow directly, and there is no count of them.
    Expect Header(int64_t now = kNow) { return Expect().U8(6).I64(now); }

    Players net;
    FakeWorld world;
    Bytes out;
    bool guaranteed = false;
};

// Walks the being entries through their states in one snapshot. Beings come in index order, level
// 17 after the player's level, and a new section opens when the kind of record changes.
TEST_F(WorldStateBuild, BeingSectionsFollowTheTableEntries)
{
    Being(3).near = true;                        // new and near: added, then its state
    worldstate::SetBeingEntry(player(), 0, 3, worldstate::kNew);
    Being(4);                                    // new and far: added only
    worldstate::SetBeingEntry(player(), 0, 4, worldstate::kNew);
    worldstate::SetBeingEntry(player(), 0, 5, worldstate::kRemoved); // gone: told once
    Being(6).near = true;                        // due and near: its state
    worldstate::SetBeingEntry(player(), 0, 6, worldstate::kDue);
    Being(7).near = true;                        // sent 299.999 ms ago: not yet
    // One microsecond short of the 300,000 after which a state is sent again. The round trip test
    // holds the other side of this limit, building at 500 and again at 300500.
    worldstate::SetBeingEntry(player(), 0, 7, kNow - 299999);
    Being(8);                                    // sent long ago and far: becomes due
    // An age of 10 seconds is past the resend period, but the being is far. It adds no bytes, and
    // its entry turns to kDue so that the state goes out once it is near.
    worldstate::SetBeingEntry(player(), 0, 8, 0);
    Being(9).sound = 4;                          // a sound of this step, not near
    // Level 17's beings use table 1 and are announced by name alone, so even a near one gets no
    // state record.
    Being(2, "chest_guard", 17).near = true;     // level 17: added, never a state
    worldstate::SetBeingEntry(player(), 1, 2, worldstate::kNew);

    ASSERT_EQ(Build(), BuildResult::kSend);
    // Section codes are 0 added, 1 removed and 2 state, with -1 closing each list. After index and
    // table a state record has a mask: 1 for a status, which is a 15 and the status bytes, and 2
    // for a sound. Beings 6 and 9 share one section because no other kind of record comes between
    // them.
    const Expect expected = Header()
                                .U8(0).I16(3).U8(0).Text("wolf")
                                .I16(-1).U8(2).I16(3).U8(0).U8(1).U8(15).Raw(Status(3))
                                .I16(-1).U8(0).I16(4).U8(0).Text("wolf")
                                .I16(-1).U8(1).I16(5).U8(0)
                                .I16(-1).U8(2).I16(6).U8(0).U8(1).U8(15).Raw(Status(6))
                                .I16(9).U8(0).U8(2).U8(4)
                                .I16(-1).U8(0).I16(2).U8(1).Text("chest_guard")
                                .I16(-1);
    EXPECT_EQ(out, expected.b);
    // The added beings cause this: the other tests show that an addition alone asks for guaranteed
    // delivery, while a removal alone or a status alone does not.
    EXPECT_TRUE(guaranteed);
    // A sent state leaves the time of sending in the entry, from which the next 300,000
    // microseconds are counted. A being added while far is left at kDue instead, since its state
    // is still owed.
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 3), kNow);
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 4), worldstate::kDue);
    // A told removal has its own marker, so that the next Build stays silent about the being.
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 5), worldstate::kRemovalTold);
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 6), kNow);
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 7), kNow - 299999);
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 8), worldstate::kDue);
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 1, 2), worldstate::kDue);

    // Nothing changed since: nothing goes out. The far being that comes near
    // is sent in that frame, without guaranteed delivery.
    world.beings[{0, 9}].sound = -1;
    // Built at the same time as before, so no resend period has run out. The removed being and the
    // far ones that are due must add nothing either.
    EXPECT_EQ(Build(), BuildResult::kNothing);
    EXPECT_TRUE(out.empty());
    // Being 8 was left at kDue, so coming near is enough; no time has to pass.
    world.beings[{0, 8}].near = true;
    ASSERT_EQ(Build(), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(2).I16(8).U8(0).U8(1).U8(15).Raw(Status(8)).I16(-1).b);
    EXPECT_FALSE(guaranteed);
}

TEST_F(WorldStateBuild, RemovedAndAddedAgainBetweenSnapshots)
{
    // The removal was seen, then the slot filled again: removed, then added.
    Being(20, "bear").near = false;
    // The test sets the entry by hand to play the game's part. The being exists in the fake world
    // during both builds, which shows that the entry decides between a removal and an addition.
    worldstate::SetBeingEntry(player(), 0, 20, worldstate::kRemoved);
    ASSERT_EQ(Build(), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(1).I16(20).U8(0).I16(-1).b);
    EXPECT_FALSE(guaranteed);
    // Overwrites the marker the first build left behind. The client has dropped the old being by
    // then, so the new one needs its type name again.
    worldstate::SetBeingEntry(player(), 0, 20, worldstate::kNew);
    ASSERT_EQ(Build(), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(0).I16(20).U8(0).Text("bear").I16(-1).b);
    EXPECT_TRUE(guaranteed);
}

// In this mode the message is confined to the player's own being. What is skipped must stay owed,
// so the entries of the other beings may not change.
TEST_F(WorldStateBuild, OwnBeingModeSkipsOtherBeingsAndIsGuaranteed)
{
    Being(kSlot, "player_knez").near = true;
    worldstate::SetBeingEntry(player(), 0, kSlot, worldstate::kDue);
    // Near and new, which in a full snapshot would give an added record and a state. The check at
    // the end finds it still kNew, so a later full build can announce it.
    Being(30).near = true;
    worldstate::SetBeingEntry(player(), 0, 30, worldstate::kNew);
    // The table of level 17 is skipped in this mode as well.
    Being(0, "other", 17);
    worldstate::SetBeingEntry(player(), 1, 0, worldstate::kNew);
    ASSERT_EQ(Build(worldstate::kOwnBeingOnly), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(2).I16(kSlot).U8(0).U8(1).U8(15).Raw(Status(kSlot)).I16(-1).b);
    // A state alone is otherwise sent without guaranteed delivery; here the mode itself asks for
    // it.
    EXPECT_TRUE(guaranteed);
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 30), worldstate::kNew);
}

// A failed build hands out no partial message, and the entry stays kDue. If it took the time of
// the failed attempt, the client would wait a full resend period for a state it never got.
TEST_F(WorldStateBuild, AStatusThatCannotBeReadFailsTheSnapshot)
{
    FakeBeing& b = Being(3);
    b.near = true;
    b.hasStatus = false;
    worldstate::SetBeingEntry(player(), 0, 3, worldstate::kDue);
    EXPECT_EQ(Build(), BuildResult::kFailed);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(worldstate::GetBeingEntry(player(), 0, 3), worldstate::kDue);
}

// Each projectile has one byte per player that says what that player still has to be told: 0 its
// creation, 1 its position, 2 its end, and 254 or 255 nothing. Build sends what is due and moves
// the byte on.
TEST_F(WorldStateBuild, ProjectilesByTheirPerPlayerByte)
{
    // All six share their remaining fields, so the expected records differ only in id, flags and
    // kind.
    auto add = [&](uint64_t id, uint32_t flags, uint8_t told) {
        Projectile p;
        p.serial = id;
        p.flags = flags;
        p.shooter = 4;
        std::strcpy(p.fileName, "arrow_e.pro");
        p.time = 777;
        p.vx = 1.5f;
        p.vy = -2.0f;
        p.x = 100;
        p.y = 200;
        p.networkBytes[kSlot] = told;
        world.projectiles.push_back(p);
    };
    add(1, 0x40, 0);             // new
    add(2, 0x20000041, 0);       // new and already hit: creation, then hit
    add(3, 0x41, 1);             // position to send
    add(4, 0x42, 2);             // end to send
    add(5, 0x40, 255);           // nothing
    add(6, 0x40, 254);           // nothing
    ASSERT_EQ(Build(), BuildResult::kSend);
    // The records share one section in list order, closed by an 8-byte -1 because a record starts
    // with an 8-byte id. Projectile 2 is created with flags 0x40 and its full 0x20000041 follows
    // in the hit record, so the client has a projectile to apply the hit to. An end is just id and
    // flags.
    const Expect expected = Header()
                                .U8(3)
                                .I64(1).I32(0x40).I32(4).Text("arrow_e.pro").I64(777)
                                .F32(1.5f).F32(-2.0f).F32(100).F32(200)
                                .I64(2).I32(0x40).I32(4).Text("arrow_e.pro").I64(777)
                                .F32(1.5f).F32(-2.0f).F32(100).F32(200)
                                .I64(2).I32(0x20000041).F32(100).F32(200)
                                .I64(3).I32(0x41).F32(100).F32(200)
                                .I64(4).I32(0x42)
                                .I64(-1);
    EXPECT_EQ(out, expected.b);
    EXPECT_TRUE(guaranteed);
    // A creation or a position leaves 255. Having told the end leaves 254, and the two values that
    // stand for nothing to send stay as they were.
    const uint8_t after[] = {255, 255, 255, 254, 255, 254};
    for (size_t i = 0; i < world.projectiles.size(); ++i)
        EXPECT_EQ(world.projectiles[i].networkBytes[kSlot], after[i]) << i;
    // Mode 2 leaves them alone.
    world.projectiles[0].networkBytes[kSlot] = 0;
    // The byte must stay 0 in this mode; moving it on without sending would lose the creation for
    // this player.
    EXPECT_EQ(Build(worldstate::kNoProjectiles), BuildResult::kNothing);
    EXPECT_EQ(world.projectiles[0].networkBytes[kSlot], 0);
}

// A record is the object's index and a byte: 1 for open, 2 for a trap found. Here object 1 gives
// 0, object 2 gives 1 and object 4 gives 2.
TEST_F(WorldStateBuild, MapObjectsFromIndexOneAndNotOfTheUnsentKind)
{
    world.objects.resize(5);
    world.objects[2].state = 0x4000;         // open
    // The kind sits above the two lowest bits, so kind 6 is the value 24. Such an object gives no
    // record, yet its mark is cleared like the others, or it would be looked at again in each
    // snapshot.
    world.objects[3].flags = 6 << 2;         // never sent
    world.objects[4].mark = 0x1234;          // a trap found
    // Marks objects 0 to 4, including the two that must not produce a record.
    std::memset(player().levelMarks, 1, 5);
    ASSERT_EQ(Build(), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(9).I16(1).U8(0).I16(2).U8(1).I16(4).U8(2).I16(-1).b);
    EXPECT_FALSE(guaranteed);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(player().levelMarks[i], 0) << i;
    EXPECT_EQ(player().levelMarks[0], 1); // object 0 never produces a record
}

// The player's flags say which of these sections are due, and a section that was sent clears its
// flag. The order on the wire is 6, 11, 10, 13, not the order of the codes.
TEST_F(WorldStateBuild, PlayerSectionsInOrderAndTheBlobReplacesTheEffects)
{
    world.controls = true;
    world.effects = {{0x1FF, 3, 0xABCDEF, 7, 9, 1, 2.5f}};
    world.blob = {'B', 'L'};
    world.values = {50, 20, 30, 1234, 999};
    world.inventory = {'I', 'N', 'V'};
    // All sixteen slots get a being but just slots 0 and 1 are active. The control table must
    // therefore hold 0, 1 and fourteen times -1, so that a stale index in an empty slot does not
    // reach the client.
    for (int s = 0; s < 16; ++s)
        net.players[s].beingIndex = s;
    net.players[0].active = 1;
    // Sets all six low bits. With the effects and the blob both asked for, section 11 goes out and
    // section 5 does not.
    player().flags = 0x3F;
    ASSERT_EQ(Build(), BuildResult::kSend);
    Expect control = Header().U8(6).I16(16).I16(0).I16(1);
    for (int s = 2; s < 16; ++s)
        control.I16(-1);
    // The blob and the inventory are a 32-bit byte count and the bytes; the five values have a
    // fixed size of 20 bytes and no count.
    const Expect expected = control.U8(11).I32(2).U8('B').U8('L')
                                .U8(10).I32(50).I32(20).I32(30).I32(1234).I32(999)
                                .U8(13).I32(3).U8('I').U8('N').U8('V');
    EXPECT_EQ(out, expected.b);
    EXPECT_TRUE(guaranteed);
    EXPECT_EQ(player().flags, 4u); // the fame flag is not the snapshot's

    // The effects alone.
    player().flags = 1;
    ASSERT_EQ(Build(), BuildResult::kSend);
    // One effect takes 4 + 1 + 4 + 1 + 1 + 1 + 4 = 16 bytes, the size the reader tests below use
    // for filler effects. The blob is still set in the world, so it is the flags that choose
    // between the two.
    EXPECT_EQ(out, Header().U8(5).I16(1).I32(0x1FF).U8(3).I32(0xABCDEF).U8(7).U8(9).U8(1).F32(2.5f).b);

    // Without a controlled being the flags wait.
    world.controls = false;
    // These are the six flags without the fame bit, 4. They must survive the build, so that the
    // sections go out once the player controls a being.
    player().flags = 0x3B;
    EXPECT_EQ(Build(), BuildResult::kNothing);
    EXPECT_EQ(player().flags, 0x3Bu);
}

// Splits the 64-bit id into two 32-bit values, low half first: 0x100000002 becomes 2 and 1. What a
// to e mean depends on the kind: for kind 4, a and b are a place on the ground; for kinds 1 and 5,
// c is the being and a and b the place among its items.
PlayerItemChange Change(int kind, int64_t id, int a, int b, int c, int d, int e, int type)
{
    PlayerItemChange change;
    change.kind = kind;
    change.values[0] = int32_t(uint32_t(uint64_t(id)));
    change.values[1] = int32_t(uint32_t(uint64_t(id) >> 32));
    change.values[2] = a;
    change.values[3] = b;
    change.extra[0] = c;
    change.extra[1] = d;
    change.extra[2] = e;
    change.item.type = type;
    change.item.count = 1;
    return change;
}

// Writes a record field by field, independent of any padding in the struct. The size is 1 + 16 +
// 12 + 13 = 42 bytes plus 5 for each of the five attributes, 67 in all; the check inside catches a
// field added on one side only.
Bytes ItemChangeBytes(const PlayerItemChange& c)
{
    Expect e;
    e.U8(uint8_t(c.kind)).I32(c.values[0]).I32(c.values[1]).I32(c.values[2]).I32(c.values[3]);
    e.I32(c.extra[0]).I32(c.extra[1]).I32(c.extra[2]);
    e.I32(c.item.type).I32(c.item.count).I32(c.item.maximum).U8(c.item.flags);
    for (const ItemAttribute& a : c.item.attributes)
        e.U8(a.id).I32(a.value);
    EXPECT_EQ(e.b.size(), worldstate::kItemChangeSize);
    return e.b;
}

TEST_F(WorldStateBuild, ItemChangesAndTheFirstSnapshotsFullListing)
{
    const PlayerItemChange ground = Change(4, 0x100000002, 10, 20, -1, 0, 5, 7);
    const PlayerItemChange taken = Change(1, 0, 2, 3, 40, 0, 0, 8);
    // Room must be made before the two writes, because the test stores into the array directly and
    // counts up itself.
    player().itemChanges.Grow(2);
    player().itemChanges.data[player().itemChanges.count++] = ground;
    player().itemChanges.data[player().itemChanges.count++] = taken;
    ASSERT_EQ(Build(), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(8).N(2, 2).Raw(ItemChangeBytes(ground)).Raw(ItemChangeBytes(taken)).b);
    EXPECT_TRUE(guaranteed);
    // The queue is emptied once sent, so it has to be filled anew for the second half of the test.
    EXPECT_EQ(player().itemChanges.count, 0u);

    // State 3: the listing replaces the queued records of odd kinds.
    player().connectionState = 3;
    const PlayerItemChange carried = Change(5, 0, -1, 9, 12, 0, 0, 3);
    world.carried = {carried};
    player().itemChanges.Grow(2);
    player().itemChanges.data[player().itemChanges.count++] = ground;
    player().itemChanges.data[player().itemChanges.count++] = taken;
    ASSERT_EQ(Build(worldstate::kNoProjectiles), BuildResult::kSend);
    // The ground change is of kind 4, even, and stays. The taken one is of kind 1, odd, and gives
    // way to the listing, which already shows what the being carries. The count is again 2, now
    // for a different pair.
    EXPECT_EQ(out, Header().U8(8).N(2, 2).Raw(ItemChangeBytes(ground)).Raw(ItemChangeBytes(carried)).b);
    // An empty list sends no listing.
    EXPECT_EQ(Build(worldstate::kNoProjectiles), BuildResult::kNothing);
}

// A section 12 holds a single update: kind, subkind, a 32-bit size and that many bytes. Two queued
// updates therefore give two sections, in the order they were queued.
TEST_F(WorldStateBuild, QueuedUpdatesOneSectionEach)
{
    PlayerUpdate* poly = player().QueueUpdate(0, 2);
    const uint8_t data[] = {1, 2, 3};
    poly->AppendData(data, 3);
    PlayerUpdate* fired = player().QueueUpdate(1, 3); // the id rides in the head
    // This update has no appended data. The bytes 0x44, 0x33 in its head read as 0x3344, lowest
    // first, and go out widened to a 4-byte payload, so the size says 4.
    fired->bytes[2] = 0x44;
    fired->bytes[3] = 0x33;
    ASSERT_EQ(Build(), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(12).U8(0).U8(2).I32(3).U8(1).U8(2).U8(3).U8(12).U8(1).U8(3).I32(4).I32(0x3344).b);
    EXPECT_EQ(player().updates.count, 0u);
}

// Party leaders travel as a queued update of this game's own kind 2: a being
// the client is told of anew brings its leader along, a changed leader goes
// out once, and a being the client does not have gets none.
TEST_F(WorldStateBuild, PartyLeadersOfTheBeingsTheClientHas)
{
    Being(40).partyLeader = 0xF2; // added now
    worldstate::SetBeingEntry(player(), 0, 40, worldstate::kNew);
    Being(41).partyLeader = 0xF2; // known, never told
    Being(42);                    // the world gives no leader
    Being(43).partyLeader = kSlot; // removed: the client is told of its removal only
    worldstate::SetBeingEntry(player(), 0, 43, worldstate::kRemoved);
    ASSERT_EQ(Build(worldstate::kNoProjectiles), BuildResult::kSend);
    // Two records of 3 bytes, a 16-bit being and its leader, give the size 6. Beings 42 and 43
    // have no record.
    const Bytes party = Expect().U8(12).U8(2).U8(0).I32(6).I16(40).U8(0xF2).I16(41).U8(0xF2).b;
    ASSERT_GE(out.size(), party.size());
    // Compares the end of the message alone, since the addition of 40 and the removal of 43 come
    // before the updates.
    EXPECT_EQ(Bytes(out.end() - long(party.size()), out.end()), party);
    EXPECT_TRUE(guaranteed);

    // Applied by the client, whose copies of the beings have no party yet.
    FakeWorld client;
    // A leader is applied to beings the client has, so both need to exist in its world before the
    // message is read.
    client.beings[{0, 40}].type = client.beings[{0, 41}].type = "wolf";
    MessageReader reader(out.data(), uint32_t(out.size()));
    reader.Start();
    int64_t newest = 0;
    ASSERT_TRUE(worldstate::Apply(client, reader, 0, &newest));
    EXPECT_EQ(client.beings.at({0, 41}).partyLeader, 0xF2);

    // Told once; a leader that changes goes out again, alone.
    EXPECT_EQ(Build(worldstate::kNoProjectiles), BuildResult::kNothing);
    // The new leader differs from the one last told to this player, which is what makes a record
    // due. Being 40 is unchanged and stays out, so the size falls to 3.
    world.beings.at({0, 41}).partyLeader = kSlot;
    ASSERT_EQ(Build(worldstate::kNoProjectiles), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(12).U8(2).U8(0).I32(3).I16(41).U8(kSlot).b);
    EXPECT_TRUE(guaranteed);
    // A snapshot of the player's own being says nothing of the others.
    world.beings.at({0, 41}).partyLeader = 0xF2;
    // Being 41's leader has just changed as well, but the mode leaves it out. The own being's
    // entry is fresh and so its state is not due, which leaves the leader as the whole message.
    Being(kSlot, "player_knez").partyLeader = kSlot;
    EXPECT_EQ(Build(worldstate::kOwnBeingOnly), BuildResult::kSend);
    EXPECT_EQ(out, Header().U8(12).U8(2).U8(0).I32(3).I16(kSlot).U8(kSlot).b);
}

TEST_F(WorldStateBuild, PlayerWithoutALevelGetsNothing)
{
    // Without a level there is nothing to describe, even for a player who controls a being. The
    // flag has to stay set, so that the section is still sent once the player is on a level.
    player().levelSlot = -1;
    player().flags = 8;
    world.controls = true;
    EXPECT_EQ(Build(), BuildResult::kNothing);
    EXPECT_EQ(player().flags, 8u);
}

// ---- the client's reader ------------------------------------------------------------------------------

class WorldStateApply : public ::testing::Test {
protected:
    // Reads one message into the fake world and returns whether it was read to its end. The world
    // and the newest time persist between calls, so a test can follow a message with an older one;
    // the recorded calls pile up until the test clears them.
    bool Apply(const Bytes& message)
    {
        MessageReader reader(message.data(), uint32_t(message.size()));
        reader.Start();
        return worldstate::Apply(world, reader, 0, &newest);
    }
    FakeWorld world;
    int64_t newest = 0;
};

// Feeds the builder's own bytes to the reader, so the two must agree on the layout of the sections
// used here, not just with the expectations written by hand.
TEST_F(WorldStateApply, RoundTripFromTheBuilder)
{
    Players net;
    FakeWorld server;
    PlayerSlot& player = net.players[kSlot];
    player.active = 1;
    player.levelSlot = 0;
    // The bits 1, 2, 8 and 32, which bring the control table, effects, values and inventory. The
    // expected calls show one of each.
    player.flags = 0x2B;
    server.controls = true;
    server.values = {1, 2, 3, 4, 5};
    server.inventory = {'x'};
    server.effects = {{1, 2, 3, 4, 5, 6, 0.5f}};
    net.players[0].active = 1;
    net.players[0].beingIndex = 0;
    player.beingIndex = kSlot;
    // No being entry is set for this slot. Both beings still arrive as added, so a fresh slot
    // counts the beings it meets as unknown to the client.
    FakeBeing& b = server.beings[{0, 40}];
    b.type = "wolf";
    b.near = true;
    // x is the two bytes from 11 on and y the two from 13 on, lowest first, which gives the
    // position [16, 32] in the log line.
    b.status[11] = 0x10; // x 16
    b.status[13] = 0x20; // y 32
    server.beings[{17, 3}].type = "ghost";
    Projectile p;
    p.serial = 9;
    p.shooter = 40;
    std::strcpy(p.fileName, "bolt_n.pro");
    p.x = 5;
    p.y = 6;
    server.projectiles.push_back(p);
    server.objects.resize(3);
    // Of the three objects just the one marked here may arrive, shut and without a trap found.
    player.levelMarks[2] = 1;
    PlayerUpdate* trap = player.QueueUpdate(1, 2);
    // Two 32-bit numbers, the trap's id 7 and its new state 1, which the client reports as "trap 7
    // 1".
    const uint8_t state[] = {7, 0, 0, 0, 1, 0, 0, 0};
    trap->AppendData(state, 8);
    bool guaranteed = false;
    Bytes message;
    ASSERT_EQ(worldstate::Build(net, server, kSlot, 0, 500, &message, &guaranteed), BuildResult::kSend);

    world.beings.clear();
    ASSERT_TRUE(Apply(message));
    // The wolf's state follows its added record; level 17's beings get none.
    const std::vector<std::string> calls = {
        "add 0 40 wolf 0", "status 0 40", "add 17 3 ghost 1", "projectile 9 0 40 bolt_n.pro 0 0 0 5 6",
        "object 2 0",      "control 0 0", "control 1 1",      "effects 1",
        "values 1 2 3 4 5", "inventory x", "trap 7 1"};
    // The calls come in the order of the sections, queued updates last. The fourteen -1 entries of
    // the control table lead to no call.
    EXPECT_EQ(world.calls, calls);
    EXPECT_EQ(world.logLines[1], "\tSetting being state (pos [16, 32])");
    EXPECT_EQ(newest, 500);
    ASSERT_EQ(world.effects.size(), 1u);
    EXPECT_EQ(world.effects[0].value, 0.5f);
    // 300 ms later the wolf's state goes out again; it is applied only where
    // the client's copy differs.
    world.calls.clear();
    // The state went out at 500 and 500 + 300,000 = 300500, so it is due again at exactly this
    // time. The client already holds the same bytes and makes no call.
    ASSERT_EQ(worldstate::Build(net, server, kSlot, 0, 300500, &message, &guaranteed), BuildResult::kSend);
    ASSERT_TRUE(Apply(message));
    EXPECT_TRUE(world.calls.empty());
    // Changes the client's copy behind the server's back. The next resend, at 600500, differs from
    // it and is applied, so a client that drifted is put right without the server knowing.
    world.beings[{0, 40}].status[0] = 1;
    ASSERT_EQ(worldstate::Build(net, server, kSlot, 0, 600500, &message, &guaranteed), BuildResult::kSend);
    ASSERT_TRUE(Apply(message));
    EXPECT_EQ(world.calls, std::vector<std::string>{"status 0 40"});
}

// Messages may arrive out of order. Additions and removals still count when they come late, but an
// old status would set a being back, so it is read and dropped.
TEST_F(WorldStateApply, OlderSnapshotsAddAndRemoveButSetNoStatus)
{
    world.beings[{0, 7}].type = "wolf";
    const Bytes status(20, 9);
    // A header without sections is a valid message. It moves the newest time to 2000, which makes
    // the next one, from 1000, late.
    const Bytes newer = Expect().U8(6).I64(2000).b;
    ASSERT_TRUE(Apply(newer));
    // The mask 3 announces both a status and a sound. The status bytes have to be read past to
    // reach the sound, which is played even though the message is old.
    const Bytes older = Expect()
                            .U8(6).I64(1000)
                            .U8(2).I16(7).U8(0).U8(3).U8(15).Raw(status).U8(5)
                            .I16(-1).U8(0).I16(80).U8(0).Text("bear")
                            .I16(-1).U8(1).I16(7).U8(0).I16(-1)
                            .b;
    ASSERT_TRUE(Apply(older));
    // A late message must not move the newest time back, or the next late one would pass as
    // current.
    EXPECT_EQ(newest, 2000);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"sound 0 7 5", "add 0 80 bear 0", "remove 0 7"}));
    // The same record with the newest time is applied; an equal status is not.
    world.calls.clear();
    // A time equal to the newest is not older, so the status applies. Being 80 exists because the
    // late message added it. The second reading finds the same bytes and makes no call.
    Bytes current = Expect().U8(6).I64(2000).U8(2).I16(80).U8(0).U8(1).U8(15).Raw(status).I16(-1).b;
    ASSERT_TRUE(Apply(current));
    ASSERT_TRUE(Apply(current));
    EXPECT_EQ(world.calls, std::vector<std::string>{"status 0 80"});
}

TEST_F(WorldStateApply, LinesARepeatingServerDrivesAreThinned)
{
    // A server moving a being in every message, and adding one being and
    // removing another, drives three log lines per message: each is written at its
    // 1st, 10th, 100th and 1000th time, while every state is still applied.
    world.beings[{0, 80}].type = "wolf";
    int applied = 0;
    for (int i = 1; i <= 2000; ++i) {
        Bytes status(20, 0);
        // Puts i into the two bytes of x, lowest first: 1000 becomes 232 and 3. The status thus
        // differs from the last one in each message, and none is skipped as equal.
        status[11] = uint8_t(i);
        status[12] = uint8_t(i >> 8);
        // The time rises with i, so no message is late. Being 91 was never added, and its removal
        // is still counted and logged.
        const Bytes message = Expect()
                                  .U8(6).I64(i)
                                  .U8(2).I16(80).U8(0).U8(1).U8(15).Raw(status).I16(-1)
                                  .U8(0).I16(90).U8(0).Text("bear").I16(-1)
                                  .U8(1).I16(91).U8(0).I16(-1)
                                  .b;
        world.calls.clear();
        ASSERT_TRUE(Apply(message));
        // Counted per message, because the calls are cleared before each one.
        applied += int(std::count(world.calls.begin(), world.calls.end(), "status 0 80"));
    }
    EXPECT_EQ(applied, 2000);
    // Three lines at four occasions make 12 in 2000 messages. The first is written plainly, and
    // the later ones say how often it has happened. The position shows the message it came from: x
    // is 10 at the 10th.
    const std::vector<std::string> expected = {
        "\tSetting being state (pos [1, 0])",
        "\tAdding being",
        "\tRemoving being",
        "\tSetting being state (pos [10, 0]) (10 times so far)",
        "\tAdding being (10 times so far)",
        "\tRemoving being (10 times so far)",
        "\tSetting being state (pos [100, 0]) (100 times so far)",
        "\tAdding being (100 times so far)",
        "\tRemoving being (100 times so far)",
        "\tSetting being state (pos [1000, 0]) (1000 times so far)",
        "\tAdding being (1000 times so far)",
        "\tRemoving being (1000 times so far)",
    };
    EXPECT_EQ(world.logLines, expected);
}

TEST_F(WorldStateApply, WithoutALocalBeingPlayerSectionsArePassedOver)
{
    world.localBeing = false;
    // The sections must still be read by their sizes even when they are not applied. The update at
    // the end checks this: "fire 77" appears if the reader has come through the four before it in
    // step. The effects still cause one call, with -1 for no list.
    const Bytes message = Expect()
                              .U8(6).I64(1)
                              .U8(5).I16(1).Raw(Bytes(16, 0xEE))
                              .U8(11).I32(3).U8('a').U8('b').U8('c')
                              .U8(10).I32(1).I32(2).I32(3).I32(4).I32(5)
                              .U8(13).I32(2).U8('z').U8('z')
                              .U8(12).U8(1).U8(3).I32(4).I32(77)
                              .b;
    ASSERT_TRUE(Apply(message));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"effects -1", "fire 77"}));
}

TEST_F(WorldStateApply, ItemChangeKindsAndControlEntries)
{
    // Collects the records of the table below, to go into a single section 8.
    Bytes records;
    const struct {
        int kind;
        int a, b, c, d;
    } cases[] = {
        {4, 10, 20, -1, -5}, // ground item put, a negative threshold as 0
        {0, 0, 0, 0, 0},     // ground item taken
        {5, -1, 9, 12, 0},   // being container put
        {1, 2, 3, 40, 0},    // being container taken
        {5, 0, 0, 216, 0},   // being out of range: nothing
        {6, 0, 0, 0, 0},     // held item set
        {2, 0, 0, 0, 0},     // held item cleared
        {3, 0, 0, 0, 0},     // nothing
    };
    // Ids count up from 1280, so the first record puts the ground item 1280 and the second takes
    // 1281 away.
    int64_t id = 0x500;
    for (const auto& c : cases)
        records = Expect().Raw(records).Raw(ItemChangeBytes(Change(c.kind, id++, c.a, c.b, c.c, c.d, 8, 11))).b;
    // The control table has 16 entries of 2 bytes: 3, -1 and 28 zero bytes. Just the first of them
    // leads to a call here.
    const Bytes message = Expect()
                              .U8(6).I64(1)
                              .U8(6).I16(16).I16(3).I16(-1).Raw(Bytes(28, 0))
                              .U8(8).N(8, 2).Raw(records)
                              .b;
    ASSERT_TRUE(Apply(message));
    // The held item set and cleared in one message: cleared.
    const std::vector<std::string> calls = {"control 0 3",    "ground+ 10 20 -1 type11 0 id1280 8",
                                            "ground- id1281", "place 12 -1 9 type11",
                                            "take 40 2 3",    "held -1"};
    // Eight records leave five calls after the control entry. Being 216 is out of range and is
    // passed over without refusing the message, kind 3 does nothing, and the two held-item records
    // end in one "held -1" after the others.
    EXPECT_EQ(world.calls, calls);
    world.calls.clear();
    ASSERT_TRUE(Apply(Expect().U8(6).I64(2).U8(8).N(1, 2).Raw(ItemChangeBytes(Change(6, 0, 0, 0, 0, 0, 8, 11))).b));
    EXPECT_EQ(world.calls, std::vector<std::string>{"held 11"});
}

// A message that names one thing again and again (a hostile server's; an
// honest one names each once) changes it once, to what all its records
// applied in order leave: each record applies only when no later record of
// the message names the same thing; a place of a being's items also at its
// first record and from its last taking on, so that what is put after it
// stacks; a map object's trap found by any of its records stays found.
TEST_F(WorldStateApply, RecordsNamingOneThingAgainApplyTheLastOfEach)
{
    // Builds a section 8: a 16-bit count and then the records in the order given.
    auto items = [](std::vector<PlayerItemChange> changes) {
        Expect e;
        e.U8(8).N(changes.size(), 2);
        for (const PlayerItemChange& c : changes)
            e.Raw(ItemChangeBytes(c));
        return e.b;
    };
    // Joins the results of record(0) to record(times - 1), so that a record can vary with its
    // turn.
    auto repeat = [](int times, const std::function<Bytes(int)>& record) {
        Bytes out;
        for (int i = 0; i < times; ++i) {
            const Bytes r = record(i);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    };
    // Twelve 32-bit numbers and one 16-bit one make 48 + 2 = 50 bytes, the size in "poly 50". Two
    // areas from here differ in x alone, and that must be enough to count as different things.
    auto area = [](int x) {
        Expect e;
        e.I32(7).I32(0).I32(-1).I32(0).I32(0).I32(0).I32(0).I32(0).I32(0).I32(1).I32(x).I32(0).I16(0);
        return Expect().U8(12).U8(0).U8(0).I32(int32_t(e.b.size())).Raw(e.b).b;
    };
    // Kinds 5 and 1 for the same place: being 1, place 0, index 0. The worn pair uses place -1, a
    // different place of the same being.
    const PlayerItemChange put = Change(5, 0, 0, 0, 1, 0, 0, 8), taken = Change(1, 0, 0, 0, 1, 0, 0, 8);
    const PlayerItemChange worn = Change(5, 0, -1, 0, 1, 0, 0, 9), unworn = Change(1, 0, -1, 0, 1, 0, 0, 9);
    // In the first case the last of the 1,000 records says shut and record 400 found the trap, so
    // the object ends as 2. In the control tables slot 1 keeps being 7 although a later table has
    // -1 for it, since -1 names no being.
    const struct {
        const char* what;
        Bytes body;
        // Calls come in the order of the records that still count. Slot 1 was last named in the
        // second table and slot 0 in the third, so "control 1 7" comes first.
        std::vector<std::string> calls;
    } cases[] = {
        {"a map object opened and shut 1,000 times, its trap found once",
         Expect().U8(9).Raw(repeat(1000, [](int i) { return Expect().I16(3).U8(uint8_t((i + 1) % 2 | (i == 400 ? 2 : 0))).b; }))
             .I16(4).U8(1).I16(-1).b,
         {"object 3 2", "object 4 1"}},
        {"the same object in a second section", Expect().U8(9).I16(3).U8(1).I16(-1).U8(9).I16(3).U8(0).I16(-1).b,
         {"object 3 0"}},
        {"control tables: each slot's last being",
         Expect().U8(6).I16(16).I16(5).I16(-1).Raw(Bytes(28, 0xFF))
             .U8(6).I16(16).I16(-1).I16(7).Raw(Bytes(28, 0xFF))
             .U8(6).I16(16).I16(6).I16(-1).Raw(Bytes(28, 0xFF)).b,
         {"control 1 7", "control 0 6"}},
        {"put into the bag and taken 100 times, then put",
         items([&] {
             // Of 201 records three remain: the first put, the last taking and the put after it.
             // The item put last must not stack on what was there before, so that taking cannot be
             // dropped.
             std::vector<PlayerItemChange> v;
             for (int i = 0; i < 100; ++i) {
                 v.push_back(put);
                 v.push_back(taken);
             }
             v.push_back(put);
             return v;
         }()),
         {"place 1 0 0 type8", "take 1 0 0", "place 1 0 0 type8"}},
        {"taken and put, ending taken", items({taken, put, taken, put, taken}), {"take 1 0 0", "take 1 0 0"}},
        {"an item worn off and another put on: both", items({unworn, worn}), {"take 1 -1 0", "place 1 -1 0 type9"}},
        {"pieces put on a stack: each", items({put, put, put}),
         {"place 1 0 0 type8", "place 1 0 0 type8", "place 1 0 0 type8"}},
        {"the held item set and cleared 60 times, then set",
         items([] {
             std::vector<PlayerItemChange> v;
             // Turns 0 to 120: the 61 even ones set the held item and the 60 odd ones clear it.
             // The last turn is even, so a single "held 8" remains.
             for (int i = 0; i < 121; ++i)
                 v.push_back(Change(i % 2 ? 2 : 6, 0, 0, 0, 0, 0, 0, 8));
             return v;
         }()),
         {"held 8"}},
        {"a ground item put, put elsewhere and taken away",
         items({Change(4, 9, 1, 1, -1, 0, 0, 8), Change(4, 9, 2, 2, -1, 0, 0, 8), Change(0, 9, 0, 0, 0, 0, 0, 8),
                Change(4, 10, 3, 3, -1, 0, 0, 8)}),
         {"ground- id9", "ground+ 3 3 -1 type8 0 id10 0"}},
        {"effect lists, values, blobs and inventories: the last of each",
         Expect().U8(5).I16(2).Raw(Bytes(32, 0)).U8(10).I32(1).I32(2).I32(3).I32(4).I32(5).U8(11).I32(1).U8('a')
             .U8(13).I32(1).U8('x').U8(5).I16(1).Raw(Bytes(16, 0)).U8(11).I32(1).U8('b').U8(13).I32(1).U8('y')
             .U8(10).I32(6).I32(7).I32(8).I32(9).I32(10).b,
         {"effects 1", "blob b", "inventory y", "values 6 7 8 9 10"}},
        {"a being added, removed and added again",
         Expect().U8(0).I16(30).U8(0).Text("wolf").I16(-1).U8(1).I16(30).U8(0).I16(-1).U8(0).I16(30).U8(0).Text("bear")
             .I16(-1).b,
         {"add 0 30 bear 0"}},
        {"a projectile made, hit and made again",
         Expect().U8(3).I64(4).I32(0).I32(-1).Text("a").I64(0).Raw(Bytes(16, 0)).I64(4).I32(1).F32(1).F32(2)
             .I64(4).I32(0).I32(-1).Text("a").I64(0).Raw(Bytes(16, 0)).I64(4).I32(2).F32(3).F32(4).I64(-1).b,
         {"projectile 4 0 -1 a 0 0 0 0 0", "hit 4 3 4"}},
        {"a trap fired 50 times and set in turns",
         Expect().Raw(repeat(50, [](int i) {
             // Firing a trap and setting it are separate things, so one of each survives. The last
             // turn is 49, which sets the state to 1.
             return Expect().U8(12).U8(1).U8(3).I32(4).I32(1).U8(12).U8(1).U8(2).I32(8).I32(1).I32(i % 2).b;
         })).b,
         {"fire 1", "trap 1 1"}},
        {"one polygon area 20 times, and another",
         Expect().Raw(repeat(20, [&](int) { return area(5); })).Raw(area(6)).b, {"poly 50", "poly 50"}},
        {"the world map opened 10 times", Expect().Raw(repeat(10, [](int) { return Expect().U8(12).U8(3).U8(0).I32(0).b; })).b,
         {"world map"}},
    };
    for (const auto& c : cases) {
        world.calls.clear();
        world.localBeing = true;
        // The cases share the time 1. An equal time is not a late one, so the cases do not disturb
        // each other.
        EXPECT_TRUE(Apply(Expect().U8(6).I64(1).Raw(c.body).b)) << c.what;
        EXPECT_EQ(world.calls, c.calls) << c.what;
    }
}

// A ground item put where no map reaches is no change a server sends: the
// section is refused before any of its changes; taking such an item away,
// or an item carried by a being, names no place on the ground.
TEST_F(WorldStateApply, GroundItemsOutsideEveryMapAreRefused)
{
    // The limits are exclusive: 1,000,000,000 is refused in either direction and 999,999,999
    // passes. For kind 5 the same two fields are a place among a being's items, where no such
    // limit applies.
    const struct {
        int kind, x, y;
        bool taken;
    } cases[] = {
        {4, INT_MIN, 20, false},
        {4, 10, INT_MAX, false},
        {4, -1000000000, 0, false},
        {4, 0, 1000000000, false},
        {4, -999999999, 999999999, true},
        {0, INT_MIN, INT_MIN, true},
        {5, INT_MIN, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.x << " " << c.y);
        world.calls.clear();
        // Goes first in the section. If the reader applied records while still checking, this one
        // would leave a call behind in the refused cases.
        const Bytes good = ItemChangeBytes(Change(4, 0x600, 1, 2, -1, 0, 0, 11));
        const Bytes message = Expect()
                                  .U8(6).I64(1)
                                  .U8(8).N(2, 2).Raw(good).Raw(ItemChangeBytes(Change(c.kind, 0x700, c.x, c.y, 3, 0, 0, 11)))
                                  .b;
        EXPECT_EQ(Apply(message), c.taken);
        // Refused means no call at all, not even for the good record; accepted means one call for
        // each of the two.
        EXPECT_EQ(world.calls.size(), c.taken ? 2u : 0u);
    }
}

// A message cut or garbled at a bound stops the reading there.
TEST_F(WorldStateApply, HostileMessagesStopAtTheirBound)
{
    // The refused values sit just outside a bound where there is one: 216 follows the last being
    // index, pass 2 the last table, and 66 bytes are one short of an item change. Counts and sizes
    // must be checked against the bytes left before anything is read or reserved by them.
    const struct {
        const char* what;
        Bytes body;
        // Zero where the first section is already bad. Sections before the bad one stay applied,
        // so the last case, a removal followed by the code 200, expects 1.
        size_t callsBeforeStop;
    } cases[] = {
        {"being index 300", Expect().U8(0).I16(300).U8(0).Text("wolf").I16(-1).b, 0},
        {"negative being index", Expect().U8(1).I16(-2).U8(0).I16(-1).b, 0},
        {"pass 2", Expect().U8(1).I16(2).U8(2).I16(-1).b, 0},
        {"state index 216", Expect().U8(2).I16(216).U8(0).U8(0).I16(-1).b, 0},
        {"section code 4", Expect().U8(4).b, 0},
        {"section code 7", Expect().U8(7).b, 0},
        {"section code 14", Expect().U8(14).b, 0},
        {"type name with a folder", Expect().U8(0).I16(20).U8(0).Text("..\\x").I16(-1).b, 0},
        {"type name too long", Expect().U8(0).I16(20).U8(0).Text(std::string(64, 'a').c_str()).I16(-1).b, 0},
        {"status flags not 15", Expect().U8(2).I16(1).U8(0).U8(1).U8(7).Raw(Bytes(20, 0)).I16(-1).b, 0},
        {"shooter 216", Expect().U8(3).I64(1).I32(0).I32(216).Text("a").I64(0).Raw(Bytes(16, 0)).I64(-1).b, 0},
        {"projectile path", Expect().U8(3).I64(1).I32(0).I32(-1).Text("a/b").I64(0).Raw(Bytes(16, 0)).I64(-1).b,
         0},
        {"projectile at infinity",
         Expect().U8(3).I64(1).I32(1).F32(std::numeric_limits<float>::infinity()).F32(0).I64(-1).b, 0},
        {"map object -5", Expect().U8(9).I16(-5).U8(0).I16(-1).b, 0},
        {"control count past the end", Expect().U8(6).I16(16).I16(1).b, 0},
        {"negative effect count", Expect().U8(5).I16(-1).b, 0},
        {"effects past the end", Expect().U8(5).I16(2).Raw(Bytes(16, 0)).b, 0},
        {"blob past the end", Expect().U8(11).I32(5).U8(1).b, 0},
        {"negative inventory size", Expect().U8(13).I32(-1).b, 0},
        {"item changes past the end", Expect().U8(8).N(1, 2).Raw(Bytes(66, 0)).b, 0},
        {"update past the end", Expect().U8(12).U8(0).U8(0).I32(100).U8(1).b, 0},
        {"condition values cut", Expect().U8(10).I32(1).I32(2).b, 0},
        {"after a good section", Expect().U8(1).I16(3).U8(0).I16(-1).U8(200).b, 1},
    };
    for (const auto& c : cases) {
        world.calls.clear();
        EXPECT_FALSE(Apply(Expect().U8(6).I64(1).Raw(c.body).b)) << c.what;
        EXPECT_EQ(world.calls.size(), c.callsBeforeStop) << c.what;
    }
}

// A being's party leader from the server: the last record of a being in the
// message counts, applied in the message's order; a being the client does
// not have is passed over; a record set that is cut, names no being slot or
// no leader the rules know stops the reading and none of it is applied; a
// kind the reader does not know is passed over by its size.
TEST_F(WorldStateApply, PartyLeadersWithinTheirBounds)
{
    // Wraps records into an update of kind 2, subkind 0. The size is taken from the records, so a
    // cut record is wrong in itself and not because of a false size.
    auto party = [](const Bytes& records) {
        return Expect().U8(12).U8(2).U8(0).I32(int32_t(records.size())).Raw(records).b;
    };
    world.beings[{0, 5}].type = world.beings[{0, 6}].type = "hunter";
    // Being 5 is named twice here and once more in the second section, so its leader is 0xF3, 243,
    // and its call comes after that of 6. Being 7 is not in the client's world and gives no call.
    const Bytes good = Expect().I16(5).U8(1).I16(5).U8(0xF2).I16(6).U8(1).I16(7).U8(1).b;
    ASSERT_TRUE(Apply(Expect().U8(6).I64(1).Raw(party(good)).Raw(party(Expect().I16(5).U8(0xF3).b)).b));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"party 0 6 1", "party 0 5 243"}));
    world.calls.clear();
    // The bad code comes after a complete party section. The reading fails, but what was read
    // before it has been applied.
    EXPECT_FALSE(Apply(Expect().U8(6).I64(1).Raw(party(Expect().I16(6).U8(2).b)).U8(200).b));
    EXPECT_EQ(world.calls, std::vector<std::string>{"party 0 6 2"}) << "read before the reading stopped";

    // Being indices end at 215. Among leaders, 1, 2, 242 and 243 pass in this test, while 16, 239
    // and 247 are refused. Several sets start with a good record for being 5, which must not be
    // applied either.
    const struct {
        const char* what;
        Bytes records;
    } refused[] = {
        {"a cut record", Expect().I16(5).U8(1).I16(6).b},
        {"being 216", Expect().I16(5).U8(1).I16(216).U8(1).b},
        {"being -1", Expect().I16(-1).U8(1).b},
        {"leader 16", Expect().I16(5).U8(16).b},
        {"leader 239", Expect().I16(5).U8(239).b},
        {"leader 247", Expect().I16(5).U8(247).b},
    };
    for (const auto& c : refused) {
        world.calls.clear();
        EXPECT_FALSE(Apply(Expect().U8(6).I64(2).Raw(party(c.records)).b)) << c.what;
        EXPECT_TRUE(world.calls.empty()) << c.what;
    }

    world.calls.clear();
    // The first update has an unknown subkind and the second an unknown kind. The bytes of the
    // first would make a valid-looking party record for being 5, so a reader that ignored the
    // subkind would show an extra call.
    const Bytes unknown = Expect().U8(12).U8(2).U8(9).I32(3).I16(5).U8(0xF1).U8(12).U8(7).U8(0).I32(1).U8(0).b;
    ASSERT_TRUE(Apply(Expect().U8(6).I64(3).Raw(unknown).Raw(party(Expect().I16(6).U8(0xF3).b)).b));
    EXPECT_EQ(world.calls, std::vector<std::string>{"party 0 6 243"});
}

// The server's word that the player's world map opens goes out as a queued
// update with nothing after its head; a subkind the reader does not know is
// passed over by its size.
TEST_F(WorldStateApply, TheWorldMapOpensByAQueuedUpdate)
{
    Players net;
    FakeWorld server;
    PlayerSlot& player = net.players[kSlot];
    player.active = 1;
    player.levelSlot = 0;
    // Queueing can give null, so the result is checked before the test relies on the update.
    ASSERT_NE(player.QueueUpdate(worldstate::kUpdatePlayer, worldstate::kUpdateOpenWorldMap), nullptr);
    bool guaranteed = false;
    Bytes message;
    ASSERT_EQ(worldstate::Build(net, server, kSlot, 0, 500, &message, &guaranteed), BuildResult::kSend);
    EXPECT_TRUE(guaranteed);
    // Kind 3, subkind 0 and a size of 0: the head alone carries the news, and the size is still
    // written so that a reader can step over it.
    EXPECT_EQ(message, Expect().U8(6).I64(500).U8(12).U8(3).U8(0).I32(0).b);
    ASSERT_TRUE(Apply(message));
    EXPECT_EQ(world.calls, std::vector<std::string>{"world map"});

    world.calls.clear();
    // The unknown subkind 1 comes with 2 bytes. Stepping over exactly those brings the reader to
    // the next section, which opens the map once.
    ASSERT_TRUE(Apply(Expect().U8(6).I64(600).U8(12).U8(3).U8(1).I32(2).U8(0).U8(0).U8(12).U8(3).U8(0).I32(0).b));
    EXPECT_EQ(world.calls, std::vector<std::string>{"world map"});
}

TEST_F(WorldStateApply, EveryCutOfAValidMessageIsRefusedWithoutACrash)
{
    // One section of most layouts: lists closed by a 2-byte or an 8-byte -1, a counted list, and
    // an update with its own size. Each can be cut within a number, a text or a list.
    const Bytes sections[] = {
        Expect().U8(6).I64(5).b,
        Expect().U8(0).I16(3).U8(0).Text("wolf").I16(-1).b,
        Expect().U8(3).I64(1).I32(0).I32(-1).Text("arrow_e.pro").I64(0).Raw(Bytes(16, 0)).I64(-1).b,
        Expect().U8(9).I16(1).U8(1).I16(-1).b,
        Expect().U8(8).N(1, 2).Raw(Bytes(67, 0)).b,
        Expect().U8(12).U8(0).U8(0).I32(2).U8(1).U8(2).b,
    };
    Bytes full;
    // The lengths at which a section ends: 9, 20, 81, 87, 157 and 166. A cut at 9 leaves the bare
    // header and is valid, while one at 8 breaks the time and is not.
    std::vector<size_t> boundaries;
    for (const Bytes& section : sections) {
        full.insert(full.end(), section.begin(), section.end());
        boundaries.push_back(full.size());
    }
    ASSERT_TRUE(Apply(full));
    // A cut at a section's end is a shorter valid message.
    for (size_t size = 1; size < full.size(); ++size) {
        // A copy of exactly this length, not a shorter view of the full message, so that reading
        // past the cut leaves the buffer and a memory checker can notice it.
        const Bytes cut(full.begin(), full.begin() + long(size));
        const bool valid = std::find(boundaries.begin(), boundaries.end(), size) != boundaries.end();
        // The world keeps what earlier cuts applied; the test looks at the result of the reading
        // alone.
        EXPECT_EQ(Apply(cut), valid) << size;
    }
}

} // namespace
