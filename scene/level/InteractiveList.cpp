#include "scene/level/InteractiveList.h"

#include <algorithm>

#include "scene/Interactive.h"

Movable* InteractiveList::At(int index)
{
    const size_t slot = SlotOf(index);
    return slot == SIZE_MAX ? nullptr : _slots[slot];
}

Movable* const* InteractiveList::Compacted()
{
    if (size_t(_count) == _slots.size())
        return _slots.data();
    if (_walks == 0) {
        Compact();
        return _slots.data();
    }
    _copy.clear();
    for (Movable* m : _slots)
        if (m)
            _copy.push_back(m);
    return _copy.data();
}

void InteractiveList::Append(Movable* object)
{
    if (!object)
        return;
    _slots.push_back(object);
    ++_count;
    Index(object, _slots.size() - 1);
    CompactIfSparse();
}

bool InteractiveList::InsertAt(Movable* object, int index)
{
    const size_t slot = object ? SlotOf(index) : SIZE_MAX;
    if (slot == SIZE_MAX)
        return false;
    // The entries after it move up a slot: the index is made again (the
    // running game never inserts).
    _slots.insert(_slots.begin() + std::ptrdiff_t(slot), object);
    ++_count;
    if (slot <= _watchedSlot && _watchedSlot != SIZE_MAX)
        ++_watchedSlot;
    _first.clear();
    _listedTwice = 0;
    for (size_t i = 0; i < _slots.size(); ++i)
        if (_slots[i])
            Index(_slots[i], i);
    return true;
}

Movable* InteractiveList::RemoveAt(int index)
{
    const size_t slot = SlotOf(index);
    if (slot == SIZE_MAX)
        return nullptr;
    Movable* object = _slots[slot];
    RemoveSlot(slot);
    return object;
}

bool InteractiveList::Remove(const Interactive* object)
{
    const auto it = object ? _first.find(object) : _first.end();
    if (it == _first.end())
        return false;
    RemoveSlot(it->second);
    return true;
}

size_t InteractiveList::SlotOf(int index)
{
    if (index < 0 || index >= _count)
        return SIZE_MAX;
    if (size_t(_count) == _slots.size())
        return size_t(index);
    if (_walks == 0) {
        Compact();
        return size_t(index);
    }
    for (size_t slot = 0; slot < _slots.size(); ++slot)
        if (_slots[slot] && index-- == 0)
            return slot;
    return SIZE_MAX;
}

void InteractiveList::RemoveSlot(size_t slot)
{
    const Interactive* object = _slots[slot];
    _slots[slot] = nullptr;
    --_count;
    if (slot <= _watchedSlot && _watchedSlot != SIZE_MAX)
        ++_removalsWatched;
    const auto it = _first.find(object);
    if (it != _first.end() && it->second == slot) {
        _first.erase(it);
        // The object's next entry, when it is listed again, is the first now.
        for (size_t i = slot + 1; _listedTwice != 0 && i < _slots.size(); ++i)
            if (_slots[i] == object) {
                _first.emplace(object, i);
                --_listedTwice;
                break;
            }
    } else if (it != _first.end()) {
        --_listedTwice; // a later entry of an object listed twice
    }
    // Gaps at the end go at once (a list emptied from its end is never
    // compacted), unless a walk is open.
    while (_walks == 0 && !_slots.empty() && !_slots.back())
        _slots.pop_back();
    CompactIfSparse();
}

void InteractiveList::Compact()
{
    size_t to = 0;
    for (size_t from = 0; from < _slots.size(); ++from)
        if (Movable* m = _slots[from]) {
            if (to != from) {
                _slots[to] = m;
                const auto it = _first.find(m);
                if (it != _first.end() && it->second == from)
                    it->second = to;
            }
            ++to;
        }
    _slots.resize(to);
}

void InteractiveList::CompactIfSparse()
{
    // More gaps than entries: dropping them costs no more than the removals
    // that made them.
    if (_walks == 0 && _slots.size() - size_t(_count) > size_t(_count) && _slots.size() >= 16)
        Compact();
}

void InteractiveList::Index(Movable* object, size_t slot)
{
    if (!_first.emplace(object, slot).second)
        ++_listedTwice;
}
