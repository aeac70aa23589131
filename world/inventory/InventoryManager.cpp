/*
 * Packs inventories and single items into a flat byte block and reads them back. Saving walks the
 * inventory in a fixed order and passes one write position from item to item; loading runs the
 * same order through a BlockReader that tracks what has been consumed. The block carries no field
 * tags, so GetInventorySize, SaveInventory and LoadInventory have to agree on the order and width
 * of the fields. Loading fills a local Inventory first and then either moves it into the caller's
 * or replays it through an InventoryTarget.
 */
#include "world/inventory/InventoryManager.h"

#include <cstring>
#include <string>
#include <utility>

#include "world/items/ItemDatabase.h"

namespace {

// SaveInventory writes this as the first byte and LoadInventory refuses any other value, so
// changing it shuts out blocks saved before.
constexpr uint8_t kBlockFormat = 0;
constexpr int kPlayerSlots = 16;

void Put32(uint8_t* out, int32_t value)
{
    // Shifting the unsigned copy keeps negative values well defined, and going byte by byte makes
    // the result independent of the host's byte order and alignment: 258 becomes 2, 1, 0, 0.
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t Get32(const uint8_t* in)
{
    // Each byte is widened to 32 unsigned bits before its shift; a top byte of 128 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<int32_t>(uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) |
                                (uint32_t(in[3]) << 24));
}

// Writes kItemRecordTailSize bytes without a check, so the caller must have made sure of the room.
void PutTail(uint8_t* out, const ItemRecord& item)
{
    Put32(out, item.count);
    Put32(out + 4, item.maximum);
    out[8] = item.flags;
    for (int i = 0; i < kItemAttributeSlots; ++i) {
        // Attribute i has its id at 9 + 5 * i and its value in the four bytes after it. The fifth
        // has its id at 29 and its value at 30 to 33, which ends the 34 bytes.
        out[9 + 5 * i] = item.attributes[i].id;
        Put32(out + 10 + 5 * i, item.attributes[i].value);
    }
}

// The mirror of PutTail, with the same offsets. It leaves the type alone, which ReadItemEncoding
// fills in, and takes the stored values as they are.
void GetTail(const uint8_t* in, ItemRecord& item)
{
    item.count = Get32(in);
    item.maximum = Get32(in + 4);
    item.flags = in[8];
    for (int i = 0; i < kItemAttributeSlots; ++i)
        item.attributes[i] = {in[9 + 5 * i], Get32(in + 10 + 5 * i)};
}

enum class ItemRead {
    Ok,
    UnknownType, // read whole; the slot stays empty
    Cut,         // the data ends inside the item
};

// *length is set for Ok and for UnknownType, so a caller can step over an item it cannot resolve
// and go on with the next; for Cut it stays 0.
ItemRead ReadItemEncoding(const ItemDatabase* items, const uint8_t* data, size_t size, ItemRecord& item, int flags,
                          size_t* length)
{
    // Emptied first, so that each early return below hands back an empty item.
    item.MakeEmpty();
    *length = 0;
    size_t typeSize = 0;
    bool known = true;
    int32_t type = -1;
    if (flags & kInventoryItemsByName) {
        // The search for the closing zero is bounded by size, so a name without one counts as cut
        // instead of being read past the data.
        const void* end = size != 0 ? std::memchr(data, 0, size) : nullptr;
        if (end == nullptr)
            return ItemRead::Cut;
        // Counts the closing zero too: a three-letter name gives 4, and an empty name gives 1.
        typeSize = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
        if (typeSize == 1) {
            *length = 1;
            return ItemRead::Ok;
        }
        const std::string name(reinterpret_cast<const char*>(data), typeSize - 1);
        type = items != nullptr ? items->FindType(name.c_str()) : -1;
        known = type >= 0;
    } else {
        if (size < 4)
            return ItemRead::Cut;
        typeSize = 4;
        type = Get32(data);
        if (type == -1) {
            *length = 4;
            return ItemRead::Ok;
        }
        // A negative index other than -1 is unknown even without a database.
        known = type >= 0 && (items == nullptr || type < items->GetTypeCount());
    }
    // Both branches leave typeSize no larger than size, so this unsigned subtraction cannot wrap.
    if (size - typeSize < static_cast<size_t>(kItemRecordTailSize))
        return ItemRead::Cut;
    *length = typeSize + kItemRecordTailSize;
    if (!known)
        return ItemRead::UnknownType;
    GetTail(data + typeSize, item);
    item.type = type;
    return ItemRead::Ok;
}

// Reads a block front to back; every read fails once the data runs out.
class BlockReader {
public:
    BlockReader(const ItemDatabase* items, const uint8_t* data, size_t size, int flags)
        : _items(items), _data(data), _size(size), _flags(flags)
    {
    }

