// Where a being may stand: the obstacle query, the polygon areas of the map,
// moving a being, the bookkeeping after each action with the discovery of
// traps near the party, and pushing beings out of blocked places.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "foundation/Report.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/world/Footprint.h"
#include "world/chartypes/CharType.h"
#include "world/level/Level.h"
#include "world/path/PolygonGeometry.h"

using namespace rulesworld;

namespace {

// Answers whether a footprint fits at a position and moves beings accordingly. FindObstacle asks
// the map cells, then the polygon areas through CheckPolyAreas, then the other beings.
// SetBeingPosition clamps and applies a position and ends in MarkActionSet, which looks for traps
// from the new place. ResolveBeingOverlaps drives PlaceBeingFree and TestPlacement over the shared
// placement records, which must be filled from the current footprints first. Beings moved there go
// through SetBeingPosition as well.
constexpr int kFree = -1;
// Results from here on name the map: the bare handle is plain terrain, an area or a failed lookup,
// and the handle plus n is object n. A result from 0 up to the being slots is a being's index.
constexpr int kBlockedHandle = int(objecthandle::kMapObject);
// A position outside 0..30000 is reported, but then clamped and used all the same.
constexpr int kMaxCoordinate = 30000;
constexpr int kTrapSearchSquared = 90001; // 300 px
constexpr int kPushRadius = 200;          // how far a stuck being is searched a place

} // namespace

// The flags narrow the question: 1 lets a footprint without a being cross low cells, 2 leaves out
// cells and areas, 4 leaves out beings, 8 counts just beings hostile to ignore, and 0x10 uses
// their gliding base positions. The map is asked first, so a blocked cell wins over a being in the
// same spot.
int RulesEngine::FindObstacle(int levelSlot, int being, const Rect* rect, int x, int y, int flags, int ignore)
{
    if (_session == nullptr)
        return kFree; // not linked to a game: nothing is known to block
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr)
        return kBlockedHandle;
    Map& map = *level->map;
    Being* self = level->GetBeing(being);
    const uint32_t mask = (self != nullptr ? self->IsImmobile() : (flags & 1) != 0) ? Map::kCrossable : 0;
    Rect base{};
    BeingFrame frame;
    // A given rectangle takes precedence over the being's own frame; both are relative to the
    // position. With neither there is no footprint to test, and the place counts as blocked.
    if (rect != nullptr)
        base = *rect;
    else if (self != nullptr && GetFrame(_session, *self, &frame))
        base = Rect{frame.left, frame.top, frame.right, frame.bottom};
    else
        return kBlockedHandle;

    // In 64 bits: a position may be anything a caller passes.
    if (x < 0 || int64_t(x) + base.left < 0 || y < 0 || int64_t(y) + base.top < 0 ||
        int64_t(x) + base.right > MapWidth(map) || int64_t(y) + base.bottom > MapHeight(map))
        return kBlockedHandle;
    if (x == 0 || y == 0)
        return kFree;
    const Rect area{x + base.left, y + base.top, x + base.right, y + base.bottom};

    if ((flags & 2) == 0) {
        // Is -1 while nothing blocks, 0 after plain blocked terrain, and otherwise the last object
        // met. A door, chest or barrel returns at once; other finds are remembered because one of
        // those may still follow. A wall cell followed by a cell of object 7 of another kind gives
        // the handle plus 7.
        int remembered = -1;
        // Both edges count: with cells 32 wide, a footprint from 70 to 95 covers column 2 alone,
        // and one that ends at 96 also covers column 3. The loops are bounded by the grid too,
        // since a right edge equal to the map's width lies one column past the last.
        const uint32_t c0 = uint32_t(area.left) / map.cellWidth, c1 = uint32_t(area.right) / map.cellWidth;
        const uint32_t r0 = uint32_t(area.top) / map.cellHeight, r1 = uint32_t(area.bottom) / map.cellHeight;
        for (uint32_t r = r0; r <= r1 && r < map.rows; ++r)
            for (uint32_t c = c0; c <= c1 && c < map.cols; ++c) {
                if (!map.IsCellBlocked(c, r, mask))
                    continue;
                const uint32_t object = CellObject(map.GetCell(c, r));
                if (object != 0 && object < map.objects.count) {
                    const uint32_t kind = KindOf(map.objects.data[object]);
                    if (kind == kKindDoor || kind == kKindChest || kind == kKindBarrel)
                        return kBlockedHandle + int(object);
                    remembered = int(object);
                } else if (remembered < 0) {
                    remembered = 0;
                }
            }
        if (remembered >= 0)
            return kBlockedHandle + remembered;
        if (!CheckPolyAreas(levelSlot, self != nullptr ? being : -1, &base, x, y, false))
            return kBlockedHandle;
    }

    if ((flags & 4) == 0 && _session != nullptr) {
        for (int i = 0; i < Level::kBeingSlots; ++i) {
            Being* other = level->GetBeing(i);
            // The being itself, the ignored one and beings playing their death do not block.
            if (other == nullptr || i == being || i == ignore || _session->IsPlayingDeath(*other))
                continue;
            // Here ignore has a second role: it is the being whose enemies are looked for.
            if ((flags & 8) != 0 && !IsHostile(levelSlot, ignore, i))
                continue;
            BeingFrame of;
            if (!GetFrame(_session, *other, &of))
                continue;
            // Flag 0x10 places the footprint where the walker's feet are now
            // (its base position glides between its whole-step graphics places).
            int ox = of.x, oy = of.y;
            if ((flags & 0x10) != 0 && !_session->GetBeingBasePos(*other, false, &ox, &oy)) {
                ox = of.x;
                oy = of.y;
            }
            if (Overlaps(PlaceRect(of, ox, oy), area))
                return i;
        }
    }
    return kFree;
}

