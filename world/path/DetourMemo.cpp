/*
 * Keeps finished detours in append-only pools behind two hash tables and finds one again only
 * where its surroundings would give the same result. Intern turns a request into a number, which
 * serves both as part of a detour's key and as its bit in the recursion-path sets. While a detour
 * runs, its Deps gathers what it met, with AddCall folding in what deeper calls met; Remember then
 * stores that beside the result, and Find tests it against the present Around. Entries hold
 * offsets into the shared pools, so clearing the detours makes every entry index from before
 * meaningless.
 */
#include "world/path/DetourMemo.h"

#include <algorithm>
#include <bit>
#include <new>

#include "world/path/PathSectorMap.h"

namespace {

// Memory set aside for one pass of one search, about 11 MB at most (the
// longest routes over a level of 5,000 sectors take 2 MB); past it detours
// are worked out again instead of remembered, with the same results.
// Between searches up to about 5 MB stays, so that long searches one after
// the other do not allocate it afresh each time.
constexpr size_t kMaxEntries = size_t(1) << 15;
// Eight bytes a word, so 4 MB; the ints below take 4 MB too. The caps also keep pool offsets
// within the uint32_t fields of an entry.
constexpr size_t kMaxWords = size_t(1) << 19;
constexpr size_t kMaxInts = size_t(1) << 20;
// Half of each cap.
constexpr size_t kKeptEntries = size_t(1) << 14;
constexpr size_t kKeptWords = size_t(1) << 18;
constexpr size_t kKeptInts = size_t(1) << 19;

template <class T>
void ClearKeeping(std::vector<T>& v, size_t kept)
{
    // clear() alone keeps the capacity; swapping with an empty temporary gives the memory back.
    if (v.capacity() > kept)
        std::vector<T>().swap(v);
    else
        v.clear();
}

// Multiplying carries bits upward only, so the low bits of the result know nothing of the high
// bits of h. That is why both hashes are folded before a table mask takes their low bits.
uint64_t Mix(uint64_t h, uint32_t v) { return (h ^ v) * 0x100000001B3ull; }

// The high bits folded into the low ones, which pick a table slot.
uint64_t SlotHash(const PathRequest& r)
{
    // The global hash for requests, not the one for detour keys below.
    const uint64_t h = ::HashOf(r);
    return h ^ (h >> 29);
}

uint64_t HashOf(const DetourMemo::Key& k)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t v : {k.request, k.fromTag, uint32_t(k.side), uint32_t(k.cornerSector), uint32_t(k.cornerVertex),
                       k.previousLink})
        h = Mix(h, v);
    return h ^ (h >> 29);
}

bool HasBit(const uint64_t* words, size_t count, uint32_t bit)
{
    // Bits past the last word count as not set, so sets of different lengths can be compared.
    return bit / 64 < count && (words[bit / 64] >> (bit % 64) & 1) != 0;
}

bool Contains(const int32_t* values, size_t count, int32_t value)
{
    return std::find(values, values + count, value) != values + count;
}

void SortUnique(std::vector<int32_t>& values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Stamps tell the entries of the current search from old ones; when they
// run out, every old entry is forgotten.
void NextStamp(uint32_t& stamp, std::vector<uint32_t>& stamps)
{
    // Stamp 0 marks a slot never used, as fresh tables are filled with it, so counting starts
    // again at 1.
    if (++stamp == 0) {
        std::fill(stamps.begin(), stamps.end(), 0u);
        stamp = 1;
    }
}

} // namespace

// ---- what a detour met ---------------------------------------------------------------------------

void DetourMemo::Deps::Reset()
{
    // -1 and kNone mean that nothing was met; they are also neutral starts for the max and min
    // taken later.
    passDepth = -1;
    failDepth = kNone;
    passHeld = -1;
    failHeld = kNone;
    requests.clear();
    chainButLast.clear();
    chainAll.clear();
    timedOut = false;
}

