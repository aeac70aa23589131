// Using items: potions from the belt, magic books, scrolls, readying and
// casting seals, belt slots, the quick-weapon sets, destroying items, and
// a client's requests.
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/magic/Spells.h"
#include "tests/rules/items/ItemsKit.h"

namespace {

// The being the seal tests aim at. One test passes 0, 0 as the position and still expects an aim x
// of 500, so the base fixture has to keep this being centred there.
constexpr int kMonster = 20;

// The tests call the engine for player 0 and read the outcome back from the inventory, the console
// lines and the recorded trace. The defaults are neither server nor network; a test that needs a
// client sets game.network, and one that needs a server sets game.server as well.
class ItemUseTest : public itemrules::ItemRulesFixture {
protected:
    // The base set-up has to run first, because everything below works on its player, game and
    // type table.
    void SetUp() override
    {
        ItemRulesFixture::SetUp();
        ItemType potionType = itemkit::MakeType(kItemPotion, "flask", 1);
        potion = Add(potionType, 1, 1);
        ItemType sealType = itemkit::MakeType(kItemSeal, "ward", 5);
        // The two seal types differ in seal.type, 1 against 3, so a refill can be checked for
        // taking the same kind and not just any seal.
        sealType.seal.type = 1;
        seal = Add(sealType, 1, 1);
        ItemType otherSealType = itemkit::MakeType(kItemSeal, "flare", 5);
        otherSealType.seal.type = 3;
        otherSeal = Add(otherSealType, 1, 1);
        // Each text is its own id, so the tests can compare console lines with ids. The iterator
        // pair widens the string char by char, which works because the ids are plain ASCII.
        for (const char* id : {"BookMagic_Learned", "BookMagic_NoNeedToLearn", "Scroll_Learned",
                               "Scroll_NoNeedToLearn", "ItemStatus_NotIdentified"})
            game.texts[id] = std::u16string(id, id + std::char_traits<char>::length(id));
        // Enough mana and stamina for any seal.
        for (int& att : player->attribs.atts)
            att = 100;
        // Read after the attributes are raised, so that the pools are filled to the maxima that go
        // with the new values.
        player->mana = player->GetAttribute(kAttrMaxMana);
        player->stamina = player->GetAttribute(kAttrMaxStamina);
    }

    // The mixture sits in the attributes: the id names the ingredient and the value its strength.
    // A potion without any is the "flask of nothing" that is not drunk.
    ItemRecord HealthPotion(int strength = 5)
    {
        ItemRecord item = Item(potion);
        item.attributes[0] = {kIngredientHea, strength};
        return item;
    }
    // Marked identified, since the use rules turn away a seal without that flag.
    ItemRecord Seal(int type, int uses)
    {
        ItemRecord item = itemkit::MakeItem(type, uses, 5, kItemIdentified);
        return item;
    }
    // Looks at a place of player 0 without emptying it: the last argument of TakeItem is true for
    // a look and false for a real removal. The answer is ignored on purpose, as an empty place
    // leaves the record in its default, empty state.
    ItemRecord At(int place, int index)
    {
        ItemRecord item;
        engine.TakeItem(level->slot, 0, place, index, &item, true);
        return item;
    }
    // The console texts in the order they were written, so a comparison also catches a missing,
    // extra or swapped message.
    std::vector<std::u16string> Lines() const
    {
        std::vector<std::u16string> out;
        for (const auto& line : game.console.lines)
            out.push_back(line.first);
        return out;
    }
    // Matches a whole trace line, wherever it stands. It says nothing about order or about how
    // often the line occurs.
    bool Traced(const std::string& line) const
    {
        return std::find(game.trace.begin(), game.trace.end(), line) != game.trace.end();
    }

