// The detour search written out plainly, as the reference the path search
// is compared with: the same traces, the same recursion over both sides of
// every obstacle, the same limits of depth and slots, and the same greedy
// straightening, without anything that only makes it faster (no remembered
// traces or detours). It reads the sectors through the map's public
// interface and has no time limit: tests run the map's own search with a
// frozen clock, so neither side runs out of time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "world/path/PathSectorMap.h"

namespace pathkit {

// Finds a path by tracing the straight line from start to goal and, where an edge stops it,
// splitting the request at a corner on either side of the obstacle and solving both legs the same
// way. FindPath runs Search, which guards the recursion; Search calls Detour, which traces, tries
// both sides through TrySide and joins the shorter pair of legs. Results are slot indexes: a
// caller that receives one of zero or more owns that slot and must free it, while -1 owns nothing.
// The slots, the request stack and the sector chain are shared by the whole recursion, so one
// object cannot run two searches at once.
class ReferenceDetourSearch {
public:
    explicit ReferenceDetourSearch(const PathSectorMap& map) : _map(map), _slots(PathSectorMap::kSlotCount) {}

    // The path's points from the start to the goal, or nothing.
    std::vector<std::pair<int, int>> FindPath(const PathRequest& r)
    {
        std::vector<std::pair<int, int>> out;
        const int count = _map.GetSectorCount();
        // The indexes are checked first because the sector lookups further down use them directly.
        // Requests turned away by these early returns are not counted in searches.
        if (r.startSector < 0 || r.startSector >= count || r.goalSector < 0 || r.goalSector >= count)
            return out;
        if (!InRange(r.x0) || !InRange(r.y0) || !InRange(r.x1) || !InRange(r.y1))
            return out;
        if (_map.IsUnreachable(r))
            return out;
        if (Blocked(_map.GetSector(r.startSector).governing, r) || Blocked(_map.GetSector(r.goalSector).governing, r))
            return out;
        int slot = -1;
        // The second pass runs only when the first finds nothing. It starts again with all slots
        // free, an empty stack and a chain holding just the start sector, and it swaps one rule
        // against going in circles for another (see Detour).
        for (bool second : {false, true}) {
            secondPasses += second;
            FreeAll();
            _chain.assign(1, r.startSector);
            _stack.clear();
            _secondPass = second;
            slot = Search(r, kNoTag, -1, {-1, -1}, kNoLink, 0);
            if (slot >= 0)
                break;
        }
        ++searches;
        if (slot < 0)
            return out;
        foundInSecondPass += _secondPass;
        // The slot is not freed here; it stays taken until FreeAll at the next pass or search. Its
        // points leave out the start and the goal, which are added around them below.
        PathSlot& found = _slots[size_t(slot)];
        Straighten(found, r);
        out.emplace_back(r.x0, r.y0);
        for (uint32_t i = 0; i < found.n; ++i)
            out.emplace_back(found.points[i].x, found.points[i].y);
        out.emplace_back(r.x1, r.y1);
        return out;
    }

    // How often a limit decided something, over every search so far: the
    // depth limit, running out of slots, and a request already on the stack;
    // and how many searches there were, ran a second pass and found a path
    // in it.
    uint64_t depthLimits = 0, slotLimits = 0, stackCuts = 0;
    uint64_t searches = 0, secondPasses = 0, foundInSecondPass = 0;

private:
    static constexpr uint32_t kNoTag = 0xFFFFFFFF, kNoLink = 0xFFFFFFFF;
    static constexpr uint32_t kPortal = PathSectorMap::kPortal, kSectorMask = PathSectorMap::kSectorMask;
    using Corner = std::pair<int32_t, int32_t>; // sector, vertex
    enum class Trace { Reached, Failed, Stopped };

    static bool InRange(int64_t v)
    {
        return v >= -PathSectorMap::kMaxCoordinate && v <= PathSectorMap::kMaxCoordinate;
    }
    static int64_t Squared(int64_t ax, int64_t ay, int64_t bx, int64_t by)
    {
        return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    }
    // The distance in sixteenths of a unit, rounded down: the root of 256 times the square is 16
    // times the length. From (0,0) to (1,1) the square is 2, v is 512 and the result is 22,
    // because 22 * 22 = 484 and 23 * 23 = 529. The two loops correct the floating-point root, so
    // the result is the exact integer root.
    static uint64_t Sixteenth(int64_t ax, int64_t ay, int64_t bx, int64_t by)
    {
        const uint64_t v = 256u * uint64_t(Squared(ax, ay, bx, by));
        uint64_t root = uint64_t(std::sqrt(double(v)));
        while (root > 0 && root * root > v)
            --root;
        while ((root + 1) * (root + 1) <= v)
            ++root;
        return root;
    }

