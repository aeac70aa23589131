/*
 * Exercises how a Level hands out, reuses and frees its being slots, and what it tells the game
 * link on the way. The tests add beings by type name, spawn record or blob, then change fields
 * straight on level.beings to set up a case such as a dead or controlled being. Results are read
 * back from the slots, the captured log and the lists of the recording link. Because those lists
 * only grow, a test that checks several steps either clears them between steps or expects the
 * whole history.
 */
#include <climits>

#include "foundation/Stream/ByteBuffer.h"
#include "world/beings/blob/BeingBlob.h"
#include "tests/world/level/LevelKit.h"

using namespace levelkit;
using beingkit::GfxOf;

namespace {

// The two types are registered before a test body runs, since adding a being of an unknown type
// gives -1. LevelFixture::SetUp has to come first because it prepares the link and the folder.
class LevelBeings : public LevelFixture {
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        AddType("orc");
        AddType("PobitaMonstra");
        // This number ties the level to the link: players whose link.playerLevel value is 2 count
        // as players of this level, and new beings carry it as levelSlot.
        level.slot = 2;
    }
    // Slot -1 lets the level choose; another number asks for that slot. The result is the slot
    // taken or -1, and no blob is passed, so the being comes from its type alone.
    int Add(int slot = -1, bool player = false, const char* type = "orc")
    {
        return level.AddBeing(type, player, slot, nullptr, 0);
    }
    void Kill(int slot)
    {
        // ASSERT macros return from the enclosing function, so these helpers must stay void, and a
        // failure here leaves Kill but not the calling test.
        ASSERT_NE(level.beings[slot], nullptr);
        ASSERT_NE(level.beings[slot]->gfx, nullptr);
        GfxOf(*level.beings[slot]).dead = true;
    }
    // Marks the being in the slot, so that a being put in its place later is
    // told apart from it (a new being may get the old one's address).
    void Mark(int slot) { level.beings[slot]->behaviour.groupName = "marked"; }
    bool IsMarked(int slot) const
    {
        // The null check lets the question be asked of a free slot, which counts as not marked.
        return level.beings[slot] != nullptr && level.beings[slot]->behaviour.groupName == "marked";
    }
    void GiveDialogue(int slot)
    {
        level.beings[slot]->dialog = std::make_unique<beingkit::FakeDialog>(tried, loadable);
    }
    void FillOthers()
    {
        // Needs a level without such beings: the adds must come back as consecutive slots from
        // kPlayerSlots up to kBeingSlots - 1.
        for (int i = Level::kPlayerSlots; i < Level::kBeingSlots; ++i)
            ASSERT_EQ(Add(), i);
    }
    // A map with one spawn record.
    BeingSpawn& AddSpawn(int strategy, std::initializer_list<MapPoint> points)
    {
        if (!level.map)
            level.map = new Map;
        // Inserting at index count appends the record, and count has grown by one afterwards, so
        // the new record is at count - 1.
        EXPECT_TRUE(level.map->spawns.InsertRange(level.map->spawns.count, 1));
        BeingSpawn& spawn = level.map->spawns.data[level.map->spawns.count - 1];
        std::snprintf(spawn.charType, sizeof spawn.charType, "orc");
        std::snprintf(spawn.beingName, sizeof spawn.beingName, "Grum");
        spawn.strategy = uint8_t(strategy);
        spawn.party = 0x0B;
        for (const MapPoint& p : points) {
            // Grow only makes room; count is raised by hand as the point is stored.
            EXPECT_TRUE(spawn.points.Grow(1));
            spawn.points.data[spawn.points.count++] = p;
        }
        return spawn;
    }

    Level level;
    std::vector<std::string> tried;
    std::set<std::string> loadable;
};