    // Unchecked: the caller must know that count bytes are there, because Remaining is unsigned
    // and would wrap to a huge number. LoadInventory tests for 5 bytes before it skips 5.
    void Skip(size_t count) { _position += count; }
    size_t Remaining() const { return _size - _position; }

    bool Byte(uint8_t& out)
    {
        if (Remaining() < 1)
            return false;
        out = _data[_position++];
        return true;
    }
    bool Int(int32_t& out)
    {
        if (Remaining() < 4)
            return false;
        out = Get32(_data + _position);
        _position += 4;
        return true;
    }
    // An unknown type is a success here: the position moves past its bytes and the item comes out
    // empty, so one unresolved item does not spoil the rest of the block.
    bool Item(ItemRecord& out)
    {
        size_t length = 0;
        if (ReadItemEncoding(_items, _data + _position, Remaining(), out, _flags, &length) == ItemRead::Cut)
            return false;
        _position += length;
        return true;
    }

private:
    const ItemDatabase* _items;
    const uint8_t* _data;
    size_t _size;
    int _flags;
    size_t _position = 0;
};

} // namespace

void InventoryManager::ResetInventory(Inventory& inventory) const
{
    for (ItemRecord& item : inventory.equipment)
        item.MakeEmpty();
    for (ItemRecord& item : inventory.stored)
        item.MakeEmpty();
    for (int i = 0; i < kQuickWeaponSets; ++i)
        inventory.quickSets[i] = static_cast<uint8_t>(i);
    for (BeltEntry& entry : inventory.belt)
        entry = BeltEntry();
    inventory.bag.Free();
}

// By name, a type called "Axe" takes 3 + 1 + 34 = 38 bytes. A type without a name is counted with
// length 0, though SaveItem refuses to write it.
int InventoryManager::GetItemSize(int typeIndex, int flags) const
{
    if ((flags & kInventoryItemsByName) == 0)
        return typeIndex == -1 ? 4 : 4 + kItemRecordTailSize;
    if (typeIndex == -1)
        return 1;
    const ItemType* type = _items != nullptr ? _items->GetType(typeIndex) : nullptr;
    const size_t nameLength = type != nullptr ? std::strlen(type->name) : 0;
    return static_cast<int>(nameLength) + 1 + kItemRecordTailSize;
}

int InventoryManager::GetInventorySize(const Inventory& inventory, int flags) const
{
    // The format byte and the four bytes of flags. If every item has type -1 and the bag is empty,
    // the total without names is 5 + 44 + 16 + 3 + 90 + 4 = 162.
    int size = 5;
    for (const ItemRecord& item : inventory.equipment)
        size += GetItemSize(item.type, flags);
    for (const ItemRecord& item : inventory.stored)
        size += GetItemSize(item.type, flags);
    size += kQuickWeaponSets;
    for (const BeltEntry& entry : inventory.belt)
        size += 5 + GetItemSize(entry.item.type, flags);
    size += 4;
    for (const BagEntry& entry : inventory.bag)
        size += 8 + GetItemSize(entry.item.type, flags);
    return size;
}