// Returns true when no area of the wanted sort covers the footprint. In trap mode it also sets off
// the trap of each area it finds covered; otherwise the first covering area ends the search.
bool RulesEngine::CheckPolyAreas(int levelSlot, int being, const Rect* npRect, int x, int y, bool trapMode)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || level->map->polyAreas.count == 0)
        return true;
    Map& map = *level->map;
    Being* self = level->GetBeing(being);
    Rect base = npRect != nullptr ? *npRect : Rect{};
    // An existing being's own frame replaces the given rectangle, and an x of -1 stands for its
    // present position. Without a being both the rectangle and the position must be given.
    if (self != nullptr) {
        BeingFrame frame;
        if (!GetFrame(_session, *self, &frame))
            return true;
        base = Rect{frame.left, frame.top, frame.right, frame.bottom};
        if (x == -1) {
            x = frame.x;
            y = frame.y;
        }
    } else if (npRect == nullptr || x == -1) {
        return true;
    }
    // The footprint's corners and the polygons' points may lie anywhere in
    // 32 bits (areas come from map files, level states and servers): the
    // edge tests are worked in 64 bits, their products in 128.
    const int64_t left = int64_t(x) + base.left, top = int64_t(y) + base.top;
    const int64_t right = int64_t(x) + base.right, bottom = int64_t(y) + base.bottom;
    bool result = true;
    for (uint32_t a = 0; a < map.polyAreas.count; ++a) {
        const PolyArea* area = map.polyAreas.data[a];
        // Areas with a trap id matter in trap mode alone, and areas without one matter outside it.
        if (area == nullptr || (trapMode && area->trapId == -1) || (!trapMode && area->trapId != -1) ||
            area->points.count == 0)
            continue;
        // Flag 1 exempts beings that belong to a player, flag 2 those for which IsImmobile holds.
        // Both need a being, so a call with a bare rectangle gets no exemption.
        if ((area->flags & 1) != 0 && self != nullptr && self->playerSlot != kNoPlayer)
            continue;
        if ((area->flags & 2) != 0 && self != nullptr && self->IsImmobile())
            continue;
        const uint32_t n = area->points.count;
        bool cleared = false;
        for (uint32_t k = 0; k < n && !cleared; ++k) {
            // Edge k runs from the previous point to point k; for k = 0 that is the last point,
            // which closes the polygon.
            const PolyPoint& p = area->points.data[(k + n - 1) % n];
            const PolyPoint& q = area->points.data[k];
            // Only an edge of no length bounds nothing: one that runs
            // straight down bounds its side as any other does (left out,
            // it would let the area reach without end to that side).
            if (q.y == p.y && q.x == p.x)
                continue;
            // Picks the corner of the footprint that lies furthest towards the inner side of the
            // edge. If even this corner is outside, the whole footprint is, and one such edge
            // clears the area. For an edge from (0, 0) down to (0, 100), a left side at 5 gives
            // 500 and clears, one at -5 gives -500 and does not; 0 counts as touching and does not
            // clear.
            const int64_t cx = q.y >= p.y ? left : right;
            const int64_t cy = q.x < p.x ? top : bottom;
            const __int128 side = __int128(cx - p.x) * (int64_t(q.y) - p.y) +
                                  __int128(cy - p.y) * (int64_t(p.x) - q.x);
            if (side > 0)
                cleared = true;
        }
        if (cleared)
            continue;
        if (!trapMode)
            return false;
        // The walk goes on after a hit, so overlapping trap areas are each set off. The result
        // becomes false even when the trap id is not found.
        const int trap = map.FindTrap(area->trapId);
        if (trap >= 0)
            TriggerTrap(levelSlot, being, trap);
        result = false;
    }
    return result;
}

