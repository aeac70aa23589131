// Quantity kinds, stacking and the small per-item queries.
#include <gtest/gtest.h>

#include "tests/world/items/ItemTestKit.h"

using namespace itemkit;

namespace {

// Provides types for every quantity kind the tests name, plus types without a quantity. No texts
// are loaded, as nothing here asks for a name.
class ItemStacks : public ItemFixture {
protected:
    void SetUp() override
    {
        ItemFixture::SetUp();
        ItemType sword = MakeType(kItemWeapon, "sword", 100);
        ItemType knives = MakeType(kItemWeapon, "knives");
        // The weapon id decides between stack and durability: the sword, which leaves it alone, is
        // counted by durability.
        knives.weapon.id = kThrowingWeaponId1;
        ItemType darts = MakeType(kItemWeapon, "darts");
        darts.weapon.id = kThrowingWeaponId2;
        ItemType key = MakeType(kItemKey, "key");
        // MakeType gives keys one use. Another number shows that the maximum is read from the
        // key's own field.
        key.key.MaxUses = 4;
        sword_ = AddTypeTo(db, sword);
        knives_ = AddTypeTo(db, knives);
        darts_ = AddTypeTo(db, darts);
        arrows_ = AddTypeTo(db, MakeType(kItemArrows, "arrows"));
        // For money and seals the durability field holds the largest amount and the number of
        // uses, so the cases below expect 1000 and 6.
        money_ = AddTypeTo(db, MakeType(kItemMoney, "coins", 1000));
        seal_ = AddTypeTo(db, MakeType(kItemSeal, "seal", 6));
        key_ = AddTypeTo(db, key);
        helmet_ = AddTypeTo(db, MakeType(kItemHelmet, "helmet", 80));
        ring_ = AddTypeTo(db, MakeType(kItemRing, "ring"));
        potion_ = AddTypeTo(db, MakeType(kItemPotion, "flask"));
        scroll_ = AddTypeTo(db, MakeType(kItemScroll, "scroll"));
    }
    int sword_, knives_, darts_, arrows_, money_, seal_, key_, helmet_, ring_, potion_, scroll_;
};

} // namespace