// The full length is checked before the first byte is written, so a failed call changes neither
// the buffer nor *position.
bool InventoryManager::SaveItem(uint8_t* out, size_t capacity, size_t* position, const ItemRecord& item,
                                int flags) const
{
    size_t at = *position;
    // Keeps the unsigned capacity - at below from wrapping.
    if (at > capacity)
        return false;
    if (flags & kInventoryItemsByName) {
        if (item.IsEmpty()) {
            if (capacity - at < 1)
                return false;
            out[at] = 0;
            *position = at + 1;
            return true;
        }
        const ItemType* type = _items != nullptr ? _items->GetType(item.type) : nullptr;
        const size_t nameLength = type != nullptr ? std::strlen(type->name) : 0;
        // A nameless type must be refused: its lone zero would read back as an empty item, and the
        // 34 bytes after it would be taken for the next fields.
        if (nameLength == 0 || capacity - at < nameLength + 1 + kItemRecordTailSize)
            return false;
        std::memcpy(out + at, type->name, nameLength + 1);
        at += nameLength + 1;
    } else {
        const size_t need = item.IsEmpty() ? 4 : 4 + kItemRecordTailSize;
        if (capacity - at < need)
            return false;
        Put32(out + at, item.type);
        at += 4;
        if (item.IsEmpty()) {
            *position = at;
            return true;
        }
    }
    PutTail(out + at, item);
    *position = at + kItemRecordTailSize;
    return true;
}

bool InventoryManager::LoadItem(const uint8_t* data, size_t size, ItemRecord& item, int flags, size_t* length) const
{
    size_t taken = 0;
    // Null data is treated like cut data: the result is false, the length 0 and the item empty.
    const ItemRead result = data != nullptr ? ReadItemEncoding(_items, data, size, item, flags, &taken) : ItemRead::Cut;
    if (data == nullptr)
        item.MakeEmpty();
    // Also filled in when the result is false for an unknown type, so the caller can still move
    // on.
    if (length != nullptr)
        *length = taken;
    return result == ItemRead::Ok;
}

// On failure the buffer may already hold the front part of a block, and *written is left as it
// was.
bool InventoryManager::SaveInventory(const Inventory& inventory, uint8_t* buffer, size_t capacity, int flags,
                                     size_t* written) const
{
    if (buffer == nullptr || capacity < 5)
        return false;
    buffer[0] = kBlockFormat;
    // The flags travel inside the block, so LoadInventory learns the item encoding from the data
    // and not from its caller.
    Put32(buffer + 1, flags);
    size_t at = 5;
    // at never passes capacity, because each write is checked first; that keeps this subtraction
    // valid.
    auto putInt = [&](int32_t value) {
        if (capacity - at < 4)
            return false;
        Put32(buffer + at, value);
        at += 4;
        return true;
    };
    for (const ItemRecord& item : inventory.equipment)
        if (!SaveItem(buffer, capacity, &at, item, flags))
            return false;
    for (const ItemRecord& item : inventory.stored)
        if (!SaveItem(buffer, capacity, &at, item, flags))
            return false;
    if (capacity - at < kQuickWeaponSets)
        return false;
    std::memcpy(buffer + at, inventory.quickSets, kQuickWeaponSets);
    at += kQuickWeaponSets;
    for (const BeltEntry& entry : inventory.belt) {
        if (capacity - at < 1)
            return false;
        buffer[at++] = entry.kind;
        if (!putInt(entry.value) || !SaveItem(buffer, capacity, &at, entry.item, flags))
            return false;
    }
    if (!putInt(static_cast<int32_t>(inventory.bag.count)))
        return false;
    for (const BagEntry& entry : inventory.bag)
        if (!putInt(entry.x) || !putInt(entry.y) || !SaveItem(buffer, capacity, &at, entry.item, flags))
            return false;
    if (written != nullptr)
        *written = at;
    return true;
}