void DetourMemo::Deps::AddRequest(uint32_t request)
{
    if (requests.size() <= request / 64)
        requests.resize(request / 64 + 1, 0);
    // Request 70 is bit 6 of word 1. The one must be 64 bits wide for shifts past 31.
    requests[request / 64] |= uint64_t(1) << (request % 64);
}

// A take succeeds while fewer slots are held than were free at the start, so the highest success
// and the lowest failure bound every take in between.
void DetourMemo::Deps::Take(int32_t held, bool ok)
{
    if (ok)
        passHeld = std::max(passHeld, held);
    else
        failHeld = std::min(failHeld, held);
}

void DetourMemo::Deps::AddCall(const Deps& call, int32_t held, const int32_t* local, size_t localCount)
{
    // A call's depths count from itself, one level below this detour. Without the test, "none"
    // (-1) would become a pass at depth 0, and kNone + 1 below would overflow.
    if (call.passDepth >= 0)
        passDepth = std::max(passDepth, call.passDepth + 1);
    if (call.failDepth != kNone)
        failDepth = std::min(failDepth, call.failDepth + 1);
    // The call counted its slots from zero, so those already held here are added: with 2 held, its
    // failure at 1 is a failure at 3 for this detour.
    if (call.passHeld >= 0)
        passHeld = std::max(passHeld, call.passHeld + held);
    if (call.failHeld != kNone)
        failHeld = std::min(failHeld, call.failHeld + held);
    if (requests.size() < call.requests.size())
        requests.resize(call.requests.size(), 0);
    for (size_t i = 0; i < call.requests.size(); ++i)
        requests[i] |= call.requests[i];
    // The call's chain was this detour's chain and the `local` sectors
    // after it: a look-up the local sectors answer depends on nothing
    // around this detour.
    for (int32_t sector : call.chainButLast) {
        // With local sectors present, the chain without its last sector still includes this
        // detour's whole outer chain. With outer chain 4, 7 and local 9, 12, a look-up of 9 is
        // answered locally and dropped, while one of 12 searched 4, 7, 9 and so goes to chainAll.
        if (localCount == 0)
            chainButLast.push_back(sector);
        else if (!Contains(local, localCount - 1, sector))
            chainAll.push_back(sector);
    }
    for (int32_t sector : call.chainAll)
        if (!Contains(local, localCount, sector))
            chainAll.push_back(sector);
    // Repeats from many calls would pile up here. Order and duplicates carry no meaning, as Add
    // sorts the lists again.
    if (chainButLast.size() > 256)
        SortUnique(chainButLast);
    if (chainAll.size() > 256)
        SortUnique(chainAll);
    // One call cut short makes every detour enclosing it unfit to remember as well.
    timedOut = timedOut || call.timedOut;
}

// ---- request numbers -----------------------------------------------------------------------------

void DetourMemo::Clear()
{
    _requests.clear();
    NextStamp(_requestsStamp, _requestStamp);
    ClearDetours();
    // ClearDetours has emptied these already; this gives back capacity beyond what is kept.
    ClearKeeping(_entries, kKeptEntries);
    ClearKeeping(_gates, kKeptEntries);
    ClearKeeping(_words, kKeptWords);
    ClearKeeping(_ints, kKeptInts);
}

void DetourMemo::ClearDetours()
{
    _entries.clear();
    _gates.clear();
    _words.clear();
    _ints.clear();
    _keys = 0;
    // A new stamp makes every head slot count as free without touching the table.
    NextStamp(_detoursStamp, _headStamp);
}