// Moves a being to the clamped position. The caller may ask that a blocked place be refused, or
// that the being stay at the new place afterwards.
void RulesEngine::SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    BeingFrame frame;
    if (level == nullptr || level->map == nullptr || self == nullptr || !GetFrame(_session, *self, &frame))
        return;
    const Map& map = *level->map;
    if (x < 0 || x > kMaxCoordinate || y < 0 || y > kMaxCoordinate)
    {
        char line[256];
        snprintf(line, sizeof line,
                 "ERROR: SetPositionCheck (%d:%d)...CharType: %s  (please send log + save to the developers)", x, y,
                 self->charType != nullptr ? self->charType->attribs.name : "");
        Report(line);
    }
    // Clamp to the map: the left and top edges win over the right and bottom
    // ones. Worked in 64 bits: a position may be anything a caller passes.
    int64_t cx = x, cy = y;
    // On a map 1000 wide, a frame reaching 20 to the right moves x from 995 to 980.
    if (cx + frame.right > MapWidth(map))
        cx = int64_t(MapWidth(map)) - frame.right;
    if (cy + frame.bottom > MapHeight(map))
        cy = int64_t(MapHeight(map)) - frame.bottom;
    if (cx < 0)
        cx = 0;
    if (cx + frame.left < 0)
        cx = -int64_t(frame.left);
    if (cy < 0)
        cy = 0;
    if (cy + frame.top < 0)
        cy = -int64_t(frame.top);
    x = int(std::clamp<int64_t>(cx, INT_MIN, INT_MAX));
    y = int(std::clamp<int64_t>(cy, INT_MIN, INT_MAX));

    // Tests the clamped position, not the one asked for; when it is blocked, the being stays where
    // it was.
    if (onlyIfFree && FindObstacle(levelSlot, being, nullptr, x, y, 0, -1) != kFree)
        return;
    if (stayHere && IsLocalSimulation() && self->behaviour.strategyKind != 5) {
        // The patrol route is replaced by this one point, so that the being has no older point to
        // walk back to.
        DynArray<BeingPoint>& patrol = self->behaviour.patrol;
        patrol.count = 0;
        if (!patrol.Grow(1))
            return;
        patrol.data[0] = BeingPoint{x, y};
        patrol.count = 1;
        SetBeingStrategy(levelSlot, being, 4);
        SetBeingState(levelSlot, being, 0);
    }
    _session->MoveBeingGraphics(*self, x, y);
    // Comes after the graphics have moved, because the trap search measures from the being's
    // centre as it is now.
    MarkActionSet(levelSlot, being);
}