    int potion = -1, seal = -1, otherSeal = -1;
};

TEST_F(ItemUseTest, AMagicBookTeachesItsSchoolOnce)
{
    // Skill numbers of the schools start at 70 while the skills array starts at 0: skill 72 is
    // entry 2.
    const int skill = 70 + 2;
    // Rank 0 makes the school unknown, which is what lets the first book teach it.
    SetRank(*player, skill, 0);
    PutInBag(*player, Item(tome), 0, 0);
    // The second book starts at column 2 because the first also covers column 1, as the use at
    // cell (1, 1) relies on.
    PutInBag(*player, Item(tome), 2, 0);

    EXPECT_TRUE(engine.UseItem(*player, 1, 1, nullptr, -1, 0, 0)) << "any cell of the book";
    EXPECT_EQ(player->attribs.skills[skill - 70].points, 1);
    EXPECT_GT(player->GetSkillRank(skill), 0);
    EXPECT_TRUE(At(0, 0).IsEmpty()) << "the book is used up";

    // The first book has changed the player, so the same call on an identical book is now refused
    // and the points stay at 1.
    EXPECT_FALSE(engine.UseItem(*player, 2, 0, nullptr, -1, 0, 0));
    EXPECT_EQ(player->attribs.skills[skill - 70].points, 1);
    EXPECT_EQ(At(2, 0).type, tome) << "a known school leaves the book";
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"BookMagic_Learned", u"BookMagic_NoNeedToLearn"}));
}

TEST_F(ItemUseTest, AScrollTeachesItsSpellAndAKnownOneIsRefused)
{
    const int spell = 0;
    const SpellDefinition* definition = GetSpellDefinition(spell);
    ASSERT_NE(definition, nullptr);
    // The spell's school comes from its definition, and its rank is raised beforehand so that a
    // low school rank cannot be what decides the outcome.
    SetRank(*player, 70 + definition->school, 4);
    ItemRecord scrollItem = Item(scroll);
    // A scroll names its spell in an attribute; the item type alone does not say which spell it
    // teaches.
    scrollItem.attributes[0] = {kAttributeScrollSpell, spell};
    PutInBag(*player, scrollItem, 0, 0);
    PutInBag(*player, scrollItem, 1, 0);

    EXPECT_TRUE(engine.UseItem(*player, 0, 0, nullptr, -1, 0, 0));
    // Bit 0 of the spell's flags marks it as learned. Learning also sets bit 0x10 in the player's
    // own flags, checked next.
    EXPECT_NE(player->attribs.SpellsFlags[spell] & 1, 0);
    EXPECT_NE(game.players[0].flags & 0x10u, 0u);
    EXPECT_TRUE(At(0, 0).IsEmpty());

    EXPECT_FALSE(engine.UseItem(*player, 1, 0, nullptr, -1, 0, 0));
    EXPECT_EQ(At(1, 0).type, scroll);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Scroll_Learned", u"Scroll_NoNeedToLearn"}));
}

TEST_F(ItemUseTest, TheUseRulesRefuseAnUnidentifiedItem)
{
    PutInBag(*player, Seal(seal, 3), 0, 0);
    // The flag is cleared in the bag itself, after placing. Index 0 is right because this seal is
    // the bag's sole entry.
    player->inventory.bag.data[0].item.flags = 0;
    EXPECT_FALSE(engine.UseItem(*player, 0, 0, nullptr, -1, 0, 0));
    EXPECT_EQ(At(0, 0).type, seal);
    EXPECT_EQ(game.mouseMode, 0) << "not readied";
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"ItemStatus_NotIdentified"});
}

TEST_F(ItemUseTest, TheLastPotionOfABeltSlotIsReplacedFromTheBag)
{
    player->health = 1;
    ASSERT_TRUE(engine.PlaceItem(level->slot, 0, kPlaceBelt, 3, HealthPotion()));
    // The sword goes in ahead of the potions, so the search for a refill has to pass over an item
    // of another type.
    PutInBag(*player, Item(sword), 5, 0);
    PutInBag(*player, HealthPotion(2), 0, 0);   // another mixture strength, same ingredients
    ItemRecord mana = Item(potion);
    // Same item type as the health potion but another ingredient: a refill that compared types
    // alone could pick it.
    mana.attributes[0] = {kIngredientMan, 5};
    PutInBag(*player, mana, 1, 0);

    EXPECT_TRUE(engine.UseBeltSlot(0, 3, true));
    EXPECT_GT(player->GetEffectCount(), 0) << "the potion was drunk";
    // The slot held strength 5 and the bag potion has strength 2, so reading 2 here proves the
    // slot was refilled and not simply left as it was.
    const ItemRecord refill = At(kPlaceBelt, 3);
    EXPECT_EQ(refill.type, potion);
    EXPECT_EQ(refill.attributes[0].id, kIngredientHea);
    EXPECT_EQ(refill.attributes[0].value, 2);
    EXPECT_TRUE(At(0, 0).IsEmpty()) << "taken from the bag";
    EXPECT_EQ(At(1, 0).attributes[0].id, kIngredientMan) << "another mixture stays";
}