TEST_F(LevelBeings, SlotsAreTakenInTheirRanges)
{
    // Players and other beings are numbered from separate ranges: a player added between two
    // others gets 0, and the others still get 16 and 17.
    EXPECT_EQ(Add(), 16);
    EXPECT_EQ(Add(-1, true), 0);
    EXPECT_EQ(Add(), 17);
    const Being& being = *level.beings[17];
    EXPECT_EQ(being.index, 17);
    EXPECT_EQ(being.levelSlot, 2);
    EXPECT_FALSE(being.rebuildDeferred);
    EXPECT_NE(being.gfx, nullptr);
    EXPECT_EQ(link.questChecks, 1); // for the player being only
    EXPECT_EQ(Add(-1, false, "no such type"), -1);
    EXPECT_TRUE(log.Contains("ERROR initializing being \"no such type\""));
    // 18 would have been the next free slot, so the failed add must not have left anything there.
    EXPECT_EQ(level.beings[18], nullptr);
    EXPECT_EQ(level.AddBeing("orc", false, 216, nullptr, 0), -1);
}

TEST_F(LevelBeings, PlayersFull)
{
    for (int i = 0; i < Level::kPlayerSlots; ++i)
        ASSERT_EQ(Add(-1, true), i);
    // The other range is still empty here, yet a further player is refused and does not spill over
    // into it.
    EXPECT_EQ(Add(-1, true), -1);
    EXPECT_TRUE(log.Contains("Error adding being: Error creating player being"));
}

TEST_F(LevelBeings, AFullLevelReusesADeadBeingsSlot)
{
    FillOthers();
    // Nobody is dead yet, so there is no slot to reuse and the add fails.
    EXPECT_EQ(Add(), -1);
    EXPECT_TRUE(log.Contains("ERROR adding being: MAXIMUM NUMBER of being reached"));

    // Players 0 and 1 are on this level, 2 elsewhere.
    link.playerLevel = {{0, 2}, {1, 2}, {2, 7}};
    Kill(20); // has a dialogue: no candidate
    GiveDialogue(20);
    Kill(30); // two players near
    // Pairs are player, being. Counting players of this level only, being 30 has 2 near, 40 has 1,
    // 50 has 0 and 60 has 1. Being 60 is still alive at this point and so is not considered.
    link.near = {{0, 30}, {1, 30}, {0, 40}, {2, 50}, {0, 60}};
    Kill(40); // one player near
    Kill(50); // only a player of another level near: counts 0
    Mark(50);
    // The dead being with the fewest near players gives up its slot: 0 for 50 beats 1 for 40 and 2
    // for 30.
    EXPECT_EQ(Add(), 50);
    EXPECT_FALSE(IsMarked(50)) << "a new being";
    EXPECT_FALSE(GfxOf(*level.beings[50]).dead);

    // Now 40 and 60 have one player near each: the lower slot wins.
    Kill(60);
    EXPECT_EQ(Add(), 40);
    EXPECT_EQ(Add(), 60);
    // With 40 and 60 taken by living beings, 30 is chosen in spite of its two near players. After
    // that 20 is the one dead being left, and its dialogue protects it.
    EXPECT_EQ(Add(), 30);
    EXPECT_EQ(Add(), -1);

    // A dead being with a dialogue of the type "PobitaMonstra" is a candidate.
    level.RemoveBeing(100);
    ASSERT_EQ(Add(100, false, "PobitaMonstra"), 100);
    Kill(100);
    GiveDialogue(100);
    // Neither 20 nor 100 has a player near, and a tie goes to the lower slot, so getting 100 also
    // shows that 20 is still passed over.
    EXPECT_EQ(Add(), 100);
}

TEST_F(LevelBeings, AddingIntoAnOccupiedSlotReplacesTheBeing)
{
    link.playerLevel = {{0, 2}};
    ASSERT_EQ(Add(20), 20);
    Mark(20);
    ASSERT_EQ(Add(20), 20);
    EXPECT_FALSE(IsMarked(20)) << "a new being";
    EXPECT_EQ(link.textBoxesRemoved, std::vector<int>{20});
    // The one record belongs to the old being's removal, with -2 in its third number; the two adds
    // wrote none.
    EXPECT_EQ(link.records, (std::vector<FakeLevelLink::Record>{{0, -1, 20, -2, INT_MAX}}));
}