uint32_t DetourMemo::Intern(const PathRequest& request)
{
    // At most half the slots are in use, so probing always reaches a free one. The first call
    // makes 1,024 slots; with 512 requests known, 513 * 2 exceeds that and the table doubles.
    if ((_requests.size() + 1) * 2 > _requestTable.size()) {
        const size_t size = std::max<size_t>(1024, _requestTable.size() * 2);
        std::vector<uint32_t> table(size, 0), stamps(size, 0);
        for (size_t i = 0; i < _requests.size(); ++i) {
            size_t slot = SlotHash(_requests[i]) & (size - 1);
            // The requests are all different, so only a free slot is sought and nothing is
            // compared.
            while (stamps[slot] == 1)
                slot = (slot + 1) & (size - 1);
            stamps[slot] = 1;
            table[slot] = uint32_t(i);
        }
        _requestTable.swap(table);
        _requestStamp.swap(stamps);
        // Matches the stamps just written into the fresh table.
        _requestsStamp = 1;
    }
    const size_t mask = _requestTable.size() - 1;
    size_t slot = SlotHash(request) & mask;
    while (_requestStamp[slot] == _requestsStamp) {
        if (_requests[_requestTable[slot]] == request)
            return _requestTable[slot];
        slot = (slot + 1) & mask;
    }
    _requests.push_back(request);
    _requestStamp[slot] = _requestsStamp;
    _requestTable[slot] = uint32_t(_requests.size() - 1);
    return _requestTable[slot];
}

// ---- remembered detours --------------------------------------------------------------------------

size_t DetourMemo::HeadSlot(const Key& key) const
{
    // Returns the key's slot or, for a new key, the free slot where it belongs; the caller tells
    // them apart by the stamp. The table must not be empty.
    const size_t mask = _headTable.size() - 1;
    size_t slot = HashOf(key) & mask;
    while (_headStamp[slot] == _detoursStamp && !(_entries[size_t(_headTable[slot])].key == key))
        slot = (slot + 1) & mask;
    return slot;
}

bool DetourMemo::Holds(const Entry& e, const Around& around) const
{
    // The requests it met on the recursion path are the ones on it now.
    const uint64_t* words = _words.data() + e.words;
    const size_t common = std::min<size_t>(e.wordCount, around.onPathWords);
    size_t met = 0;
    for (size_t i = 0; i < common; ++i)
        met += size_t(std::popcount(words[i] & around.onPath[i]));
    // Equal counts alone could hide a swap: if request 2 was on the path then and request 5 is
    // now, both counts are 1. Testing each stored number as well proves the two sets equal.
    if (met != e.onPathCount)
        return false;
    for (uint32_t i = 0; i < e.onPathCount; ++i)
        if (!HasBit(around.onPath, around.onPathWords, uint32_t(_ints[e.onPath + i])))
            return false;
    // The chain look-ups.
    if (around.chainChecked) {
        // Guards the unsigned subtraction when the chain is empty.
        const size_t butLast = around.chainLength > 0 ? around.chainLength - 1 : 0;
        for (uint32_t i = 0; i < e.butLastCount; ++i)
            if (Contains(around.chain, butLast, _ints[e.butLast + i]) != (i < e.butLastIn))
                return false;
        for (uint32_t i = 0; i < e.allCount; ++i)
            if (Contains(around.chain, around.chainLength, _ints[e.all + i]) != (i < e.allIn))
                return false;
    }
    return true;
}

int DetourMemo::Find(const Key& key, const Around& around) const
{
    // Before the first detour is added there are no slots to probe.
    if (_headTable.empty())
        return -1;
    const size_t slot = HeadSlot(key);
    if (_headStamp[slot] != _detoursStamp)
        return -1;
    // Depth and slots first: every call and take below must come out as it
    // did. A call fails at depthLeft levels below, a take with freeSlots held.
    const int32_t depthLeft = PathSectorMap::kMaxDepth - around.depth;
    const int32_t slots = around.freeSlots;
    // Walks the results of this key from newest to oldest. With passDepth 3 and failDepth 6, a
    // result fits a depthLeft of 4, 5 or 6; the slots work the same way. The costlier Holds runs
    // only once the gate fits.
    for (int32_t i = _headTable[slot]; i >= 0;) {
        const Gate& g = _gates[size_t(i)];
        if (g.passDepth < depthLeft && g.failDepth >= depthLeft && g.passHeld < slots && g.failHeld >= slots &&
            Holds(_entries[size_t(i)], around))
            return int(i);
        i = g.next;
    }
    return -1;
}