    bool Blocked(uint32_t governing, const PathRequest& r) const { return _map.IsSectorBlocked(governing, r); }
    // An edge stops a line when it is no portal, or when the sector behind it is blocked for this
    // request. The portal test comes first because only a portal's link is read as a sector index.
    bool Stops(uint32_t link, const PathRequest& r) const
    {
        return !(link & kPortal) || Blocked(_map.GetSector(int(link & kSectorMask)).governing, r);
    }

    // Finds where the line from (px,py) to (tx,ty) leaves the sector, and through which edge. The
    // vertices run along the top from 0 to tr, down the right to br, back along the bottom to bl
    // and up the left to the last one; edge k joins vertex k to the next. Returns false when the
    // two points coincide or the exit lies out of range.
    bool Exit(int32_t index, int64_t px, int64_t py, int64_t tx, int64_t ty, uint32_t fromTag, int32_t* edgeOut,
              int64_t* xOut, int64_t* yOut) const
    {
        const PathSector& s = _map.GetSector(index);
        const PathVertex* v = _map.GetVertices(index);
        enum { kTop, kRight, kBottom, kLeft } side;
        int64_t ex = 0, ey = 0;
        if (tx != px) {
            const bool left = tx < px;
            const int64_t sideX = left ? v[s.bl].x : v[s.tr].x;
            const int64_t topY = left ? v[0].y : v[s.tr].y, bottomY = left ? v[s.bl].y : v[s.br].y;
            // The line is cut with the left or right side first, and with the top or bottom only
            // if that point lies beyond them. From (0,0) towards (10,20) with the right side at 5
            // and the bottom at 6, y is 10, which is below the bottom, so the exit becomes (3,6).
            // The divisions drop the fraction.
            const int64_t y = (ty - py) * (sideX - px) / (tx - px) + py;
            // Testing ty against py keeps a horizontal line out of the divisions by ty - py; such
            // a line leaves by the left or right side.
            if (y < topY && ty != py) {
                side = kTop;
                ey = topY;
                ex = (tx - px) * (ey - py) / (ty - py) + px;
            } else if (y > bottomY && ty != py) {
                side = kBottom;
                ey = bottomY;
                ex = (tx - px) * (ey - py) / (ty - py) + px;
            } else {
                side = left ? kLeft : kRight;
                ex = sideX;
                ey = y;
            }
        } else {
            if (ty == py)
                return false;
            side = ty > py ? kBottom : kTop;
            ex = px;
            ey = ty > py ? v[s.br].y : v[0].y;
        }
        if (!InRange(ex) || !InRange(ey))
            return false;
        int32_t edge = 0;
        if (side == kRight) {
            // The last edge of the side is the fallback when rounding puts the exit past every
            // vertex. An exit exactly on a shared vertex takes the earlier edge in vertex order,
            // here and on the other sides.
            edge = s.br - 1;
            for (int32_t k = s.tr; k < s.br; ++k)
                if (v[k + 1].y >= ey) {
                    edge = k;
                    break;
                }
        } else if (side == kBottom) {
            edge = s.bl - 1;
            for (int32_t k = s.br; k < s.bl; ++k)
                if (v[k + 1].x <= ex) {
                    edge = k;
                    break;
                }
        } else if (side == kLeft) {
            edge = s.n - 1;
            for (int32_t k = s.bl; k < s.n - 1; ++k)
                if (v[k + 1].y <= ey) {
                    edge = k;
                    break;
                }
        } else {
            edge = s.tr - 1;
            for (int32_t k = 1; k <= s.tr; ++k)
                if (ex <= v[k].x) {
                    edge = k - 1;
                    break;
                }
        }
        // An exit near a corner can land on the portal the line just came through, which would
        // send it straight back. The neighbouring edge at the nearer end is taken instead, and at
        // equal distance the following one.
        if (v[edge].link == fromTag) {
            const int32_t next = (edge + 1) % s.n;
            edge = Squared(ex, ey, v[edge].x, v[edge].y) < Squared(ex, ey, v[next].x, v[next].y)
                       ? (edge - 1 + s.n) % s.n
                       : next;
        }
        *edgeOut = edge;
        *xOut = ex;
        *yOut = ey;
        return true;
    }

