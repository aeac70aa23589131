// Item searches, money, point pools, popularity and repair.
#include <gtest/gtest.h>

#include "tests/world/beings/BeingKit.h"

using namespace beingkit;
using itemkit::MakeItem;
using itemkit::SetAttributes;

namespace {

// Tests how a being finds things in its inventory, and how its money, points, popularity and
// repairs change. The search tests write records straight into the inventory through Bag and Belt,
// then compare the place and index a search reports: a find in the bag gives its two bag
// coordinates, a find elsewhere a place constant and a slot. The remaining tests change a value on
// the being and check both the new value and what reached rules and session, such as messages,
// counters and sounds. SetUp registers the flask and seal types that the item helpers build on.
class BeingItems : public BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        potionType = db.FindType("flask");
        ItemType seal = itemkit::MakeType(kItemSeal, "seal", 5);
        // FindSeal can ask for this number: a search for 2 finds these seals, one for 3 does not.
        seal.seal.type = 2;
        sealType = itemkit::AddTypeTo(db, seal);
    }
    static void Bag(Being& being, const ItemRecord& item, int x, int y)
    {
        // The old count is the index of the new entry; Grow makes room but leaves the count to be
        // raised here.
        const uint32_t at = being.inventory.bag.count;
        // A fatal check returns from this helper alone, not from the calling test, but it does
        // keep the write below from running without room.
        ASSERT_TRUE(being.inventory.bag.Grow(1));
        ++being.inventory.bag.count;
        being.inventory.bag.data[at] = {item, x, y};
    }
    static void Belt(Being& being, int slot, const ItemRecord& item)
    {
        // The kind matters as much as the record: a belt entry of another kind is passed over by
        // the item searches.
        being.inventory.belt[slot].kind = kBeltItem;
        being.inventory.belt[slot].item = item;
    }
    ItemRecord Potion(std::initializer_list<ItemAttribute> attributes)
    {
        ItemRecord item = MakeItem(potionType, 1, 1);
        SetAttributes(item, attributes);
        return item;
    }

    int potionType = -1;
    int sealType = -1;
};

struct Place {
    // The odd start value lets an output that a search failed to write stand out, where 0 could
    // pass for a real answer.
    int place = 99;
    int index = 99;
    bool operator==(const Place& o) const { return place == o.place && index == o.index; }
};

} // namespace

TEST_F(BeingItems, FindItemSearchesInOrder)
{
    auto being = Plain();
    const int sword = db.FindType("sword");
    const int ring = db.FindType("ring");
    being->inventory.belt[4].kind = kBeltSpell;
    // A trap for the later ring search: the record is a ring, but its entry is a spell, so slot 6
    // has to be found.
    being->inventory.belt[4].item = MakeItem(ring, 1, 1); // not an item entry
    Belt(*being, 6, MakeItem(ring, 1, 1));
    being->inventory.stored[2] = MakeItem(sword, 1, 1);
    being->inventory.equipment[kSlotRing2] = MakeItem(ring, 1, 1);
    Bag(*being, MakeItem(sword, 1, 1), 3, 4);

    Place p;
    // The first three arguments ask for a certain record, a type or a kind, with null or -1 for
    // not asked; the last one holds flags.
    EXPECT_TRUE(being->FindItem(nullptr, sword, -1, &p.place, &p.index, 0));
    EXPECT_EQ(p, (Place{3, 4})) << "the bag comes first";
    EXPECT_TRUE(being->FindItem(nullptr, -1, kItemRing, &p.place, &p.index, 0));
    EXPECT_EQ(p, (Place{kPlaceEquipment, kSlotRing2}));
    EXPECT_FALSE(being->FindItem(nullptr, sword, -1, &p.place, &p.index, 1)) << "only the equipment: none";
    // With the worn ring gone the same search can reach the belt.
    being->inventory.equipment[kSlotRing2].MakeEmpty();
    EXPECT_TRUE(being->FindItem(nullptr, ring, -1, &p.place, &p.index, 0));
    EXPECT_EQ(p, (Place{kPlaceBelt, 6}));
    // The record is matched by its address: a sword of the same type lies in the bag, which is
    // searched earlier, and is not reported.
    EXPECT_TRUE(being->FindItem(&being->inventory.stored[2], -1, -1, &p.place, &p.index, 0));
    EXPECT_EQ(p, (Place{kPlaceStoredWeapons, 2})) << "the very record";
    EXPECT_FALSE(being->FindItem(nullptr, -1, -1, &p.place, &p.index, 0)) << "nothing asked, nothing found";

    // Flag 2: any item not handed out by the character type.
    being->inventory.bag.data[0].item.flags |= kItemFromCharType;
    EXPECT_TRUE(being->FindItem(nullptr, -1, -1, &p.place, &p.index, 2));
    EXPECT_EQ(p, (Place{kPlaceStoredWeapons, 2}));

    // Outs are written only when both are given.
    int place = 42;
    // The ring is found and the result is true, yet place keeps its 42 because the index pointer
    // is null.
    EXPECT_TRUE(being->FindItem(nullptr, ring, -1, &place, nullptr, 0));
    EXPECT_EQ(place, 42);
}

