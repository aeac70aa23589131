// Reading and writing inventories and item records, and the item areas of
// the user interface mapped to inventory places.
//
// The inventory block (inside the being blob and the network messages),
// little-endian, no alignment:
//     format byte 0; item flags (int32; bit 0: items by type name);
//     11 equipment items; 4 stored weapon-set items; the 3 set numbers;
//     10 belt entries {kind byte, int32 value, item};
//     bag count n (int32); n bag entries {int32 x, int32 y, item}.
// An item is, without names, its int32 type index and, unless that is -1,
// the 34 bytes of count (int32), maximum (int32), flags (byte) and five
// attributes {id byte, int32 value}; with names, the type's name as a
// zero-ended string and, unless it is empty, the same 34 bytes.
//
// Blocks are read with the length their carrier gives; a block that is cut
// short, lies about its bag count, puts a bag entry outside the bag (a
// negative cell) or has another format byte is refused as a whole. An item whose type the item database does not hold (an unknown
// name, an index outside the table) leaves its slot empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/inventory/Inventory.h"

class ItemDatabase;

constexpr int32_t kInventoryItemsByName = 1; // item flags bit 0
constexpr int kItemRecordTailSize = 34;      // the bytes of an item after its type

// The being whose inventory a block is loaded into, as the loader reaches
// it: its player slot and the rules engine's item operations on it, through
// which layers, effects and the user interface follow the change.
class InventoryTarget {
public:
    virtual ~InventoryTarget() = default;
    // -1 for a being no player controls, 0..15 a player's.
    virtual int GetPlayerSlot() = 0;
    // RulesEngine::TakeItem: takes the item of the place (a bag entry is named
    // by its cell x, y) out of the being and drops it.
    virtual void TakeItem(int place, int index) = 0;
    // RulesEngine::PlaceItem: puts the item into the place (a bag cell x, y).
    virtual void PlaceItem(int place, int index, const ItemRecord& item) = 0;
    // RulesEngine::AssignSpellToBelt / AssignSkillToBelt for the being's player.
    virtual bool AssignSpellToBelt(int beltSlot, int spellId) = 0;
    virtual bool AssignSkillToBelt(int beltSlot, int skillId) = 0;
};

class InventoryManager {
public:
    InventoryManager() = default;
    ~InventoryManager() = default;

    // The item database that resolves type names and checks type indices;
    // without one no name resolves and every index is taken as it is.
    void SetItemDatabase(const ItemDatabase* npItems) { _items = npItems; }

    // Every item empty, the set numbers 0, 1, 2, every belt entry empty, no bag.
    void ResetInventory(Inventory& inventory) const;

    // The bytes of one item encoding: 4 or 38 without names, 1 or the name's
    // length + 35 with names.
    int GetItemSize(int typeIndex, int flags) const;
    // The bytes SaveInventory writes.
    int GetInventorySize(const Inventory& inventory, int flags) const;

    // Appends one item encoding at out[*position ..] (capacity bytes in all)
    // and moves the position past it; false when it does not fit or, with
    // names, the type has no name in the database.
    bool SaveItem(uint8_t* out, size_t capacity, size_t* position, const ItemRecord& item, int flags) const;
    // Reads one item encoding from size bytes; *length gets the bytes it took
    // (0 when the data is cut short). False for cut data and for a type the
    // database does not hold (the item then empty); an empty name or the
    // index -1 is an empty item and true.
    bool LoadItem(const uint8_t* data, size_t size, ItemRecord& item, int flags, size_t* length) const;

    // Writes the block into a buffer of `capacity` bytes; *written (when
    // given) gets its size. False when the buffer is too small or an item
    // cannot be written.
    bool SaveInventory(const Inventory& inventory, uint8_t* buffer, size_t capacity, int flags,
                       size_t* written = nullptr) const;
    // Reads a block of `size` bytes (bytes after the block are ignored).
    // Without a target the inventory becomes the block's. With one, the
    // block is read whole first; only then are the being's items taken off
    // and the block's given to it through the target. A refused block leaves
    // the inventory untouched.
    bool LoadInventory(Inventory& inventory, const uint8_t* data, size_t size, InventoryTarget* npTarget) const;

private:
    const ItemDatabase* _items = nullptr;
};

// ---- item areas of the user interface -----------------------------------------------------

// An item area's token (UIObjectToken) as the mapping uses it.
class ItemAreaToken {
public:
    virtual ~ItemAreaToken() = default;
    // UIObjectToken::Matches: the token's name and the text contain one another.
    virtual bool Matches(const char* npText) = 0;
    // Replaces the token's name.
    virtual void SetName(const char* npName) = 0;
};

// What the mapping asks the user interface.
class ItemAreaUI {
public:
    virtual ~ItemAreaUI() = default;
    // UI::IsComponentActive: the "_uic" panel and all its parents are shown.
    virtual bool IsComponentActive(const char* npComponentName) = 0;
    // Whether the button's state is "lock".
    virtual bool IsButtonLocked(const char* npButtonName) = 0;
};

// Maps an item area to a place: bag pages add 11 per page to *index (the
// place stays as the caller set it), equipment areas give -1 and their slot
// (with quickWeaponCheck, the weapon and shield of a quick-weapon set shown
// but not worn give -2 and its stored record), belt areas -3 and their slot.
// False for any other area, and with quickWeaponCheck and no inventory.
bool GetItemAreaLocation(ItemAreaToken& token, int* place, int* index, bool quickWeaponCheck,
                         const Inventory* npInventory, ItemAreaUI& ui);
