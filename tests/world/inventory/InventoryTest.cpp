// The inventory block, loading it into a being, and item areas.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/world/items/ItemTestKit.h"
#include "world/inventory/InventoryManager.h"

namespace {

using itemkit::AddTypeTo;
using itemkit::MakeType;

// The being as the loader reaches it: the rules engine's item operations
// act on its inventory and are recorded.
class FakeBeing : public InventoryTarget {
public:
    // Keeps a reference, so the inventory must outlive this object. The default slot of -1 stands
    // for a being that is no player.
    explicit FakeBeing(Inventory& inventory, int playerSlot = -1) : inv(inventory), slot(playerSlot) {}

    int GetPlayerSlot() override { return slot; }
    // Equipment, stored weapons and belt have place codes of their own (-1, -2 and -3 in the
    // expected calls below). Any other place is a bag column, with index as the row.
    void TakeItem(int place, int index) override
    {
        calls.push_back("take " + std::to_string(place) + " " + std::to_string(index));
        if (place == kPlaceEquipment)
            inv.equipment[index].MakeEmpty();
        else if (place == kPlaceStoredWeapons)
            inv.stored[index].MakeEmpty();
        else if (place == kPlaceBelt)
            inv.belt[index] = BeltEntry();
        else
            for (uint32_t i = 0; i < inv.bag.count; ++i)
                if (inv.bag.data[i].x == place && inv.bag.data[i].y == index) {
                    // Removal changes the list being walked, so the loop stops at the first match;
                    // one call takes at most one entry.
                    inv.bag.RemoveRange(i, 1);
                    break;
                }
    }
    void PlaceItem(int place, int index, const ItemRecord& item) override
    {
        calls.push_back("place " + std::to_string(place) + " " + std::to_string(index));
        if (place == kPlaceEquipment)
            inv.equipment[index] = item;
        else if (place == kPlaceStoredWeapons)
            inv.stored[index] = item;
        else if (place == kPlaceBelt)
            inv.belt[index] = {kBeltItem, 0, item};
        else {
            // The old count is the position of the new entry. Room is made first, then the count
            // is raised, and only then is the entry written.
            const uint32_t i = inv.bag.count;
            ASSERT_TRUE(inv.bag.Grow(1));
            ++inv.bag.count;
            inv.bag.data[i] = {item, place, index};
        }
    }
    bool AssignSpellToBelt(int beltSlot, int spellId) override
    {
        // Recorded before the refusal check, so a refused assignment still appears in calls.
        calls.push_back("spell " + std::to_string(beltSlot) + " " + std::to_string(spellId));
        if (refuse.count(spellId))
            return false;
        inv.belt[beltSlot] = {kBeltSpell, spellId, ItemRecord()};
        return true;
    }
    bool AssignSkillToBelt(int beltSlot, int skillId) override
    {
        calls.push_back("skill " + std::to_string(beltSlot) + " " + std::to_string(skillId));
        if (refuse.count(skillId))
            return false;
        inv.belt[beltSlot] = {kBeltSkill, skillId, ItemRecord()};
        return true;
    }

    Inventory& inv;
    int slot;
    std::vector<std::string> calls;
    // Ids that both assign methods turn down, leaving the belt slot untouched. Spells and skills
    // share this one set.
    std::set<int> refuse;
};

// Gives the tests a manager bound to a small item database, plus helpers that make random
// inventories, save them and compare them.
class Inventories : public itemkit::ItemFixture {
protected:
    void SetUp() override
    {
        ItemFixture::SetUp();
        for (const char* name : {"sword", "axe", "dagger"})
            AddTypeTo(db, MakeType(kItemWeapon, name, 60));
        AddTypeTo(db, MakeType(kItemShield, "buckler", 50));
        AddTypeTo(db, MakeType(kItemPotion, "flask", 1));
        // By name, a record takes the name, its terminator and 34 more bytes: 35 + 1 + 34 = 70 for
        // this type, against 38 by index. A fixed record size would fail here.
        AddTypeTo(db, MakeType(kItemRing, "a_ring_with_a_rather_long_type_name", 100));
        manager.SetItemDatabase(&db);
    }

