// The moves database: moves files, weapon and spell actions, move sets with
// their UniMoves, freeing sets by use and by age, and the sounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chargfx/character/CharacterGfxServiceSet.h"
#include "chargfx/moves/MovesDatabase.h"
#include "scene/CharacterGfxServices.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/chargfx/character/CharacterKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/chargfx/MovesFileWriter.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/projectiles/ProjectileTable.h"

using kit::MovesFileWriter;
using kit::MveMove;

namespace {

// A move without a file is played with the character's own animations; the index says which kind
// of attack or cast it is.
MveMove Index(int32_t index) { return MveMove{{}, index, {}, {}, {}}; }
MveMove File(const std::string& file, int32_t index) { return MveMove{file, index, {}, {}, {}}; }

class Moves : public charkit::CharTypeTest {
protected:
    void SetUp() override
    {
        CharTypeTest::SetUp();
        RegisterCharacterGfxServices();
        sword = itemkit::AddTypeTo(db, itemkit::MakeType(kItemWeapon, "sword", 60));
        ItemType seal = itemkit::MakeType(kItemSeal, "seal_fire", 3);
        // The seal number makes this item look for the action named Seal2.
        seal.seal.type = 2;
        fireSeal = itemkit::AddTypeTo(db, seal);
        ring = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring", 10));
        CharTypeLinks links;
        // The table keeps pointers to the item and projectile tables, so both are declared before
        // it and are destroyed after it.
        links.items = &db;
        links.projectiles = &projectiles;
        table.SetLinks(links);
    }
    void TearDown() override
    {
        // The type cache outlives the test and is emptied while the services are still set.
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        CharTypeTest::TearDown();
    }

    // The moves file of the database's own name.
    void Own(const MovesFileWriter& writer) { work.Write("Animations\\own.mve", writer.Bytes()); }
    void Default(const MovesFileWriter& writer) { work.Write(MovesDatabase::kDefaultFile, writer.Bytes()); }
    std::unique_ptr<MovesDatabase> Database()
    {
        // Nothing is read here. The file is read by EnsureLoaded or by the first lookup, so a test
        // may write it before or after this call.
        auto moves = std::make_unique<MovesDatabase>(&table);
        moves->SetFileName("Animations\\own.mve");
        return moves;
    }
    // Action names in list order, which shows both what was read and what a lookup appended.
    static std::string Names(const MovesDatabase& moves)
    {
        std::string text;
        for (int i = 0; i < moves.GetActionCount(); ++i)
            text += (text.empty() ? "" : " ") + moves.GetAction(i)->name;
        return text;
    }
    // The action must not be null.
    static std::vector<int32_t> Indices(const BMAction* action)
    {
        std::vector<int32_t> out;
        for (const MoveDef& move : action->moves)
            out.push_back(move.index);
        return out;
    }

    charkit::WorkingFolder work;
    scenekit::LogCapture log;
    // Counts microseconds, while the sets keep their last use in milliseconds; hence the factors
    // of 1000 in the tests of age.
    scenekit::TestClock clock{1000 * 1000 * 1000};
    ItemDatabase db;
    ProjectileTable projectiles;
    CharTypeTable table;
    int sword = -1, fireSeal = -1, ring = -1;
};

} // namespace

