// The scene's dynamic interactives in insertion order, for lists of tens of
// thousands (every ground item of a large level has its picture here).
//
// Appending is amortised constant time (the slots grow geometrically). An
// entry taken out leaves an empty slot behind, so that the entries after it
// keep their order without being moved, and an index by object finds an
// entry without walking the list; the empty slots are dropped (the list is
// compacted) once there are more of them than entries, or when a caller
// asks for the list without gaps, but never while the list is being walked.
// The indices the callers see (At, Count, InsertAt, RemoveAt) count entries
// only, as if the list had no gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class Interactive;
class Movable;

class InteractiveList {
public:
    int Count() const { return _count; }
    // The index-th entry (null outside the list).
    Movable* At(int index);
    // The list without gaps: Count() entries (a copy while a walk is open).
    Movable* const* Compacted();

    // Null is ignored.
    void Append(Movable* object);
    // Before the index-th entry; false (nothing done) outside 0..Count()-1.
    bool InsertAt(Movable* object, int index);
    // Takes the entry out and returns it (null outside the list).
    Movable* RemoveAt(int index);
    // Takes out the first entry equal to the object; false when none is.
    bool Remove(const Interactive* object);

    // ---- walking the slots, gaps included ---------------------------------------------
    // While a walk is open nothing is moved: slots stay where they are (new
    // entries go after them), so a walk may go on across changes.
    size_t SlotCount() const { return _slots.size(); }
    Movable* Slot(size_t slot) const { return _slots[slot]; }
    class Walk {
    public:
        explicit Walk(InteractiveList& list) : _list(list) { ++_list._walks; }
        ~Walk()
        {
            if (--_list._walks == 0)
                _list.CompactIfSparse();
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        InteractiveList& _list;
    };
    // How many entries at or before the slot were taken out since the last
    // call (LevelGfx::Update keeps the skip of a list whose entries move down).
    void WatchRemovalsUpTo(size_t slot)
    {
        _watchedSlot = slot;
        _removalsWatched = 0;
    }
    int TakeRemovalsWatched()
    {
        const int n = _removalsWatched;
        _removalsWatched = 0;
        _watchedSlot = SIZE_MAX;
        return n;
    }

private:
    // The slot of the index-th entry, or SIZE_MAX.
    size_t SlotOf(int index);
    void RemoveSlot(size_t slot);
    void Compact();
    void CompactIfSparse();
    void Index(Movable* object, size_t slot);

    std::vector<Movable*> _slots; // entries and gaps (null)
    std::vector<Movable*> _copy;  // Compacted() during a walk
    int _count = 0;               // entries
    int _walks = 0;               // open walks
    // Object -> the slot of its first entry; the same object listed twice
    // (which the game never does) is counted in _listedTwice and looked for
    // by walking the slots when its first entry goes.
    std::unordered_map<const Interactive*, size_t> _first;
    size_t _listedTwice = 0;
    size_t _watchedSlot = SIZE_MAX;
    int _removalsWatched = 0;
};