uint32_t DetourMemo::PutInts(const std::vector<int32_t>& values)
{
    const uint32_t at = uint32_t(_ints.size());
    _ints.insert(_ints.end(), values.begin(), values.end());
    return at;
}

bool DetourMemo::Remember(const Key& key, const Around& around, const Deps& deps, bool found,
                          const PathPoint* points, size_t pointCount, const int32_t* chainAdded,
                          size_t chainAddedCount)
{
    // Such a result depends on the clock, which no later look-up could compare.
    if (deps.timedOut)
        return false;
    // Out of memory the detour is not remembered; what was added to the
    // pools before belongs to no entry.
    try {
        return Add(key, around, deps, found, points, pointCount, chainAdded, chainAddedCount);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DetourMemo::Add(const Key& key, const Around& around, const Deps& deps, bool found, const PathPoint* points,
                     size_t pointCount, const int32_t* chainAdded, size_t chainAddedCount)
{
    size_t wordCount = deps.requests.size();
    while (wordCount > 0 && deps.requests[wordCount - 1] == 0)
        --wordCount;
    // An estimate made before anything is written: it allows kMaxDepth + 1 requests on the path
    // and counts chain look-ups with their duplicates.
    const size_t ints = 3 * pointCount + chainAddedCount + PathSectorMap::kMaxDepth + 1 +
                        deps.chainButLast.size() + deps.chainAll.size();
    if (_entries.size() >= kMaxEntries || _words.size() + wordCount > kMaxWords || _ints.size() + ints > kMaxInts)
        return false;

    // Keys are counted, not entries, because only the newest result of a key takes a slot; older
    // ones hang from it through Gate::next.
    if ((_keys + 1) * 2 > _headTable.size()) {
        const size_t size = std::max<size_t>(1024, _headTable.size() * 2);
        std::vector<int32_t> table(size, -1);
        std::vector<uint32_t> stamps(size, 0);
        for (size_t i = 0; i < _headTable.size(); ++i) {
            if (_headStamp[i] != _detoursStamp)
                continue;
            size_t slot = HashOf(_entries[size_t(_headTable[i])].key) & (size - 1);
            while (stamps[slot] == 1)
                slot = (slot + 1) & (size - 1);
            stamps[slot] = 1;
            table[slot] = _headTable[i];
        }
        // Both new tables are complete by now, so running out of memory earlier leaves the old
        // ones in use.
        _headTable.swap(table);
        _headStamp.swap(stamps);
        _detoursStamp = 1;
    }
    const size_t slot = HeadSlot(key);
    // The result that was newest for this key until now, or -1 for a new key.
    const int32_t next = _headStamp[slot] == _detoursStamp ? _headTable[slot] : -1;

    Gate g;
    g.passDepth = deps.passDepth;
    g.failDepth = deps.failDepth;
    g.passHeld = deps.passHeld;
    g.failHeld = deps.failHeld;
    g.next = next;
    Entry e;
    e.key = key;
    e.found = found;
    e.words = uint32_t(_words.size());
    e.wordCount = uint32_t(wordCount);
    _words.insert(_words.end(), deps.requests.begin(), deps.requests.begin() + std::ptrdiff_t(wordCount));

    e.points = uint32_t(_ints.size());
    e.pointCount = uint32_t(pointCount);
    for (size_t i = 0; i < pointCount; ++i) {
        _ints.push_back(points[i].x);
        _ints.push_back(points[i].y);
        _ints.push_back(points[i].sector);
    }
    e.chain = uint32_t(_ints.size());
    e.chainCount = uint32_t(chainAddedCount);
    // chainAdded must not point into _ints, as ChainAdded's result does, because the pool can move
    // while it grows.
    _ints.insert(_ints.end(), chainAdded, chainAdded + chainAddedCount);

    _scratch.clear();
    // Lists the requests both met and on the path; both & (both - 1) drops the lowest set bit each
    // round. Bits 0 and 6 of word 1 give 64 and 70.
    for (size_t i = 0; i < std::min(wordCount, around.onPathWords); ++i)
        for (uint64_t both = deps.requests[i] & around.onPath[i]; both != 0; both &= both - 1)
            _scratch.push_back(int32_t(64 * i + size_t(__builtin_ctzll(both))));
    e.onPath = PutInts(_scratch);
    e.onPathCount = uint32_t(_scratch.size());

    if (around.chainChecked) {
        // Each list with the sectors that were in the chain first.
        const size_t butLast = around.chainLength > 0 ? around.chainLength - 1 : 0;
        auto put = [&](const std::vector<int32_t>& looked, size_t length, uint32_t* at, uint32_t* count,
                       uint32_t* in) {
            // If 9, 4, 9, 7 were looked up and only 7 is in the chain, sorting gives 4, 7, 9, the
            // partition 7, 4, 9, and in is 1.
            _scratch = looked;
            SortUnique(_scratch);
            const auto split = std::stable_partition(_scratch.begin(), _scratch.end(), [&](int32_t sector) {
                return Contains(around.chain, length, sector);
            });
            *in = uint32_t(split - _scratch.begin());
            *at = PutInts(_scratch);
            *count = uint32_t(_scratch.size());
        };
        put(deps.chainButLast, butLast, &e.butLast, &e.butLastCount, &e.butLastIn);
        put(deps.chainAll, around.chainLength, &e.all, &e.allCount, &e.allIn);
    }

    // Room for the gate first, so that the entry and its gate go in together.
    if (_gates.size() == _gates.capacity())
        _gates.reserve(2 * _gates.size() + 64);
    _entries.push_back(e);
    _gates.push_back(g);
    if (next < 0)
        ++_keys;
    // The table is changed last, so a failure above leaves it pointing at complete entries only.
    _headStamp[slot] = _detoursStamp;
    _headTable[slot] = int32_t(_entries.size() - 1);
    return true;
}

// npOut needs room for PointCount(entry) points.
void DetourMemo::CopyPoints(int entry, PathPoint* npOut) const
{
    const Entry& e = _entries[size_t(entry)];
    const int32_t* p = _ints.data() + e.points;
    for (uint32_t i = 0; i < e.pointCount; ++i, p += 3)
        npOut[i] = PathPoint{p[0], p[1], p[2]};
}

// Gives back what a reused result met, still relative to its own call, so that the enclosing
// detour can take it in through AddCall as if the call had run. Which requests and sectors were on
// the path or in the chain is not handed over; Add works that out anew for the enclosing detour.
void DetourMemo::LoadDeps(int entry, Deps* npDeps) const
{
    const Entry& e = _entries[size_t(entry)];
    const Gate& g = _gates[size_t(entry)];
    npDeps->passDepth = g.passDepth;
    npDeps->failDepth = g.failDepth;
    npDeps->passHeld = g.passHeld;
    npDeps->failHeld = g.failHeld;
    npDeps->requests.assign(_words.begin() + std::ptrdiff_t(e.words),
                            _words.begin() + std::ptrdiff_t(e.words + e.wordCount));
    npDeps->chainButLast.assign(_ints.begin() + std::ptrdiff_t(e.butLast),
                                _ints.begin() + std::ptrdiff_t(e.butLast + e.butLastCount));
    npDeps->chainAll.assign(_ints.begin() + std::ptrdiff_t(e.all), _ints.begin() + std::ptrdiff_t(e.all + e.allCount));
    npDeps->timedOut = false;
}
