/*
 * Loads a level's ring-shaped sectors and the portals between them, then finds walkable paths by
 * tracing straight lines and going round what stops them. Load fills the sectors, vertices and
 * portal groups that the searches read. FindPath traces from start to goal; at an obstacle
 * SearchDetour and Detour recurse through TrySide, which splits the request at a corner into two
 * legs. Legs sit in a fixed pool of slots. The pool, the chain, the request bits and the memos are
 * shared members, so searches on one object must not overlap. FindPathByCentres searches from
 * sector centre to sector centre instead.
 */
#include "world/path/PathSectorMap.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <queue>
#include <tuple>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/WorkCounts.h"
#include "platform/threads/Time.h"

namespace {

constexpr uint32_t kRecordHeader = 20; // header word, tr, br, bl, n
constexpr uint32_t kVertexBytes = 12;
// A ring needs four distinct corners, so 20 + 4 * 12 = 68 bytes is the least a valid record can
// take. Load uses it to reject an impossible sector count before reserving memory.
constexpr uint32_t kSmallestRecord = kRecordHeader + 4 * kVertexBytes;
constexpr uint32_t kNoTag = 0xFFFFFFFF;  // no sector the walker came from
constexpr uint32_t kNoLink = 0xFFFFFFFF; // no previous blocking edge

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled low byte first, so neither the machine's byte order nor the alignment of p
    // matters: the bytes 44 00 05 80 give 0x80050044.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t ReadI32(const uint8_t* p) { return int32_t(ReadU32(p)); }

// Takes 64 bits, so FindExitEdge can test a computed crossing without narrowing it first.
bool InRange(int64_t v) { return v >= -PathSectorMap::kMaxCoordinate && v <= PathSectorMap::kMaxCoordinate; }

// The parameters are 64 bits wide because a 32-bit product would overflow from a difference of
// 46341 on.
int64_t SquaredDistance(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
}

// floor(sqrt(v)), exact.
uint64_t IntegerSqrt(uint64_t v)
{
    // A double holds 53 bits exactly, so for a large v this estimate can be off in either
    // direction. The two loops below step it to the one r with r * r <= v < (r + 1) * (r + 1).
    uint64_t r = uint64_t(std::sqrt(double(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// trunc(16 x the distance), as the square root of 256 x the squared distance.
// Coordinates within +-kMaxCoordinate keep 256 x d^2 below 2^60.
uint64_t SixteenthLength(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    // Taking the root after scaling keeps the fraction in whole numbers: from (0,0) to (1,1) the
    // root of 512 gives 22, where 16 times a truncated distance would give 16.
    return IntegerSqrt(256u * uint64_t(SquaredDistance(ax, ay, bx, by)));
}

} // namespace

// One way round an obstacle. While ok is set it owns the slots first and second, which Detour must
// free or join; total is the length of both legs in sixteenths, and corner is the point between
// them.
struct PathSectorMap::Side {
    bool ok = false;
    int first = -1, second = -1;
    uint64_t total = 0;
    PathPoint corner;
};

// SearchDetour refuses to go on at depth kMaxDepth but has already reset its own entry of _met by
// then, so _met must reach at least that index.
PathSectorMap::PathSectorMap() : _slots(kSlotCount), _traceMemo(kTraceMemoSize), _met(kMaxDepth + 2)
{
    FreeAllSlots();
    _chain.reserve(2 * kMaxDepth + 2);
}

PathSectorMap::~PathSectorMap() = default;

// Leaves an empty map with all slots free. _traceMemo is not emptied here: its entries carry the
// number of the search that made them, and FindPath moves to a new number before it traces.
void PathSectorMap::Clear()
{
    _sectors.clear();
    _sectors.shrink_to_fit();
    _vertices.clear();
    _vertices.shrink_to_fit();
    _component.clear();
    _componentFirst.clear();
    _componentBoxes.clear();
    _componentBounds.clear();
    FreeAllSlots();
    _onStack.clear();
    _chain.clear();
    _savedChains.clear();
    _memo.Clear();
}

// The common way out of a failed Load: it logs the reason and drops whatever was read so far, so
// no half-filled sector table stays behind. The %.256s keeps a long file name from crowding the
// reason out of the line.
bool PathSectorMap::Fail(const char* npFileName, const char* npReason)
{
    char line[600];
    std::snprintf(line, sizeof line, "ERROR: PathSectorMap::Load: %.256s: %s", npFileName ? npFileName : "(no name)",
                  npReason);
    ErrorLog::WriteLine(line);
    Clear();
    return false;
}

// ---- loading -------------------------------------------------------------------------------------

bool PathSectorMap::Load(const MapObjectStates* npMap, const char* npFileName)
{
    Clear();
    // The pointer is kept, not the object states: blocking is looked up during each search, so the
    // map object must outlive the searches.
    _npMap = npMap;
    if (npFileName == nullptr)
        return Fail(npFileName, "no file name");

    BufferedFile file;
    if (!file.Open(npFileName))
        return Fail(npFileName, "cannot be opened");
    uint8_t head[8];
    if (!file.Read(head, DWORD(sizeof head)))
        return Fail(npFileName, "is shorter than its header");
    if (std::memcmp(head, "MPSC", 4) != 0)
        return Fail(npFileName, "is not a path-sector file (no \"MPSC\")");
    const int32_t count = ReadI32(head + 4);
    if (count < 0)
        return Fail(npFileName, "has a negative sector count");
    // A file without sectors is a valid, empty map. Every request on it then fails the sector
    // range check.
    if (count == 0)
        return true;
    // Checked before the reserves below, so that a damaged count cannot ask for far more memory
    // than the file could fill.
    const uint64_t body = file.GetSize() - uint64_t(sizeof head);
    if (uint64_t(count) * kSmallestRecord > body)
        return Fail(npFileName, "names more sectors than it holds");

    char reason[160];
    try {
        _sectors.reserve(size_t(count));
        // An upper bound on the vertex count, since the body also holds the record headers.
        _vertices.reserve(size_t(body / kVertexBytes));
        std::vector<uint8_t> record;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t word[4];
            if (!file.Read(word, 4)) {
                std::snprintf(reason, sizeof reason, "ends inside sector %d", i);
                return Fail(npFileName, reason);
            }
            const uint32_t header = ReadU32(word);
            // The low 16 bits give the record's length in bytes, this header word included. Hence
            // the rest to read is length - 4, and the offsets into record below start after the
            // word.
            const uint32_t length = header & 0xFFFF;
            if (length < kRecordHeader) {
                std::snprintf(reason, sizeof reason, "sector %d: a record of %u bytes cannot hold its header", i,
                              length);
                return Fail(npFileName, reason);
            }
            record.resize(length - 4);
            if (!file.Read(record.data(), DWORD(record.size()))) {
                std::snprintf(reason, sizeof reason, "ends inside sector %d", i);
                return Fail(npFileName, reason);
            }
            PathSector sector;
            // The object number is bits 16-29 of the header and moves down to bits 0-13; the two
            // top bits stay in place as flags. A header of 0x80050044 thus gives a 68-byte record
            // with governing 0x80000005.
            sector.governing = header < 0x10000 ? 0 : ((header >> 16) & 0x3FFF) | (header & 0xC0000000);
            sector.tr = ReadI32(&record[0]);
            sector.br = ReadI32(&record[4]);
            sector.bl = ReadI32(&record[8]);
            sector.n = ReadI32(&record[12]);
            // The product is taken in 64 bits, so a huge n cannot wrap round and pass. A record
            // may be longer than its vertices need; the surplus bytes are skipped.
            if (sector.n < 0 || uint64_t(sector.n) * kVertexBytes > length - kRecordHeader) {
                std::snprintf(reason, sizeof reason, "sector %d: %d vertices do not fit a record of %u bytes", i,
                              sector.n, length);
                return Fail(npFileName, reason);
            }
            // The ring starts at the top left corner, vertex 0, and runs along the top to tr, down
            // the right side to br, back along the bottom to bl and up the left side. FindExitEdge
            // relies on this strict order, which gives every side at least one edge.
            if (!(0 < sector.tr && sector.tr < sector.br && sector.br < sector.bl && sector.bl < sector.n)) {
                std::snprintf(reason, sizeof reason,
                              "sector %d: corners %d, %d, %d are out of range or order for %d vertices", i,
                              sector.tr, sector.br, sector.bl, sector.n);
                return Fail(npFileName, reason);
            }
            sector.first = uint32_t(_vertices.size());
            const uint8_t* p = &record[16];
            for (int32_t k = 0; k < sector.n; ++k, p += kVertexBytes) {
                PathVertex v;
                v.x = ReadI32(p);
                v.y = ReadI32(p + 4);
                v.link = ReadU32(p + 8);
                // The trace and length arithmetic multiplies coordinate differences in 64 bits,
                // and this limit keeps those products from overflowing.
                if (!InRange(v.x) || !InRange(v.y)) {
                    std::snprintf(reason, sizeof reason, "sector %d: vertex %d (%d, %d) is out of range", i, k, v.x,
                                  v.y);
                    return Fail(npFileName, reason);
                }
                // Once every portal is checked here, the searches can index _sectors with link &
                // kSectorMask without testing it again.
                if ((v.link & kPortal) && (v.link & kSectorMask) >= uint32_t(count)) {
                    std::snprintf(reason, sizeof reason, "sector %d: edge %d leads to sector %u of %d", i, k,
                                  v.link & kSectorMask, count);
                    return Fail(npFileName, reason);
                }
                _vertices.push_back(v);
            }
            _sectors.push_back(sector);
        }
        // Has to wait until all sectors are read, since a portal may lead to a later one. It
        // allocates, so it stays inside the try block.
        LabelComponents();
    } catch (const std::bad_alloc&) {
        return Fail(npFileName, "out of memory");
    }
    return true;
}

// Splits the sectors into groups with no portal between them and stores, for each group, the boxes
// of its sectors and one box round them all. IsUnreachable uses these to refuse a hopeless request
// without a search.
void PathSectorMap::LabelComponents()
{
    // Union-find over the portals, both ways (a portal one way only joins
    // its two sectors too: the groups only ever say "no way at all").
    const size_t count = _sectors.size();
    std::vector<int32_t> parent(count);
    for (size_t i = 0; i < count; ++i)
        parent[i] = int32_t(i);
    auto root = [&](int32_t i) {
        while (parent[size_t(i)] != i) {
            // Points i at its grandparent while climbing, which shortens the way for later
            // lookups.
            parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            i = parent[size_t(i)];
        }
        return i;
    };
    for (size_t i = 0; i < count; ++i) {
        const PathSector& s = _sectors[i];
        for (int32_t k = 0; k < s.n; ++k) {
            const uint32_t link = _vertices[s.first + uint32_t(k)].link;
            if (!(link & kPortal))
                continue;
            // The smaller root becomes the parent, so a parent's index is never above its child's
            // and the links cannot form a loop.
            const int32_t a = root(int32_t(i)), b = root(int32_t(link & kSectorMask));
            if (a != b)
                parent[size_t(std::max(a, b))] = std::min(a, b);
        }
    }
    // Groups numbered in order of their first sector; boxes sorted by group.
    _component.assign(count, -1);
    std::vector<int32_t> number(count, -1);
    int32_t groups = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t r = root(int32_t(i));
        if (number[size_t(r)] < 0)
            number[size_t(r)] = groups++;
        _component[i] = number[size_t(r)];
    }
    // Counts go in one place higher than their group, and the running sum turns them into start
    // positions. Sectors in groups 0, 0, 1 count as 0, 2, 1 and end as 0, 2, 3: group 0 has boxes
    // 0 and 1, group 1 has box 2, and the extra last entry closes the last group.
    _componentFirst.assign(size_t(groups) + 1, 0);
    for (size_t i = 0; i < count; ++i)
        ++_componentFirst[size_t(_component[i]) + 1];
    for (size_t g = 0; g < size_t(groups); ++g)
        _componentFirst[g + 1] += _componentFirst[g];
    _componentBoxes.assign(count, Box{});
    // Starts inside out, so the first box merged into a group sets all four limits.
    _componentBounds.assign(size_t(groups), Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
    // The next free position of each group; a copy, because _componentFirst itself must keep the
    // start positions.
    std::vector<uint32_t> fill(_componentFirst.begin(), _componentFirst.end() - 1);
    for (size_t i = 0; i < count; ++i) {
        const PathSector& s = _sectors[i];
        const PathVertex* v = &_vertices[s.first];
        // The box a trace tests, widened to every vertex of the sector.
        Box box{v[0].x, v[0].y, v[s.tr].x, v[s.br].y};
        for (int32_t k = 0; k < s.n; ++k) {
            box.x0 = std::min(box.x0, v[k].x);
            box.y0 = std::min(box.y0, v[k].y);
            box.x1 = std::max(box.x1, v[k].x);
            box.y1 = std::max(box.y1, v[k].y);
        }
        const size_t g = size_t(_component[i]);
        _componentBoxes[fill[g]++] = box;
        Box& b = _componentBounds[g];
        b.x0 = std::min(b.x0, box.x0);
        b.y0 = std::min(b.y0, box.y0);
        b.x1 = std::max(b.x1, box.x1);
        b.y1 = std::max(b.y1, box.y1);
    }
}

// True means proved unreachable; false means only that a search has to decide. Bad sector numbers
// also give false, so callers check those themselves.
bool PathSectorMap::IsUnreachable(const PathRequest& request) const
{
    const int32_t count = GetSectorCount();
    if (request.startSector < 0 || request.startSector >= count || request.goalSector < 0 ||
        request.goalSector >= count || _component.size() != size_t(count))
        return false;
    const int32_t g = _component[size_t(request.startSector)];
    if (g == _component[size_t(request.goalSector)])
        return false;
    // A walk that starts on the goal point has arrived.
    if (request.x0 == request.x1 && request.y0 == request.y1)
        return false;
    // Being in another group is not enough, because TraceSegment also stops with success in any
    // sector whose box holds the goal point. The request is hopeless only if no box in the start's
    // group holds it; the group's outer box settles many cases before the single boxes are tried.
    if (!_componentBounds[size_t(g)].Holds(request.x1, request.y1))
        return true;
    for (uint32_t i = _componentFirst[size_t(g)]; i < _componentFirst[size_t(g) + 1]; ++i)
        if (_componentBoxes[i].Holds(request.x1, request.y1))
            return false;
    return true;
}

// ---- blocking ------------------------------------------------------------------------------------

bool PathSectorMap::IsSectorBlocked(uint32_t governing, const PathRequest& request) const
{
    const uint32_t object = governing & kObjectMask;
    const bool passage = (governing & kPassage) != 0;
    // Without a map the count is 0, so any sector governed by a real object counts as blocked by
    // the next test.
    const uint32_t objects = _npMap ? _npMap->GetObjectCount() : 0;
    if (object != 0 && object >= objects)
        return true;

    // The walker's flag overrides everything else for a marked sector. Without it the sector is
    // blocked, except over a falling bridge, which blocks just while it is open and the passage
    // bit is set.
    if (governing & kMarked) {
        if (request.flags & PathRequest::kPassMarked)
            return false;
        if (object >= objects) // no map: not even the reserved entry
            return true;
        if (_npMap->GetObjectKind(object) == MapObjectStates::kKindFallingBridge)
            return (_npMap->GetObjectState(object) & MapObjectStates::kOpen) && passage;
        return true;
    }
    // With no governing object there is no state to read, and the passage bit alone closes the
    // sector.
    if (object == 0)
        return passage;

    const uint32_t state = _npMap->GetObjectState(object);
    const bool open = (state & MapObjectStates::kOpen) != 0;
    const uint32_t kind = _npMap->GetObjectKind(object);
    if (kind == MapObjectStates::kKindFallingBridge)
        return open && passage;
    // The passage bit plays no part for this kind: the open bit alone clears the way.
    if (kind == MapObjectStates::kKindBarrel)
        return !open;
    // For the other kinds the passage bit reverses the meaning of open. With it set, open blocks
    // and closed lets through; without it, open lets through and closed goes on to the lock test.
    if (open)
        return passage;
    if (passage)
        return false;
    if (!(request.flags & PathRequest::kPassUnlocked))
        return true;
    // A closed object lets a kPassUnlocked walker through when its low 14 bits are 0: state 0x0000
    // passes, 0x0007 blocks.
    return (state & MapObjectStates::kStateValue) != 0;
}

// An edge without the portal bit is a wall. For a portal the sector beyond decides, so the same
// opening can stop a walker from one side and not from the other.
bool PathSectorMap::EdgeStops(uint32_t link, const PathRequest& request) const
{
    if (!(link & kPortal))
        return true;
    return IsSectorBlocked(_sectors[link & kSectorMask].governing, request);
}

// ---- straight traces -----------------------------------------------------------------------------

bool PathSectorMap::FindExitEdge(int32_t sectorIndex, int64_t px, int64_t py, int64_t tx, int64_t ty,
                                 uint32_t fromTag, Exit* npExit) const
{
    const PathSector& s = _sectors[size_t(sectorIndex)];
    const PathVertex* v = &_vertices[s.first];
    const int32_t n = s.n;
    enum { kTop, kRight, kBottom, kLeft } side;
    int64_t ex = 0, ey = 0;

    // The line is first cut with the vertical side it heads for; if that crossing lies above or
    // below the box, it leaves through the top or bottom instead. The ty != py test guards the
    // division by ty - py.
    if (tx < px) {
        const int64_t sideX = v[s.bl].x;
        const int64_t y = (ty - py) * (sideX - px) / (tx - px) + py;
        if (y < v[0].y && ty != py) {
            side = kTop;
            ey = v[0].y;
            ex = (tx - px) * (ey - py) / (ty - py) + px;
        } else if (y > v[s.bl].y && ty != py) {
            side = kBottom;
            ey = v[s.bl].y;
            ex = (tx - px) * (ey - py) / (ty - py) + px;
        } else {
            side = kLeft;
            ex = sideX;
            ey = y;
        }
    } else if (tx == px) {
        // A line without length has no direction and so no exit. TraceSegment reads this result as
        // having arrived.
        if (ty == py)
            return false;
        side = ty > py ? kBottom : kTop;
        ex = px;
        ey = ty > py ? v[s.br].y : v[0].y;
    } else {
        const int64_t sideX = v[s.tr].x;
        // From (10,10) towards (110,60) with the right side at x = 50, y is 50 * 40 / 100 + 10 =
        // 30. If the bottom lies at 25, the exit moves there, with ex = 100 * 15 / 50 + 10 = 40.
        // The divisions truncate, so exits are whole points close to the true line.
        const int64_t y = (ty - py) * (sideX - px) / (tx - px) + py;
        if (y < v[s.tr].y && ty != py) {
            side = kTop;
            ey = v[s.tr].y;
            ex = (tx - px) * (ey - py) / (ty - py) + px;
        } else if (y > v[s.br].y && ty != py) {
            side = kBottom;
            ey = v[s.br].y;
            ex = (tx - px) * (ey - py) / (ty - py) + px;
        } else {
            side = kRight;
            ex = sideX;
            ey = y;
        }
    }
    // A point far outside its sector (only in damaged layouts) has no exit.
    if (!InRange(ex) || !InRange(ey))
        return false;

    // Edge k runs from vertex k to vertex k + 1. Each case takes the first edge along its side
    // whose far end has reached the exit point, so an exit on a shared vertex belongs to the
    // earlier edge. The last edge of the side is preset in case rounding puts the exit past every
    // vertex.
    int32_t edge = 0;
    switch (side) {
    case kRight:
        edge = s.br - 1;
        for (int32_t k = s.tr; k < s.br; ++k)
            if (v[k + 1].y >= ey) {
                edge = k;
                break;
            }
        break;
    case kBottom:
        edge = s.bl - 1;
        for (int32_t k = s.br; k < s.bl; ++k)
            if (v[k + 1].x <= ex) {
                edge = k;
                break;
            }
        break;
    case kLeft:
        // Edge n - 1 closes the ring back to vertex 0, so it is preset and the loop stops before
        // it; v[k + 1] would otherwise run past the sector's own vertices.
        edge = n - 1;
        for (int32_t k = s.bl; k < n - 1; ++k)
            if (v[k + 1].y <= ey) {
                edge = k;
                break;
            }
        break;
    case kTop:
        edge = s.tr - 1;
        for (int32_t k = 1; k <= s.tr; ++k)
            if (ex <= v[k].x) {
                edge = k - 1;
                break;
            }
        break;
    }

    // Leaving through the portal just entered (the exit is on a corner of
    // it): take the neighbouring edge nearer to the exit point instead.
    if (v[edge].link == fromTag) {
        // Edge and next are also the two end vertices of the current edge. When the exit is nearer
        // to the first of them, the edge before takes over, otherwise the edge after; both wrap
        // round the ring.
        const int32_t next = (edge + 1) % n;
        if (SquaredDistance(ex, ey, v[edge].x, v[edge].y) < SquaredDistance(ex, ey, v[next].x, v[next].y))
            edge = (edge - 1 + n) % n;
        else
            edge = next;
    }
    npExit->edge = edge;
    npExit->x = ex;
    npExit->y = ey;
    return true;
}

// Walks from sector to sector along the line until the goal is reached or an edge stops it. npStop
// is written just for Stopped, and names the sector the walker is still in together with the edge
// that blocks it.
PathSectorMap::Trace PathSectorMap::TraceSegment(const PathRequest& request, uint32_t fromTag,
                                                 TraceStop* npStop) const
{
    int32_t current = request.startSector;
    int64_t px = request.x0, py = request.y0;
    // A straight line crosses every sector at most once; a longer walk only
    // happens in a damaged layout whose portals lead in circles.
    const size_t stepLimit = 2 * _sectors.size() + 8;
    for (size_t step = 0;; ++step) {
        if (current == request.goalSector)
            return Trace::Reached;
        if (step > stepLimit)
            return Trace::Failed;
        Exit exit;
        // No exit is a success when the point already stands on the goal, and a failure otherwise.
        if (!FindExitEdge(current, px, py, request.x1, request.y1, fromTag, &exit))
            return (px == request.x1 && py == request.y1) ? Trace::Reached : Trace::Failed;
        const PathSector& s = _sectors[size_t(current)];
        const PathVertex* v = &_vertices[s.first];
        // The goal point in the current box ends the trace even when the goal sector is a
        // different one. This comes before the edge test, so a wall behind the goal does not count
        // as an obstacle.
        if (request.x1 >= v[0].x && request.x1 <= v[s.tr].x && request.y1 >= v[0].y && request.y1 <= v[s.br].y)
            return Trace::Reached;
        const uint32_t link = v[exit.edge].link;
        if (EdgeStops(link, request)) {
            npStop->sector = current;
            npStop->edge = exit.edge;
            return Trace::Stopped;
        }
        // Has the form of a portal link to the sector just left, which lets FindExitEdge recognise
        // the portal leading straight back.
        fromTag = uint32_t(current) | kPortal;
        current = int32_t(link & kSectorMask);
        // The next step aims again from the rounded exit point, so rounding shifts the line
        // slightly but the aim stays on the goal.
        px = exit.x;
        py = exit.y;
    }
}

// A table with one place per hash value: a new trace overwrites what was there, which costs a
// repeated trace but not a wrong answer, as the full request and tag are compared. Results hold
// for one search number, since object states may differ by the next. The stop has meaning only
// when the result is Stopped.
PathSectorMap::Trace PathSectorMap::CachedTrace(const PathRequest& request, uint32_t fromTag,
                                                TraceStop* npStop) const
{
    TraceMemo& memo = _traceMemo[(HashOf(request) ^ (uint64_t(fromTag) * 0x9E3779B97F4A7C15ull)) >> 52 &
                                 (kTraceMemoSize - 1)];
    if (memo.search == _search && memo.fromTag == fromTag && memo.request == request) {
        *npStop = memo.stop;
        return memo.result;
    }
    memo.search = _search;
    memo.fromTag = fromTag;
    memo.request = request;
    memo.result = TraceSegment(request, fromTag, &memo.stop);
    *npStop = memo.stop;
    return memo.result;
}

// Success means the line gets through; being stopped and failing count alike. The points' sectors
// must be right, because the trace starts in from.sector.
bool PathSectorMap::Reaches(const PathPoint& from, const PathPoint& to, uint8_t flags) const
{
    const PathRequest request{from.x, from.y, from.sector, to.x, to.y, to.sector, flags};
    TraceStop stop;
    return CachedTrace(request, kNoTag, &stop) == Trace::Reached;
}

// ---- slots ---------------------------------------------------------------------------------------

// The slots' free flags are mirrored in a bit set, so the first free slot
// is found at once.
int PathSectorMap::TakeSlot()
{
    for (int word = 0; word < 2; ++word)
        if (_freeSlots[word] != 0) {
            // The number of trailing zeros is the lowest free slot in the word, and the next line
            // clears just that bit. If word 0 is empty and word 1 is binary 1100, slot 66 is taken
            // and 1000 remains.
            const int i = word * 64 + __builtin_ctzll(_freeSlots[word]);
            _freeSlots[word] &= _freeSlots[word] - 1;
            PathSlot& slot = _slots[size_t(i)];
            slot.flags = 0;
            slot.n = 0;
            slot.length = 0;
            return i;
        }
    return -1;
}

// Indices outside the pool, such as the -1 of a failed search, are ignored. The flag and the bit
// must change together: FindPathByCentres reads the flags, TakeSlot the bits.
void PathSectorMap::FreeSlot(int index)
{
    if (index >= 0 && index < kSlotCount) {
        _slots[size_t(index)].flags |= PathSlot::kFree;
        _freeSlots[index / 64] |= uint64_t(1) << (index % 64);
    }
}

void PathSectorMap::FreeAllSlots()
{
    for (PathSlot& slot : _slots)
        slot.flags |= PathSlot::kFree;
    static_assert(kSlotCount > 64 && kSlotCount <= 128);
    _freeSlots[0] = ~uint64_t(0);
    _freeSlots[1] = (uint64_t(1) << (kSlotCount - 64)) - 1;
}

int PathSectorMap::FreeSlotCount() const
{
    return std::popcount(_freeSlots[0]) + std::popcount(_freeSlots[1]);
}

// Lets a slot be read as a whole path: -1 stands for the start, 0 to n - 1 for the stored points
// and n for the goal. The request must be the one the slot was found for, because the ends are not
// stored in it.
PathPoint PathSectorMap::PointOf(const PathSlot& slot, int index, const PathRequest& request) const
{
    if (index < 0)
        return {request.x0, request.y0, request.startSector};
    if (index >= int(slot.n))
        return {request.x1, request.y1, request.goalSector};
    return slot.points[index];
}

// Sums the truncated length of every stretch, both ends included. From (0,0) over (3,4) to (3,10)
// this gives 80 + 96 = 176; an empty slot gives the straight distance.
uint64_t PathSectorMap::MeasureSlot(const PathSlot& slot, const PathRequest& request) const
{
    uint64_t sum = 0;
    PathPoint from = PointOf(slot, -1, request);
    for (int i = 0; i <= int(slot.n); ++i) {
        const PathPoint to = PointOf(slot, i, request);
        sum += SixteenthLength(from.x, from.y, to.x, to.y);
        from = to;
    }
    return sum;
}

// Drops points near a fresh join when their two neighbours can see each other. Points further off
// are left alone, since each leg was already straightened round its own join.
void PathSectorMap::StraightenAround(PathSlot& slot, int corner, const PathRequest& request) const
{
    int last = corner;
    // Point i + 1 is the one under test, so this range covers the point before the corner, the
    // corner and the point after it. With the corner at index 0 the loop begins at -2, which
    // stands for nothing and is stepped over.
    for (int i = corner - 2; i <= last;) {
        if (i < -1) {
            ++i;
            continue;
        }
        // Point i + 2 must exist, and the last one allowed is the goal at index n.
        if (i >= int(slot.n) - 1)
            break;
        if (Reaches(PointOf(slot, i, request), PointOf(slot, i + 2, request), request.flags)) {
            // With i at -1 the unsigned arithmetic wraps back to the right count, n - 1. The same
            // i is then tried again, as its new neighbour may be skipped too.
            std::memmove(&slot.points[i + 1], &slot.points[i + 2], sizeof(PathPoint) * (slot.n - uint32_t(i) - 2));
            --slot.n;
            if (i + 1 <= last)
                --last; // the corner moved down with the points after it
            continue;
        }
        ++i;
    }
}

// Replaces runs of points by straight lines, trying the longest jumps first. A jump of window
// steps removes window - 1 points: with three points, a clear line from the start to the last one
// leaves that one alone. A single point is kept, since dropping it would give the direct line that
// the search already found stopped.
void PathSectorMap::StraightenPath(PathSlot& slot, const PathRequest& request) const
{
    for (int window = int(slot.n); window >= 2 && slot.n > 1; --window) {
        for (int i = -1; i <= int(slot.n) - window && slot.n > 1;) {
            if (Reaches(PointOf(slot, i, request), PointOf(slot, i + window, request), request.flags)) {
                const uint32_t removed = uint32_t(window - 1);
                std::memmove(&slot.points[i + 1], &slot.points[i + window],
                             sizeof(PathPoint) * (slot.n - uint32_t(i + window)));
                slot.n -= removed;
                continue;
            }
            ++i;
        }
    }
}

// Writes first leg, corner and second leg in walking order. It returns false and leaves out
// untouched when the legs do not fit together in one slot.
bool PathSectorMap::JoinLegs(const PathSlot& first, const PathPoint& corner, const PathSlot& second, PathSlot& out)
{
    if (!LegsFit(first, second))
        return false;
    std::memmove(out.points, first.points, sizeof(PathPoint) * first.n);
    out.points[first.n] = corner;
    std::memmove(out.points + first.n + 1, second.points, sizeof(PathPoint) * second.n);
    out.n = first.n + 1 + second.n;
    return true;
}

// ---- the detour search ---------------------------------------------------------------------------

// Every call leaves what it met around it (DetourMemo.h) in _met[depth];
// its caller adds that to its own right after the call.

DetourMemo::Around PathSectorMap::AroundCall(int depth, size_t chainLength) const
{
    DetourMemo::Around around;
    around.depth = depth;
    around.freeSlots = FreeSlotCount();
    around.onPath = _onStack.data();
    around.onPathWords = _onStack.size();
    around.chain = _chain.data();
    around.chainLength = chainLength;
    around.chainChecked = _secondPass;
    return around;
}

// A call one level deeper has returned: `held` slots of this detour were
// taken while it ran, and the chain held chainAtCall sectors when it began.
void PathSectorMap::AddCall(int depth, int held, size_t chainAtEntry, size_t chainAtCall)
{
    // This has to come before the next call one level down, which resets _met[depth + 1].
    _met[size_t(depth)].AddCall(_met[size_t(depth) + 1], held, _chain.data() + chainAtEntry,
                                chainAtCall - chainAtEntry);
}

// Tries one way round: to the corner, then through the open portal and on to the goal. On success
// both legs' slots belong to npSide; on failure they have been freed, but sectors added to the
// chain stay for Detour to cut off.
bool PathSectorMap::TrySide(const PathRequest& request, int32_t sectorIndex, int32_t portalEdge,
                            int32_t cornerVertex, int32_t nextCornerVertex, int side, uint32_t blockingLink,
                            int depth, size_t chainAtEntry, int held, Side* npSide)
{
    const PathVertex* v = &_vertices[_sectors[size_t(sectorIndex)].first];
    const PathPoint corner{v[cornerVertex].x, v[cornerVertex].y, sectorIndex};

    const PathRequest firstLeg{request.x0, request.y0, request.startSector, corner.x, corner.y, sectorIndex,
                               request.flags};
    size_t chainAtCall = _chain.size();
    const int first = SearchDetour(firstLeg, kNoTag, -1, Corner{}, kNoLink, depth + 1);
    AddCall(depth, held, chainAtEntry, chainAtCall);
    if (first < 0)
        return false;
    const uint64_t firstLength = MeasureSlot(_slots[size_t(first)], firstLeg);

    // The second leg has to see this sector as already used, so it joins the chain between the two
    // searches.
    _chain.push_back(sectorIndex);
    const PathRequest secondLeg{corner.x, corner.y, int32_t(v[portalEdge].link & kSectorMask),
                                request.x1, request.y1, request.goalSector, request.flags};
    chainAtCall = _chain.size();
    // The second leg starts beyond the portal. The tag, the side, the next corner and the blocking
    // link tell its first detour how it came here, so that it does not turn straight back round
    // the same obstacle.
    const int second = SearchDetour(secondLeg, uint32_t(sectorIndex) | kPortal, side,
                                    Corner{sectorIndex, nextCornerVertex}, blockingLink, depth + 1);
    // One more slot is held now than during the first search: the one with the first leg.
    AddCall(depth, held + 1, chainAtEntry, chainAtCall);
    if (second < 0) {
        FreeSlot(first);
        return false;
    }
    const uint64_t secondLength = MeasureSlot(_slots[size_t(second)], secondLeg);
    // Tested before lengths are compared, so a side too long to join cannot win over one that
    // fits.
    if (!LegsFit(_slots[size_t(first)], _slots[size_t(second)])) {
        FreeSlot(first);
        FreeSlot(second);
        return false;
    }
    _slots[size_t(first)].length = firstLength;
    _slots[size_t(second)].length = secondLength;
    npSide->ok = true;
    npSide->first = first;
    npSide->second = second;
    npSide->total = firstLength + secondLength;
    npSide->corner = corner;
    return true;
}

// Returns a slot with the points between start and goal, or -1. It tries the cheap answers first:
// the limits, a request already in progress, the straight trace and the memo. Just what remains
// goes to Detour. met collects what the result depended on, for the caller and for the memo.
int PathSectorMap::SearchDetour(const PathRequest& request, uint32_t fromTag, int side, Corner previousCorner,
                                uint32_t previousLink, int depth)
{
    DetourMemo::Deps& met = _met[size_t(depth)];
    met.Reset();
    // The unsigned difference stays right when the tick count wraps round. Recording the timeout
    // keeps it apart from a failure that lies in the request itself.
    if (GetTickCount() - _startTick > kTimeLimitMs) {
        met.timedOut = true;
        return -1;
    }
    if (depth >= kMaxDepth) {
        met.failDepth = 0;
        return -1;
    }
    met.passDepth = 0;
    const uint32_t number = _memo.Intern(request);
    if (_onStack.size() <= number / 64)
        _onStack.resize(number / 64 + 1, 0);
    const uint64_t bit = uint64_t(1) << (number % 64);
    met.AddRequest(number);
    // The same request is already being solved further up, and going on would recurse in a circle.
    // The bit depends on the request alone, not on the side or tag it was reached with.
    if (_onStack[number / 64] & bit)
        return -1;

    // A straight line that reaches the goal or fails needs no detour, and
    // no memo: the traces are remembered on their own.
    TraceStop stop;
    switch (CachedTrace(request, fromTag, &stop)) {
    case Trace::Failed:
        return -1;
    case Trace::Reached: {
        // An empty slot is the full answer here: no points are needed between start and goal.
        const int slot = TakeSlot();
        met.Take(0, slot >= 0);
        return slot;
    }
    case Trace::Stopped:
        break;
    }

    const size_t chainAtEntry = _chain.size();
    const DetourMemo::Key key{number, fromTag, side, previousCorner.sector, previousCorner.vertex, previousLink};
    if (_useMemo) {
        const int remembered = _memo.Find(key, AroundCall(depth, chainAtEntry));
        if (remembered >= 0)
            return Recall(remembered, depth);
    }

    // Remember must see the count from before the search, as a successful one leaves a slot taken.
    const int freeAtEntry = FreeSlotCount();
    // Set just for requests that need a detour; those settled by their trace cannot recurse.
    _onStack[number / 64] |= bit;
    struct Pop { // by index: the calls below may grow _onStack
        PathSectorMap& map;
        uint32_t number;
        ~Pop() { map._onStack[number / 64] &= ~(uint64_t(1) << (number % 64)); }
    };
    int result;
    {
        const Pop pop{*this, number};
        result = Detour(request, stop, fromTag, side, previousCorner, previousLink, depth, chainAtEntry);
    }
    if (_useMemo) {
        DetourMemo::Around around = AroundCall(depth, chainAtEntry);
        around.freeSlots = freeAtEntry;
        const PathSlot* found = result >= 0 ? &_slots[size_t(result)] : nullptr;
        _memo.Remember(key, around, met, found != nullptr, found ? found->points : nullptr, found ? found->n : 0,
                       _chain.data() + chainAtEntry, _chain.size() - chainAtEntry);
    }
    return result;
}

// A remembered result in place of the search: the same slot contents, the
// same sectors added to the chain, and what it met for the caller.
int PathSectorMap::Recall(int remembered, int depth)
{
    _memo.LoadDeps(remembered, &_met[size_t(depth)]);
    if (!_memo.Found(remembered))
        return -1;
    const int slot = TakeSlot(); // a result that was found holds with a slot free
    if (slot < 0)
        return -1;
    // The slot's length is not restored; TrySide measures a leg after it is found.
    PathSlot& out = _slots[size_t(slot)];
    _memo.CopyPoints(remembered, out.points);
    out.n = uint32_t(_memo.PointCount(remembered));
    _chain.insert(_chain.end(), _memo.ChainAdded(remembered),
                  _memo.ChainAdded(remembered) + _memo.ChainAddedCount(remembered));
    return slot;
}

// The detour around the obstacle the straight line stopped at.
int PathSectorMap::Detour(const PathRequest& request, const TraceStop& stop, uint32_t fromTag, int side,
                          Corner previousCorner, uint32_t previousLink, int depth, size_t chainAtEntry)
{
    DetourMemo::Deps& met = _met[size_t(depth)];
    auto fail = [&] {
        _chain.resize(chainAtEntry);
        return -1;
    };

    if (_secondPass) {
        // Recorded even when the chain is too short to refuse anything, because the outcome still
        // depends on what the chain holds.
        met.chainButLast.push_back(stop.sector);
        // The second pass refuses to go round a sector used earlier in the chain. The last entry
        // is exempt, so an obstacle in the sector just rounded may still be handled.
        if (_chain.size() > 1)
            for (size_t i = 0; i + 1 < _chain.size(); ++i)
                if (_chain[i] == stop.sector)
                    return fail();
    }

    const PathSector& sector = _sectors[size_t(stop.sector)];
    const PathVertex* v = &_vertices[sector.first];
    const int32_t n = sector.n;
    const int32_t e = stop.edge;
    const uint32_t blockingLink = v[e].link;
    // The blocking edge itself can forbid going round it.
    if (blockingLink & kNoDetour)
        return fail();

    // Side A: backward around the ring to the first open portal; the corner
    // is where that portal meets the blocked run.
    Side a;
    for (int32_t k = 1; k < n; ++k) {
        // In a ring of 6 stopped at edge 4, the first try is edge 3. If it is open, the corner is
        // vertex 4, where the two edges meet, and the next corner is vertex 5, the blocked edge's
        // other end.
        const int32_t i = (e - k + n) % n;
        if (EdgeStops(v[i].link, request))
            continue;
        const int32_t corner = (i + 1) % n;
        // Skips a way that would undo the step before: back round the same obstacle after coming
        // from the other side, back through the portal just used, or to the corner just taken. The
        // first of these rules applies in the first pass alone.
        const bool skip = (!_secondPass && side == 1 && blockingLink == previousLink) ||
                          (side == 1 && v[i].link == fromTag) || Corner{stop.sector, corner} == previousCorner;
        if (!skip)
            TrySide(request, stop.sector, i, corner, (i + 2) % n, 0, blockingLink, depth, chainAtEntry, 0, &a);
        // Just the nearest open portal counts; if it is skipped, this direction is given up.
        break;
    }
    // _savedChains serves as a stack for all depths: each detour appends above savedAt and cuts
    // back to it before it returns.
    const size_t savedAt = _savedChains.size();
    if (a.ok)
        _savedChains.insert(_savedChains.end(), _chain.begin(), _chain.end());
    // Side B must start from the chain side A started from, or its search would see A's sectors as
    // used.
    _chain.resize(chainAtEntry);

    // Side B: forward around the ring; side A's two legs stay taken.
    Side b;
    for (int32_t k = 1; k < n; ++k) {
        // Edge j begins at vertex j, so here the corner is j itself: in the ring of 6 stopped at
        // edge 4, edge 5 gives corner 5 and next corner 4.
        const int32_t j = (e + k) % n;
        if (EdgeStops(v[j].link, request))
            continue;
        const bool skip = (!_secondPass && side == 0 && blockingLink == previousLink) ||
                          (side == 0 && v[j].link == fromTag) || Corner{stop.sector, j} == previousCorner;
        if (!skip)
            TrySide(request, stop.sector, j, j, (j - 1 + n) % n, 1, blockingLink, depth, chainAtEntry,
                    a.ok ? 2 : 0, &b);
        break;
    }
    if (!b.ok)
        _chain.resize(chainAtEntry);

    const Side* kept = nullptr;
    if (a.ok && b.ok) {
        // Equal lengths go to side A, which keeps the result the same from run to run.
        const bool keepA = a.total <= b.total;
        kept = keepA ? &a : &b;
        const Side& lost = keepA ? b : a;
        FreeSlot(lost.first);
        FreeSlot(lost.second);
    } else if (a.ok) {
        kept = &a;
    } else if (b.ok) {
        kept = &b;
    }
    // The chain now holds side B's sectors or none, so A's saved copy, which includes the part
    // from before this detour, replaces it whole.
    if (kept == &a)
        _chain.assign(_savedChains.begin() + std::ptrdiff_t(savedAt), _savedChains.end());
    _savedChains.resize(savedAt);
    if (kept == nullptr)
        return fail();

    // The kept legs are still taken while their join takes its slot.
    const int joined = TakeSlot();
    // Two slots are held at this point, so a remembered result can hold only where enough slots
    // are free for the join as well.
    met.Take(2, joined >= 0);
    if (joined < 0) {
        FreeSlot(kept->first);
        FreeSlot(kept->second);
        return fail();
    }
    PathSlot& out = _slots[size_t(joined)];
    // The first leg's points fill 0 to n - 1 of the joined path, so the corner lands at index n.
    // It is read before the slot is freed.
    const uint32_t cornerIndex = _slots[size_t(kept->first)].n;
    // The result needs no test, because TrySide accepted just legs that fit together.
    JoinLegs(_slots[size_t(kept->first)], kept->corner, _slots[size_t(kept->second)], out);
    FreeSlot(kept->first);
    FreeSlot(kept->second);
    StraightenAround(out, int(cornerIndex), request);
    return joined;
}

// ---- public searches -----------------------------------------------------------------------------

bool PathSectorMap::FindPath(const PathRequest& request, uint32_t** npPath)
{
    if (npPath == nullptr)
        return false;
    if (uint32_t* previous = *npPath) {
        const uint32_t m = previous[0];
        // An old path with the same two end points is handed back without a search. Sectors, flags
        // and object states are not compared, so a caller that wants a new path for the same ends
        // must free the old one and pass null.
        if (m > 1 && int32_t(previous[1]) == request.x0 && int32_t(previous[2]) == request.y0 &&
            int32_t(previous[2 * m - 1]) == request.x1 && int32_t(previous[2 * m]) == request.y1)
            return true;
        std::free(previous);
        *npPath = nullptr;
    }

    const int32_t count = GetSectorCount();
    if (request.startSector < 0 || request.startSector >= count || request.goalSector < 0 ||
        request.goalSector >= count)
        return false;
    if (!InRange(request.x0) || !InRange(request.y0) || !InRange(request.x1) || !InRange(request.y1))
        return false;
    if (_useComponents && IsUnreachable(request))
        return false;
    CountWork(Work::kPathSearch);

    int slot = -1;
    try {
        // The chain starts with the start sector, and all state of the previous search goes before
        // the first trace.
        _chain.assign(1, request.startSector);
        _onStack.clear();
        _savedChains.clear();
        _memo.Clear();
        _secondPass = false;
        // The new number retires every remembered trace at once. Zero is kept for entries without
        // a result, so the counter skips it.
        if (++_search == 0) { // after 2^32 searches: forget every old entry
            for (TraceMemo& memo : _traceMemo)
                memo.search = 0;
            _search = 1;
        }
        // Set once, so both passes share the same time limit.
        _startTick = GetTickCount();
        // A blocked start or goal sector leaves slot at -1, and the request fails without a trace.
        if (!IsSectorBlocked(_sectors[size_t(request.startSector)].governing, request) &&
            !IsSectorBlocked(_sectors[size_t(request.goalSector)].governing, request)) {
            FreeAllSlots();
            slot = SearchDetour(request, kNoTag, -1, Corner{}, kNoLink, 0);
            // The first pass found nothing, so the search runs again with the chain test on and
            // without the rule against rounding the same obstacle back. Remembered detours must
            // go, as they were found under the other rules; remembered traces stay valid.
            if (slot < 0) {
                FreeAllSlots();
                _chain.assign(1, request.startSector);
                _savedChains.clear();
                _memo.ClearDetours(); // the chain decides in the second pass
                _secondPass = true;
                slot = SearchDetour(request, kNoTag, -1, Corner{}, kNoLink, 0);
            }
        }
    } catch (const std::bad_alloc&) {
        // Slots taken by the interrupted calls have no owner left to free them.
        FreeAllSlots();
        return false;
    }
    if (slot < 0)
        return false;

    PathSlot& found = _slots[size_t(slot)];
    StraightenPath(found, request);
    // The two ends are added to the stored points. One point gives m = 3 and 7 words: the count,
    // the start at 1 and 2, the point at 3 and 4, and the goal at 5 and 6.
    const uint32_t m = found.n + 2;
    auto* path = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (1 + 2 * size_t(m))));
    if (path == nullptr) {
        FreeSlot(slot);
        return false;
    }
    path[0] = m;
    path[1] = uint32_t(request.x0);
    path[2] = uint32_t(request.y0);
    for (uint32_t i = 0; i < found.n; ++i) {
        path[3 + 2 * i] = uint32_t(found.points[i].x);
        path[4 + 2 * i] = uint32_t(found.points[i].y);
    }
    path[2 * m - 1] = uint32_t(request.x1);
    path[2 * m] = uint32_t(request.y1);
    FreeSlot(slot);
    *npPath = path;
    return true;
}

// Searches sector by sector, always expanding the lowest sum of distance walked and straight
// distance left. It returns a taken slot with the centres between start and goal, or -1. The
// contents must be used before a FindPath, which frees all slots when its search begins.
int PathSectorMap::FindPathByCentres(const PathRequest& request)
{
    // Nothing below takes a slot before the result does, so a free one found here means that
    // TakeSlot will succeed later.
    int freeSlot = -1;
    for (int i = 0; i < kSlotCount && freeSlot < 0; ++i)
        if (_slots[size_t(i)].flags & PathSlot::kFree)
            freeSlot = i;
    if (freeSlot < 0)
        return -1;
    const int32_t count = GetSectorCount();
    if (request.startSector < 0 || request.startSector >= count || request.goalSector < 0 ||
        request.goalSector >= count)
        return -1;
    if (!InRange(request.x0) || !InRange(request.y0) || !InRange(request.x1) || !InRange(request.y1))
        return -1;

    TraceStop stop;
    // Traced directly, not through CachedTrace: this search does not raise the search number, so a
    // remembered trace could rest on older object states.
    const Trace trace = TraceSegment(request, kNoTag, &stop);
    if (trace == Trace::Failed)
        return -1;
    if (trace == Trace::Reached)
        return TakeSlot();
    if (_useComponents && IsUnreachable(request))
        return -1;

    enum : uint8_t { kUnseen, kOpen, kClosed };
    // Each sector has one node, standing at the request's start or at the sector's centre. g is
    // the distance walked so far, steps the number of portals crossed, and seq the number of the
    // node's newest entry in the open list.
    struct Node {
        int32_t parent = -1;
        int64_t x = 0, y = 0, g = 0;
        int32_t steps = 0;
        uint32_t seq = 0;
        uint8_t state = kUnseen;
    };
    auto distance = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
        return std::sqrt(double(SquaredDistance(ax, ay, bx, by)));
    };
    try {
        std::vector<Node> nodes(static_cast<size_t>(count));
        // Open list in order of f; among equal f the earlier entry first.
        using Entry = std::tuple<int64_t, uint32_t, int32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        uint32_t seq = 0;

        Node& start = nodes[size_t(request.startSector)];
        start.x = request.x0;
        start.y = request.y0;
        start.state = kOpen;
        start.seq = seq;
        open.emplace(int64_t(distance(start.x, start.y, request.x1, request.y1)), seq++, request.startSector);

        while (!open.empty()) {
            const auto [f, entrySeq, sectorIndex] = open.top();
            open.pop();
            Node& node = nodes[size_t(sectorIndex)];
            // An improved node gets a new entry while its old one stays in the queue. The
            // differing number, or a node already closed, shows that this entry is out of date.
            if (node.state != kOpen || node.seq != entrySeq)
                continue;
            // The goal counts when it is taken from the queue, not when it is first seen, since a
            // shorter way to it may still turn up in between.
            if (sectorIndex == request.goalSector) {
                std::vector<int32_t> route;
                for (int32_t s = sectorIndex; s >= 0; s = nodes[size_t(s)].parent)
                    route.push_back(s);
                const int slotIndex = TakeSlot();
                PathSlot& slot = _slots[size_t(slotIndex)];
                // route runs goal .. start; the points are the sectors between.
                for (size_t i = route.size() - 1; i-- > 1;) {
                    const Node& between = nodes[size_t(route[i])];
                    slot.points[slot.n++] = {int32_t(between.x), int32_t(between.y), route[i]};
                }
                return slotIndex;
            }
            node.state = kClosed;
            // Every sector between the ends uses a point of the slot, so routes are not extended
            // past this many steps.
            if (node.steps >= int32_t(PathSlot::kMaxPoints))
                continue;
            const PathSector& s = _sectors[size_t(sectorIndex)];
            const PathVertex* v = &_vertices[s.first];
            for (int32_t k = 0; k < s.n; ++k) {
                if (EdgeStops(v[k].link, request))
                    continue;
                const int32_t next = int32_t(v[k].link & kSectorMask);
                const PathSector& ns = _sectors[size_t(next)];
                const PathVertex* nv = &_vertices[ns.first];
                // The top right and bottom left corners are opposite each other, so their midpoint
                // is the centre of the box. The sum is taken in 64 bits before halving.
                const int64_t cx = (int64_t(nv[ns.tr].x) + nv[ns.bl].x) / 2;
                const int64_t cy = (int64_t(nv[ns.tr].y) + nv[ns.bl].y) / 2;
                const int64_t g = node.g + std::llround(distance(node.x, node.y, cx, cy));
                Node& neighbour = nodes[size_t(next)];
                // A way that is merely as long changes nothing. A shorter one opens the sector
                // again even if it was closed, so its neighbours are worked out anew from the
                // better distance.
                if (neighbour.state != kUnseen && g >= neighbour.g)
                    continue;
                neighbour.parent = sectorIndex;
                neighbour.x = cx;
                neighbour.y = cy;
                neighbour.g = g;
                neighbour.steps = node.steps + 1;
                neighbour.state = kOpen;
                neighbour.seq = seq;
                open.emplace(g + int64_t(distance(cx, cy, request.x1, request.y1)), seq++, next);
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The open list ran dry: no chain of passable portals within the step limit leads to the goal
    // sector.
    return -1;
}
