// Detours remembered within one path search.
//
// The detour search tries both ends of every obstacle, and each end asks for
// a detour to its corner and one on from it, so the same detour is asked for
// again and again by different ways round: a long route makes hundreds of
// thousands of calls for a thousand or two different detours. A detour's
// result follows from its own arguments (request, the sector it came from,
// the side, the previous corner and blocking link) and from four things
// around it:
//  - the recursion depth: a call at the depth limit fails;
//  - the free path slots: a take when none is free fails;
//  - the requests on the recursion path: a request already on it fails;
//  - in the second pass, the chain of sectors the enclosing detours pass.
// A remembered result keeps, relative to its own call, what it met of them:
// the deepest call that passed the depth limit and the shallowest that
// failed it, the most slots held at a take that succeeded and the fewest at
// one that failed, every request it checked against the recursion path and
// which of those were on the path around it, and the sectors it looked up in
// the chain around it and whether they were there. It is used again only
// where each of these comes out the same, so the search ends with the paths
// it finds without it, only sooner. A detour cut short by the time limit is
// not remembered.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/path/PathRequest.h"

struct PathPoint;

class DetourMemo
{
public:
    // A detour's own arguments; the request by its number (Intern).
    struct Key {
        uint32_t request = 0;
        uint32_t fromTag = 0;
        int32_t side = 0;
        int32_t cornerSector = -1, cornerVertex = -1;
        uint32_t previousLink = 0;
        bool operator==(const Key&) const = default;
    };

    // What one detour met around it, gathered while it runs.
    struct Deps {
        static constexpr int32_t kNone = INT32_MAX;
        int32_t passDepth = -1, failDepth = kNone; // depths below the call
        int32_t passHeld = -1, failHeld = kNone;   // slots the detour held at a take
        std::vector<uint64_t> requests;            // bit per request number
        std::vector<int32_t> chainButLast;         // looked up in the chain without its last sector
        std::vector<int32_t> chainAll;             // looked up in the whole chain
        bool timedOut = false;

        void Reset();
        void AddRequest(uint32_t request);
        void Take(int32_t held, bool ok);
        // Adds what a call one level deeper met: `held` slots were held by
        // this detour when it was made, and the chain had grown by `local`
        // sectors since this detour began.
        void AddCall(const Deps& call, int32_t held, const int32_t* local, size_t localCount);
    };

    // What the search around a call looks like.
    struct Around {
        int depth = 0;
        int freeSlots = 0;
        const uint64_t* onPath = nullptr; // bit per request number: set when it is on the recursion path
        size_t onPathWords = 0;
        const int32_t* chain = nullptr;
        size_t chainLength = 0;
        bool chainChecked = false; // the second pass
    };

    // Forgets every request number and detour (at the start of a search).
    void Clear();
    // Forgets the detours, keeping the request numbers (between passes).
    void ClearDetours();

    // A request's number, the same for all seven fields equal; numbers run
    // 0, 1, 2, ... in order of first sight.
    uint32_t Intern(const PathRequest& request);

    // A remembered result that holds around this call, or -1.
    int Find(const Key& key, const Around& around) const;
    // Remembers a result: its points (none when found is false), the sectors
    // it added to the chain and what it met. False when it was not kept (a
    // detour cut short by the time limit, or the memory set aside is used).
    bool Remember(const Key& key, const Around& around, const Deps& deps, bool found, const PathPoint* points,
                  size_t pointCount, const int32_t* chainAdded, size_t chainAddedCount);

    // A result: whether it found a detour, its points (CopyPoints writes
    // PointCount of them), the sectors it added to the chain, and what it met.
    bool Found(int entry) const { return _entries[size_t(entry)].found; }
    size_t PointCount(int entry) const { return _entries[size_t(entry)].pointCount; }
    void CopyPoints(int entry, PathPoint* npOut) const;
    const int32_t* ChainAdded(int entry) const { return _ints.data() + _entries[size_t(entry)].chain; }
    size_t ChainAddedCount(int entry) const { return _entries[size_t(entry)].chainCount; }
    void LoadDeps(int entry, Deps* npDeps) const;

private:
    // What a result met of the depth and the slots, with the link to an
    // older result of the same key: all a look-up reads of most results.
    struct Gate {
        int32_t passDepth = -1, failDepth = Deps::kNone, passHeld = -1, failHeld = Deps::kNone;
        int32_t next = -1;
    };
    struct Entry {
        Key key;
        bool found = false;
        uint32_t points = 0, pointCount = 0; // three ints a point: x, y, sector
        uint32_t chain = 0, chainCount = 0;
        uint32_t words = 0, wordCount = 0;
        uint32_t onPath = 0, onPathCount = 0;          // requests met that were on the path
        uint32_t butLast = 0, butLastCount = 0, butLastIn = 0; // the first butLastIn were in the chain
        uint32_t all = 0, allCount = 0, allIn = 0;
    };

    bool Holds(const Entry& e, const Around& around) const; // beyond its gate
    bool Add(const Key& key, const Around& around, const Deps& deps, bool found, const PathPoint* points,
             size_t pointCount, const int32_t* chainAdded, size_t chainAddedCount);
    size_t HeadSlot(const Key& key) const;
    uint32_t PutInts(const std::vector<int32_t>& values);

    // Request numbers: open addressing over _requests, stamped per search.
    std::vector<PathRequest> _requests;
    std::vector<uint32_t> _requestTable, _requestStamp;
    // Detours: open addressing over the newest entry of each key.
    std::vector<Entry> _entries;
    std::vector<Gate> _gates; // one per entry
    std::vector<int32_t> _headTable;
    std::vector<uint32_t> _headStamp;
    uint32_t _requestsStamp = 1, _detoursStamp = 1;
    size_t _keys = 0;
    // Pools the entries point into.
    std::vector<uint64_t> _words;
    std::vector<int32_t> _ints;
    std::vector<int32_t> _scratch;
};