    // Walks from sector to sector along the line to the goal. On Stopped the two outputs name the
    // sector and the edge that stopped it; on the other results they are left unset. The step
    // limit ends a walk that rounding keeps sending around the same sectors.
    Trace TraceLine(const PathRequest& r, uint32_t fromTag, int32_t* stopSector, int32_t* stopEdge) const
    {
        int32_t current = r.startSector;
        int64_t px = r.x0, py = r.y0;
        const size_t limit = 2 * size_t(_map.GetSectorCount()) + 8;
        for (size_t step = 0;; ++step) {
            if (current == r.goalSector)
                return Trace::Reached;
            if (step > limit)
                return Trace::Failed;
            int32_t edge;
            int64_t ex, ey;
            if (!Exit(current, px, py, r.x1, r.y1, fromTag, &edge, &ex, &ey))
                return (px == r.x1 && py == r.y1) ? Trace::Reached : Trace::Failed;
            const PathSector& s = _map.GetSector(current);
            const PathVertex* v = _map.GetVertices(current);
            // A goal inside the rectangle of the current sector counts as reached even when the
            // request names another sector for it. This must come before the edge test, since the
            // edge lies beyond the goal and may be a wall.
            if (r.x1 >= v[0].x && r.x1 <= v[s.tr].x && r.y1 >= v[0].y && r.y1 <= v[s.br].y)
                return Trace::Reached;
            if (Stops(v[edge].link, r)) {
                *stopSector = current;
                *stopEdge = edge;
                return Trace::Stopped;
            }
            // The tag is the link that leads back into the sector being left, which Exit avoids in
            // the next one. The rounded exit point becomes the new start, so the direction is
            // worked out afresh in each sector.
            fromTag = uint32_t(current) | kPortal;
            current = int32_t(v[edge].link & kSectorMask);
            px = ex;
            py = ey;
        }
    }

    bool Reaches(const PathPoint& a, const PathPoint& b, uint8_t flags) const
    {
        int32_t s, e;
        return TraceLine(PathRequest{a.x, a.y, a.sector, b.x, b.y, b.sector, flags}, kNoTag, &s, &e) ==
               Trace::Reached;
    }

    // Hands out the lowest free slot, emptied, or counts a slot limit and returns -1. A slot with
    // no points is a valid result and means the straight line.
    int Take()
    {
        for (size_t i = 0; i < _slots.size(); ++i)
            if (_slots[i].flags & PathSlot::kFree) {
                _slots[i].flags = 0;
                _slots[i].n = 0;
                return int(i);
            }
        ++slotLimits;
        return -1;
    }
    void Free(int i)
    {
        if (i >= 0)
            _slots[size_t(i)].flags |= PathSlot::kFree;
    }
    void FreeAll()
    {
        for (PathSlot& s : _slots)
            s.flags |= PathSlot::kFree;
    }