TEST_F(ItemUseTest, ARecordIsUsedInPlaceOfThePlace)
{
    // The bag is empty and the place given is (0, 0), so a use that looked at the place instead of
    // the record would find nothing.
    player->health = 1;
    ItemRecord flask = HealthPotion();
    EXPECT_TRUE(engine.UseItem(*player, 0, 0, &flask, -1, 0, 0));
    EXPECT_TRUE(flask.IsEmpty()) << "the caller's record receives what is left";
    // An item that cannot be used answers false, and the caller keeps the record unchanged.
    ItemRecord ring = Item(smallValuable);
    EXPECT_FALSE(engine.UseItem(*player, 0, 0, &ring, -1, 0, 0));
    EXPECT_EQ(ring.type, smallValuable);
}

TEST_F(ItemUseTest, BeltSpellsSkillsAndSealsBecomeTheActiveSlot)
{
    ASSERT_TRUE(engine.AssignSpellToBelt(0, 1, 12, false));
    // False here does not mean failure: the slot was made active, but nothing was used up. The
    // state checked below tells the two apart.
    EXPECT_FALSE(engine.UseBeltSlot(0, 1, true));
    EXPECT_EQ(game.activeBeltSlot, 1);
    EXPECT_EQ(game.beltSpell, 12);
    // 255 stands for "none". Activating a spell clears the skill and the other way round, so at
    // most one of the two is set.
    EXPECT_EQ(game.beltSkill, 255);

    ASSERT_TRUE(engine.AssignSkillToBelt(0, 2, 91, false));
    EXPECT_FALSE(engine.UseBeltSlot(0, 2, true));
    EXPECT_EQ(game.activeBeltSlot, 2);
    EXPECT_EQ(game.beltSpell, 255);
    EXPECT_EQ(game.beltSkill, 91);

    ASSERT_TRUE(engine.PlaceItem(level->slot, 0, kPlaceBelt, 4, Seal(seal, 3)));
    // A seal is neither spell nor skill, so both go back to 255 and the active slot alone points
    // at it.
    EXPECT_FALSE(engine.UseBeltSlot(0, 4, true));
    EXPECT_EQ(game.activeBeltSlot, 4);
    EXPECT_EQ(game.beltSpell, 255);
    EXPECT_EQ(game.beltSkill, 255);

    EXPECT_FALSE(engine.UseBeltSlot(0, 1, false)) << "a spell is not used without activation";
    EXPECT_FALSE(engine.UseBeltSlot(0, 7, true)) << "an empty slot";
    EXPECT_FALSE(engine.UseBeltSlot(0, 10, true));
    EXPECT_FALSE(engine.UseBeltSlot(5, 1, true)) << "a player without a being";
}

