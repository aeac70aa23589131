/*
 * Checks which pictures a being gains and loses as its equipment changes. There are two ways:
 * layered characters get named layers through a builder, with default clothes and hood taken off
 * where an item covers them, while other types attach graphics listed in the type's own byte list.
 * Recording fakes stand in for the builder and the graphics, so the tests compare the exact calls
 * and their order. The equipment must be filled before the engine is called, since it decides
 * whether another worn item still needs a picture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/rules/RulesKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using itemkit::AddTypeTo;
using itemkit::MakeItem;
using itemkit::MakeType;

// The layered character builder: every layer added (+) or removed (-).
class LayerBuilder : public CharacterGfxBuilder {
public:
    void SetCharType(const char*) override {}
    // Adds and removals go into one list, so their order relative to each other is checked as
    // well.
    void AddLayer(const char* layer) override { calls.push_back(std::string("+") + layer); }
    void RemoveLayer(const char* layer) override { calls.push_back(std::string("-") + layer); }
    bool IsChanged() override { return false; }
    // Gives no graphics: the tests look at the calls and never at a built picture.
    std::unique_ptr<BeingCharacterGfx> Build(BeingCharacterGfx*) override { return nullptr; }

    std::vector<std::string> calls;
};

// Character graphics that remember the extra layers removed by name.
class ChainGfx : public beingkit::FakeGfx {
public:
    ChainGfx() : FakeGfx("body", kGfxFullLoad) {}
    void RemoveLayersNamed(const char* name) override { removed.push_back(name); }

    std::vector<std::string> removed;
};

using Calls = std::vector<std::string>;

class RulesItemLayerTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        // The type's name is the stem of its layer name, so these strings matter. The first two
        // differ in spelling alone and have to cover the same default layers.
        knight = AddTypeTo(db, MakeType(kItemArmour, "rytirska_zbroj", 50));
        knightJoined = AddTypeTo(db, MakeType(kItemArmour, "RytirskaZbroj", 50));
        chain = AddTypeTo(db, MakeType(kItemArmour, "dratena_zbroj", 50));
        robe = AddTypeTo(db, MakeType(kItemArmour, "roucho", 50));
        helm = AddTypeTo(db, MakeType(kItemHelmet, "helma", 50));
        cap = AddTypeTo(db, MakeType(kItemHelmet, "cepice", 50));
        gloves = AddTypeTo(db, MakeType(kItemGloves, "rukavice", 50));
        band = AddTypeTo(db, MakeType(kItemRing, "prsten", 1));
        ItemType staff = MakeType(kItemWeapon, "hul", 50);
        // Weapon id 0 gives a layered character no layer, while id 10 below does.
        staff.weapon.id = 0;
        plainWeapon = AddTypeTo(db, staff);
        ItemType blade = MakeType(kItemWeapon, "mec", 50);
        blade.weapon.id = 10;
        sword = AddTypeTo(db, blade);
        level = &MakeLevel(0, {"...."});
        being = &AddBeing(*level, 20, 20, 10);
    }

    // An identified item with 50 of 50 durability; pass count 0 for a broken one.
    ItemRecord Item(int type, int quality = 0, int count = 50)
    {
        ItemRecord item = MakeItem(type, count, 50, kItemIdentified);
        item.SetQuality(quality);
        return item;
    }

    // Makes the being a layered character of the class (0 priest, 1 paladin, 2 thief).
    LayerBuilder& Layered(int characterClass)
    {
        CharType& type = AddType(("class" + std::to_string(characterClass)).c_str());
        type.LayersType = 1;
        type.LayersCharId = uint8_t(characterClass);
        being->charType = &type;
        // The being owns the builder. The reference is taken before the move and is good until the
        // being gets another builder or loses this one.
        auto builder = std::make_unique<LayerBuilder>();
        LayerBuilder& made = *builder;
        being->builder = std::move(builder);
        return made;
    }

    // Appends an equipment graphics entry to a type's layer list.
    static void AddEquipmentGfx(CharType& type, const char* name, std::initializer_list<int32_t> items)
    {
        // The list has to end in an empty name, a single 0 byte, which is taken off here and put
        // back at the end, so calls can follow one another. "club" with one item takes 5 bytes of
        // name, 1 of flags, 4 for the item and 4 for the end mark.
        std::vector<uint8_t>& out = type.layers;
        out.pop_back(); // the empty name that ends the list
        out.insert(out.end(), name, name + std::strlen(name) + 1);
        out.push_back(0); // flags
        // Item types are written as four bytes, lowest first; four 0xFF bytes, which read as -1,
        // end the items of the entry.
        for (int32_t item : items)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(uint32_t(item) >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            out.push_back(0xFF);
        out.push_back(0);
    }

    int knight = -1, knightJoined = -1, chain = -1, robe = -1, helm = -1, cap = -1, gloves = -1, band = -1;
    int plainWeapon = -1, sword = -1;
    Level* level = nullptr;
    Being* being = nullptr;
};

TEST_F(RulesItemLayerTest, LayerNamesAndTheDefaultsTheyCover)
{
    struct Case {
        const char* what;
        ItemRecord item;
        const char* layer;
        bool skirt, sleeves, hood;
    };
    ItemRecord magic = Item(robe, 0);
    itemkit::SetAttributes(magic, {{10, 1}});
    ItemRecord greater = Item(robe, 0);
    itemkit::SetAttributes(greater, {{90, 1}});
    // The three flags tell which default layers stay: true keeps skirt, sleeves or hood, false
    // means that the item covers it. Qualities 0 to 2 give k1 and 3 gives k4; a magic attribute
    // lifts a quality 0 robe to k4 as well.
    const Case cases[] = {
        {"grade 2 shares the first look", Item(knight, 2), "rytirska_zbroj_v1_k1", false, false, true},
        {"the joined spelling", Item(knightJoined, 0), "RytirskaZbroj_v1_k1", false, false, true},
        {"mail keeps the skirt", Item(chain, 1), "dratena_zbroj_v1_k1", true, false, true},
        {"a plain robe", Item(robe, 3), "roucho_v1_k4", true, true, true},
        {"magic look", magic, "roucho_v1_k4", true, true, true},
        {"greater look shares the magic one", greater, "roucho_v1_k4", true, true, true},
        {"a helm takes the hood", Item(helm, 0), "helma_v1_k1", true, true, false},
        {"another helmet", Item(cap, 0), "cepice_v1_k1", true, true, true},
    };
    for (const Case& c : cases) {
        std::string layer;
        bool skirt = false, sleeves = false, hood = false;
        ASSERT_TRUE(engine.GetItemLayerName(c.item, &layer, &skirt, &sleeves, &hood)) << c.what;
        EXPECT_EQ(layer, c.layer) << c.what;
        EXPECT_EQ(skirt, c.skirt) << c.what;
        EXPECT_EQ(sleeves, c.sleeves) << c.what;
        EXPECT_EQ(hood, c.hood) << c.what;
    }
    // A failing call must leave the name as it was. The flag pointers may be null, and 999 is a
    // type that the database doesn't have.
    std::string layer = "kept";
    EXPECT_FALSE(engine.GetItemLayerName(ItemRecord(), &layer, nullptr, nullptr, nullptr));
    EXPECT_FALSE(engine.GetItemLayerName(MakeItem(999), &layer, nullptr, nullptr, nullptr));
    EXPECT_EQ(layer, "kept");
}

TEST_F(RulesItemLayerTest, DefaultLayersPerClass)
{
    struct Case {
        int characterClass;
        int type;
        int slot;
        Calls on;
    };
    // The same armour uncovers different defaults: class 0 loses skirt and sleeves, class 1 a
    // single apron layer, class 2 nothing. The item's own layer comes first. Rings, neck and belt
    // show nothing, whatever item is put there.
    const Case cases[] = {
        {0, knight, kSlotBody, {"+rytirska_zbroj_v1_k1", "-sukneNormal", "-rukavyNormalni"}},
        {1, knight, kSlotBody, {"+rytirska_zbroj_v1_k1", "-zasteraNormal"}},
        {2, knight, kSlotBody, {"+rytirska_zbroj_v1_k1"}},
        {0, chain, kSlotBody, {"+dratena_zbroj_v1_k1", "-rukavyNormalni"}},
        {1, chain, kSlotBody, {"+dratena_zbroj_v1_k1"}},
        {0, helm, kSlotHead, {"+helma_v1_k1", "-kapucenandana"}},
        {1, helm, kSlotHead, {"+helma_v1_k1"}},
        {0, cap, kSlotHead, {"+cepice_v1_k1"}},
        {0, gloves, kSlotHands, {"+rukavice_v1_k1"}},
        {0, band, kSlotRing1, {}},
        {0, band, kSlotNeck, {}},
        {0, knight, kSlotBelt, {}},
        {0, plainWeapon, kSlotWeapon, {}},
        {0, sword, kSlotWeapon, {"+mec_v1_k1"}},
    };
    for (const Case& c : cases) {
        // A fresh builder for each row, so no calls are carried over from the one before.
        LayerBuilder& builder = Layered(c.characterClass);
        const ItemRecord item = Item(c.type, 2);
        engine.AddItemLayers(*being, item, c.slot, 1);
        EXPECT_EQ(builder.calls, c.on) << c.characterClass << " " << c.type << " " << c.slot;
        // Taking it off is the exact reverse.
        builder.calls.clear();
        engine.RemoveItemLayers(*being, item, c.slot, 1);
        Calls off;
        // Turns each sign round and keeps the order: "+helma_v1_k1", "-kapucenandana" becomes
        // "-helma_v1_k1", "+kapucenandana".
        for (const std::string& call : c.on)
            off.push_back((call[0] == '+' ? '-' : '+') + call.substr(1));
        EXPECT_EQ(builder.calls, off) << c.characterClass << " " << c.type << " " << c.slot;
    }
}

TEST_F(RulesItemLayerTest, ABrokenArmourShowsButDoesNothing)
{
    LayerBuilder& builder = Layered(0);
    ItemRecord& worn = being->inventory.equipment[kSlotBody];
    // Count 0 makes it broken. The look depends on the item being worn, the effects on its being
    // whole, so the layers come and go as usual while the effect count stays 0.
    worn = Item(knight, 0, 0);
    engine.OnItemEquipped(*being, worn, kSlotBody);
    EXPECT_EQ(builder.calls, (Calls{"+rytirska_zbroj_v1_k1", "-sukneNormal", "-rukavyNormalni"}));
    EXPECT_EQ(being->GetEffectCount(), 0);
    builder.calls.clear();
    engine.OnItemUnequipped(*being, worn, kSlotBody);
    EXPECT_EQ(builder.calls, (Calls{"-rytirska_zbroj_v1_k1", "+sukneNormal", "+rukavyNormalni"}));

    being->builder.reset();
    engine.AddItemLayers(*being, worn, kSlotBody, 1); // no builder: nothing, no fault
}

TEST_F(RulesItemLayerTest, EquipmentGraphicsOfOtherTypesAreAttachedOnce)
{
    CharType& type = AddType("orc");
    // Helm and gloves share one entry and so one picture, which must be attached once and stay
    // while either is worn.
    AddEquipmentGfx(type, "helmgfx", {helm, gloves});
    AddEquipmentGfx(type, "capgfx", {cap});
    being->charType = &type;
    auto chainGfx = std::make_unique<ChainGfx>();
    // Taken before the being becomes the owner, since chainGfx is empty after the move.
    ChainGfx& graphics = *chainGfx;
    being->gfx = std::move(chainGfx);

    being->inventory.equipment[kSlotHead] = Item(helm);
    engine.AddItemLayers(*being, being->inventory.equipment[kSlotHead], kSlotHead, 1);
    EXPECT_EQ(graphics.layers, Calls{"Animations\\helmgfx.chr"});
    EXPECT_EQ(gfx.requests.back(), "Animations\\helmgfx.chr");

    being->inventory.equipment[kSlotHands] = Item(gloves);
    engine.AddItemLayers(*being, being->inventory.equipment[kSlotHands], kSlotHands, 1);
    EXPECT_EQ(graphics.layers.size(), 1u) << "the picture is there already";

    // The gloves still lie in their slot here, but the helm is listed under the same picture, so
    // it has to stay.
    engine.RemoveItemLayers(*being, being->inventory.equipment[kSlotHands], kSlotHands, 1);
    EXPECT_TRUE(graphics.removed.empty()) << "still served by the helm";
    being->inventory.equipment[kSlotHands] = ItemRecord();
    // The helm is still in its slot as well, yet the picture goes: the slot being taken off
    // doesn't count as a user of it.
    engine.RemoveItemLayers(*being, being->inventory.equipment[kSlotHead], kSlotHead, 1);
    EXPECT_EQ(graphics.removed, Calls{"Animations\\helmgfx.chr"});
    engine.AddItemLayers(*being, Item(knight), kSlotBody, 1);
    EXPECT_EQ(graphics.layers.size(), 1u) << "an item no entry lists";
}

TEST_F(RulesItemLayerTest, AWeaponReplacesTheDefaultWeaponsPicture)
{
    CharType& type = AddType("orc");
    // The default weapon has a picture of its own, which shows while the weapon slot gives none
    // and has to make way for a real weapon.
    type.DefaultWeapon = Item(plainWeapon);
    AddEquipmentGfx(type, "club", {plainWeapon});
    AddEquipmentGfx(type, "blade", {sword});
    being->charType = &type;
    auto chainGfx = std::make_unique<ChainGfx>();
    ChainGfx& graphics = *chainGfx;
    being->gfx = std::move(chainGfx);

    being->inventory.equipment[kSlotWeapon] = Item(sword);
    engine.OnItemEquipped(*being, being->inventory.equipment[kSlotWeapon], kSlotWeapon);
    EXPECT_EQ(graphics.layers, Calls{"Animations\\blade.chr"});
    EXPECT_EQ(graphics.removed, Calls{"Animations\\club.chr"});
    // The weapon is still in its slot during the call. Its picture is removed and the default one
    // attached again; both lists keep their earlier entries, so the second name in each is the new
    // call.
    engine.OnItemUnequipped(*being, being->inventory.equipment[kSlotWeapon], kSlotWeapon);
    EXPECT_EQ(graphics.removed, (Calls{"Animations\\club.chr", "Animations\\blade.chr"}));
    EXPECT_EQ(graphics.layers, (Calls{"Animations\\blade.chr", "Animations\\club.chr"}));
}

} // namespace
