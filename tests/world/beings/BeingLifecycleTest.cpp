// Creating beings from character types, releasing and reviving them.
#include <gtest/gtest.h>

#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "world/chartypes/CharTypeTable.h"

using namespace beingkit;

namespace {

// Checks the state of a being after it is made from a character type, released or resurrected. A
// typical test fills in a CharType, adjusts the fixture's shared fakes (session, gfx, rules, db)
// and calls Create, which leaves success in created and hands the being back even when creation
// failed. Results are read from the being or from what the fakes recorded. Those recordings pile
// up over the Create calls of one test, so they are cleared before being counted again, and
// settings such as session.withoutGraphics stay in force until changed.
class BeingCreation : public BeingFixture {};

} // namespace

TEST_F(BeingCreation, UnknownTypeFailsNamingIt)
{
    // The capture must exist before Create runs, because the error is logged during creation.
    scenekit::LogCapture log;
    AddType("orc");
    auto being = Create("goblin");
    EXPECT_FALSE(created);
    EXPECT_TRUE(log.Contains("ERROR: Can't create being, CharType \"goblin\" not found"));
    EXPECT_EQ(being->charType, nullptr);
}

// The three blocks build on each other, so their order matters: files marked missing stay missing.
// First the type's own file is absent and creation fails, then a level without graphics allows a
// substitute file, and last the substitute is absent too and the error names both paths.
TEST_F(BeingCreation, MissingCharacterFileFailsOrFallsBackWithoutGraphics)
{
    AddType("orc", "orc_main");
    gfx.missing.insert("Animations\\orc_main.chr");
    {
        scenekit::LogCapture log;
        auto being = Create("orc");
        EXPECT_FALSE(created);
        EXPECT_TRUE(log.Contains("ERROR: Can't load animation \"Animations\\orc_main.chr\" for CharType \"orc\""));
    }
    // The fixture's Create places its beings on level 1, so from here on they need no pictures and
    // the substitute may be loaded without bitmaps.
    session.withoutGraphics.insert(1);
    {
        auto being = Create("orc");
        ASSERT_TRUE(created);
        EXPECT_EQ(GfxOf(*being).path, "Animations\\skret_kopac.chr");
        EXPECT_EQ(GfxOf(*being).loadFlags, kGfxWithoutBitmaps);
        EXPECT_TRUE(session.scene.empty()) << "a level without graphics has no scene";
    }
    gfx.missing.insert("Animations\\skret_kopac.chr");
    {
        scenekit::LogCapture log;
        auto being = Create("orc");
        EXPECT_FALSE(created);
        EXPECT_TRUE(log.Contains("ERROR: Can't load animation even withour bitmaps and neither "
                                 "\"Animations\\orc_main.chr\" nor \"Animations\\skret_kopac.chr\" for CharType \"orc\""));
    }
}