TEST_F(ItemStacks, QuantityKinds)
{
    struct Case {
        int type;
        int kind;
        int typeMaximum;
    };
    // The stacks expect 30 and 50 although MakeType gave those types a MaxDurability of 100, so
    // their limits don't come from that field. Index -1 stands for no type and must give no kind.
    const Case cases[] = {
        {sword_, kQuantityDurability, 100}, {knives_, kQuantityStack, 30}, {darts_, kQuantityStack, 30},
        {arrows_, kQuantityStack, 50},      {money_, kQuantityMoney, 1000}, {seal_, kQuantitySealUses, 6},
        {key_, kQuantityKeyUses, 4},        {helmet_, kQuantityDurability, 80}, {ring_, kQuantityNone, 0},
        {potion_, kQuantityNone, 0},        {scroll_, kQuantityNone, 0},    {-1, kQuantityNone, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a call that left the maximum unwritten would fail, also for
        // the kinds that expect 0.
        int maximum = -7;
        EXPECT_EQ(db.GetQuantityKind(nullptr, c.type, &maximum), c.kind) << c.type;
        EXPECT_EQ(maximum, c.typeMaximum) << c.type;
    }
    // With an item, durability kinds give the item's maximum durability.
    ItemRecord sword = MakeItem(sword_, 50, 100);
    // Quality 3 raises the maximum of 100 to 130, 10 for each step; quality 1 gives 110 in the
    // repair test.
    sword.SetQuality(3);
    int maximum = 0;
    // The type argument is -1 here, so the kind must come from the item's own type.
    EXPECT_EQ(db.GetQuantityKind(&sword, -1, &maximum), kQuantityDurability);
    EXPECT_EQ(maximum, 130);
    // The last argument is the flags. With 2 in them the expected maximum is 7, one above the
    // type's 6 and the record's own 6.
    ItemRecord seal = MakeItem(seal_, 6, 6, 2);
    EXPECT_EQ(db.GetQuantityKind(&seal, -1, &maximum), kQuantitySealUses);
    EXPECT_EQ(maximum, 7);
}

TEST_F(ItemStacks, MergeStacks)
{
    // Together 40 + 20 = 60 is over the limit of 50, so the target takes 10 and the source keeps
    // 10.
    ItemRecord target = MakeItem(arrows_, 40, 50);
    ItemRecord source = MakeItem(arrows_, 20, 50);
    int maximum = 0;
    ASSERT_TRUE(db.CanStack(target, source, &maximum));
    EXPECT_EQ(maximum, 50);
    ASSERT_TRUE(db.MergeStack(target, source));
    EXPECT_EQ(target.count, 50);
    EXPECT_EQ(source.count, 10);
    EXPECT_FALSE(db.MergeStack(target, source)) << "a full stack takes nothing";

    // Everything fits: the source becomes empty.
    ItemRecord few = MakeItem(arrows_, 5, 50);
    target.count = 30;
    ASSERT_TRUE(db.MergeStack(target, few));
    EXPECT_EQ(target.count, 35);
    // A source used up becomes an empty record, not a stack with count 0.
    EXPECT_TRUE(few.IsEmpty());

    // Into an empty slot the whole item moves, whatever it is.
    ItemRecord empty;
    ItemRecord sword = MakeItem(sword_, 70, 100, kItemIdentified);
    // Taken before the merge, because the merge empties the source and nothing would be left to
    // compare with.
    const ItemRecord copy = sword;
    ASSERT_TRUE(db.MergeStack(empty, sword));
    EXPECT_EQ(empty, copy);
    EXPECT_TRUE(sword.IsEmpty());
}

TEST_F(ItemStacks, WhatDoesNotStack)
{
    const ItemRecord base = MakeItem(arrows_, 10, 50);
    // In the loop below, first is the target and other the source of the merge.
    struct Case {
        const char* what;
        ItemRecord other;
        ItemRecord first;
    };
    ItemRecord identified = base;
    identified.flags |= kItemIdentified;
    ItemRecord fire = base;
    SetAttributes(fire, {{32, 3}});
    ItemRecord strongerFire = base;
    SetAttributes(strongerFire, {{32, 6}});
    ItemRecord cold = base;
    SetAttributes(cold, {{33, 3}});
    ItemRecord otherArrows = base;
    // Knives are a stack kind as well, so the difference in type is the one reason for refusing.
    otherArrows.type = knives_;
    ItemRecord sword = MakeItem(sword_, 10, 100);
    ItemRecord empty;
    const Case cases[] = {
        {"flags differ", identified, base},    {"attribute against none", fire, base},
        {"attribute values differ", strongerFire, fire}, {"attribute ids differ", cold, fire},
        {"types differ", otherArrows, base},   {"not a stack kind", sword, sword},
        {"both empty", empty, empty},
    };
    for (const Case& c : cases) {
        // Fresh copies, since a merge that wrongly went through would change both records.
        ItemRecord a = c.first, b = c.other;
        EXPECT_FALSE(db.CanStack(a, b, nullptr)) << c.what;
        // An empty target is left out because a merge into an empty slot is a move and follows
        // other rules than CanStack.
        if (!a.IsEmpty()) {
            EXPECT_FALSE(db.MergeStack(a, b)) << c.what;
        }
    }
    ItemRecord negative = base;
    negative.count = -5;
    ItemRecord target = base;
    EXPECT_FALSE(db.MergeStack(target, negative)) << "a negative count";
    // Passes one record as both target and source. The count checked next must still be 10,
    // neither doubled nor emptied.
    EXPECT_FALSE(db.MergeStack(target, target)) << "an item with itself";
    EXPECT_EQ(target.count, 10);
    // Entries past the end mark do not matter.
    ItemRecord a = fire, b = fire;
    // The attribute is in slot 0 and the end mark in slot 1, so slot 2 is leftover data that the
    // comparison must not reach.
    b.attributes[2].value = 99;
    EXPECT_TRUE(db.CanStack(a, b, nullptr));
}

TEST_F(ItemStacks, BrokenRepairAndIdentification)
{
    // Broken means count 0 on an item that has durability: a maximum of 0, or a stack with count
    // 0, doesn't qualify.
    EXPECT_TRUE(db.IsBroken(MakeItem(sword_, 0, 100)));
    EXPECT_FALSE(db.IsBroken(MakeItem(sword_, 0, 0)));
    EXPECT_FALSE(db.IsBroken(MakeItem(arrows_, 0, 50)));
    EXPECT_TRUE(db.IsIntact(MakeItem(sword_, 1, 100)));
    EXPECT_TRUE(db.NeedsRepair(MakeItem(sword_, 99, 100)));
    EXPECT_FALSE(db.NeedsRepair(MakeItem(sword_, 100, 100)));
    // 105 is above the record's maximum of 100, so without the quality this sword would seem to
    // need no repair.
    ItemRecord good = MakeItem(sword_, 105, 100);
    good.SetQuality(1);
    EXPECT_TRUE(db.NeedsRepair(good)) << "quality raises the maximum to 110";
    good.count = 110;
    EXPECT_FALSE(db.NeedsRepair(good));
    EXPECT_FALSE(db.NeedsRepair(MakeItem(ring_, 0, 0)));

    ItemRecord magic = MakeItem(ring_);
    SetAttributes(magic, {{0, 2}});
    EXPECT_TRUE(db.IsUnidentified(magic));
    magic.flags |= kItemIdentified;
    EXPECT_FALSE(db.IsUnidentified(magic));
    EXPECT_FALSE(db.IsUnidentified(MakeItem(ring_))) << "nothing to identify";
    EXPECT_TRUE(db.IsUnidentified(MakeItem(seal_))) << "seals always need it";
    ItemRecord potion = MakeItem(potion_);
    // Ingredients are stored as attributes too, but unlike the ring's they leave nothing to
    // identify.
    SetAttributes(potion, {{kIngredientHea, 2}});
    EXPECT_FALSE(db.IsUnidentified(potion));
}

TEST_F(ItemStacks, ClassifyTypeIdAndAttributeSlots)
{
    ItemType big = MakeType(kItemWeapon, "big");
    // The ids 30 and 31 lie on either side of a class border: 30 gives class 1 and 31 gives class
    // 2.
    big.weapon.id = 31;
    ItemType small = MakeType(kItemWeapon, "small");
    small.weapon.id = 30;
    const int bigIndex = AddTypeTo(db, big);
    const int smallIndex = AddTypeTo(db, small);
    EXPECT_EQ(db.ClassifyTypeId(sword_), 0);
    EXPECT_EQ(db.ClassifyTypeId(smallIndex), 1);
    EXPECT_EQ(db.ClassifyTypeId(bigIndex), 2);
    EXPECT_EQ(db.ClassifyTypeId(ring_), 0);

    ItemRecord item = MakeItem(ring_);
    SetAttributes(item, {{7, 1}, {30, 2}});
    // Slot 2 holds the end mark, so a search for 50 must stop there and give 255, the same answer
    // as for an id that is nowhere in the item.
    item.attributes[3] = {50, 1}; // past the end mark
    EXPECT_EQ(GetItemAttributeSlot(item, 30), 1);
    EXPECT_EQ(GetItemAttributeSlot(item, 50), 255);
    EXPECT_EQ(GetItemAttributeSlot(item, 99), 255);
}