    // Lets the loops treat the path as one row of points: -1 is the start, 0 to n - 1 are the
    // stored points, and n or more is the goal.
    static PathPoint PointAt(const PathSlot& slot, int i, const PathRequest& r)
    {
        if (i < 0)
            return {r.x0, r.y0, r.startSector};
        if (i >= int(slot.n))
            return {r.x1, r.y1, r.goalSector};
        return slot.points[i];
    }
    static uint64_t Measure(const PathSlot& slot, const PathRequest& r)
    {
        uint64_t sum = 0;
        for (int i = -1; i < int(slot.n); ++i) {
            const PathPoint a = PointAt(slot, i, r), b = PointAt(slot, i + 1, r);
            sum += Sixteenth(a.x, a.y, b.x, b.y);
        }
        return sum;
    }
    static void Remove(PathSlot& slot, int from, int count)
    {
        std::copy(slot.points + from + count, slot.points + slot.n, slot.points + from);
        slot.n -= uint32_t(count);
    }
    // Drops points around a fresh join when their two neighbours see each other. Only the corner,
    // the point before it and those after it are tried, as each leg was already straightened
    // around its own joins. With corner 2 the first test runs from point 0 to point 2 and would
    // remove point 1.
    void StraightenCorner(PathSlot& slot, int corner, const PathRequest& r) const
    {
        int last = corner;
        for (int i = corner - 2; i <= last;) {
            if (i < -1) {
                ++i;
                continue;
            }
            if (i >= int(slot.n) - 1)
                break;
            if (Reaches(PointAt(slot, i, r), PointAt(slot, i + 2, r), r.flags)) {
                Remove(slot, i + 1, 1);
                // Removing a point at or before last moves the corner down by one, so the end of
                // the range moves with it. The index stays put, because a new point now sits in
                // the middle.
                if (i + 1 <= last)
                    --last;
                continue;
            }
            ++i;
        }
    }
    // Tries the widest shortcuts first. With three points the first width is 3, tested from the
    // start to point 2 and from point 0 to the goal; a hit at the start removes points 0 and 1.
    // After a removal the same index is tried again against the shorter path, and a single
    // remaining point is kept.
    void Straighten(PathSlot& slot, const PathRequest& r) const
    {
        for (int w = int(slot.n); w >= 2 && slot.n > 1; --w)
            for (int i = -1; i <= int(slot.n) - w && slot.n > 1;) {
                if (Reaches(PointAt(slot, i, r), PointAt(slot, i + w, r), r.flags)) {
                    Remove(slot, i + 1, w - 1);
                    continue;
                }
                ++i;
            }
    }

    // One way around an obstacle. While ok is set, first and second are slots that Detour must
    // free; chain is filled only for the side tried first.
    struct Side {
        bool ok = false;
        int first = -1, second = -1;
        uint64_t total = 0;
        PathPoint corner;
        std::vector<int32_t> chain;
    };

    // Solves the request as two legs that meet at a corner of the stopping sector. On success both
    // slots pass to the caller through out; on failure whatever was taken is freed and out stays
    // not ok. The sector it adds to the chain is left there even on failure, and the caller cuts
    // it off.
    void TrySide(const PathRequest& r, int32_t sector, int32_t portal, int32_t cornerVertex, int32_t nextCorner,
                 int side, uint32_t blockingLink, int depth, Side* out)
    {
        const PathVertex* v = _map.GetVertices(sector);
        const PathPoint corner{v[cornerVertex].x, v[cornerVertex].y, sector};
        const PathRequest firstLeg{r.x0, r.y0, r.startSector, corner.x, corner.y, sector, r.flags};
        const int first = Search(firstLeg, kNoTag, -1, {-1, -1}, kNoLink, depth + 1);
        if (first < 0)
            return;
        _chain.push_back(sector);
        const PathRequest secondLeg{corner.x, corner.y, int32_t(v[portal].link & kSectorMask), r.x1, r.y1,
                                    r.goalSector, r.flags};
        // The second leg starts behind the portal and carries the tag back, the side taken, the
        // next corner towards the obstacle and the blocking link. With these the nested Detour can
        // tell that it is about to undo this turn. The first leg gets none of them.
        const int second =
            Search(secondLeg, uint32_t(sector) | kPortal, side, {sector, nextCorner}, blockingLink, depth + 1);
        if (second < 0) {
            Free(first);
            return;
        }
        if (!PathSectorMap::LegsFit(_slots[size_t(first)], _slots[size_t(second)])) {
            Free(first);
            Free(second);
            return;
        }
        out->ok = true;
        out->first = first;
        out->second = second;
        out->total = Measure(_slots[size_t(first)], firstLeg) + Measure(_slots[size_t(second)], secondLeg);
        out->corner = corner;
    }

    // The gate for every recursive step. The depth is tested before the stack, so a repeated
    // request at the depth limit counts as a depth limit.
    int Search(const PathRequest& r, uint32_t fromTag, int side, Corner previousCorner, uint32_t previousLink,
               int depth)
    {
        if (depth >= PathSectorMap::kMaxDepth) {
            ++depthLimits;
            return -1;
        }
        // A request equal to one still being solved could only lead back to itself, so it fails at
        // once.
        if (std::find(_stack.begin(), _stack.end(), r) != _stack.end()) {
            ++stackCuts;
            return -1;
        }
        _stack.push_back(r);
        const size_t chainAtEntry = _chain.size();
        const int result = Detour(r, fromTag, side, previousCorner, previousLink, depth);
        // A failed search leaves the chain as it found it, while a successful one keeps the
        // sectors it turned in for the legs that follow.
        if (result < 0)
            _chain.resize(chainAtEntry);
        _stack.pop_back();
        return result;
    }

