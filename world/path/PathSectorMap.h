// Path sectors and path search.
//
// A level's walkable ground is cut into axis-aligned rectangles, the path
// sectors. Each side of a sector is cut into edges; an edge is a wall or a
// portal into the neighbouring sector. A sector may be governed by a map
// object (a door, a bridge): whether a walker may enter it follows the
// object's state. FindPath follows the straight line from sector to sector;
// where the line runs into a wall or a closed passage it goes around the
// obstacle on both sides, recursively, keeps the shorter detour and finally
// straightens the polyline greedily. Within one search a detour worked out
// once is used again wherever it would come out the same (DetourMemo.h):
// the paths are those of the plain recursion, found sooner.
//
// ".mps" file (little-endian): "MPSC", int32 sector count N (0 is a valid
// empty file), then N sector records:
//   uint32 H    bits 0-15: L, the record's size in bytes with this word;
//               bits 16-29: governing map object (0 none); bits 30, 31:
//               passage flags (see IsSectorBlocked)
//   int32 tr, br, bl   indices of the top-right, bottom-right and
//               bottom-left vertices (vertex 0 is the top-left corner)
//   int32 n     vertex count
//   n x (int32 x, int32 y, uint32 link)
//   padding up to L bytes
// The vertices run clockwise: 0..tr along the top from left to right, tr..br
// down the right side, br..bl along the bottom from right to left, bl..n-1
// up the left side. Edge k runs from vertex k to vertex k+1 (edge n-1 back
// to vertex 0) and carries the link of vertex k: bit 31 set is a portal into
// sector (link & 0x3FFFFFFF), bit 31 clear a wall; bit 30 on an edge that
// stops the walker forbids walking around it. The sector's box runs in x
// from vertex 0 to vertex tr and in y from vertex 0 to vertex br.
//
// A file loads only when every record holds its vertices, the corners come
// in ring order (0 < tr < br < bl < n), every portal names an existing
// sector and every coordinate lies within +-kMaxCoordinate. Anything else
// fails the whole load and leaves the map empty, so a damaged file is never
// searched.
//
// Main thread only: the search state lives in the object, so one search
// runs at a time per level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/path/DetourMemo.h"
#include "world/path/MapObjectStates.h"
#include "world/path/PathRequest.h"

struct PathVertex {
    int32_t x = 0, y = 0;
    uint32_t link = 0;
};

struct PathSector {
    uint32_t governing = 0; // object in bits 0-13, passage flags in bits 30 and 31
    int32_t tr = 0, br = 0, bl = 0;
    int32_t n = 0;          // vertex count
    uint32_t first = 0;     // index of vertex 0 in the map's vertex list
};

// A point of a planned path and the sector a walker stands in there.
struct PathPoint {
    int32_t x = 0, y = 0, sector = 0;
};

// A path under construction: the points between a request's start and goal.
struct PathSlot {
    static constexpr uint32_t kFree = 1; // flags bit 0
    static constexpr uint32_t kMaxPoints = 72;

    uint32_t flags = kFree;
    PathPoint points[kMaxPoints];
    uint32_t n = 0;      // points used
    uint64_t length = 0; // 16 x the polyline's length, once measured
};

class PathSectorMap
{
public:
    static constexpr int kSlotCount = 70;
    static constexpr int kMaxDepth = 71;
    static constexpr uint32_t kTimeLimitMs = 100;
    // Sector coordinates and request points lie within +- this value.
    static constexpr int32_t kMaxCoordinate = 1 << 24;

    // Link bits.
    static constexpr uint32_t kPortal = 0x80000000;
    static constexpr uint32_t kNoDetour = 0x40000000;
    static constexpr uint32_t kSectorMask = 0x3FFFFFFF;
    // Governing-word bits.
    static constexpr uint32_t kObjectMask = 0xFFFF;
    static constexpr uint32_t kMarked = 0x40000000;
    static constexpr uint32_t kPassage = 0x80000000;

    PathSectorMap();
    ~PathSectorMap();
    PathSectorMap(const PathSectorMap&) = delete;
    PathSectorMap& operator=(const PathSectorMap&) = delete;

    // Keeps the map (read for governing objects while searching; may be
    // null) and reads the file through the archive file system. A missing
    // or damaged file answers false with no sectors; the reason goes to the
    // log file.
    bool Load(const MapObjectStates* npMap, const char* npFileName);

    // Plans a path. *npPath is the caller's previous result or null: when it
    // starts at (x0, y0) and ends at (x1, y1) it is kept as it is; otherwise
    // it is freed and replaced. The result is one block from malloc, owned
    // by the caller (free it with free): uint32 m, then m points (int32 x,
    // int32 y) from the start to the goal. False, with *npPath null, when
    // there is no path, the search ran out of time, depth or slots, or a
    // sector or point is out of range.
    bool FindPath(const PathRequest& request, uint32_t** npPath);

    // A best-first search over sector centres. Answers a slot index whose
    // points are the centres of the sectors between start and goal (none
    // when the straight line reaches the goal), or -1. The slot stays taken
    // until FreeSlot or the next FindPath.
    int FindPathByCentres(const PathRequest& request);

    // Whether a sector with this governing word is closed to the walker.
    bool IsSectorBlocked(uint32_t governing, const PathRequest& request) const;

