// The level's list of ground items and its index by unique id.
//
// A server may tell a client about tens of thousands of items in one world
// state, each put or taken away by its unique id; the index answers which
// entry has an id without walking the list, and a removal moves only the
// last entry, so that neither grows with the list.
#include <new>

#include "world/level/Level.h"

bool Level::SyncGroundItemIndex()
{
    if (!_groundItemIndexLost && _indexedGroundItems == groundItems.count)
        return true;
    _groundItemIds.clear();
    _sharedGroundItemIds = 0;
    _indexedGroundItems = 0;
    _groundItemIndexLost = true;
    try {
        _groundItemIds.reserve(groundItems.count);
        for (uint32_t i = 0; i < groundItems.count; ++i)
            if (!_groundItemIds.emplace(groundItems.data[i].uniqueId, i).second)
                ++_sharedGroundItemIds;
    } catch (const std::bad_alloc&) {
        _groundItemIds.clear();
        return false;
    }
    _indexedGroundItems = groundItems.count;
    _groundItemIndexLost = false;
    return true;
}

void Level::IndexGroundItem(uint64_t uniqueId, uint32_t index)
{
    try {
        if (!_groundItemIds.emplace(uniqueId, index).second)
            ++_sharedGroundItemIds;
    } catch (const std::bad_alloc&) {
        _groundItemIndexLost = true;
    }
}

int Level::FindGroundItem(uint64_t uniqueId)
{
    if (SyncGroundItemIndex()) {
        const auto it = _groundItemIds.find(uniqueId);
        if (it == _groundItemIds.end())
            return -1;
        if (it->second < groundItems.count && groundItems.data[it->second].uniqueId == uniqueId)
            return int(it->second);
        // An entry was changed in place behind the index: it is made again.
        _groundItemIndexLost = true;
        if (SyncGroundItemIndex()) {
            const auto again = _groundItemIds.find(uniqueId);
            return again == _groundItemIds.end() ? -1 : int(again->second);
        }
    }
    // No memory for the index: the list is walked.
    for (uint32_t i = 0; i < groundItems.count; ++i)
        if (groundItems.data[i].uniqueId == uniqueId)
            return int(i);
    return -1;
}

ItemOnGround* Level::AppendGroundItem(uint64_t uniqueId)
{
    const bool indexed = SyncGroundItemIndex();
    if (!groundItems.Grow(1))
        return nullptr;
    const uint32_t index = groundItems.count++;
    ItemOnGround& entry = groundItems.data[index];
    entry = ItemOnGround();
    entry.uniqueId = uniqueId;
    if (indexed) {
        IndexGroundItem(uniqueId, index);
        _indexedGroundItems = groundItems.count;
    }
    return &entry;
}

bool Level::RemoveGroundItemAt(uint32_t index)
{
    if (index >= groundItems.count)
        return false;
    const bool indexed = SyncGroundItemIndex();
    const uint32_t last = groundItems.count - 1;
    if (indexed) {
        const uint64_t id = groundItems.data[index].uniqueId;
        const auto it = _groundItemIds.find(id);
        if (it != _groundItemIds.end() && it->second == index) {
            _groundItemIds.erase(it);
            // Another entry with the same id (read from a file, say) is the
            // one found from now on.
            for (uint32_t i = 0; _sharedGroundItemIds != 0 && i < groundItems.count; ++i)
                if (i != index && groundItems.data[i].uniqueId == id) {
                    IndexGroundItem(id, i == last ? index : i);
                    --_sharedGroundItemIds;
                    break;
                }
        } else if (it != _groundItemIds.end() && _sharedGroundItemIds != 0) {
            --_sharedGroundItemIds; // one of the entries not indexed goes
        }
        if (last != index) {
            const auto moved = _groundItemIds.find(groundItems.data[last].uniqueId);
            if (moved != _groundItemIds.end() && moved->second == last)
                moved->second = index;
        }
    }
    groundItems.Swap(index, last);
    groundItems.RemoveRange(last, 1);
    if (indexed)
        _indexedGroundItems = groundItems.count;
    return true;
}
