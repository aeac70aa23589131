// A being's inventory: worn equipment, two stored quick-weapon sets, a belt
// of quick slots and a bag of items placed on a grid.
//
// Places, as the rules engine and the user interface name them: a bag cell
// (place 0 or more), an equipment slot (-1), a stored weapon-set record (-2)
// and a belt slot (-3).
#pragma once

#include <cstdint>

#include "foundation/Containers/DynArray.h"
#include "world/items/ItemTypes.h"

constexpr int kEquipmentSlots = 11;
constexpr int kStoredWeaponRecords = 4; // weapon and shield of the two sets not worn
constexpr int kQuickWeaponSets = 3;
constexpr int kBeltSlots = 10;
constexpr int kNoFreeBeltSlot = 255;

enum EquipmentSlot : int {
    kSlotQuiver = 0,
    kSlotRing1 = 1,
    kSlotRing2 = 2,
    kSlotFeet = 3,
    kSlotNeck = 4,
    kSlotBelt = 5,
    kSlotHead = 6,
    kSlotBody = 7,
    kSlotHands = 8,
    kSlotWeapon = 9,
    kSlotShield = 10,
};

enum InventoryPlace : int {
    kPlaceEquipment = -1,
    kPlaceStoredWeapons = -2,
    kPlaceBelt = -3,
};

enum BeltKind : uint8_t {
    kBeltEmpty = 0,
    kBeltItem = 1,
    kBeltSpell = 2, // value: the spell id
    kBeltSkill = 3, // value: the skill id
};

struct BeltEntry {
    uint8_t kind = kBeltEmpty;
    int32_t value = 0;
    ItemRecord item;
};

struct BagEntry {
    ItemRecord item;
    int32_t x = 0; // the item's cell in the bag grid
    int32_t y = 0;
};

struct Inventory {
    ItemRecord equipment[kEquipmentSlots];
    ItemRecord stored[kStoredWeaponRecords];
    // [0] the set (0, 1 or 2) worn in the weapon and shield slots, [1] the set
    // in stored records 0 and 1, [2] the set in stored records 2 and 3.
    uint8_t quickSets[kQuickWeaponSets] = {0, 1, 2};
    BeltEntry belt[kBeltSlots];
    DynArray<BagEntry> bag;

    // The first belt slot of kind 0; kNoFreeBeltSlot when all are used.
    int FindFreeBeltSlot() const
    {
        for (int i = 0; i < kBeltSlots; ++i)
            if (belt[i].kind == kBeltEmpty)
                return i;
        return kNoFreeBeltSlot;
    }
};