TEST_F(Moves, FileGivesActionsMovesAndSounds)
{
    MovesFileWriter writer;
    // A base folder holds for the elements after it, until the next one. It is given once without
    // and once with a closing backslash, and both must give a single one in the path.
    writer.BaseDir("hero")
        .Weapon("sword", {MveMove{"slash", 2, "swish", "spark", "dust"}, Index(1)})
        .BaseDir("magic\\")
        .Spell("Spell7", {File("cast", 5), MveMove{"", {}, {}, {}, {}}})
        .SpellSound("Spell*", "cast")
        .AbilitySound("Abil16", "restore");
    Own(writer);
    auto moves = Database();
    ASSERT_TRUE(moves->EnsureLoaded());
    ASSERT_EQ(Names(*moves), "sword Spell7");
    const BMAction* weapon = moves->GetAction(0);
    EXPECT_EQ(weapon->kind, BMAction::kWeapon);
    ASSERT_EQ(weapon->moves.count, 2u);
    const MoveDef& slash = weapon->moves.data[0];
    EXPECT_EQ(slash.file, "hero\\slash");
    EXPECT_EQ(slash.index, 2);
    EXPECT_EQ(slash.sound, "swish");
    EXPECT_EQ(slash.effectFront, "spark");
    EXPECT_EQ(slash.effectBack, "dust");
    // The base folder is not put before a missing name, or the move would look as if it had a
    // file.
    EXPECT_EQ(weapon->moves.data[1].file, "");
    const BMAction* spell = moves->GetAction(1);
    EXPECT_EQ(spell->kind, BMAction::kSpell);
    EXPECT_EQ(spell->moves.data[0].file, "magic\\cast");
    EXPECT_EQ(spell->moves.data[1].file, "") << "an empty file stays empty";
    EXPECT_EQ(spell->moves.data[1].index, 1) << "the default kind";
    ASSERT_EQ(moves->GetSounds().size(), 2u);
    EXPECT_EQ(moves->GetSounds()[1].pattern, "Abil16");

    // A new file name drops the actions and keeps the sounds.
    moves->SetFileName("Animations\\other.mve");
    // The actions belong to the old file, so the database counts as not loaded and the next lookup
    // reads the new one.
    EXPECT_EQ(moves->GetActionCount(), 0);
    EXPECT_FALSE(moves->IsLoaded());
    EXPECT_EQ(moves->GetSounds().size(), 2u);
}

TEST_F(Moves, ABrokenFileFailsAndTheDefaultFileIsRead)
{
    MovesFileWriter fallback;
    // A name that none of the broken files has, so it proves which file the actions came from.
    fallback.Spell("Spell*", {Index(5)});
    Default(fallback);

    auto withRaw = [](const char16_t* raw) {
        MovesFileWriter w;
        // A good action stands before the fault. If part of a broken file were kept, sword would
        // show up in the names.
        w.Weapon("sword", {Index(1)});
        w.Table().Raw(raw);
        return w;
    };
    struct Case {
        const char* what;
        MovesFileWriter writer;
    };
    std::vector<Case> cases;
    // The file is well formed here and just its version is refused.
    cases.push_back({"version 2", MovesFileWriter("2")});
    cases.push_back({"unknown element", withRaw(u"<armour>x</armour>")});
    cases.push_back({"unknown attribute", withRaw(u"<spell name=\"a\" kind=\"b\"></spell>")});
    cases.push_back({"child other than move", withRaw(u"<spell><file>x</file></spell>")});
    cases.push_back({"a child twice", withRaw(u"<spell><move><index>1</index><index>2</index></move></spell>")});
    cases.push_back({"unknown move child", withRaw(u"<spell><move><speed>2</speed></move></spell>")});
    cases.push_back({"index not a number", withRaw(u"<spell><move><index>five</index></move></spell>")});
    cases.push_back({"sound attribute", withRaw(u"<spellSound kind=\"a\">x</spellSound>")});
    for (Case& c : cases) {
        Own(c.writer);
        // A new database for each case, as a loaded one would not read the rewritten file again.
        auto moves = Database();
        // Success means that the default file was read after the first one failed.
        EXPECT_TRUE(moves->EnsureLoaded()) << c.what;
        EXPECT_EQ(Names(*moves), "Spell*") << c.what;
    }
    // A missing closing tag of the root.
    MovesFileWriter open;
    open.Weapon("sword", {Index(1)});
    work.Write("Animations\\own.mve", open.Bytes(false));
    auto moves = Database();
    // Load reads the named file and nothing else, so its failure shows here, whereas EnsureLoaded
    // would go on to the default file.
    EXPECT_FALSE(moves->Load("Animations\\own.mve"));
    EXPECT_EQ(moves->GetActionCount(), 0) << "nothing of a failed file stays";
    EXPECT_FALSE(moves->IsLoaded());

    // Sounds read before the fault stay.
    MovesFileWriter late;
    // The sound comes before the unknown element, so it has been stored by the time the reading
    // fails.
    late.SpellSound("Spell1", "one").Table().Raw(u"<bogus></bogus>");
    Own(late);
    moves = Database();
    moves->EnsureLoaded();
    std::string file;
    // The default file has no sounds, so this one can only come from the broken file.
    EXPECT_TRUE(moves->FindSound("Spell1", file));
    EXPECT_EQ(file, "one");
}