TEST_F(ItemUseTest, ASealCastFromTheActiveBeltSlotIsRefilledAndStaysActive)
{
    game.texts["NoCastSealsForTime"] = u"blocked";
    // One use left: the cast empties the slot and so forces the refill.
    ASSERT_TRUE(engine.PlaceItem(level->slot, 0, kPlaceBelt, 2, Seal(seal, 1)));
    PutInBag(*player, Seal(otherSeal, 4), 0, 0);
    PutInBag(*player, Seal(seal, 5), 3, 0);
    game.activeBeltSlot = 2;

    // Readying must come before CastSeal. It switches the mouse to mode 4 and keeps a copy of the
    // seal in the being's behaviour, while the seal itself stays in its slot.
    EXPECT_FALSE(engine.PrepareSeal(*player, kPlaceBelt, 2, false)) << "a target is chosen first";
    EXPECT_EQ(game.mouseMode, 4);
    // The trace names the place as the pair handed to PrepareSeal: kPlaceBelt, printed as -3, and
    // slot 2.
    EXPECT_TRUE(Traced("chosen for use -3,2"));
    EXPECT_EQ(player->behaviour.castSeal, Seal(seal, 1));

    EXPECT_TRUE(engine.CastSeal(*player, kMonster, 500, 300));
    EXPECT_EQ(game.mouseMode, 0);
    EXPECT_EQ(player->behaviour.walk.phase, 16) << "the cast is under way";
    const ItemRecord refill = At(kPlaceBelt, 2);
    EXPECT_EQ(refill.type, seal) << "a seal of the same kind, not the first one in the bag";
    // The whole stack of 5 moves over from bag cell (3, 0); the use just spent came from the old
    // seal.
    EXPECT_EQ(refill.count, 5);
    EXPECT_TRUE(At(3, 0).IsEmpty());
    EXPECT_EQ(At(0, 0).type, otherSeal);
    EXPECT_EQ(game.activeBeltSlot, 2) << "the slot stays active";
}

TEST_F(ItemUseTest, ASealMovedAfterItWasReadiedIsNotCast)
{
    PutInBag(*player, Seal(seal, 3), 0, 0);
    // Readying ties the cast to cell (0, 0). The answer is not checked, as the cast below shows
    // what matters.
    engine.PrepareSeal(*player, 0, 0, false);
    ItemRecord moved;
    ASSERT_TRUE(engine.TakeItem(level->slot, 0, 0, 0, &moved, false));
    // The same seal with the same count, only in another cell: the place alone makes the cast
    // fail.
    PutInBag(*player, moved, 4, 0);

    EXPECT_FALSE(engine.CastSeal(*player, kMonster, 500, 300));
    EXPECT_NE(player->behaviour.walk.phase, 16);
    EXPECT_EQ(At(4, 0).count, 3) << "no use is spent";

    // Ready where it lies now: a cast spends one use.
    engine.PrepareSeal(*player, 4, 0, false);
    EXPECT_TRUE(engine.CastSeal(*player, kMonster, 500, 300));
    EXPECT_EQ(At(4, 0).count, 2);
}

TEST_F(ItemUseTest, UsingASealReadiesItOrCastsItAtTheTarget)
{
    PutInBag(*player, Seal(seal, 3), 0, 0);
    // Target -1 means no target is given, so the seal is just readied and its count stays at 3.
    EXPECT_TRUE(engine.UseItem(*player, 0, 0, nullptr, -1, -1, -1));
    EXPECT_EQ(game.mouseMode, 4) << "readied: the player chooses the target";
    // With a target the same call casts at once. The position 0, 0 is passed but not used for
    // aiming, as the x of 500 below shows.
    EXPECT_TRUE(engine.UseItem(*player, 0, 0, nullptr, kMonster, 0, 0));
    EXPECT_EQ(player->behaviour.walk.phase, 16);
    EXPECT_EQ(player->behaviour.walk.targetX, 500) << "aimed at the target's centre";
    // 3 less the one cast is 2, so readying did not spend a use.
    EXPECT_EQ(At(0, 0).count, 2);
}