// Does the follow-up work of an action: one graphics step, the overlays, the search for traps and,
// on a server, the reset of what players were told about the being.
void RulesEngine::MarkActionSet(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr || _session == nullptr)
        return;
    const bool local = IsLocalSimulation();
    // The flag limits the graphics step to one per frame, however many actions are set.
    if (!self->behaviour.actionSetThisFrame) {
        self->behaviour.actionSetThisFrame = 1;
        if (local)
            _session->AdvanceBeingGraphics(*self);
    }
    if (self->IsPlayerControlled())
        UpdateAreaOverlays();

    int cx = 0, cy = 0;
    // Traps are searched for just on the simulating side, and by living members of a player's
    // party.
    if (local && level->map != nullptr && self->partyLeader < kRulesPlayerSlots &&
        self->GetAttribute(kAttrHealthId) != 0 && GetBeingCentre(*self, &cx, &cy)) {
        Map& map = *level->map;
        const int p = self->GetPartyPerception();
        for (uint32_t o = 0; o < map.objects.count; ++o) {
            int ox, oy;
            if (!map.GetIAObjCentre(int(o), &ox, &oy))
                continue;
            const int64_t dx = int64_t(ox) - cx, dy = int64_t(oy) - cy;
            // The plain differences are compared first, so their squares stay far inside 64 bits.
            // The limit of 90001 lets in a distance of exactly 300, whose square is 90000.
            if (std::abs(dx) >= kTrapSearchSquared || std::abs(dy) >= kTrapSearchSquared ||
                dx * dx + dy * dy >= kTrapSearchSquared)
                continue;
            const IAObj& object = map.objects.data[o];
            const uint32_t kind = KindOf(object);
            const bool trapKind = kind == kKindChest || kind == kKindLinked || kind == 32 || kind == 40 ||
                                  (kind == kKindDoor && object.linkName[0] != 0);
            // Apart from its two special values, mark is the perception needed to notice the
            // object: a mark of 40 is found with 40 or more.
            if (object.mark != IAObj::kMarkNone && object.mark != IAObj::kMarkShown && trapKind && p >= object.mark)
                DetectObjectTrap(levelSlot, int(o));
            // An object may also name a trap of the map, which has its own detection value and is
            // tested separately from the mark.
            const int trap = object.trapId != -1 ? map.FindTrap(object.trapId) : -1;
            if (trap >= 0 && map.traps.data[trap].detection <= p)
                DetectAreaTrap(levelSlot, trap);
        }
        for (uint32_t a = 0; a < map.polyAreas.count; ++a) {
            const PolyArea* area = map.polyAreas.data[a];
            if (area == nullptr || area->trapId == -1)
                continue;
            const int trap = map.FindTrap(area->trapId);
            // Skipping traps already detected also saves the distance test, which walks a polygon.
            if (trap < 0 || map.traps.data[trap].flags >= MapTrap::kDetected || map.traps.data[trap].detection >= p)
                continue;
            if (GetDistanceToPolyArea(cx, cy, area, 301) < 300)
                DetectAreaTrap(levelSlot, trap);
        }
    }

    if (_session->IsNetworkGame() && _session->IsServer()) {
        const int own = self->playerSlot;
        // Slot 0 is left out. An entry that already holds -1 or -2 together with 0x7FFFFFFF is
        // kept; others are reset, with a different pair for the player's own being.
        for (int s = 1; s < kRulesPlayerSlots; ++s) {
            PlayerSlot* player = _session->GetPlayer(s);
            if (player == nullptr || !player->active || player->levelSlot != levelSlot)
                continue;
            PlayerBeingView& view = player->perBeingA[being];
            if ((view.a == -1 || view.a == -2) && view.b == 0x7FFFFFFF)
                continue;
            if (own == s && player->beingIndex == being)
                view = PlayerBeingView{-300001, -1};
            else
                view = PlayerBeingView{-4, 0x7FFFFFFF};
        }
    }
}

// The detected flag is tested first, so the new state is sent once, however often the party
// passes.
void RulesEngine::DetectAreaTrap(int levelSlot, int trapArea)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || trapArea < 0 || uint32_t(trapArea) >= level->map->traps.count)
        return;
    MapTrap& trap = level->map->traps.data[trapArea];
    if ((trap.flags & MapTrap::kDetected) != 0)
        return;
    trap.flags |= MapTrap::kDetected;
    SendAreaState(levelSlot, trapArea, -1);
}