TEST_F(LevelBeings, RemovingHandsBackPlayerControlAndClearsProjectileTargets)
{
    ASSERT_EQ(Add(3, true), 3);
    ASSERT_EQ(Add(2, true), 2);
    ASSERT_EQ(Add(20), 20);
    level.beings[3]->playerSlot = -2;   // player 3 controls being 20
    level.beings[20]->playerSlot = 3;
    // A player being that controls itself holds its own slot number here.
    level.beings[2]->playerSlot = 2;
    ASSERT_TRUE(level.projectiles.Grow(3));
    level.projectiles.count = 3;
    // The extra bit 0x10 shows later that removal clears the target bit and leaves the other flags
    // alone.
    level.projectiles.data[0].flags = 0x10 | Projectile::kTargetBeing;
    level.projectiles.data[0].target = 20;
    level.projectiles.data[1].flags = Projectile::kTargetPoint;
    // The same number 20, but without the being flag it must not be taken for the removed being.
    level.projectiles.data[1].target = 20;
    level.projectiles.data[2].flags = Projectile::kTargetBeing;
    level.projectiles.data[2].target = 21;

    level.RemoveBeing(20);
    EXPECT_EQ(level.beings[20], nullptr);
    // Removing the controlled being gives player 3 its own being back: playerSlot changes from -2
    // to 3, and the link is told the pair 3, 3.
    EXPECT_EQ(level.beings[3]->playerSlot, 3);
    EXPECT_EQ(level.projectiles.data[0].target, -1);
    EXPECT_EQ(level.projectiles.data[0].flags, 0x10u);
    EXPECT_EQ(level.projectiles.data[1].target, 20);
    EXPECT_EQ(level.projectiles.data[2].target, 21);
    level.RemoveBeing(2);
    // Being 2 controlled itself, so nothing is left to hand control to and the link gets -1 for
    // player 2.
    EXPECT_EQ(link.playerBeings, (std::vector<std::pair<int, int>>{{3, 3}, {2, -1}}));
    level.RemoveBeing(2); // a free slot
    level.RemoveBeing(-1);
    level.RemoveBeing(216);
    // The free slot and the two numbers out of range add no entry, so these calls return without
    // side effects on the link.
    EXPECT_EQ(link.textBoxesRemoved, (std::vector<int>{20, 2}));
}

TEST_F(LevelBeings, UpdateRecordsOfTheLevelsPlayers)
{
    // Players 0 and 4 are on this level, player 1 is elsewhere. An add skips player 0, while a
    // removal reports to 0 as well.
    link.playerLevel = {{0, 2}, {1, 5}, {4, 2}};
    link.server = true;
    ASSERT_EQ(Add(), 16);
    // Added: slots 1..15 of this level's players.
    EXPECT_EQ(link.records, (std::vector<FakeLevelLink::Record>{{4, -1, 16, -1, INT_MAX}}));
    link.records.clear();
    level.RemoveBeing(16);
    EXPECT_EQ(link.records,
              (std::vector<FakeLevelLink::Record>{{0, -1, 16, -2, INT_MAX}, {4, -1, 16, -2, INT_MAX}}));
    link.records.clear();
    // For level slot 17 the players' own levels no longer matter: the add reports to players 1 and
    // 4, the removal to 0, 1 and 4, which makes 2 + 3 records.
    level.slot = 17;
    ASSERT_EQ(Add(), 16);
    level.RemoveBeing(16);
    EXPECT_EQ(link.records.size(), 2u + 3u); // added: players 1..15 only
    EXPECT_EQ(link.records.back(), (FakeLevelLink::Record{4, 17, 16, -2, INT_MAX}));
}