    // One record in four is left empty. The others get a type the database holds, because saving
    // by name fails for an unknown type; the remaining fields can be anything, including a
    // negative count.
    ItemRecord Random()
    {
        ItemRecord item;
        if (GameRand() % 4 == 0)
            return item;
        item.type = GameRand() % db.GetTypeCount();
        item.count = GameRand() - 16000;
        item.maximum = GameRand() * 65536 + GameRand();
        item.flags = static_cast<uint8_t>(GameRand());
        // Every slot is filled, so the records are not limited to tidy lists with an end marker.
        // The shift is done on unsigned values to avoid signed overflow.
        for (ItemAttribute& attribute : item.attributes)
            attribute = {static_cast<uint8_t>(GameRand()),
                         static_cast<int32_t>((uint32_t(GameRand()) << 17) ^ uint32_t(GameRand()))};
        return item;
    }
    Inventory RandomInventory()
    {
        Inventory inv;
        for (ItemRecord& item : inv.equipment)
            item = Random();
        for (ItemRecord& item : inv.stored)
            item = Random();
        for (uint8_t& set : inv.quickSets)
            set = static_cast<uint8_t>(GameRand() % 3);
        // Kind, value and item are drawn independently, so a spell entry may also carry an item.
        // Saving has to keep all three whatever the kind.
        for (BeltEntry& entry : inv.belt)
            entry = {static_cast<uint8_t>(GameRand() % 4), GameRand() % 120, Random()};
        // From 0 to 11 entries, so an empty bag and a Grow of 0 are covered too.
        const uint32_t n = static_cast<uint32_t>(GameRand() % 12);
        EXPECT_TRUE(inv.bag.Grow(n));
        inv.bag.count = n;
        // Columns run from 0 to 10 and rows from 0 to 6, never negative, since a block with a
        // negative cell is refused. Two entries may draw the same cell, and both must survive a
        // round trip.
        for (BagEntry& entry : inv.bag)
            entry = {Random(), GameRand() % 11, GameRand() % 7};
        return inv;
    }
    std::vector<uint8_t> Save(const Inventory& inv, int flags)
    {
        // The buffer is exactly as large as GetInventorySize says, so a size that is too small
        // makes the save fail and one that is too large shows in the written count.
        std::vector<uint8_t> block(static_cast<size_t>(manager.GetInventorySize(inv, flags)));
        size_t written = 0;
        EXPECT_TRUE(manager.SaveInventory(inv, block.data(), block.size(), flags, &written));
        EXPECT_EQ(written, block.size());
        return block;
    }
    static void ExpectSame(const Inventory& a, const Inventory& b)
    {
        for (int i = 0; i < kEquipmentSlots; ++i)
            EXPECT_EQ(a.equipment[i], b.equipment[i]) << "equipment " << i;
        for (int i = 0; i < kStoredWeaponRecords; ++i)
            EXPECT_EQ(a.stored[i], b.stored[i]) << "stored " << i;
        for (int i = 0; i < kQuickWeaponSets; ++i)
            EXPECT_EQ(a.quickSets[i], b.quickSets[i]);
        for (int i = 0; i < kBeltSlots; ++i) {
            EXPECT_EQ(a.belt[i].kind, b.belt[i].kind) << "belt " << i;
            EXPECT_EQ(a.belt[i].value, b.belt[i].value) << "belt " << i;
            EXPECT_EQ(a.belt[i].item, b.belt[i].item) << "belt " << i;
        }
        // The ASSERT leaves this function before the loop can index past the shorter bag; it does
        // not end the calling test. Bag order counts, as entries are compared by position.
        ASSERT_EQ(a.bag.count, b.bag.count);
        for (uint32_t i = 0; i < a.bag.count; ++i) {
            EXPECT_EQ(a.bag.data[i].item, b.bag.data[i].item) << "bag " << i;
            EXPECT_EQ(a.bag.data[i].x, b.bag.data[i].x);
            EXPECT_EQ(a.bag.data[i].y, b.bag.data[i].y);
        }
    }

    InventoryManager manager;
};

} // namespace