// Follows a being's graphics through success, release and two kinds of refusal. The scene holds a
// bare pointer to the graphics, so an entry left behind after release would dangle.
TEST_F(BeingCreation, GraphicsWithExtraLayersJoinTheScene)
{
    CharType& type = AddType("orc", "orc_main");
    // A layer for every being, and one tied to an item type.
    type.layers = {'h', 'e', 'l', 'm', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 's', 'w', 'o', 'r', 'd', 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    auto being = Create("orc");
    ASSERT_TRUE(created);
    FakeGfx& character = GfxOf(*being);
    EXPECT_EQ(character.loadFlags, kGfxFullLoad);
    // Just the layer meant for every being is loaded at creation; the one tied to an item type
    // stays out.
    EXPECT_EQ(character.layers, std::vector<std::string>{"Animations\\helm.chr"});
    EXPECT_EQ(character.callback, &Being::OnGfxEvent);
    // Graphics events reach the being through this pointer, so it has to be the very object that
    // owns the graphics.
    EXPECT_EQ(character.userData, being.get());
    EXPECT_EQ(session.scene.count(being->gfx.get()), 1u);

    // Emptying the scene here also gives the last check its meaning: whatever it found there would
    // have come from a refused creation.
    being.reset();
    EXPECT_TRUE(session.scene.empty()) << "released beings leave the scene";

    gfx.refuseLayers = true;
    Create("orc");
    EXPECT_FALSE(created);
    gfx.refuseLayers = false;
    // Layers are accepted again, so the callback is the sole cause of this failure. It shows that
    // graphics already loaded are given up when a later step fails.
    gfx.refuseCallback = true;
    being = Create("orc");
    EXPECT_FALSE(created);
    EXPECT_EQ(being->gfx, nullptr) << "a refused callback releases the being";
    EXPECT_TRUE(session.scene.empty());
}

// With LayersType set, a player character's graphics are composed by a builder. Creation therefore
// succeeds with gfx still null, and rebuildPending marks the work as outstanding; code that runs
// in between must cope with the null.
TEST_F(BeingCreation, LayeredPlayerCharacterWaitsForItsBuilder)
{
    CharType& type = AddType("hero");
    type.LayersType = 1;
    type.LayersCharId = 0;
    auto being = Create("hero", 0, true);
    ASSERT_TRUE(created);
    EXPECT_EQ(being->gfx, nullptr);
    EXPECT_TRUE(being->rebuildPending);
    ASSERT_NE(gfx.lastBuilder, nullptr);
    // The vector comparison fixes the order of the builder calls as well as their content: the
    // base comes first, then the parts.
    EXPECT_EQ(gfx.lastBuilder->calls,
              (std::vector<std::string>{"base knez", "sukneNormal", "rukavyNormalni", "kapucenandana"}));
    EXPECT_EQ(being->playerSlot, kUncontrolledCharacter);
    EXPECT_EQ(being->flags, kBeingPlayerCharacter);
    EXPECT_EQ(being->partyLeader, 0);
    EXPECT_EQ(being->nextIdleSound, kNever);

    // LayersCharId selects the base and its parts: 0 gave "knez" with three parts, 1 gives
    // "paladin" with one.
    type.LayersCharId = 1;
    auto paladin = Create("hero", 1, true);
    EXPECT_EQ(gfx.lastBuilder->calls, (std::vector<std::string>{"base paladin", "zasteraNormal"}));
}

TEST_F(BeingCreation, EasyGamesSoftenOtherBeingsResistances)
{
    CharType& type = AddType("orc");
    const uint8_t resistances[kImmunityCount] = {40, 45, 50, 0, 19, 100};
    std::copy(std::begin(resistances), std::end(resistances), type.attribs.imunities);
    session.difficulty = 0;
    auto orc = Create("orc");
    ASSERT_TRUE(created);
    // The expected values are three quarters of the type's, rounded down to a multiple of 5: 45
    // gives 33.75 and so 30, 19 gives 14.25 and so 10, while 0 stays 0.
    const uint8_t expected[kImmunityCount] = {30, 30, 35, 0, 10, 75};
    for (int i = 0; i < kImmunityCount; ++i)
        EXPECT_EQ(orc->attribs.imunities[i], expected[i]) << i;
    auto player = Create("orc", 3, true);
    EXPECT_EQ(player->attribs.imunities[0], 40) << "player characters keep theirs";
    // From difficulty 1 on the type's value is taken unchanged, so 45 stays 45.
    session.difficulty = 1;
    EXPECT_EQ(Create("orc")->attribs.imunities[1], 45);
}

// The lower end stays at MinMoney on every difficulty and just the upper end moves: 20, 30, then
// 40.
TEST_F(BeingCreation, MoneyRangeGrowsWithDifficulty)
{
    CharType& type = AddType("merchant");
    type.MinMoney = 10;
    type.MaxMoney = 20;
    for (int difficulty : {0, 1, 2}) {
        session.difficulty = difficulty;
        const int top = difficulty == 0 ? 20 : difficulty == 1 ? 30 : 40;
        int lowest = INT_MAX;
        int highest = INT_MIN;
        // Both ends must turn up for the test to pass. The widest range, 10 to 40, has 31 values,
        // so with an even spread 400 draws miss an end only about once in several hundred thousand
        // runs.
        for (int i = 0; i < 400; ++i) {
            const int money = Create("merchant")->money;
            lowest = std::min(lowest, money);
            highest = std::max(highest, money);
        }
        EXPECT_EQ(lowest, 10) << difficulty;
        EXPECT_EQ(highest, top) << difficulty;
    }
    // A reversed range must not reach the random draw as it is; the minimum wins.
    type.MaxMoney = 5; // below the minimum
    EXPECT_EQ(Create("merchant")->money, 10);
}

// The same level 5 type is created as a player character and as another being, since points to
// spend and party membership depend on that choice.
TEST_F(BeingCreation, StartingPoolsAndPoints)
{
    CharType& type = AddType("hero");
    type.attribs.level = 5;
    const int atts[kBaseAttributeCount] = {12, 9, 10, 8, 7};
    std::copy(std::begin(atts), std::end(atts), type.attribs.atts);
    auto hero = Create("hero", 2, true);
    ASSERT_TRUE(created);
    // Four points for each level above the first: (5 - 1) * 4 = 16, for attributes and abilities
    // alike.
    EXPECT_EQ(hero->attributePoints, 16);
    EXPECT_EQ(hero->abilityPoints, 16);
    EXPECT_EQ(hero->attribs.experience, 500);
    // The sums are written out from atts: health 30 + 24 = 54, stamina 12 + 9 + 20 + 8 = 49, mana
    // 40. The last attribute, 7, enters none of them.
    EXPECT_EQ(hero->health, 3 * 10 + 2 * 12);
    EXPECT_EQ(hero->stamina, 12 + 9 + 2 * 10 + 8);
    EXPECT_EQ(hero->mana, 5 * 8);

    auto orc = Create("hero", 30, false);
    EXPECT_EQ(orc->attributePoints, 0);
    EXPECT_EQ(orc->abilityPoints, 0);
    EXPECT_EQ(orc->playerSlot, kNoPlayer);
    EXPECT_EQ(orc->partyLeader, kNewBeingPartyLeader);
    EXPECT_EQ(orc->behaviour.strategyTarget, -1);
    EXPECT_EQ(orc->behaviour.flag, 1);
}

// Entries are handled in list order, which decides the contest for the body slot: the first jerkin
// is worn and the second goes through the giving rules.
TEST_F(BeingCreation, StartingItemsAreWornOrGiven)
{
    CharType& type = AddType("guard");
    AddItemEntry(type, "sword", kChtEquip);
    AddItemEntry(type, "jerkin", kChtEquip);
    AddItemEntry(type, "cap", 0);               // given, not worn
    AddItemEntry(type, "ring", kChtLater);      // made later by the rules
    AddItemEntry(type, "jerkin", kChtEquip);    // the body slot is taken: given
    type.items.data[1].item.attributes[0] = {3, 1};
    auto guard = Create("guard");
    ASSERT_TRUE(created);
    EXPECT_EQ(guard->inventory.equipment[kSlotWeapon].type, db.FindType("sword"));
    EXPECT_EQ(guard->inventory.equipment[kSlotBody].type, db.FindType("jerkin"));
    // The cap and the second jerkin make two. The ring appears neither here nor in a slot, as its
    // flag puts it off.
    ASSERT_EQ(rules.given.size(), 2u);
    EXPECT_EQ(rules.given[0].type, db.FindType("cap"));
    EXPECT_EQ(rules.given[1].type, db.FindType("jerkin"));
    EXPECT_EQ(rules.giveFlags, (std::vector<int>{2, 2}));
    EXPECT_EQ(rules.restocks, 0);

    // Without this the two items of the first guard would still be counted against the bare one.
    rules.given.clear();
    auto bare = Create("guard", 21, false, 2);
    EXPECT_TRUE(bare->inventory.equipment[kSlotWeapon].IsEmpty()) << "flag 2 leaves the items out";
    EXPECT_TRUE(rules.given.empty());

    // Stock and the trader mark are set together, and one creation then asks for exactly one
    // restock.
    type.ShopItems[0] = 1;
    type.trader = 1;
    Create("guard");
    EXPECT_EQ(rules.restocks, 1);
}

// The item's attributes are unknown in both runs, so the only difference is who receives it: a
// being that is no player character gets it already identified.
TEST_F(BeingCreation, OtherBeingsKnowTheirItems)
{
    CharType& type = AddType("guard");
    AddItemEntry(type, "cap", 0);
    type.items.data[0].cht_flags = kChtGreaterAttributes; // a cap with unknown attributes
    auto guard = Create("guard");
    ASSERT_EQ(rules.given.size(), 1u);
    EXPECT_TRUE(rules.given[0].IsIdentified());
    rules.given.clear();
    Create("guard", 0, true);
    ASSERT_EQ(rules.given.size(), 1u);
    EXPECT_FALSE(rules.given[0].IsIdentified()) << "a player character identifies its own";
}

// The old layers of the slot are removed before the new ones are added. In the reverse order the
// removal could take the fresh layers away again.
TEST_F(BeingCreation, DefaultWeaponLayersGoToTheWeaponSlot)
{
    CharType& type = AddType("brawler");
    type.DefaultWeapon.type = db.FindType("sword");
    Create("brawler");
    EXPECT_EQ(rules.layerCalls, (std::vector<std::string>{"remove 9", "add 9"}));
    rules.layerCalls.clear();
    session.withoutGraphics.insert(1);
    Create("brawler");
    EXPECT_TRUE(rules.layerCalls.empty()) << "no layers without graphics";
}

// The player's class picks the file suffix: 1 tries "_pal", 2 tries "_thi" and then "_pri", 0 goes
// straight to "_pri". session.dialogPaths records every attempt in order, failed ones included.
TEST_F(BeingCreation, DialoguesByPlayerClassWithFallback)
{
    CharType& type = AddType("innkeeper");
    std::snprintf(type.attribs.dialogue, sizeof type.attribs.dialogue, "inn");
    session.playerClass = 1;
    session.loadableDialogs = {"Local\\dlg\\inn_pal.dlg"};
    auto keeper = Create("innkeeper");
    ASSERT_TRUE(created);
    EXPECT_NE(keeper->dialog, nullptr);
    EXPECT_EQ(session.dialogPaths, std::vector<std::string>{"Local\\dlg\\inn_pal.dlg"});

    session.dialogPaths.clear();
    session.playerClass = 2;
    session.loadableDialogs = {"Local\\dlg\\inn_pri.dlg"};
    EXPECT_NE(Create("innkeeper")->dialog, nullptr);
    EXPECT_EQ(session.dialogPaths, (std::vector<std::string>{"Local\\dlg\\inn_thi.dlg", "Local\\dlg\\inn_pri.dlg"}));

    // A thief's own file that is there and cannot be read is named, and
    // the priest's is taken.
    session.dialogPaths.clear();
    session.brokenDialogs = {"Local\\dlg\\inn_thi.dlg"};
    {
        scenekit::LogCapture log;
        EXPECT_NE(Create("innkeeper")->dialog, nullptr);
        EXPECT_TRUE(log.Contains("Error loading dialog file (Local\\dlg\\inn_thi.dlg): it is broken"));
        // A fallback that loads is no error, so it must not show up in the log.
        EXPECT_FALSE(log.Contains("inn_pri"));
    }

    // The thief's file is still broken and now the priest's is gone as well, so both attempts
    // fail. Creation goes on with a null dialog.
    session.loadableDialogs.clear();
    {
        scenekit::LogCapture log;
        auto silent = Create("innkeeper");
        EXPECT_TRUE(created) << "a missing dialogue is reported, the being lives on";
        EXPECT_EQ(silent->dialog, nullptr);
        EXPECT_TRUE(log.Contains("Error loading dialog file (Local\\dlg\\inn_pri.dlg)"));
    }
    // A priest's file that cannot be read is tried once and named once, with why.
    session.playerClass = 0;
    session.dialogPaths.clear();
    session.brokenDialogs = {"Local\\dlg\\inn_pri.dlg"};
    {
        scenekit::LogCapture log;
        EXPECT_EQ(Create("innkeeper")->dialog, nullptr);
        EXPECT_EQ(session.dialogPaths, std::vector<std::string>{"Local\\dlg\\inn_pri.dlg"});
        const std::string text = log.Text(), line = "Error loading dialog file (Local\\dlg\\inn_pri.dlg): it is broken";
        EXPECT_NE(text.find(line), std::string::npos);
        // First and last position agree only when the name occurs once. The check before it is
        // needed, because both searches would also agree on a text without the name.
        EXPECT_EQ(text.find("inn_pri"), text.rfind("inn_pri"));
    }

    // Unlike a missing file, this stops creation altogether, and the graphics loaded earlier are
    // let go.
    session.dialogsAvailable = false;
    auto failed = Create("innkeeper");
    EXPECT_FALSE(created);
    EXPECT_EQ(failed->gfx, nullptr) << "released";
}

// NextActionRecord hands out references into a ring of four, so a kept reference is overwritten
// four calls later.
TEST_F(BeingCreation, ActionRecordsRing)
{
    auto being = Plain();
    ActionRecord* seen[5];
    for (ActionRecord*& record : seen) {
        record = &being->NextActionRecord();
        EXPECT_EQ(record->type, 255) << "every record comes reset";
        EXPECT_EQ(record->startTime, rules.now);
        EXPECT_EQ(record->target, -1);
        // Dirties the record, so that the fifth round, which gets the first one back, proves the
        // reset.
        record->type = 1;
        record->target = 7;
    }
    EXPECT_EQ(seen[4], seen[0]) << "the fifth record is the first again";
    EXPECT_NE(seen[1], seen[0]);
}

// Revival refills the pools, restarts the animation and supplies arrows for a weapon that needs
// them. Bow and sling differ here in weapon.id, 33 against 31, and only the bow leads to a filled
// quiver.
TEST_F(BeingCreation, ResurrectionRefillsAndArmsBows)
{
    ItemType bow = itemkit::MakeType(kItemWeapon, "bow", 50);
    bow.weapon.id = 33;
    const int bowType = itemkit::AddTypeTo(db, bow);
    ItemType sling = itemkit::MakeType(kItemWeapon, "sling", 50);
    sling.weapon.id = 31; // ranged, without arrows
    const int slingType = itemkit::AddTypeTo(db, sling);
    AddType("archer");
    auto archer = Create("archer");
    ASSERT_TRUE(created);
    // The state is 37, and the respawn expected below carries its remainder by eight: 37 = 4 * 8 +
    // 5, so 5.
    GfxOf(*archer).state = 8 * 4 + 5;
    archer->health = 0;
    archer->mana = 0;
    archer->stamina = 0;
    archer->behaviour.killedWord = 1;
    archer->inventory.equipment[kSlotWeapon] = itemkit::MakeItem(bowType, 50, 50);
    archer->Resurrect();
    EXPECT_EQ(archer->health, archer->GetAttribute(kAttrMaxHealth));
    ASSERT_FALSE(rules.damage.empty());
    // The refill of health leaves an entry in rules.damage, marked by flags 8.
    EXPECT_EQ(rules.damage.back().flags, 8);
    EXPECT_EQ(archer->mana, archer->GetAttribute(kAttrMaxMana));
    EXPECT_EQ(archer->stamina, archer->GetAttribute(kAttrMaxStamina));
    EXPECT_EQ(archer->behaviour.killedWord, 0);
    EXPECT_EQ(GfxOf(*archer).respawns, (std::vector<std::pair<int, int>>{{5, -1}}));
    EXPECT_EQ(archer->inventory.equipment[kSlotQuiver].type, db.FindType("arrows"));
    EXPECT_EQ(rules.overlapResolutions, 1);

    // The arrows of the first revival would otherwise still lie in the quiver and hide what the
    // sling does.
    archer->inventory.equipment[kSlotQuiver].MakeEmpty();
    archer->inventory.equipment[kSlotWeapon] = itemkit::MakeItem(slingType, 50, 50);
    archer->Resurrect();
    EXPECT_TRUE(archer->inventory.equipment[kSlotQuiver].IsEmpty());
}

TEST_F(BeingCreation, ImmobileByTypeOrHold)
{
    auto being = Plain();
    EXPECT_FALSE(being->IsImmobile());
    being->attribs.abils = 2;
    EXPECT_TRUE(being->IsImmobile());
    // Moves the type's value off 2, the first cause of immobility, before the hold is applied.
    being->attribs.abils = 1;
    being->AddEffect(kEffectHeld, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    EXPECT_TRUE(being->IsImmobile());
}

// One visual effect takes two animations, front and back. Destroying the being must give up both,
// though the effect was never removed by hand.
TEST_F(BeingCreation, ReleaseLetsGoOfEffectAnimations)
{
    AddType("orc");
    auto orc = Create("orc");
    ASSERT_TRUE(created);
    EXPECT_GE(orc->AddVisualEffect("front.ani", "back.ani", 0, 0), 0);
    EXPECT_EQ(gfx.animationPaths.size(), 2u);
    orc.reset();
    EXPECT_TRUE(gfx.animationPaths.empty());
}