TEST_F(BeingItems, PotionKindsByExactMakeUp)
{
    struct Case {
        std::initializer_list<ItemAttribute> attributes;
        bool health, mana, stamina;
    };
    // A companion attribute is allowed only in certain pairs: 240 beside 245 still makes a health
    // potion, but 241 spoils it, and so does a third attribute. 246 given twice is not a mana
    // potion, and 247 has to stand alone.
    const Case cases[] = {
        {{{245, 2}}, true, false, false},
        {{{245, 2}, {240, 1}}, true, false, false},
        {{{244, 2}, {245, 1}}, true, false, false},
        {{{245, 2}, {240, 1}, {246, 1}}, false, false, false},
        {{{245, 2}, {241, 1}}, false, false, false},
        {{{240, 2}, {246, 1}}, false, true, false},
        {{{246, 1}, {246, 1}}, false, false, false},
        {{{247, 3}}, false, false, true},
        {{{247, 3}, {244, 1}}, false, false, false},
    };
    for (const Case& c : cases) {
        // A new being with a single flask, so the three searches judge the same item and a potion
        // counted as two kinds would show.
        auto being = Plain();
        Bag(*being, Potion(c.attributes), 1, 2);
        Place p;
        EXPECT_EQ(being->FindHealthPotion(&p.place, &p.index), c.health) << c.attributes.begin()->id;
        EXPECT_EQ(being->FindManaPotion(&p.place, &p.index), c.mana);
        EXPECT_EQ(being->FindStaminaPotion(&p.place, &p.index), c.stamina);
    }
    // Not a potion: a ring with the same ids.
    auto being = Plain();
    ItemRecord ring = MakeItem(db.FindType("ring"), 1, 1);
    SetAttributes(ring, {{245, 1}});
    Bag(*being, ring, 0, 0);
    // Null outputs are allowed when just the yes or no is wanted.
    EXPECT_FALSE(being->FindHealthPotion(nullptr, nullptr));
    // Bag, then stored records, then the belt; equipment is not searched.
    being->inventory.equipment[kSlotBelt] = Potion({{245, 1}});
    Belt(*being, 2, Potion({{245, 1}}));
    being->inventory.stored[1] = Potion({{245, 1}});
    Place p;
    ASSERT_TRUE(being->FindHealthPotion(&p.place, &p.index));
    EXPECT_EQ(p, (Place{kPlaceStoredWeapons, 1}));
}