TEST_F(ItemUseTest, QuickWeaponSetsSwapTheHands)
{
    ASSERT_TRUE(engine.PlaceItem(level->slot, 0, kPlaceEquipment, kSlotWeapon, Item(sword)));
    Inventory& inventory = player->inventory;

    EXPECT_TRUE(engine.SelectQuickWeapons(0, 0, 0)) << "the current set";
    EXPECT_EQ(inventory.equipment[kSlotWeapon].type, sword);

    // The second set's pair is empty: both hands end up empty.
    EXPECT_TRUE(engine.SelectQuickWeapons(0, 1, 0));
    EXPECT_TRUE(inventory.equipment[kSlotWeapon].IsEmpty());
    EXPECT_TRUE(inventory.equipment[kSlotShield].IsEmpty());
    EXPECT_EQ(inventory.stored[0].type, sword);
    // Entry 0 names the set now in the hands, 1, and entry 1 names set 0, whose sword has moved to
    // the stored pair 0.
    EXPECT_EQ(inventory.quickSets[0], 1);
    EXPECT_EQ(inventory.quickSets[1], 0);

    // Back to the first set.
    EXPECT_TRUE(engine.SelectQuickWeapons(0, 0, 0));
    EXPECT_EQ(inventory.equipment[kSlotWeapon].type, sword);
    EXPECT_TRUE(inventory.stored[0].IsEmpty());
    EXPECT_EQ(inventory.quickSets[0], 0);

    // Sets run from 0 to 2. A set or player slot outside its range answers false, while a valid
    // slot with no being behind it answers true and has nothing to swap.
    EXPECT_FALSE(engine.SelectQuickWeapons(0, 3, 0));
    EXPECT_FALSE(engine.SelectQuickWeapons(0, -1, 0));
    EXPECT_FALSE(engine.SelectQuickWeapons(16, 1, 0));
    EXPECT_TRUE(engine.SelectQuickWeapons(6, 1, 0)) << "a player without a being";

    // A client asks the server and changes nothing itself.
    game.network = true;
    EXPECT_TRUE(engine.SelectQuickWeapons(0, 2, 0));
    EXPECT_TRUE(Traced("send quick weapons 2"));
    EXPECT_EQ(inventory.quickSets[0], 0);
}

TEST_F(ItemUseTest, DestroyingChecksOrRemoves)
{
    PutInBag(*player, Item(sword), 0, 0);
    // The second argument selects what the two numbers mean. In these tests 0 is a ground item by
    // id, 1 a place of player 0, 2 a cell of the open chest and 3 a place of player 1. The last
    // argument true only asks whether destroying would work.
    EXPECT_TRUE(engine.DestroyItem(0, 1, 0, 1, true)) << "any cell of the item";
    EXPECT_EQ(At(0, 0).type, sword) << "the check removes nothing";
    EXPECT_TRUE(engine.DestroyItem(0, 1, 0, 1, false));
    EXPECT_TRUE(At(0, 0).IsEmpty());
    EXPECT_TRUE(std::any_of(game.played.begin(), game.played.end(),
                            [](const auto& s) { return s.name == "UI\\DestroyItem"; }));
    EXPECT_FALSE(engine.DestroyItem(0, 1, 0, 0, false)) << "nothing there";
    EXPECT_FALSE(engine.DestroyItem(0, 2, 0, 0, true)) << "no chest open";

    // A ground item by its unique id.
    ASSERT_TRUE(engine.AddGroundItem(level->slot, 320, 300, -1, Item(smallValuable), 0, RulesEngine::kNeverExpires,
                                     0, 0));
    const uint32_t count = level->groundItems.count;
    // The newest item is the last in the array. Its 64-bit id travels as two ints, the upper and
    // the lower 32 bits: an id of 0x100000002 goes as 1 and 2. The low half may turn negative as
    // an int, but its bits are kept.
    const uint64_t id = level->groundItems.data[count - 1].uniqueId;
    const int high = int(id >> 32), low = int(uint32_t(id));
    EXPECT_TRUE(engine.DestroyItem(0, 0, high, low, true));
    EXPECT_EQ(level->groundItems.count, count) << "checking a ground item removes nothing";
    EXPECT_TRUE(engine.DestroyItem(0, 0, high, low, false));
    EXPECT_EQ(level->groundItems.count, count - 1);
    EXPECT_FALSE(engine.DestroyItem(0, 0, high, low, true)) << "gone";
}