// SetMarked is reached while the mark still holds a perception value; the two special marks end
// the call. On a server the object is then marked for each player slot, as OperateMapObject does
// after a change.
void RulesEngine::DetectObjectTrap(int levelSlot, int object)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || object < 0 || uint32_t(object) >= level->map->objects.count)
        return;
    IAObj& o = level->map->objects.data[object];
    if (o.mark == IAObj::kMarkNone || o.mark == IAObj::kMarkShown)
        return;
    o.SetMarked();
    if (_session != nullptr && _session->IsNetworkGame() && _session->IsServer() && object < PlayerSlot::kLevelMarks)
        for (int s = 0; s < kRulesPlayerSlots; ++s)
            if (PlayerSlot* player = _session->GetPlayer(s))
                player->levelMarks[object] = 1;
}

// Frees one being from a blocked place, letting it push others if clearOnly is true. A queued
// record waits to be placed, and a fixed one is settled: it is not moved again and counts as an
// obstacle in TestPlacement.
void RulesEngine::ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || being < 0 || being >= Level::kBeingSlots)
        return;
    // Every record starts from the being's current footprint, so that the
    // placement tests never compare against a stale one.
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        PlacementRecord& r = placement[i];
        Being* b = level->GetBeing(i);
        BeingFrame f;
        if (b != nullptr && GetFrame(_session, *b, &f)) {
            const Rect fp = PlaceRect(f, f.x, f.y);
            r.left = fp.left, r.top = fp.top, r.right = fp.right, r.bottom = fp.bottom;
            r.x = f.x, r.y = f.y;
            // With clearOnly the others start unsettled, so they do not block the search and are
            // queued if the moved being lands on them. Without it they are settled from the start
            // and the being has to fit between them.
            r.queued = r.fixed = clearOnly ? 0 : 1;
        } else {
            r.queued = r.fixed = 0;
        }
    }
    placement[being].queued = 1;
    placement[being].fixed = 0;
    bool again = true;
    // The first pass starts at the given being. One queued at a lower index is reached in the next
    // pass, which starts at 0. The loop ends because PlaceBeingFree settles each being it handles,
    // so none is placed twice.
    for (int pass = 0; again; ++pass) {
        again = false;
        for (int i = pass == 0 ? being : 0; i < Level::kBeingSlots; ++i)
            if (placement[i].queued && !placement[i].fixed && PlaceBeingFree(levelSlot, i))
                again = true;
    }
}

// Returns true when the move has queued further beings, which makes ResolveBeingOverlaps run
// another pass. The being is settled on each way out, even when no place was found; otherwise it
// would be tried again without end.
bool RulesEngine::PlaceBeingFree(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    BeingFrame frame;
    if (level == nullptr || level->map == nullptr || self == nullptr || !GetFrame(_session, *self, &frame)) {
        if (being >= 0 && being < Level::kBeingSlots)
            placement[being].fixed = 1;
        return false;
    }
    PlacementRecord& record = placement[being];
    const Rect fp = PlaceRect(frame, frame.x, frame.y);
    // Taken afresh, because TestPlacement measures its offsets from this record.
    record.left = fp.left, record.top = fp.top, record.right = fp.right, record.bottom = fp.bottom;
    record.x = frame.x, record.y = frame.y;
    if (FindObstacle(levelSlot, being, nullptr, frame.x, frame.y, 0, -1) == kFree) {
        record.fixed = 1;
        return false;
    }
    // Offset 0, 0 can succeed although FindObstacle reported something: TestPlacement ignores
    // beings that are not settled, so this one may stay and push them away.
    bool found = TestPlacement(levelSlot, being, 0, 0);
    // With cells 32 wide, 200 / 32 gives 6 rings.
    const int rings = kPushRadius / int(level->map->cellWidth);
    for (int i = 1; !found && i <= rings; ++i) {
        // Ring i starts at its top left corner and goes round four sides of 2 * i steps each: ring
        // 1 tries 8 offsets, ring 2 tries 16. Nearer rings come first, so the being is moved a
        // short way if possible.
        int c = -i, r = -i;
        static const int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int side = 0; side < 4 && !found; ++side)
            for (int s = 0; s < 2 * i && !found; ++s) {
                found = TestPlacement(levelSlot, being, c, r);
                c += kSteps[side][0];
                r += kSteps[side][1];
            }
    }
    bool queued = false;
    if (found) {
        SetBeingPosition(levelSlot, being, record.x, record.y, false, false);
        BeingFrame now;
        // The frame is read again because SetBeingPosition may have clamped the place that
        // TestPlacement chose.
        if (GetFrame(_session, *self, &now)) {
            const Rect placed = PlaceRect(now, now.x, now.y);
            for (int i = 0; i < Level::kBeingSlots; ++i) {
                Being* other = level->GetBeing(i);
                BeingFrame of;
                // A settled being is not queued again, which keeps two beings from pushing each
                // other back and forth.
                if (i == being || other == nullptr || placement[i].fixed || !GetFrame(_session, *other, &of))
                    continue;
                if (Overlaps(PlaceRect(of, of.x, of.y), placed)) {
                    placement[i].queued = 1;
                    queued = true;
                }
            }
        }
    }
    record.fixed = 1;
    return queued;
}