TEST_F(BeingItems, FindPotionBySetFromTheEnd)
{
    auto being = Plain();
    // The amounts differ between the flasks on purpose: the set names attribute ids, and the
    // amounts play no part in the match.
    Bag(*being, Potion({{246, 2}, {240, 1}}), 0, 0);
    Bag(*being, Potion({{246, 1}}), 5, 0);
    Bag(*being, Potion({{246, 3}}), 7, 1);
    // 255 ends the list of ids; the search gets no length, so a set without it would be read past
    // its end.
    const uint8_t pure[] = {246, 255};
    const uint8_t mixed[] = {240, 246, 255};
    Place p;
    ASSERT_TRUE(being->FindPotion(pure, &p.place, &p.index, false, false));
    EXPECT_EQ(p, (Place{7, 1})) << "the bag from its last entry";
    // The set lists 240 before 246 and the flask holds them the other way round, so order does not
    // matter.
    ASSERT_TRUE(being->FindPotion(mixed, &p.place, &p.index, false, false));
    EXPECT_EQ(p, (Place{0, 0}));

    rules.unusableTypes.insert(potionType);
    // The last argument leaves out types that the being cannot use, and here that takes away every
    // flask in the bag.
    EXPECT_FALSE(being->FindPotion(pure, &p.place, &p.index, false, true));
    rules.unusableTypes.clear();

    auto belted = Plain();
    Belt(*belted, 3, Potion({{246, 1}}));
    Belt(*belted, 8, Potion({{246, 1}}));
    EXPECT_FALSE(belted->FindPotion(pure, &p.place, &p.index, false, false));
    // The belt is searched only on request, and from its end as well: slot 8 wins over slot 3.
    ASSERT_TRUE(belted->FindPotion(pure, &p.place, &p.index, true, false));
    EXPECT_EQ(p, (Place{kPlaceBelt, 8}));
    const uint8_t twice[] = {246, 246, 255};
    EXPECT_FALSE(belted->FindPotion(twice, &p.place, &p.index, true, false)) << "each entry counts once";
}

TEST_F(BeingItems, SealsThatCanBeUsed)
{
    auto being = Plain(20);
    // Count 0 of 5 is a used-up seal; the count is what is left and the last number is the
    // maximum.
    ItemRecord spent = MakeItem(sealType, 0, 5);
    ItemRecord seal = MakeItem(sealType, 3, 5);
    Bag(*being, spent, 1, 1);
    Bag(*being, seal, 2, 2);
    Place p;
    // -1 accepts a seal of any type.
    ASSERT_TRUE(being->FindSeal(&p.place, &p.index, false, -1));
    EXPECT_EQ(p, (Place{2, 2})) << "a used-up seal is skipped";
    EXPECT_TRUE(being->FindSeal(&p.place, &p.index, false, 2));
    EXPECT_FALSE(being->FindSeal(&p.place, &p.index, false, 3));

    being->flags = kBeingPlayerCharacter;
    EXPECT_FALSE(being->FindSeal(&p.place, &p.index, true, -1)) << "a player character needs it identified";
    // The count is 0 as in the spent seal, but with a maximum of 0 that does not mean used up.
    Belt(*being, 5, MakeItem(sealType, 0, 0, kItemIdentified)); // no maximum: unlimited
    ASSERT_TRUE(being->FindSeal(&p.place, &p.index, true, -1));
    EXPECT_EQ(p, (Place{kPlaceBelt, 5}));

    CharType& type = AddType("sealer");
    // Both the shop entry for seals and the trader mark are set; the seal on the belt is still
    // usable but is now held back as goods.
    type.ShopItems[kItemSeal] = 1;
    type.trader = 1;
    being->charType = &type;
    EXPECT_FALSE(being->FindSeal(&p.place, &p.index, true, -1)) << "a seal trader keeps its seals";
}

