// Fuzz target: inventory blocks on arbitrary bytes.
//
// The input is loaded without a being and into a being (through a stand-in
// of the rules engine's item operations). A block that loads is written
// again with and without names: the sizes must match what was computed and
// the block must load back to the same inventory. A refused block must
// leave the being's items alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"

namespace {

// Runs each input through the inventory loader twice, with and without a target, and aborts if the
// two loads disagree on whether it is acceptable. The target counts the item moves asked of it,
// which shows whether a refused load had already begun to act. An accepted inventory then goes
// through sizing, saving, loading and comparing for both forms of block. The item table is built
// once and shared by later runs, so an input must not alter it, or results would depend on earlier
// inputs.
ItemDatabase& Items()
{
    static ItemDatabase* items = [] {
        auto* db = new ItemDatabase;
        const char* names[] = {"sword", "a", "shield", "flask"};
        const int classes[] = {kItemWeapon, kItemRing, kItemShield, kItemPotion};
        for (int i = 0; i < 4; ++i) {
            db->AddType(classes[i]);
            std::strcpy(db->GetType(i)->name, names[i]);
        }
        db->RecountTypes();
        return db;
    }();
    return *items;
}

// Refers to the caller's inventory instead of copying it, so that inventory must outlive this
// object. Takes and places raise the counter; belt assignments do not.
class Being : public InventoryTarget {
public:
    explicit Being(Inventory& inventory) : inv(inventory) {}
    int GetPlayerSlot() override { return 1; }
    void TakeItem(int place, int index) override
    {
        ++calls;
        // An index out of range fails its own test and falls through to the last branch, which
        // drops the last bag entry, so the fixed arrays are never indexed out of bounds.
        if (place == kPlaceEquipment && index >= 0 && index < kEquipmentSlots)
            inv.equipment[index].MakeEmpty();
        else if (place == kPlaceStoredWeapons && index >= 0 && index < kStoredWeaponRecords)
            inv.stored[index].MakeEmpty();
        else if (place == kPlaceBelt && index >= 0 && index < kBeltSlots)
            inv.belt[index] = BeltEntry();
        else if (inv.bag.count > 0)
            inv.bag.RemoveRange(inv.bag.count - 1, 1);
    }
    void PlaceItem(int place, int index, const ItemRecord& item) override
    {
        ++calls;
        if (item.IsEmpty())
            std::abort(); // empty items are never placed
        // Positions are checked but nothing is stored, so the held inventory cannot be compared
        // with the block after a load.
        if (place == kPlaceEquipment && (index < 0 || index >= kEquipmentSlots))
            std::abort();
        if (place == kPlaceStoredWeapons && (index < 0 || index >= kStoredWeaponRecords))
            std::abort();
        if (place == kPlaceBelt && (index < 0 || index >= kBeltSlots))
            std::abort();
    }
    // The answers vary by slot so that the loader meets refusals too: slot 0 takes a spell or a
    // skill, slot 2 only a spell, slot 3 only a skill, slot 1 neither.
    bool AssignSpellToBelt(int beltSlot, int) override { return beltSlot % 2 == 0; }
    bool AssignSkillToBelt(int beltSlot, int) override { return beltSlot % 3 == 0; }

    Inventory& inv;
    int calls = 0;
};

bool Same(const Inventory& a, const Inventory& b)
{
    for (int i = 0; i < kEquipmentSlots; ++i)
        if (!(a.equipment[i] == b.equipment[i]))
            return false;
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        if (!(a.stored[i] == b.stored[i]))
            return false;
    // Equal bag counts must be established here, because the bag loop below indexes both bags by
    // the count of the first. That loop also makes entry order matter.
    if (std::memcmp(a.quickSets, b.quickSets, kQuickWeaponSets) != 0 || a.bag.count != b.bag.count)
        return false;
    for (int i = 0; i < kBeltSlots; ++i)
        if (a.belt[i].kind != b.belt[i].kind || a.belt[i].value != b.belt[i].value || !(a.belt[i].item == b.belt[i].item))
            return false;
    for (uint32_t i = 0; i < a.bag.count; ++i)
        if (!(a.bag.data[i].item == b.bag.data[i].item) || a.bag.data[i].x != b.bag.data[i].x ||
            a.bag.data[i].y != b.bag.data[i].y)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InventoryManager manager;
    manager.SetItemDatabase(&Items());

    // Into a being that holds something.
    Inventory held;
    // Type 0 is the sword, the first type added to the table. The count of 7 is a marker that the
    // check after the load looks for.
    held.equipment[kSlotWeapon].type = 0;
    held.equipment[kSlotWeapon].count = 7;
    Being being(held);
    const bool intoBeing = manager.LoadInventory(held, data, size, &being);
    if (!intoBeing && (being.calls != 0 || held.equipment[kSlotWeapon].count != 7))
        std::abort();

    Inventory inventory;
    const bool loaded = manager.LoadInventory(inventory, data, size, nullptr);
    if (loaded != intoBeing)
        std::abort();
    if (!loaded)
        return 0;

    // LoadInventory is given no flags, so the same call has to read both forms.
    for (int flags : {0, kInventoryItemsByName}) {
        const int expected = manager.GetInventorySize(inventory, flags);
        std::vector<uint8_t> block(static_cast<size_t>(expected));
        size_t written = 0;
        if (!manager.SaveInventory(inventory, block.data(), block.size(), flags, &written) ||
            written != block.size())
            std::abort();
        Inventory again;
        if (!manager.LoadInventory(again, block.data(), block.size(), nullptr) || !Same(inventory, again))
            std::abort();
    }
    return 0;
}