TEST_F(Inventories, EmptyInventorySizes)
{
    Inventory inv;
    // Entries are put in the bag first so that the reset has something to clear.
    inv.bag.Grow(3);
    inv.bag.count = 3;
    manager.ResetInventory(inv);
    EXPECT_EQ(inv.bag.count, 0u);
    EXPECT_EQ(inv.quickSets[2], 2);
    // An empty record takes 4 bytes by index and 1 by name. The sizes differ by 162 - 87 = 75,
    // which is 3 bytes for each of 25 item records.
    EXPECT_EQ(manager.GetInventorySize(inv, 0), 162);
    EXPECT_EQ(manager.GetInventorySize(inv, kInventoryItemsByName), 87);
    EXPECT_EQ(Save(inv, 0).size(), 162u);
    EXPECT_EQ(Save(inv, kInventoryItemsByName).size(), 87u);
    EXPECT_EQ(manager.GetItemSize(-1, 0), 4);
    EXPECT_EQ(manager.GetItemSize(0, 0), 38);
    // Three letters, then the terminator and the 34 bytes that follow the type in both formats; by
    // index it is 4 + 34.
    EXPECT_EQ(manager.GetItemSize(db.FindType("axe"), kInventoryItemsByName), 3 + 35);
}

TEST_F(Inventories, RandomInventoriesSaveAndLoadBack)
{
    for (int round = 0; round < 60; ++round) {
        const Inventory original = RandomInventory();
        for (int flags : {0, kInventoryItemsByName}) {
            const std::vector<uint8_t> block = Save(original, flags);
            Inventory loaded;
            // The load gets no flags, so the block itself must tell whether its items are stored
            // by index or by name.
            ASSERT_TRUE(manager.LoadInventory(loaded, block.data(), block.size(), nullptr));
            ExpectSame(original, loaded);
        }
    }
}