TEST_F(BeingItems, MoneyChanges)
{
    auto being = Plain(1);
    being->playerSlot = 1;
    session.localSlot = 1;
    being->money = 30;
    // With true a loss larger than the purse is refused as a whole, leaving money and messages
    // untouched.
    EXPECT_FALSE(being->ChangeMoney(-50, true));
    EXPECT_EQ(being->money, 30);
    EXPECT_TRUE(rules.messages.empty());
    // With false the being pays what it has: 30 of the 50 are taken.
    EXPECT_TRUE(being->ChangeMoney(-50, false));
    EXPECT_EQ(being->money, 0);
    ASSERT_EQ(rules.messages.size(), 1u);
    EXPECT_EQ(rules.messages[0].text, "LostXMoney");
    // The message names the 30 really lost, not the 50 asked for.
    EXPECT_EQ(rules.messages[0].number, 30);
    EXPECT_EQ(rules.messages[0].colour, 0);
    EXPECT_TRUE(being->ChangeMoney(12, true));
    EXPECT_EQ(rules.messages[1].text, "GainedXMoney");
    EXPECT_EQ(rules.messages[1].number, 12);
    // The counter receives the new total after a change, not the difference, and the refused
    // change did not reach it.
    EXPECT_EQ(session.moneyShown, (std::vector<int>{0, 12}));
    EXPECT_EQ(session.updateFlags[1], 8u);
    EXPECT_TRUE(being->ChangeMoney(0, true));
    // A change of 0 succeeds without a third message.
    EXPECT_EQ(rules.messages.size(), 2u);

    being->money = INT32_MAX - 5;
    being->ChangeMoney(100, true);
    // Only 5 of the 100 fit below the limit; the rest is dropped.
    EXPECT_EQ(being->money, INT32_MAX) << "money does not wrap";

    session.localSlot = 0;
    auto remote = Plain(4);
    remote->playerSlot = 4;
    remote->ChangeMoney(5, true);
    // The three entries are 0, 12 and the capped total, all from the first being; the remote
    // player adds none.
    EXPECT_EQ(session.moneyShown.size(), 3u) << "only the local player's counters";
}

TEST_F(BeingItems, PointsAndPopularity)
{
    auto being = Plain(1);
    being->playerSlot = 1;
    // Adding 0 succeeds but sends nothing, as the list of two messages below confirms; a negative
    // number is refused.
    EXPECT_TRUE(being->AddAbilityPoints(0));
    EXPECT_FALSE(being->AddAbilityPoints(-1));
    EXPECT_TRUE(being->AddAbilityPoints(3));
    EXPECT_TRUE(being->AddAttributePoints(2));
    EXPECT_EQ(being->abilityPoints, 3);
    EXPECT_EQ(being->attributePoints, 2);
    EXPECT_EQ(rules.MessageTexts(), (std::vector<std::string>{"AbilPointsAdded", "AttribPointsAdded"}));
    EXPECT_EQ(rules.messages[0].colour, 7);
    EXPECT_EQ(rules.messages[0].number, 3);

    being->popularity = 50;
    EXPECT_TRUE(being->ChangePopularity(-10));
    // Without the skill the loss counts in full, which gives the measure for the reduced one
    // below.
    EXPECT_EQ(being->popularity, 40);
    // Rhetoric level 19 at rank 4 (level 41, intelligence 36).
    SetSkill(*being, kSkillRhetoric, 46);
    being->attribs.level = 41;
    being->attribs.atts[kAttrIntelligence] = 36;
    // These two checks guard the set-up: if the skill rules changed, the test would fail here and
    // not at the popularity sums.
    ASSERT_EQ(being->GetAttribute(kSkillRhetoric), 19);
    ASSERT_EQ(being->GetSkillRank(kSkillRhetoric), 4);
    being->ChangePopularity(-10);
    // 40 - 8 = 32: rhetoric saves 2 of the 10 points.
    EXPECT_EQ(being->popularity, 32);
    being->ChangePopularity(10);
    EXPECT_EQ(being->popularity, 42) << "gains are not touched";
}