    // Whether a request's goal cannot be reached whatever the map objects'
    // states: its sector lies in another group of sectors joined by portals
    // than the start's, and no sector of the start's group holds the goal
    // point in its box. FindPath and FindPathByCentres answer such requests
    // at once (unless switched off: benchmarks compare both ways).
    bool IsUnreachable(const PathRequest& request) const;
    void UseComponentAnswers(bool use) { _useComponents = use; }
    // Whether FindPath remembers the detours of a search and uses them
    // again where they hold (DetourMemo.h); the paths are the same either
    // way (benchmarks compare both).
    void UseDetourMemo(bool use) { _useMemo = use; }

    int GetSectorCount() const { return int(_sectors.size()); }
    const PathSector& GetSector(int index) const { return _sectors[size_t(index)]; }
    const PathVertex* GetVertices(int index) const { return &_vertices[_sectors[size_t(index)].first]; }
    const PathSlot& GetSlot(int index) const { return _slots[size_t(index)]; }
    void FreeSlot(int index);

    // Joins a detour's first leg, its corner and its second leg into one
    // slot's points. False, with `out` untouched, when they would not fit
    // one slot: such a detour is not taken.
    static bool JoinLegs(const PathSlot& first, const PathPoint& corner, const PathSlot& second, PathSlot& out);
    static bool LegsFit(const PathSlot& first, const PathSlot& second)
    {
        return first.n + 1 + second.n <= PathSlot::kMaxPoints;
    }

private:
    enum class Trace { Reached, Failed, Stopped };
    struct TraceStop {
        int32_t sector = 0, edge = 0;
    };
    struct Exit {
        int32_t edge = 0;
        int64_t x = 0, y = 0;
    };
    // A vertex of a sector, named to tell detour corners apart.
    struct Corner {
        int32_t sector = -1, vertex = -1;
        bool operator==(const Corner&) const = default;
    };
    struct Side;

    void Clear();
    bool Fail(const char* npFileName, const char* npReason);
    void LabelComponents();

    bool EdgeStops(uint32_t link, const PathRequest& request) const;
    bool FindExitEdge(int32_t sector, int64_t px, int64_t py, int64_t tx, int64_t ty, uint32_t fromTag,
                      Exit* npExit) const;
    Trace TraceSegment(const PathRequest& request, uint32_t fromTag, TraceStop* npStop) const;
    Trace CachedTrace(const PathRequest& request, uint32_t fromTag, TraceStop* npStop) const;
    bool Reaches(const PathPoint& from, const PathPoint& to, uint8_t flags) const;

    int SearchDetour(const PathRequest& request, uint32_t fromTag, int side, Corner previousCorner,
                     uint32_t previousLink, int depth);
    int Detour(const PathRequest& request, const TraceStop& stop, uint32_t fromTag, int side,
               Corner previousCorner, uint32_t previousLink, int depth, size_t chainAtEntry);
    int Recall(int remembered, int depth);
    bool TrySide(const PathRequest& request, int32_t sector, int32_t portalEdge, int32_t cornerVertex,
                 int32_t nextCornerVertex, int side, uint32_t blockingLink, int depth, size_t chainAtEntry,
                 int held, Side* npSide);
    void AddCall(int depth, int held, size_t chainAtEntry, size_t chainAtCall);
    DetourMemo::Around AroundCall(int depth, size_t chainLength) const;
    int TakeSlot();
    void FreeAllSlots();
    int FreeSlotCount() const;
    uint64_t MeasureSlot(const PathSlot& slot, const PathRequest& request) const;
    void StraightenAround(PathSlot& slot, int corner, const PathRequest& request) const;
    void StraightenPath(PathSlot& slot, const PathRequest& request) const;
    PathPoint PointOf(const PathSlot& slot, int index, const PathRequest& request) const;

    const MapObjectStates* _npMap = nullptr;
    std::vector<PathSector> _sectors;
    std::vector<PathVertex> _vertices;
    std::vector<PathSlot> _slots;
    uint64_t _freeSlots[2] = {0, 0}; // bit i: slot i is free

    // Groups of sectors joined by portals (every portal open): each
    // sector's group, and per group the boxes of its sectors (widened to
    // their vertices) and the box around them all.
    struct Box {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Holds(int64_t x, int64_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    };
    std::vector<int32_t> _component;
    std::vector<uint32_t> _componentFirst; // group g's boxes: [_componentFirst[g], _componentFirst[g + 1])
    std::vector<Box> _componentBoxes;
    std::vector<Box> _componentBounds;
    bool _useComponents = true;

    // Search state. The requests on the recursion path go by their numbers
    // in the detour memo.
    std::vector<uint64_t> _onStack; // bit per request number: set while it is on the path
    uint32_t _startTick = 0;
    std::vector<int32_t> _chain;
    std::vector<int32_t> _savedChains; // chains of successful first sides, one run per open search level
    bool _secondPass = false;

    // Traces of the current search: the map does not change while one
    // runs, and the detours ask for the same traces again and again.
    struct TraceMemo {
        uint32_t search = 0; // the search it belongs to; 0 none
        uint32_t fromTag = 0;
        PathRequest request;
        Trace result = Trace::Failed;
        TraceStop stop;
    };
    static constexpr size_t kTraceMemoSize = 2048; // a power of two
    mutable std::vector<TraceMemo> _traceMemo;
    uint32_t _search = 0;

    // Detours of the current pass, and what each open call has met so far
    // (one per recursion level).
    DetourMemo _memo;
    std::vector<DetourMemo::Deps> _met;
    bool _useMemo = true;
};