TEST_F(Moves, WithoutAnyFileEveryLookupGetsTheDefaultActions)
{
    auto moves = Database();
    // No EnsureLoaded before it: the lookup has to load by itself, find neither file and make the
    // default action.
    const BMAction* spell = moves->FindSpellAction(3, nullptr, -1);
    ASSERT_NE(spell, nullptr) << "even the first lookup";
    EXPECT_EQ(spell->name, "Spell*");
    EXPECT_EQ(Indices(spell), std::vector<int32_t>{5});
    // Counts as loaded even without a file, so the defaults stay for later lookups.
    EXPECT_TRUE(moves->IsLoaded());
    EXPECT_NE(moves->FindWeaponAction(sword, nullptr), nullptr);
}

TEST_F(Moves, WeaponActionsByItemName)
{
    MovesFileWriter writer;
    // The two names differ in case alone. A comparison that ignored case would stop at the first
    // and give 3.
    writer.Weapon("Sword", {Index(3)}).Weapon("sword", {Index(4)});
    Own(writer);
    auto moves = Database();
    const BMAction* action = moves->FindWeaponAction(sword, nullptr);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(Indices(action), std::vector<int32_t>{4}) << "names compare exactly";
    // The same pointer again: a repeated lookup does not add an action.
    EXPECT_EQ(moves->FindWeaponAction(sword, nullptr), action);
    // Without an item type there is no name to look for or to give to a new action, so the answer
    // is null.
    EXPECT_EQ(moves->FindWeaponAction(99, nullptr), nullptr) << "no such item type";

    // A weapon the file does not list gets the attacks the character has.
    struct Case {
        uint16_t creatureType;
        bool secondAttackAnimation;
        std::vector<int32_t> indices;
    };
    const Case cases[] = {
        {0, true, {1, 2}},  // actions 10 and 11
        {0, false, {1}},    // action 11 without an animation in the direction
        {1, true, {1}},     // action 10 only
        {5, true, {}},      // neither
        {17, true, {1, 2}},
    };
    for (const Case& c : cases) {
        // The action made for the ring stays in its database and would be found again for the next
        // creature type, so each case needs a new one.
        auto fresh = Database();
        CharacterGfx graphics;
        graphics.type = charkit::MakeType(c.creatureType, 1, 100);
        // Move 3 faces direction 3, so the animation that counts for the second attack is three
        // after the first move of action 11: 88 + 3 = 91 for type 0.
        graphics.currentMove = 3;
        const int32_t second = GetFirstMove(c.creatureType, 11);
        // second is negative for a creature type that lacks action 11, and must not be used as an
        // index then.
        if (second >= 0 && !c.secondAttackAnimation) {
            delete graphics.type->animations.data[second + 3];
            graphics.type->animations.data[second + 3] = nullptr;
        }
        const BMAction* made = fresh->FindWeaponAction(ring, &graphics);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->name, "ring");
        EXPECT_EQ(Indices(made), c.indices) << c.creatureType;
    }
    auto fresh = Database();
    // Without a character there is nothing to check against, so both attacks are given.
    EXPECT_EQ(Indices(fresh->FindWeaponAction(ring, nullptr)), (std::vector<int32_t>{1, 2}));
}

TEST_F(Moves, SpellActionsByNameOrWildcardInFileOrder)
{
    MovesFileWriter wildcardFirst;
    // The wildcard stands first and matches, so the exact name after it is not reached. The order
    // in the file decides, not how close the match is.
    wildcardFirst.Spell("Spell*", {Index(5)}).Spell("Spell7", {Index(6)});
    Own(wildcardFirst);
    auto moves = Database();
    EXPECT_EQ(moves->FindSpellAction(7, nullptr, -1)->name, "Spell*");

    MovesFileWriter exactFirst;
    exactFirst.Spell("spell7", {Index(6)}).Spell("Spell*", {Index(5)}).Spell("Seal2", {Index(6)});
    exactFirst.Spell("Seal*", {Index(6)});
    Own(exactFirst);
    moves = Database();
    EXPECT_EQ(moves->FindSpellAction(7, nullptr, -1)->name, "spell7") << "case is ignored";
    EXPECT_EQ(moves->FindSpellAction(8, nullptr, -1)->name, "Spell*");

    // Three items: a seal, a ring and an empty record.
    const ItemRecord seal = itemkit::MakeItem(fireSeal), other = itemkit::MakeItem(ring), none;
    // Spell 254 is looked up under the Seal names. The number comes from the last argument here,
    // and from the item in the next line when that argument is -1.
    EXPECT_EQ(moves->FindSpellAction(254, nullptr, 2)->name, "Seal2");
    EXPECT_EQ(moves->FindSpellAction(254, &seal, -1)->name, "Seal2") << "the item's seal number";
    EXPECT_EQ(moves->FindSpellAction(254, &other, -1), nullptr) << "an item that is no seal";
    // An empty record counts as no item: there is no number to match Seal2, so the wildcard is
    // left.
    EXPECT_EQ(moves->FindSpellAction(254, &none, -1)->name, "Seal*");
    EXPECT_EQ(moves->FindSpellAction(254, nullptr, 5)->name, "Seal*");
}