TEST_F(Inventories, BadBlocksAreRefusedAndChangeNothing)
{
    Inventory source = RandomInventory();
    // The random bag is replaced by two known entries, so the byte positions altered below exist
    // in every run.
    source.bag.count = 0;
    ASSERT_TRUE(source.bag.Grow(2));
    source.bag.count = 2;
    source.bag.data[0] = {itemkit::MakeItem(1, 5, 60), 1, 1};
    source.bag.data[1] = {itemkit::MakeItem(2, 6, 60), 3, 1};

    for (int flags : {0, kInventoryItemsByName}) {
        const std::vector<uint8_t> good = Save(source, flags);
        std::vector<std::vector<uint8_t>> bad;
        std::vector<uint8_t> format = good;
        format[0] = 1;
        bad.push_back(format);
        // Every shorter length is tried, from no bytes at all to one byte missing.
        for (size_t cut = 0; cut < good.size(); ++cut)
            bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        // The bag count ends the block of the same inventory without a bag.
        Inventory bagless = source;
        bagless.bag.count = 0;
        // With no entries after it, the 4-byte count is the last thing in the block. Everything
        // before it is the same in both inventories, so the position also holds for the good
        // block, in either format.
        const size_t countAt = Save(bagless, flags).size() - 4;
        // A count of 3 promises one entry more than the block holds. The large values lie around
        // the signed limit, where a size computed from the count could overflow or turn negative.
        for (uint32_t lie : {3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            std::vector<uint8_t> lying = good;
            // The count is stored low byte first, so 3 becomes 03 00 00 00.
            for (int i = 0; i < 4; ++i)
                lying[countAt + i] = static_cast<uint8_t>(lie >> (8 * i));
            bad.push_back(lying);
        }
        // A bag entry in a negative cell would name another place.
        for (size_t at : {countAt + 4, countAt + 8}) {
            std::vector<uint8_t> outside = good;
            // Each entry begins with its column and row, 4 bytes each, low byte first. Setting the
            // top byte turns cell 1 into 0xFF000001, which is -16777215 as a signed number.
            outside[at + 3] = 0xFF;
            bad.push_back(outside);
        }
        for (size_t i = 0; i < bad.size(); ++i) {
            Inventory being = RandomInventory();
            const Inventory before = being;
            FakeBeing target(being, 0);
            EXPECT_FALSE(manager.LoadInventory(being, bad[i].data(), bad[i].size(), &target)) << i;
            // No recorded call means the whole block was checked before the first item was taken.
            // A loader that took items while still reading would fail here on the later cuts.
            EXPECT_TRUE(target.calls.empty()) << "the being keeps its items " << i;
            ExpectSame(before, being);
            // The same block is tried without a target, where the loader writes to the inventory
            // directly and must still leave it alone.
            EXPECT_FALSE(manager.LoadInventory(being, bad[i].data(), bad[i].size(), nullptr)) << i;
            ExpectSame(before, being);
        }
        // Bytes after the block belong to its carrier.
        std::vector<uint8_t> longer = good;
        longer.push_back(0x55);
        Inventory loaded;
        ASSERT_TRUE(manager.LoadInventory(loaded, longer.data(), longer.size(), nullptr));
        ExpectSame(source, loaded);
    }
}

TEST_F(Inventories, UnknownItemTypesLeaveTheirSlotEmpty)
{
    Inventory inv;
    inv.equipment[kSlotWeapon] = itemkit::MakeItem(db.FindType("sword"), 10, 60);
    inv.equipment[kSlotShield] = itemkit::MakeItem(db.FindType("buckler"), 10, 50);
    const std::vector<uint8_t> byIndex = Save(inv, 0);
    const std::vector<uint8_t> byName = Save(inv, kInventoryItemsByName);

    ItemDatabase fewer; // the buckler's type is missing from this table
    // The sword is the first type here, so its index is 0, and the buckler's index and name both
    // have no match.
    AddTypeTo(fewer, MakeType(kItemWeapon, "sword", 60));
    InventoryManager other;
    other.SetItemDatabase(&fewer);
    for (const std::vector<uint8_t>* block : {&byIndex, &byName}) {
        Inventory loaded;
        // An unknown type does not fail the load. Only its slot stays empty, and the rest of the
        // block is still read in step.
        ASSERT_TRUE(other.LoadInventory(loaded, block->data(), block->size(), nullptr));
        EXPECT_EQ(loaded.equipment[kSlotWeapon].type, 0);
        EXPECT_EQ(loaded.equipment[kSlotWeapon].count, 10);
        EXPECT_TRUE(loaded.equipment[kSlotShield].IsEmpty());
    }

    // One item at a time.
    ItemRecord item;
    size_t length = 0;
    // A name of four letters with its terminator, then 34 bytes of record, 39 in all.
    const uint8_t unknown[] = {'r', 'o', 'b', 'e', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0,
                               0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(manager.LoadItem(unknown, sizeof unknown, item, kInventoryItemsByName, &length));
    EXPECT_TRUE(item.IsEmpty());
    // The full length is reported even though the type is unknown, so a caller can step over the
    // record. A cut record also returns false but reports 0, which tells the two failures apart.
    EXPECT_EQ(length, 5u + 34u);
    EXPECT_FALSE(manager.LoadItem(unknown, 20, item, kInventoryItemsByName, &length)) << "cut";
    EXPECT_EQ(length, 0u);
    // By name, an empty record is a lone terminator; by index, it is the type -1 in four bytes.
    // Both load successfully, unlike an unknown type.
    const uint8_t empty[] = {0};
    EXPECT_TRUE(manager.LoadItem(empty, 1, item, kInventoryItemsByName, &length));
    EXPECT_EQ(length, 1u);
    const uint8_t none[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(manager.LoadItem(none, 4, item, 0, &length));
    EXPECT_TRUE(item.IsEmpty());

    // A type the database does not hold cannot be written by name.
    Inventory stray;
    stray.equipment[0] = itemkit::MakeItem(77, 1, 1);
    std::vector<uint8_t> buffer(500);
    EXPECT_FALSE(manager.SaveInventory(stray, buffer.data(), buffer.size(), kInventoryItemsByName));
    // By index the number is written without needing a name, so the same inventory can be saved
    // this way.
    EXPECT_TRUE(manager.SaveInventory(stray, buffer.data(), buffer.size(), 0));
    // An empty inventory alone needs 162 bytes by index, so 100 cannot hold this one.
    EXPECT_FALSE(manager.SaveInventory(stray, buffer.data(), 100, 0)) << "too small a buffer";
}

TEST_F(Inventories, LoadingIntoABeingGoesThroughTheRules)
{
    const int sword = db.FindType("sword"), axe = db.FindType("axe"), dagger = db.FindType("dagger");
    // Fills each kind of place, with different belt kinds side by side, so the order of the calls
    // can be checked from start to end.
    Inventory block;
    block.equipment[kSlotWeapon] = itemkit::MakeItem(sword, 30, 60);
    block.stored[2] = itemkit::MakeItem(axe, 20, 60);
    block.quickSets[0] = 2;
    block.quickSets[2] = 0;
    block.belt[0] = {kBeltItem, 0, itemkit::MakeItem(db.FindType("flask"), 1, 1)};
    block.belt[1] = {kBeltSpell, 12, ItemRecord()};
    block.belt[2] = {kBeltSkill, 91, ItemRecord()};
    block.belt[3] = {kBeltSpell, 13, ItemRecord()};
    ASSERT_TRUE(block.bag.Grow(1));
    block.bag.count = 1;
    block.bag.data[0] = {itemkit::MakeItem(dagger, 5, 60), 4, 2};
    const std::vector<uint8_t> bytes = Save(block, kInventoryItemsByName);

    // A player's being holding other things.
    Inventory being;
    // None of these items may remain after the load. Two bag entries are needed to show the order
    // in which the bag is emptied.
    being.equipment[kSlotHead] = itemkit::MakeItem(axe, 1, 1);
    ASSERT_TRUE(being.bag.Grow(2));
    being.bag.count = 2;
    being.bag.data[0] = {itemkit::MakeItem(sword, 1, 1), 0, 0};
    being.bag.data[1] = {itemkit::MakeItem(axe, 1, 1), 6, 3};
    FakeBeing player(being, 2);
    // Spell 13 is the one in belt slot 3 of the block.
    player.refuse = {13};
    ASSERT_TRUE(manager.LoadInventory(being, bytes.data(), bytes.size(), &player));

    std::vector<std::string> expected;
    // All slots are taken, the empty ones included, and the old items are gone before the first
    // new one is placed.
    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        expected.push_back("take -1 " + std::to_string(slot));
    expected.push_back("take 6 3"); // the bag from the last entry to the first
    expected.push_back("take 0 0");
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        expected.push_back("take -2 " + std::to_string(i));
    for (int slot = 0; slot < kBeltSlots; ++slot)
        expected.push_back("take -3 " + std::to_string(slot));
    // Only filled slots of the block lead to a call, in the order equipment, stored weapons, belt,
    // bag. The quick sets cause no call, yet the comparison below expects them to be loaded.
    expected.insert(expected.end(),
                    {"place -1 9", "place -2 2", "place -3 0", "spell 1 12", "skill 2 91", "spell 3 13", "place 4 2"});
    EXPECT_EQ(player.calls, expected);
    // Belt slot 3 must hold spell 13 although the being refused it, so a refusal does not leave
    // the slot empty.
    ExpectSame(block, being);

    // Another being's spells and skills are copied as they are.
    Inventory npc;
    // Slot -1 makes this a being that is no player, so its belt spells must arrive without
    // AssignSpellToBelt being called.
    FakeBeing other(npc, -1);
    ASSERT_TRUE(manager.LoadInventory(npc, bytes.data(), bytes.size(), &other));
    for (const std::string& call : other.calls)
        EXPECT_EQ(call.find("spell"), std::string::npos) << call;
    ExpectSame(block, npc);
}

TEST_F(Inventories, FreeBeltSlot)
{
    Inventory inv;
    EXPECT_EQ(inv.FindFreeBeltSlot(), 0);
    for (int slot = 0; slot < kBeltSlots; ++slot)
        inv.belt[slot].kind = slot % 2 ? kBeltSpell : kBeltItem;
    EXPECT_EQ(inv.FindFreeBeltSlot(), kNoFreeBeltSlot);
    EXPECT_EQ(kNoFreeBeltSlot, 255);
    // Changing the kind alone frees the slot; value and item do not matter to the search.
    inv.belt[7].kind = kBeltEmpty;
    EXPECT_EQ(inv.FindFreeBeltSlot(), 7);
}

// ---- item areas ---------------------------------------------------------------------------

namespace {

// A token matches when either text contains the other, so a short area name finds a longer token
// and the reverse. An empty text matches every token.
class Token : public ItemAreaToken {
public:
    explicit Token(std::string n) : name(std::move(n)) {}
    bool Matches(const char* text) override
    {
        return name.find(text) != std::string::npos || std::string(text).find(name) != std::string::npos;
    }
    void SetName(const char* text) override { name = text; }
    std::string name;
};

// A component counts as hidden and a button as unlocked unless the test lists its name.
class FakeUI : public ItemAreaUI {
public:
    bool IsComponentActive(const char* name) override { return shown.count(name) != 0; }
    bool IsButtonLocked(const char* name) override { return locked.count(name) != 0; }
    std::set<std::string> shown;
    std::set<std::string> locked;
};

// One call of GetItemAreaLocation: the token and the state of the interface, then the expected
// result, place and index. A null tokenAfter leaves the token's name unchecked.
struct AreaCase {
    const char* what;
    const char* token;
    std::set<std::string> shown;
    std::set<std::string> locked;
    bool quickCheck;
    bool ok;
    int place;
    int index;
    const char* tokenAfter;
};

} // namespace

TEST(ItemAreas, MapToPlaces)
{
    Inventory inv;
    // A value of 1 or 2 picks a pair of stored records starting at 2 * (value - 1), weapon first
    // and shield second. Set 1 holds 2, so its weapon is in record 2; set 2 holds 1, so its shield
    // is in record 1.
    inv.quickSets[0] = 0;
    inv.quickSets[1] = 2;
    inv.quickSets[2] = 1;
    // Each bag page adds 11 to the row: row 3 on the second page is 14, on the fifth 47. The token
    // is renamed in the left bag cases where a shop or chest page is shown with its background
    // panel, and keeps its name in the others.
    const std::vector<AreaCase> cases = {
        {"left bag, second shop page, shop open", "#l_#2_bag_ia", {"shop2dt_uic", "shoppingbg_uic", "bag4dt-left_uic"},
         {}, false, true, 7, 3 + 11, "cokoliv"},
        {"left bag, first visible panel wins", "#l_#2_bag_ia", {"chest1dt_uic", "bag2dt-left_uic"}, {}, false, true, 7,
         3, "#l_#2_bag_ia"},
        {"left bag, fifth chest page", "#l_#2_bag_ia", {"chest5dt_uic", "chestbg_uic"}, {}, false, true, 7, 3 + 44,
         "cokoliv"},
        {"right bag, third page", "#r_#2_bag_ia", {"bag3dt-right_uic", "chestbg_uic"}, {}, false, true, 7, 3 + 22,
         "#r_#2_bag_ia"},
        {"second ring", "#2_mapchar_ring2_ia", {}, {}, false, true, -1, 2, nullptr},
        {"weapon of the worn set", "#2_mapchar_weapons_ia", {}, {}, true, true, -1, 9, nullptr},
        {"weapon of set 1, stored in records 2 and 3", "#2_mapchar_weapons_ia", {}, {"lqweapon2_btn"}, true, true, -2,
         2, nullptr},
        {"shield of set 2, stored in records 0 and 1", "#2_mapchar_shield_ia", {}, {"lqweapon3_btn"}, true, true, -2,
         1, nullptr},
        {"weapon without the check", "#2_mapchar_weapons_ia", {}, {"lqweapon2_btn"}, false, true, -1, 9, nullptr},
        {"belt slot 10", "unislot10_ia", {}, {}, false, true, -3, 9, nullptr},
        {"belt slot 1", "unislot1_ia", {}, {}, false, true, -3, 0, nullptr},
        {"another area", "portrait_btn", {}, {}, false, false, 7, 3, nullptr},
    };
    for (const AreaCase& c : cases) {
        Token token(c.token);
        FakeUI ui;
        ui.shown = c.shown;
        ui.locked = c.locked;
        // For bag areas these go in as the cell on the visible page. For an unknown area they must
        // come back unchanged along with the false result.
        int place = 7, index = 3;
        EXPECT_EQ(GetItemAreaLocation(token, &place, &index, c.quickCheck, &inv, ui), c.ok) << c.what;
        EXPECT_EQ(place, c.place) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        if (c.tokenAfter) {
            EXPECT_EQ(token.name, c.tokenAfter) << c.what;
        }
    }
    Token token("#2_mapchar_weapons_ia");
    FakeUI ui;
    int place = 0, index = 0;
    EXPECT_FALSE(GetItemAreaLocation(token, &place, &index, true, nullptr, ui)) << "the check needs an inventory";
}