TEST_F(BeingItems, RepairCostsStamina)
{
    const int sword = db.FindType("sword");
    auto smith = Plain(1);
    smith->playerSlot = 1;
    // For a weapon the count is its present durability, so 40 of 60 points are missing.
    ItemRecord blade = MakeItem(sword, 20, 60); // the maximum durability of quality 0 is 60
    ASSERT_EQ(db.GetMaxDurability(blade), 60u);

    EXPECT_FALSE(smith->RepairItem(blade, *smith));
    EXPECT_EQ(rules.MessageTexts(), std::vector<std::string>{"Repair_AbilLow"});

    // Smith level 16 at rank 3 (level 25, constitution 20).
    SetSkill(*smith, kSkillSmith, 34);
    smith->attribs.level = 25;
    smith->attribs.atts[kAttrConstitution] = 20;
    ASSERT_EQ(smith->GetSkillRank(kSkillSmith), 3);
    smith->stamina = 100;
    // Smith and owner are different beings here to show who gets what: the repair is reported
    // under the owner's index 33, the sound goes to the smith's slot 1.
    Being owner(links);
    owner.index = 33;
    EXPECT_TRUE(smith->RepairItem(blade, owner));
    EXPECT_EQ(blade.count, 60);
    // That is 0.75 stamina a point, and 100 - 30 = 70 remain.
    EXPECT_EQ(smith->stamina, 70) << "40 points at rank 3 cost 30";
    EXPECT_EQ(rules.repairs, (std::vector<std::pair<int, int>>{{33, 40}}));
    EXPECT_EQ(session.playerSounds, (std::vector<std::pair<int, std::string>>{{1, "UI\\skill_kovarstvi"}}));

    blade.count = 20;
    smith->stamina = 15;
    // A partial repair still counts as success: 15 / 0.75 = 20 points raise the blade from 20 to
    // 40.
    EXPECT_TRUE(smith->RepairItem(blade, owner));
    EXPECT_EQ(blade.count, 40) << "15 stamina repair 20 points";
    EXPECT_EQ(smith->stamina, 0);
    rules.messages.clear();
    // The blade still lacks 20 points, but with no stamina nothing can be done, and this time the
    // call fails.
    EXPECT_FALSE(smith->RepairItem(blade, owner));
    EXPECT_EQ(rules.MessageTexts(), std::vector<std::string>{"InsuffStamina"});

    // The smith's stamina is still 0, so an item with nothing to repair is accepted before stamina
    // is asked for.
    EXPECT_TRUE(smith->RepairItem(blade = MakeItem(sword, 60, 60), owner)) << "whole: nothing to do";
    EXPECT_TRUE(smith->RepairItem(blade = MakeItem(db.FindType("ring"), 1, 5), owner)) << "no durability";

    // A greater attribute (grade 10) needs rank 2; a relic (grade 17) a higher level.
    auto apprentice = Plain(2);
    SetSkill(*apprentice, kSkillSmith, 15); // level 10, rank 1
    apprentice->stamina = 100;
    ItemRecord magic = MakeItem(sword, 10, 60);
    SetAttributes(magic, {{90, 1}});
    EXPECT_FALSE(apprentice->RepairItem(magic, owner));
    // The skill points stay at 15; the higher level and the constitution are what lift the rank to
    // 2.
    apprentice->attribs.level = 11;
    apprentice->attribs.atts[kAttrConstitution] = 10;
    ASSERT_EQ(apprentice->GetSkillRank(kSkillSmith), 2);
    EXPECT_TRUE(apprentice->RepairItem(magic, owner));
    EXPECT_EQ(magic.count, 60);
    ItemRecord relic = MakeItem(sword, 10, 60);
    SetAttributes(relic, {{160, 1}});
    // The rank that was enough for the sword above does not suffice for this one.
    EXPECT_FALSE(apprentice->RepairItem(relic, owner));
}