TEST_F(Moves, AnUnlistedSpellAppendsOneDefaultAction)
{
    // The file has neither a wildcard nor an entry for the numbers asked for below.
    MovesFileWriter writer;
    writer.Spell("Spell1", {Index(5)});
    Own(writer);
    auto moves = Database();
    const BMAction* first = moves->FindSpellAction(9, nullptr, -1);
    const BMAction* again = moves->FindSpellAction(9, nullptr, -1);
    // The first call appended Spell*, which the second one finds, so the list does not grow with
    // each lookup.
    EXPECT_EQ(first, again);
    EXPECT_EQ(moves->FindSpellAction(12, nullptr, -1), first) << "found through the wildcard";
    EXPECT_EQ(Names(*moves), "Spell1 Spell*");
    const BMAction* seal = moves->FindSpellAction(254, nullptr, -1);
    EXPECT_EQ(seal->name, "Seal*");
    EXPECT_EQ(Indices(seal), std::vector<int32_t>{6});
    // One from the file, one default for spells and one for seals.
    EXPECT_EQ(moves->GetActionCount(), 3);
}

TEST_F(Moves, MoveSetsAreSharedCountedAndFreed)
{
    MovesFileWriter writer;
    // Kinds 1 to 4 have inputs of their own, 14 to 17. The others, 5, 6 and 9, are treated like
    // kind 1.
    writer.Weapon("sword", {Index(1), Index(2), Index(3), Index(4), Index(5), Index(6), Index(9)});
    Own(writer);
    auto moves = Database();
    BMAction* action = moves->FindWeaponAction(sword, nullptr);
    CharacterGfx graphics;
    graphics.type = charkit::MakeType(0, 1, 100);
    // The properties are taken from the character's type by the action of the move: 7 for action
    // 10, 8 for action 11, and 0 where none is set.
    graphics.type->SetProperty(80, 7);  // first move of action 10
    graphics.type->SetProperty(88, 8);  // of action 11
    MoveSet* set = moves->AcquireMoveSet(action, &graphics, nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->entries.count, 7u);
    const int32_t inputs[] = {14, 15, 16, 17, 14, 14, 14};
    const int32_t properties[] = {7, 8, 0, 0, 7, 7, 7};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(set->entries.data[i].input, inputs[i]) << i;
        EXPECT_EQ(set->entries.data[i].property, properties[i]) << i;
        EXPECT_EQ(set->entries.data[i].uniMove, nullptr) << i;
        // The entry points into the move list of the action, so that list must stay where it is as
        // long as the set exists.
        EXPECT_EQ(set->entries.data[i].moveDef, &action->moves.data[i]) << i;
    }
    EXPECT_EQ(set->refCount, 1);
    // The set exists already, so no character is needed and the count just goes up.
    EXPECT_EQ(moves->AcquireMoveSet(action, nullptr, nullptr), set);
    EXPECT_EQ(set->refCount, 2);

    moves->ReleaseMoveSet(set, false);
    moves->ReleaseMoveSet(set, false);
    moves->ReleaseMoveSet(set, false); // not below 0
    EXPECT_EQ(set->refCount, 0);
    // The release notes the time, which the freeing by age goes by.
    EXPECT_EQ(set->lastUse, clock.Now() / 1000);
    EXPECT_EQ(action->moveSet, set) << "survives without the free flag";
    // Frees sets that nobody holds, whatever their age. The pointer in set is dead after this and
    // is assigned anew below.
    moves->FreeUnusedMoveSets();
    EXPECT_EQ(action->moveSet, nullptr);

    set = moves->AcquireMoveSet(action, nullptr, nullptr);
    moves->AcquireMoveSet(action, nullptr, nullptr);
    // The flag frees the set when its count reaches 0. Two were acquired, so the first release
    // leaves it alone.
    moves->ReleaseMoveSet(set, true); // still held
    EXPECT_EQ(action->moveSet, set);
    moves->ReleaseMoveSet(set, true);
    EXPECT_EQ(action->moveSet, nullptr);
    moves->ReleaseMoveSet(nullptr, true);
    EXPECT_EQ(moves->AcquireMoveSet(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Moves, MovesWithAFilePlayAUniMoveCutFromIt)
{
    // Two frames per move, with a property on move 88, the first of action 11.
    kit::CharDesc source = kit::SyntheticChar(0, "Animations\\hero\\slash", 2);
    source.properties = {{88, 42}};
    work.Write("Animations\\hero\\slash.chr", kit::PackedChr(source));
    MovesFileWriter writer;
    // The same file twice: kind 2 is cut from action 11 at move 88 and kind 1 from action 10 at
    // move 80.
    writer.BaseDir("hero").Weapon("sword", {File("slash", 2), File("slash", 1)});
    writer.Weapon("ring", {File("missing", 1)});
    Own(writer);
    auto moves = Database();
    BMAction* action = moves->FindWeaponAction(sword, nullptr);
    MoveSet* set = moves->AcquireMoveSet(action, nullptr, nullptr);
    ASSERT_NE(set, nullptr) << log.Text();
    // Named after the second kind of attack; it is the first entry of the set.
    const MoveSetEntry& second = set->entries.data[0];
    ASSERT_NE(second.uniMove, nullptr);
    EXPECT_EQ(second.firstAnimation, 88) << "cut from action 11";
    // No character was passed, so the property can only come from the file.
    EXPECT_EQ(second.property, 42);
    // The input follows the kind of the move, while the entries stand in for action 10 whatever
    // they were cut from.
    EXPECT_EQ(second.input, 15);
    EXPECT_EQ(second.uniMove->GetEntry(5)->actionNumber, 10) << "played in place of action 10";
    EXPECT_EQ(set->entries.data[1].firstAnimation, 80);
    // The projectile definitions of every move were asked for once.
    EXPECT_EQ(action->moves.data[0].projectilesLoaded, 1);
    // The projectile file has the name of the move file with another ending. It does not exist
    // here, and the set is made all the same.
    EXPECT_TRUE(log.Contains("Animations\\hero\\slash.prj"));

    BMAction* missing = moves->FindWeaponAction(ring, nullptr);
    // One move that cannot be loaded fails the whole set, and the action is left without one.
    EXPECT_EQ(moves->AcquireMoveSet(missing, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Error loading unimove Animations\\hero\\missing.chr"));
    EXPECT_EQ(missing->moveSet, nullptr);
}

TEST_F(Moves, PathsFromTheFileStayInsideTheData)
{
    // The file exists outside the Animations folder, so the first path below would reach it if it
    // were followed.
    work.Write("outside.chr", kit::PackedChr(kit::SyntheticChar(0, "outside", 1)));
    MovesFileWriter writer;
    writer.Weapon("sword", {File("..\\outside", 1)}).BaseDir("C:\\").Weapon("ring", {File("outside", 1)});
    Own(writer);
    auto moves = Database();
    for (int item : {sword, ring}) {
        BMAction* action = moves->FindWeaponAction(item, nullptr);
        EXPECT_EQ(moves->AcquireMoveSet(action, nullptr, nullptr), nullptr) << item;
    }
    // The Animations folder is put before both names, even before the one with a drive letter.
    EXPECT_TRUE(log.Contains("Error loading unimove Animations\\..\\outside.chr"));
    EXPECT_TRUE(log.Contains("Error loading unimove Animations\\C:\\outside.chr"));
}

TEST_F(Moves, OldSetsAreFreedOnlyWhenMoreThanAQuarterAreOld)
{
    MovesFileWriter writer;
    for (int s = 0; s < 8; ++s)
        writer.Spell("Spell" + std::to_string(s), {Index(5)});
    Own(writer);
    auto moves = Database();
    std::vector<MoveSet*> sets;
    // One set for each of the eight actions, with a count of 1.
    for (int s = 0; s < 8; ++s)
        sets.push_back(moves->AcquireMoveSet(moves->FindSpellAction(uint8_t(s), nullptr, -1), nullptr, nullptr));
    // Counts the actions that still have a set.
    auto held = [&] {
        int n = 0;
        for (int i = 0; i < moves->GetActionCount(); ++i)
            n += moves->GetAction(i)->moveSet != nullptr;
        return n;
    };
    moves->ReleaseMoveSet(sets[0], false);
    moves->ReleaseMoveSet(sets[1], false);
    // The age is in milliseconds and the clock in microseconds.
    clock.Advance(MovesDatabase::kOldSetAge * 1000);
    moves->FreeOldMoveSets(); // 2 of 8 old: not more than a quarter
    EXPECT_EQ(held(), 8);
    // Released one full age after the first two, so it has just begun to grow old.
    moves->ReleaseMoveSet(sets[2], false);
    clock.Advance(MovesDatabase::kOldSetAge * 1000 - 1000);
    moves->FreeOldMoveSets(); // the third is 1 ms short of old
    EXPECT_EQ(held(), 8);
    clock.Advance(1000);
    moves->FreeOldMoveSets(); // 3 of 8
    // Three of eight is more than a quarter, so the three old sets go together and five remain.
    EXPECT_EQ(held(), 5);
    EXPECT_EQ(moves->GetAction(2)->moveSet, nullptr);
    // Still held by the test, so its age does not matter.
    EXPECT_EQ(moves->GetAction(3)->moveSet, sets[3]);
}

TEST_F(Moves, SoundsByExactNameOrDigitWildcard)
{
    MovesFileWriter writer;
    // The wildcard comes first, yet Spell12 must give second: for sounds an exact name wins over a
    // wildcard, unlike the spell actions, where the order in the file decides.
    writer.SpellSound("Spell*", "first").SpellSound("Spell12", "second").SpellSound("Seal*", "seal");
    writer.AbilitySound("Abil16", "restore").AbilitySound("Abil1*", "any");
    // The first move has a sound of its own and the second has none, which the two lookups by move
    // index below tell apart.
    writer.Spell("Spell5", {MveMove{{}, 5, "own", {}, {}}, Index(5)});
    Own(writer);
    auto moves = Database();
    moves->EnsureLoaded();
    struct Case {
        const char* name;
        const char* file; // null: no match
    };
    // The star stands for digits and needs at least one: Spell3 matches, while Spell and SpellX do
    // not.
    const Case cases[] = {
        {"Spell12", "second"}, {"Spell3", "first"}, {"Spell", nullptr}, {"SpellX", nullptr},
        {"Seal0", "seal"},     {"Spel", nullptr},   {"Abil16", "restore"}, {"Abil17", "any"},
    };
    for (const Case& c : cases) {
        // A failed lookup must leave the text as it was.
        std::string file = "unchanged";
        EXPECT_EQ(moves->FindSound(c.name, file), c.file != nullptr) << c.name;
        EXPECT_EQ(file, c.file ? c.file : "unchanged") << c.name;
    }
    std::string out;
    // Ability 86 is looked up under the name Abil16, so the number in the name is 70 lower.
    EXPECT_TRUE(moves->GetAbilitySound(86, out));
    EXPECT_EQ(out, "restore");

    // A spell's own move sound first, else the sound entry of its name.
    EXPECT_TRUE(moves->GetSpellSound(5, nullptr, nullptr, nullptr, 0, out));
    EXPECT_EQ(out, "Spells\\own");
    EXPECT_TRUE(moves->GetSpellSound(5, nullptr, nullptr, nullptr, 1, out));
    EXPECT_EQ(out, "Spells\\first");
    // No action is listed for spell 12, so its default move has no sound and the sound entry is
    // used.
    EXPECT_TRUE(moves->GetSpellSound(12, nullptr, nullptr, nullptr, 0, out));
    EXPECT_EQ(out, "Spells\\second");
    EXPECT_TRUE(moves->GetSpellSound(254, nullptr, nullptr, nullptr, 0, out));
    EXPECT_EQ(out, "Spells\\seal");
    const ItemRecord other = itemkit::MakeItem(ring);
    // A ring is no seal, so there is no action and no sound either.
    EXPECT_FALSE(moves->GetSpellSound(254, &other, nullptr, nullptr, 0, out));
    // The lookups hold no set.
    EXPECT_EQ(moves->FindSpellAction(5, nullptr, -1)->moveSet->refCount, 0);
}