// With a target, inventory has to be the one the target works on, since the set numbers and some
// belt entries are written into it directly.
bool InventoryManager::LoadInventory(Inventory& inventory, const uint8_t* data, size_t size,
                                     InventoryTarget* npTarget) const
{
    if (data == nullptr || size < 5 || data[0] != kBlockFormat)
        return false;
    const int32_t flags = Get32(data + 1);
    BlockReader reader(_items, data, size, flags);
    reader.Skip(5);

    // The whole block is read before anything of the inventory changes.
    Inventory block;
    for (ItemRecord& item : block.equipment)
        if (!reader.Item(item))
            return false;
    for (ItemRecord& item : block.stored)
        if (!reader.Item(item))
            return false;
    for (uint8_t& set : block.quickSets)
        if (!reader.Byte(set))
            return false;
    for (BeltEntry& entry : block.belt)
        if (!reader.Byte(entry.kind) || !reader.Int(entry.value) || !reader.Item(entry.item))
            return false;
    int32_t bagCount = 0;
    if (!reader.Int(bagCount) || bagCount < 0)
        return false;
    // An entry takes at least 9 bytes with names and 12 without. With 120 bytes left and no names,
    // a count above 10 is refused before Grow is asked for memory.
    const size_t smallestEntry = 8 + ((flags & kInventoryItemsByName) ? 1 : 4);
    if (static_cast<size_t>(bagCount) > reader.Remaining() / smallestEntry || !block.bag.Grow(uint32_t(bagCount)))
        return false;
    block.bag.count = static_cast<uint32_t>(bagCount);
    for (BagEntry& entry : block.bag) {
        entry = BagEntry();
        if (!reader.Int(entry.x) || !reader.Int(entry.y) || !reader.Item(entry.item))
            return false;
        // A bag entry lies in a bag cell; negative numbers name the other places.
        if (entry.x < 0 || entry.y < 0)
            return false;
    }

    if (npTarget == nullptr) {
        inventory = std::move(block);
        return true;
    }

    // Through the rules engine: take everything off, then give the block's items.
    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        npTarget->TakeItem(kPlaceEquipment, slot);
    // TakeItem may shrink this bag during the loop. Counting down and testing against the current
    // count keeps the index in range: if the first of three takes removes two entries, index 1 is
    // skipped and index 0 still taken.
    for (uint32_t i = inventory.bag.count; i > 0; --i)
        if (i - 1 < inventory.bag.count)
            npTarget->TakeItem(inventory.bag.data[i - 1].x, inventory.bag.data[i - 1].y);
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        npTarget->TakeItem(kPlaceStoredWeapons, i);
    for (int slot = 0; slot < kBeltSlots; ++slot)
        npTarget->TakeItem(kPlaceBelt, slot);

    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        if (!block.equipment[slot].IsEmpty())
            npTarget->PlaceItem(kPlaceEquipment, slot, block.equipment[slot]);
    // The target has no operation for the set numbers, so they are copied straight in.
    std::memcpy(inventory.quickSets, block.quickSets, kQuickWeaponSets);
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        if (!block.stored[i].IsEmpty())
            npTarget->PlaceItem(kPlaceStoredWeapons, i, block.stored[i]);
    const int playerSlot = npTarget->GetPlayerSlot();
    const bool player = playerSlot >= 0 && playerSlot < kPlayerSlots;
    for (int slot = 0; slot < kBeltSlots; ++slot) {
        const BeltEntry& entry = block.belt[slot];
        if (entry.kind == kBeltItem) {
            if (!entry.item.IsEmpty())
                npTarget->PlaceItem(kPlaceBelt, slot, entry.item);
            continue;
        }
        bool assigned = false;
        if (player && entry.kind == kBeltSpell)
            assigned = npTarget->AssignSpellToBelt(slot, entry.value);
        else if (player && entry.kind == kBeltSkill)
            assigned = npTarget->AssignSkillToBelt(slot, entry.value);
        // Catches what no call has put into the belt: empty entries, spells and skills of a being
        // without a player, and assignments that were refused.
        if (!assigned)
            inventory.belt[slot] = entry;
    }
    // Entries emptied by an unknown type are dropped here, whereas a load without a target keeps
    // them in the bag as empty entries.
    for (const BagEntry& entry : block.bag)
        if (!entry.item.IsEmpty())
            npTarget->PlaceItem(entry.x, entry.y, entry.item);
    return true;
}