TEST_F(ItemUseTest, RemoteRequestsOutsideThePlayersReachAreRefused)
{
    // Network and server together make this the server, which has to check what a remote player
    // asks for; network alone makes a client.
    game.network = true;
    game.server = true;
    Being& other = AddBeing(*level, 1, 360, 300);
    SetPlayer(1, *level, 1, false);
    // An item lying on the ground and one in a chest the remote player has
    // open, both named by their ids: neither is the player's.
    ASSERT_TRUE(engine.AddGroundItem(level->slot, 320, 300, -1, Item(smallValuable), 0, RulesEngine::kNeverExpires,
                                     0, 0));
    ASSERT_TRUE(engine.AddGroundItem(level->slot, 0, 0, 1, Item(smallValuable), 0, RulesEngine::kNeverExpires, 0, 0));
    // Counted after both additions, so count - 2 is the item on the ground and count - 1 the one
    // in the chest.
    const uint32_t count = level->groundItems.count;
    game.players[1].panelMode = 2;
    // The panel target equals the container id of the item added above. The chest counts as open,
    // so the refusals below cannot come from a closed one.
    game.players[1].panelTarget = 1;
    PutInBag(*player, Item(sword), 0, 0);

    // Both the check and the real request are tried for each item, since a refusal in the check
    // alone would not protect the item.
    for (uint32_t i = count - 2; i < count; ++i) {
        const uint64_t id = level->groundItems.data[i].uniqueId;
        EXPECT_FALSE(engine.DestroyItem(1, 0, int(id >> 32), int(uint32_t(id)), true)) << i;
        EXPECT_FALSE(engine.DestroyItem(1, 0, int(id >> 32), int(uint32_t(id)), false)) << i;
    }
    EXPECT_FALSE(engine.DestroyItem(1, 2, 0, 0, true)) << "a cell of the open chest";
    EXPECT_FALSE(engine.DestroyItem(1, 2, 0, 0, false));
    EXPECT_EQ(level->groundItems.count, count);
    EXPECT_FALSE(engine.DestroyItem(1, 1, 0, 0, false)) << "another player's bag is not the sender's";
    EXPECT_EQ(At(0, 0).type, sword);
    EXPECT_FALSE(engine.DestroyItem(1, 1, kPlaceEquipment, 11, false)) << "a slot out of range";
    EXPECT_FALSE(engine.UseItem(other, kPlaceBelt, 12, nullptr, -1, 0, 0));
    EXPECT_FALSE(engine.SelectQuickWeapons(1, 7, 1));
    EXPECT_EQ(other.inventory.quickSets[0], 0);
    // What it holds in its own places it destroys.
    PutInBag(other, Item(sword), 0, 0);
    // The same kind of item in the same cell as the refused sword of player 0, but this time among
    // player 1's own places.
    EXPECT_TRUE(engine.DestroyItem(1, 3, 0, 0, false));
    ItemRecord left;
    EXPECT_FALSE(engine.TakeItem(level->slot, 1, 0, 0, &left, true));
    // The server's own player destroys the ground item as before.
    const uint64_t id = level->groundItems.data[count - 2].uniqueId;
    // Index count - 2 still holds the ground item, because none of the refused requests removed
    // anything. Player 0 is local to the server and may destroy what player 1 could not.
    EXPECT_TRUE(engine.DestroyItem(0, 0, int(id >> 32), int(uint32_t(id)), false));
    EXPECT_EQ(level->groundItems.count, count - 1);
}

TEST_F(ItemUseTest, AClientSendsItsUsesAndDestroys)
{
    game.network = true;
    PutInBag(*player, HealthPotion(), 0, 0);
    // True here means the request was sent. The trace line carries the cell, the target and the
    // position, in that order.
    EXPECT_TRUE(engine.UseItem(*player, 0, 0, nullptr, -1, 7, 8));
    EXPECT_TRUE(Traced("send use 0,0 -1 7,8"));
    EXPECT_EQ(At(0, 0).type, potion) << "the server uses it";
    EXPECT_TRUE(engine.DestroyItem(0, 1, 0, 0, true));
    // The client's bag stays as it is even after a real destroy; the item goes when the server
    // says so.
    EXPECT_TRUE(engine.DestroyItem(0, 1, 0, 0, false));
    EXPECT_TRUE(Traced("send destroy 1 0,0"));
    EXPECT_EQ(At(0, 0).type, potion);
    // Its check answers as the server will: a ground item is not its own.
    ASSERT_TRUE(engine.AddGroundItem(level->slot, 320, 300, -1, Item(smallValuable), 0, RulesEngine::kNeverExpires,
                                     0, 0));
    const uint64_t id = level->groundItems.data[level->groundItems.count - 1].uniqueId;
    // Outside a network game the same check on a ground item answers true for player 0; as a
    // client the player is held to the rules for remote players.
    EXPECT_FALSE(engine.DestroyItem(0, 0, int(id >> 32), int(uint32_t(id)), true));
}

} // namespace