// Tries the footprint shifted by whole cells. On success the place is written into the being's
// record, where PlaceBeingFree reads it; on failure the record is unchanged, so the next offset is
// measured from the same start.
bool RulesEngine::TestPlacement(int levelSlot, int being, int columnOffset, int rowOffset)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || level->map == nullptr || self == nullptr)
        return false;
    Map& map = *level->map;
    PlacementRecord& record = placement[being];
    const int cw = int(map.cellWidth), ch = int(map.cellHeight);
    Rect r{record.left, record.top, record.right, record.bottom};
    // Snaps the leading edge to the grid and keeps the size. With cells of 32 and a span of 70 to
    // 95, offset 1 gives 96 to 121, starting on a cell's first pixel, and offset -1 gives 38 to
    // 63, ending on a cell's last.
    auto shift = [](int low, int high, int offset, int cell, int* outLow, int* outHigh) {
        if (offset < 0) {
            const int newHigh = (high / cell + offset) * cell + cell - 1;
            *outLow = low + (newHigh - high);
            *outHigh = newHigh;
        } else if (offset > 0) {
            const int newLow = (low / cell + offset) * cell;
            *outHigh = high + (newLow - low);
            *outLow = newLow;
        } else {
            *outLow = low;
            *outHigh = high;
        }
    };
    shift(record.left, record.right, columnOffset, cw, &r.left, &r.right);
    shift(record.top, record.bottom, rowOffset, ch, &r.top, &r.bottom);
    if (!OnMap(map, r))
        return false;
    const uint32_t mask = BlockMask(self);
    for (int row = r.top / ch; row <= r.bottom / ch && row < int(map.rows); ++row)
        for (int col = r.left / cw; col <= r.right / cw && col < int(map.cols); ++col)
            if (map.IsCellBlocked(uint32_t(col), uint32_t(row), mask))
                return false;
    const int x = record.x + (r.left - record.left), y = record.y + (r.top - record.top);
    const Rect base{record.left - record.x, record.top - record.y, record.right - record.x, record.bottom - record.y};
    // Passes -1 as the being so that the shifted footprint is tested; with the real index
    // CheckPolyAreas would take the being's own frame instead.
    if (!CheckPolyAreas(levelSlot, -1, &base, x, y, false))
        return false;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        const PlacementRecord& o = placement[i];
        // Beings still waiting to be placed are passed over, since they can be pushed away later.
        if (i == being || !o.fixed || level->GetBeing(i) == nullptr)
            continue;
        if (Overlaps(Rect{o.left, o.top, o.right, o.bottom}, r))
            return false;
    }
    record.left = r.left, record.top = r.top, record.right = r.right, record.bottom = r.bottom;
    record.x = x, record.y = y;
    return true;
}
