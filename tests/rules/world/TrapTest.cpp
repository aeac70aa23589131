/*
 * Checks what happens when a trap is set off or disarmed, and how the engine finds the launch data
 * of a projectile. The first fixture puts one being and one trap in a level with three active
 * players, and its tests read the trap's flags, the command trace, the played sounds and the
 * queued updates. The second fixture adds a launch table and a cast in progress. A lookup there
 * goes from the being's current action to its move, from the move's file name to the table, and
 * from the key to an entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "chargfx/moves/MovesDatabase.h"
#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/world/ProjectileTableWriter.h"
#include "world/chartypes/CharType.h"
#include "world/map/MapLists.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

class TrapTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, {"......", "......", "......"});
        walker = &AddBeing(*level, 20, 100, 30);
        trap = level->map->AddTrap();
        ASSERT_GE(trap, 0);
        MapTrap& t = Trap();
        std::strcpy(t.animation, "spikes");
        std::strcpy(t.sound, "Traps\\click");
        std::strcpy(t.projectile, "dart");
        game.players[0].active = 1;
        game.players[0].levelSlot = 0;
        game.localSlot = 0;
        game.players[1].active = 1;
        game.players[1].levelSlot = 0;
        game.players[2].active = 1;
        game.players[2].levelSlot = 3;
    }
    // Looks the trap up by index at each call, so no reference is kept across engine calls that
    // might change the list.
    MapTrap& Trap() { return level->map->traps.data[trap]; }
    // Keeps only the trace lines that start with "command", in order; rfind with position 0
    // matches nowhere but at the start.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (const std::string& line : game.trace)
            if (line.rfind("command", 0) == 0)
                out.push_back(line);
        return out;
    }

    Level* level = nullptr;
    Being* walker = nullptr;
    int trap = -1;
};

TEST_F(TrapTest, ATrapFiresOnce)
{
    engine.TriggerTrap(0, 20, trap);
    EXPECT_NE(Trap().flags & MapTrap::kFired, 0u);
    EXPECT_EQ(Commands(), std::vector<std::string>{"command spikes 21"});
    ASSERT_EQ(game.played.size(), 1u);
    EXPECT_EQ(game.played[0].name, "Traps\\click");
    EXPECT_EQ(game.played[0].category, 4);
    // The offsets match the position 100, 30 at which SetUp placed the being.
    EXPECT_EQ(game.played[0].dx, 100);
    EXPECT_EQ(game.played[0].dy, 30);
    // The other player of the level is told, with the trap's id.
    EXPECT_EQ(game.players[0].updates.count, 0u);
    EXPECT_EQ(game.players[2].updates.count, 0u) << "another level";
    // This test sets neither network flag, and slot 1 still gets its update. With network set but
    // not server, as in the client test below, nothing is queued.
    ASSERT_EQ(game.players[1].updates.count, 1u);
    const PlayerUpdate& update = game.players[1].updates.data[0];
    EXPECT_EQ(update.bytes[0], 1);
    EXPECT_EQ(update.bytes[1], 3);
    // The id travels in two bytes, low byte first: 258 would be sent as 2 and 1.
    EXPECT_EQ(update.bytes[2] | update.bytes[3] << 8, Trap().id);

    engine.TriggerTrap(0, 20, trap);
    EXPECT_EQ(Commands().size(), 1u) << "not even the animation again";
    EXPECT_EQ(game.played.size(), 1u);
    EXPECT_EQ(game.players[1].updates.count, 1u);
}

TEST_F(TrapTest, WithoutABeingItOnlyAnimates)
{
    // A being of -1 means nobody stepped on the trap. It is still marked as fired, so it is used
    // up all the same.
    engine.TriggerTrap(0, -1, trap);
    EXPECT_NE(Trap().flags & MapTrap::kFired, 0u);
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_TRUE(game.played.empty());
}

TEST_F(TrapTest, ADisarmedTrapNeverFires)
{
    // Disarming sets the same flag as firing, which is why a later trigger finds the trap already
    // spent.
    engine.DisarmTrap(0, trap);
    EXPECT_NE(Trap().flags & MapTrap::kFired, 0u);
    engine.TriggerTrap(0, 20, trap);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(game.played.empty());
    // Numbers outside the list change nothing.
    engine.TriggerTrap(0, 20, trap + 1);
    engine.DisarmTrap(0, -1);
    engine.TriggerTrap(5, 20, 0);
}

TEST_F(TrapTest, AClientLeavesTheProjectileToTheServer)
{
    // Network without server is what makes this game a client.
    game.network = true;
    engine.TriggerTrap(0, 20, trap);
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_EQ(game.played.size(), 1u) << "the client plays the sound itself";
    EXPECT_EQ(game.players[1].updates.count, 0u);
}

TEST_F(TrapTest, ProjectileKeys)
{
    ItemType seal = itemkit::MakeType(kItemSeal, "seal");
    // The seal's key is built from this number in the item type, not from the type's index in the
    // database.
    seal.seal.type = 6;
    const int sealType = itemkit::AddTypeTo(db, seal);
    const int ringType = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring"));
    std::string key;
    // An ordinary spell number needs no item, so null is accepted here; kSpellSeal needs a seal
    // item to supply the number.
    EXPECT_TRUE(engine.GetProjectileKey(12, nullptr, &key));
    EXPECT_EQ(key, "Spell12");
    const ItemRecord sealItem = itemkit::MakeItem(sealType, 1, 1);
    EXPECT_TRUE(engine.GetProjectileKey(kSpellSeal, &sealItem, &key));
    EXPECT_EQ(key, "Seal6");
    const ItemRecord ring = itemkit::MakeItem(ringType, 1, 1);
    EXPECT_FALSE(engine.GetProjectileKey(kSpellSeal, &ring, &key));
    EXPECT_FALSE(engine.GetProjectileKey(kSpellSeal, nullptr, &key));
}

class ProjectileEntryTest : public TrapTest {
protected:
    void SetUp() override
    {
        TrapTest::SetUp();
        // The launch table "mage": the Spell3 and Seal0 items.
        PrjFileWriter writer;
        // The order matters to the tests: "Spell3" becomes item 0 and "Seal0" item 1.
        writer.Add({u"mage", {{u"Spell3", {{u"spark", {{8, 2, 0, -40}}}}}, {u"Seal0", {{u"ball", {{8, 3, 0, -40}}}}}}});
        const std::string path = folder / "mage.prj";
        ASSERT_TRUE(TagTableWriter::WriteBytes(path, writer.Bytes()));
        // The fixture works inside its folder, as the game inside its own.
        ASSERT_TRUE(table.LoadPrj("mage", false, false));
        game.projectileTable = &table;

        // Only the bare title counts in the lookup: without folders and extension this is "mage",
        // the name of the table loaded above.
        def.file = "Animations\\Spells\\mage.mve";
        ASSERT_TRUE(moves.entries.Grow(1));
        moves.entries.count = 1;
        moves.entries.data[0] = MoveSetEntry();
        moves.entries.data[0].moveDef = &def;
        game.spellMoves = &moves;
        record.type = kActionCast;
        // The game holds a pointer to the record, so a test can change record.spell later and the
        // engine sees the new value.
        game.currentActions[walker] = &record;
    }
    void TearDown() override
    {
        // The entry points at def, a member of this fixture, so the list is emptied before the
        // move set is destroyed.
        moves.entries.count = 0;
        TrapTest::TearDown();
    }

    ProjectileTable table;
    MoveDef def;
    MoveSet moves;
    ActionRecord record;
};

TEST_F(ProjectileEntryTest, TheMoveFileNamesTheLaunchTable)
{
    // Starting at -1 shows that a successful lookup really wrote both numbers.
    int character = -1, item = -1;
    record.spell = 3;
    EXPECT_TRUE(engine.FindProjectileEntries(*walker, "Spell3", &character, &item, false, nullptr));
    EXPECT_GE(character, 0);
    EXPECT_EQ(item, 0);
    // A seal number without an entry of its own uses "Seal0".
    record.spell = kSpellSeal;
    EXPECT_TRUE(engine.FindProjectileEntries(*walker, "Seal4", &character, &item, false, nullptr));
    EXPECT_EQ(item, 1);
    // The fallback belongs to seal keys; a missing "Spell" key fails even while the record still
    // says kSpellSeal.
    EXPECT_FALSE(engine.FindProjectileEntries(*walker, "Spell9", &character, &item, false, nullptr));

    // A move without a file of its own takes the graphics type's file.
    def.file.clear();
    game.typeFileTitle = "mage";
    EXPECT_TRUE(engine.FindProjectileEntries(*walker, "Spell3", &character, &item, false, nullptr));
    // No table is loaded under this title, so the lookup fails although the key is a good one.
    game.typeFileTitle = "nobody";
    EXPECT_FALSE(engine.FindProjectileEntries(*walker, "Spell3", &character, &item, false, nullptr));

    game.currentActions.clear();
    EXPECT_FALSE(engine.FindProjectileEntries(*walker, "Spell3", &character, &item, false, nullptr)) << "no cast";
}

TEST_F(ProjectileEntryTest, ALayeredSealCasterUsesItsBaseLayer)
{
    CharType& layered = AddType("layered");
    layered.LayersType = 1;
    walker->charType = &layered;
    def.file.clear();
    record.spell = kSpellSeal;
    int character = -1, item = -1;
    EXPECT_FALSE(engine.FindProjectileEntries(*walker, "Seal2", &character, &item, false, nullptr))
        << "a layered character needs its builder";
    // The base layer's path stands in for the missing move file. Its last part, "mage", names the
    // table, and "Seal2" then falls back to "Seal0", item 1.
    game.layerPaths[{"base_char", 6}] = "Animations\\mage";
    beingkit::FakeBuilder builder;
    EXPECT_TRUE(engine.FindProjectileEntries(*walker, "Seal2", &character, &item, false, &builder));
    EXPECT_EQ(item, 1);
}

} // namespace