TEST_F(LevelBeings, SpawningAGuardOrAPatrol)
{
    AddSpawn(1, {{20, 5}});                                // a guard facing 20: 0
    AddSpawn(4, {{10, 10}, {30, 40}, {0, 0}, {-5, 0}});    // a patrol with two empty points
    AddSpawn(0, {});
    const int guard = level.SpawnBeing(0, 100, 200);
    ASSERT_EQ(guard, 16);
    const Being& g = *level.beings[guard];
    EXPECT_STREQ(g.name, "Grum");
    EXPECT_EQ(g.partyLeader, 0xF3);
    // The record's single point is not kept as such: the list has an entry with x 0 and then the
    // position 100, 200 passed to SpawnBeing.
    ASSERT_EQ(g.behaviour.patrol.count, 2u);
    EXPECT_EQ(g.behaviour.patrol.data[0].x, 0);
    EXPECT_EQ(g.behaviour.patrol.data[1].x, 100);
    EXPECT_EQ(g.behaviour.patrol.data[1].y, 200);
    ASSERT_FALSE(GfxOf(*level.beings[guard]).respawns.empty());
    EXPECT_EQ(GfxOf(*level.beings[guard]).respawns.back(), (std::pair<int, int>{0, -1}));
    EXPECT_EQ(link.positions[guard], (std::pair<int, int>{100, 200}));

    const int patrol = level.SpawnBeing(1, 5, 6);
    ASSERT_EQ(patrol, 17);
    // Four points were recorded, but 0, 0 and -5, 0 are dropped, leaving two.
    EXPECT_EQ(level.beings[patrol]->behaviour.patrol.count, 2u);
    EXPECT_EQ(link.strategies, (std::vector<std::pair<int, int>>{{16, 1}, {17, 4}}));

    // Other strategies face a direction of the seeded generator.
    GameSRand(7);
    const int other = level.SpawnBeing(2, 1, 1);
    const int direction = GfxOf(*level.beings[other]).respawns.back().first;
    EXPECT_GE(direction, 0);
    EXPECT_LT(direction, 8);
    // Freeing the slot lets the second spawn land in the same place, so that seeding with 7 again
    // is a fair repeat and must give the same direction.
    level.RemoveBeing(other);
    GameSRand(7);
    ASSERT_EQ(level.SpawnBeing(2, 1, 1), other);
    EXPECT_EQ(GfxOf(*level.beings[other]).respawns.back().first, direction);
    // Three records exist, so 3 is just past the end.
    EXPECT_EQ(level.SpawnBeing(3, 1, 1), -1);
    EXPECT_EQ(level.SpawnBeing(-1, 1, 1), -1);
}

TEST_F(LevelBeings, BeingsFromBlobs)
{
    ASSERT_EQ(Add(20), 20);
    level.beings[20]->health = 9;
    ByteBuffer out;
    ASSERT_TRUE(WriteBeingBlob(*level.beings[20], 0, out));
    std::vector<uint8_t> blob(out.GetData(), out.GetData() + out.GetSize());

    Being* local = level.beings[20];
    GfxOf(*local).centreX = 321;
    GfxOf(*local).centreY = 654;
    link.localBeing = local;
    const int slot = level.AddBeingFromBlob(blob.data(), blob.size(), -1, 5);
    // The being came from slot 20 but takes the lowest free slot; its position is the centre of
    // link.localBeing.
    ASSERT_EQ(slot, 16);
    EXPECT_STREQ(level.beings[slot]->attribs.name, "orc");
    EXPECT_EQ(level.beings[slot]->health, 9);
    EXPECT_EQ(link.positions[slot], (std::pair<int, int>{321, 654}));
    EXPECT_EQ(link.patrolPoints[slot], (std::pair<int, int>{321, 654}));
    EXPECT_EQ(link.overlaps, std::vector<int>{slot});

    // Refused blobs leave the slots free.
    std::vector<uint8_t> later = blob;
    // Only the first byte differs from the blob accepted above, which is enough to have the whole
    // blob refused.
    later[0] = 3;
    EXPECT_EQ(level.AddBeingFromBlob(later.data(), later.size(), 1, 1), -1);
    EXPECT_TRUE(log.Contains("ERROR: AddBeing - BBIR"));
    const uint8_t noType[] = {2, kBlobEndTag};
    EXPECT_EQ(level.AddBeingFromBlob(noType, sizeof noType, 1, 1), -1);
    EXPECT_TRUE(log.Contains("ERROR: AddBeing - BBGAP"));
    // Cut inside the type name.
    const int64_t name = FindBeingBlobTag(blob.data(), blob.size(), 0, kBlobCharType, 2);
    ASSERT_GT(name, 0);
    EXPECT_EQ(level.AddBeingFromBlob(blob.data(), size_t(name) + 1, 1, 1), -1);
    // Cut after the type: the blob reader refuses it.
    EXPECT_EQ(level.AddBeingFromBlob(blob.data(), size_t(name) + 5, 1, 1), -1);
    EXPECT_TRUE(log.Contains("ERROR: AddBeing - BBL"));
    // Slot 17 is the next one free, so a refused blob that left a half-made being behind would
    // show here.
    EXPECT_EQ(level.beings[17], nullptr);
}