    int Detour(const PathRequest& r, uint32_t fromTag, int side, Corner previousCorner, uint32_t previousLink,
               int depth)
    {
        const size_t chainAtEntry = _chain.size();
        int32_t stopSector = 0, stopEdge = 0;
        switch (TraceLine(r, fromTag, &stopSector, &stopEdge)) {
        case Trace::Failed:
            return -1;
        case Trace::Reached:
            return Take();
        case Trace::Stopped:
            break;
        }
        // In the second pass a line may not stop in a sector where the path has already turned.
        // The last entry is exempt, because a leg may stop again in the sector it has just turned
        // in.
        if (_secondPass && _chain.size() > 1 &&
            std::find(_chain.begin(), _chain.end() - 1, stopSector) != _chain.end() - 1)
            return -1;
        const PathSector& s = _map.GetSector(stopSector);
        const PathVertex* v = _map.GetVertices(stopSector);
        const int32_t n = s.n, e = stopEdge;
        const uint32_t blockingLink = v[e].link;
        if (blockingLink & PathSectorMap::kNoDetour)
            return -1;

        Side a, b;
        // Walks back from the blocked edge to the first passable one and turns at that edge's end
        // nearer the obstacle. With n = 6, e = 2 and edge 1 blocked too, it picks edge 0 and
        // corner 1. Only this edge is considered, even if it is then skipped.
        for (int32_t k = 1; k < n; ++k) {
            const int32_t i = (e - k + n) % n;
            if (Stops(v[i].link, r))
                continue;
            const int32_t corner = (i + 1) % n;
            // Skips a turn that would undo the previous one: back around the same obstacle in the
            // first pass, back through the entry portal, or at the corner the previous turn passed
            // on.
            const bool skip = (!_secondPass && side == 1 && blockingLink == previousLink) ||
                              (side == 1 && v[i].link == fromTag) || Corner{stopSector, corner} == previousCorner;
            if (!skip)
                TrySide(r, stopSector, i, corner, (i + 2) % n, 0, blockingLink, depth, &a);
            break;
        }
        // The chain is copied and then cut back, because the other side must start from the same
        // chain and would overwrite this one.
        if (a.ok)
            a.chain = _chain;
        _chain.resize(chainAtEntry);
        for (int32_t k = 1; k < n; ++k) {
            const int32_t j = (e + k) % n;
            if (Stops(v[j].link, r))
                continue;
            const bool skip = (!_secondPass && side == 0 && blockingLink == previousLink) ||
                              (side == 0 && v[j].link == fromTag) || Corner{stopSector, j} == previousCorner;
            if (!skip)
                TrySide(r, stopSector, j, j, (j - 1 + n) % n, 1, blockingLink, depth, &b);
            break;
        }
        const Side* kept = nullptr;
        if (a.ok && b.ok) {
            // At equal length the side tried first wins, so this comparison decides which of two
            // equal paths comes out.
            kept = a.total <= b.total ? &a : &b;
            const Side& lost = kept == &a ? b : a;
            Free(lost.first);
            Free(lost.second);
        } else if (a.ok) {
            kept = &a;
        } else if (b.ok) {
            kept = &b;
        }
        if (kept == nullptr)
            return -1;
        if (kept == &a)
            _chain = a.chain;
        // Both legs still hold their slots here, so a join needs a third one free; without it the
        // whole detour fails and both legs are given back.
        const int joined = Take();
        if (joined < 0) {
            Free(kept->first);
            Free(kept->second);
            return -1;
        }
        PathSlot& out = _slots[size_t(joined)];
        const int corner = int(_slots[size_t(kept->first)].n);
        PathSectorMap::JoinLegs(_slots[size_t(kept->first)], kept->corner, _slots[size_t(kept->second)], out);
        Free(kept->first);
        Free(kept->second);
        StraightenCorner(out, corner, r);
        return joined;
    }

    const PathSectorMap& _map;
    // Never resized after construction, so references to slots stay valid through the recursion.
    std::vector<PathSlot> _slots;
    std::vector<PathRequest> _stack;
    // The start sector followed by the sectors turned in so far, in path order; the second pass
    // looks sectors up here.
    std::vector<int32_t> _chain;
    bool _secondPass = false;
};

} // namespace pathkit