// A being whose attribute block carries another name than its type (an
// edited save, a renamed block) keeps its type through every save and load.
TEST_F(LevelBeings, ABlobNamesTheTypeTheBeingWasMadeFrom)
{
    // An empty name, the name of another registered type, and a name no type has.
    for (const char* blockName : {"", "PobitaMonstra", "no such type"}) {
        ASSERT_EQ(Add(20), 20);
        const CharType* orc = level.beings[20]->charType;
        ASSERT_NE(orc, nullptr);
        std::snprintf(level.beings[20]->attribs.name, sizeof level.beings[20]->attribs.name, "%s", blockName);
        // The second round saves a being that was itself loaded, so the type has to survive in the
        // loaded being too, not just in the first blob.
        for (int load = 0; load < 2; ++load) {
            ByteBuffer out;
            ASSERT_TRUE(WriteBeingBlob(*level.beings[20], 0, out));
            level.RemoveBeing(20);
            // No type name is passed, so the type can come from the blob alone.
            ASSERT_EQ(level.AddBeing(nullptr, false, 20, out.GetData(), out.GetSize()), 20) << blockName;
            EXPECT_EQ(level.beings[20]->charType, orc) << blockName;
            EXPECT_STREQ(level.beings[20]->attribs.name, blockName);
        }
        level.RemoveBeing(20);
    }
}

TEST_F(LevelBeings, ATestPlayerKnowsEverything)
{
    link.testMode = true;
    ASSERT_EQ(Add(-1, true), 0);
    const Being& player = *level.beings[0];
    for (uint8_t spell : player.attribs.SpellsFlags)
        EXPECT_EQ(spell & 1, 1);
    for (const CharSkillEntry& skill : player.attribs.skills)
        EXPECT_EQ(skill.points, 50);
    EXPECT_EQ(link.questsWritten, 1);
    ASSERT_EQ(Add(), 16);
    // Test mode favours player beings; one in the other range keeps its 0 points.
    EXPECT_EQ(level.beings[16]->attribs.skills[0].points, 0);
}

TEST_F(LevelBeings, TheDestructorRemovesEveryBeing)
{
    // A Level of its own, so that it can be destroyed inside the test while the link is still
    // installed and readable.
    auto owned = std::make_unique<Level>();
    owned->slot = 2;
    ASSERT_EQ(owned->AddBeing("orc", true, -1, nullptr, 0), 0);
    ASSERT_EQ(owned->AddBeing("orc", false, -1, nullptr, 0), 16);
    // Being 16 is controlled by player 0, whose being is removed first. Handing control back must
    // therefore cope with slot 0 being empty already.
    owned->beings[16]->playerSlot = 0;
    owned.reset();
    EXPECT_EQ(link.textBoxesRemoved, (std::vector<int>{0, 16}));
}

} // namespace
