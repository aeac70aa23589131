// How a being gets from one place to another: the test of one step, path
// planning through the level's path sectors with a throttle for failed
// searches, the smoothing of a new path around cell corners and the
// path-following step of the strategies.
#include <cmath>
#include <cstdlib>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "rules/ai/Strategy.h"
#include "rules/world/Footprint.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/path/PathSectorMap.h"

using namespace rulesworld;

namespace {

constexpr int kNoBeing = 0x10000000;
constexpr int kBlockedByMap = 0x10000000;
constexpr int64_t kPlanThrottle = 500; // ms
constexpr uint32_t kAbilityOpensDoors = 0x40;
constexpr int kFollowTurnAngle = 25;
constexpr int kWideSideStep = 50;
constexpr int kSideRetreat = 3;

// The first sector whose corner box (vertex 0 and the bottom-right
// corner, edges inclusive) holds the point; -1 none.
int FindSector(const PathSectorMap& sectors, int x, int y)
{
    for (int i = 0; i < sectors.GetSectorCount(); ++i) {
        const PathSector& s = sectors.GetSector(i);
        // A sector without vertices, or with br outside its vertex list, must be skipped before v
        // is indexed. Where two boxes share an edge, the lower index wins.
        if (s.n <= 0 || s.br < 0 || s.br >= s.n)
            continue;
        const PathVertex* v = sectors.GetVertices(i);
        const int x0 = std::min(v[0].x, v[s.br].x), x1 = std::max(v[0].x, v[s.br].x);
        const int y0 = std::min(v[0].y, v[s.br].y), y1 = std::max(v[0].y, v[s.br].y);
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
            return i;
    }
    return -1;
}

// Brings an angle into -180..180, so that its sign tells the side and its size the amount of turn:
// 350 becomes -10, -190 becomes 170.
int FoldAngle(int a)
{
    a %= 360;
    if (a > 180)
        a -= 360;
    if (a < -180)
        a += 360;
    return a;
}

// A closed, unlocked door without a trigger script in the cell; its index
// or 0.
int FindPlainClosedDoor(const Map& map, int column, int row)
{
    // IsRectMoveClear leaves 0x7FFFFFFF in the column when no cell was at fault, and
    // FindWalkDirection starts with -1; neither names a cell.
    if (column < 0 || row < 0 || column == 0x7FFFFFFF)
        return 0;
    const uint32_t object = CellObject(map.GetCell(uint32_t(column), uint32_t(row)));
    if (object == 0 || object >= map.objects.count)
        return 0;
    const IAObj& o = map.objects.data[object];
    if (KindOf(o) != kKindDoor || (o.state & (IAObj::kStateValueMask | IAObj::kOpen)) != 0 || o.scriptName[0] != 0)
        return 0;
    return int(object);
}

} // namespace

// Projects the point onto the segment and clamps the fraction t to 0..1, so beyond an end the
// distance is to that end; a segment of no length measures to its first point. For (5,5) and the
// segment (0,0)-(10,0), t is 50/100, npT gets 32767 and the result is 5.
int RulesEngine::GetSegmentDistance(int px, int py, int x1, int y1, int x2, int y2, int* npT)
{
    const float vx = float(x2 - x1), vy = float(y2 - y1);
    const float wx = float(px - x1), wy = float(py - y1);
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0.0f ? (wx * vx + wy * vy) / len2 : 0.0f;
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    if (npT != nullptr)
        *npT = int(t * 65535.0f);
    const float dx = float(px) - (float(x1) + t * vx), dy = float(py) - (float(y1) + t * vy);
    return int(std::sqrt(dx * dx + dy * dy));
}

// Gets the being a path to a point, or to another being's centre when target is not -1, which
// overwrites x and y. True means behaviour.path can be followed, whether it was planned now or
// kept from before.
bool RulesEngine::PlanPath(int levelSlot, int being, int target, int x, int y)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || level->map == nullptr || self == nullptr || levelSlot < 0 ||
        levelSlot > kRulesLevelSlots)
        return false;
    const Map& map = *level->map;
    if (target != -1) {
        Being* goal = target >= 0 && target < Level::kBeingSlots ? level->GetBeing(target) : nullptr;
        if (goal == nullptr || !GetBeingCentre(*goal, &x, &y))
            return false;
        if (x < 0 || y < 0 || x > MapWidth(map) || y > MapHeight(map))
            return false;
    }
    // Only a repeat of the same goal point is held back; a goal that moved by one pixel is
    // searched at once. A failedTime of -1 means no failure is on record.
    BeingWalk& failed = self->behaviour.walk;
    if (failed.failedTime != -1 && (clock - failed.failedTime < kPlanThrottle) && failed.failedX == x &&
        failed.failedY == y)
        return false;

    int sx, sy;
    if (!GetBeingCentre(*self, &sx, &sy) || level->pathSectors == nullptr)
        return false;
    DynArray<BeingPoint>& path = self->behaviour.path;
    // Spares a search when the old path still serves: start and goal are unchanged, or the goal is
    // over 500 pixels off and the old end is nearer to it than a tenth of that distance. At 1000
    // pixels an old end 60 away is kept, since 1000 > 600. In that case pathPosition stays as it
    // was.
    if (path.count >= 2) {
        const BeingPoint first = path.data[0], last = path.data[path.count - 1];
        const bool same = std::abs(first.x) == sx && first.y == sy && std::abs(last.x) == x && last.y == y;
        const int64_t gx = int64_t(x) - sx, gy = int64_t(y) - sy;
        const int64_t far = int64_t(std::sqrt(double(gx * gx + gy * gy)));
        const int64_t lx = int64_t(x) - std::abs(last.x), ly = int64_t(y) - last.y;
        const int64_t near = int64_t(std::sqrt(double(lx * lx + ly * ly)));
        if (same || (far > 500 && far > 10 * near))
            return true;
    }

    PathRequest request;
    request.x0 = sx, request.y0 = sy, request.startSector = FindSector(*level->pathSectors, sx, sy);
    request.x1 = x, request.y1 = y, request.goalSector = FindSector(*level->pathSectors, x, y);
    if (!self->IsPlayerControlled() && (self->attribs.abils & kAbilityOpensDoors) != 0)
        request.flags |= PathRequest::kPassUnlocked;
    if (self->IsImmobile())
        request.flags |= PathRequest::kPassMarked;
    uint32_t* block = nullptr;
    const bool found = level->pathSectors->FindPath(request, &block);
    // The old path goes too, so a failed search leaves nothing to follow, and the goal point is
    // noted for the throttle above. free accepts null, so both cases share this exit.
    if (!found || block == nullptr) {
        free(block);
        path.count = 0;
        failed.failedTime = clock;
        failed.failedX = x;
        failed.failedY = y;
        return false;
    }
    // The block holds the point count and then x, y pairs: point 0 is in words 1 and 2, point 1 in
    // words 3 and 4. It has to be freed on both ways out.
    const uint32_t m = block[0];
    path.count = 0;
    if (m == 0 || !path.Grow(m)) {
        free(block);
        failed.failedTime = clock;
        failed.failedX = x;
        failed.failedY = y;
        return false;
    }
    for (uint32_t i = 0; i < m; ++i)
        path.data[i] = BeingPoint{int32_t(block[1 + 2 * i]), int32_t(block[2 + 2 * i])};
    path.count = m;
    free(block);
    // Needs path.count already set. Following starts at point 1, because point 0 is where the
    // being stands.
    SmoothPath(levelSlot, being);
    self->behaviour.pathPosition = 1;
    // The developer tool is shown every path that is planned.
    self->behaviour.pathPlanning = 1;
    if (LevelGameLink* link = Level::GetGameLink())
        link->SendBeingPath(being, *self);
    return true;
}

// Pushes the inner corners of the path away from blocked cells by the being's frame size, so that
// its body and not just its centre gets round, and keeps the side of the turn in the sign of x.
// Readers of a path therefore take abs of x. The first and last points stay as planned.
void RulesEngine::SmoothPath(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    BeingFrame frame;
    if (level == nullptr || level->map == nullptr || self == nullptr || !GetFrame(_session, *self, &frame))
        return;
    const Map& map = *level->map;
    const uint32_t mask = BlockMask(self);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    DynArray<BeingPoint>& path = self->behaviour.path;
    if (path.count < 3)
        return;
    // Whether the cell diagonal to the corner point is blocked; outside the map counts as blocked.
    auto blockedAt = [&](int px, int py, int dcol, int drow) {
        // A waypoint is taken to lie where four cells meet; the division gives the cell down-right
        // of it, which is why that cell has offset (0,0).
        const int col = px / int(map.cellWidth) + dcol, row = py / int(map.cellHeight) + drow;
        if (px < 0 || py < 0 || col < 0 || row < 0)
            return true;
        return map.IsCellBlocked(uint32_t(col), uint32_t(row), mask);
    };
    for (uint32_t i = 1; i + 1 < path.count; ++i) {
        const int px = std::abs(path.data[i].x), py = path.data[i].y;
        const int ax = px - std::abs(path.data[i - 1].x), ay = py - path.data[i - 1].y;
        const int bx = std::abs(path.data[i + 1].x) - px, by = path.data[i + 1].y - py;
        const int a = AngleFromVector(ax, ay), b = AngleFromVector(bx, by);
        // -1 when the leaving direction b lies up to 180 degrees above the arriving direction a,
        // else 1: a 90 and b 180 give -1, a 270 and b 0 give -1 through the wrap test, a 90 and b
        // 0 give 1.
        const int preferred = ((b >= a && b <= a + 180) || b <= a - 180) ? -1 : 1;
        const int r = a + 180 >= 360 ? a - 180 : a + 180;
        // The cells around the corner: up-left (-1,-1), up-right (0,-1), down-right (0,0), down-left (-1,0).
        const bool ul = blockedAt(px, py, -1, -1), ur = blockedAt(px, py, 0, -1);
        const bool dr = blockedAt(px, py, 0, 0), dl = blockedAt(px, py, -1, 0);
        int side = preferred;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int s = attempt == 0 ? preferred : -preferred;
            // n halves the angle between the way back (r) and the way on (b), measured upward for
            // 1 and downward for -1, and so picks a cell at the corner. With a 90 and b 180, r is
            // 270: side -1 gives 225, the down-right cell, and side 1 gives 45, up-left. The first
            // blocked one sets the side; with neither blocked the preferred side stays.
            int n = s == 1 ? r + (((b - r) % 360 + 360) % 360) / 2 : r - (((r - b) % 360 + 360) % 360) / 2;
            n = ((n % 360) + 360) % 360;
            const bool blocked = n < 90 ? ul : n < 180 ? ur : n < 270 ? dr : dl;
            if (blocked) {
                side = s;
                break;
            }
        }
        const int pattern = (ul ? 8 : 0) | (dl ? 4 : 0) | (ur ? 2 : 0) | (dr ? 1 : 0);
        int x = px, y = py;
        // The point moves off the blocked cells: 1 (down-right) goes up-left, 3 (both right cells)
        // goes left, 7 goes towards the one free cell, up-left. With no cell, all four or a
        // diagonal pair blocked (0, 15, 6, 9) it stays in place.
        switch (pattern) {
        case 1: case 7: x -= w, y -= h; break;
        case 2: case 11: x -= w, y += h; break;
        case 3: x -= w; break;
        case 4: case 13: x += w, y -= h; break;
        case 5: y -= h; break;
        case 8: case 14: x += w, y += h; break;
        case 10: y += h; break;
        case 12: x += w; break;
        default: break;
        }
        // Zero cannot carry a sign, so x 0 is stored as 1 or -1, one pixel off.
        path.data[i].x = x == 0 ? side : x * side;
        path.data[i].y = y;
    }
}

// Tells whether the next waypoint can be ticked off. An inner one counts once the being is within
// half a step of the leg that follows it, so a being already on that leg need not go back to touch
// the corner. Past the end it is false, which ends the loop in FollowPathStep.
bool RulesEngine::IsNearWaypoint(int levelSlot, int being)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || _session == nullptr)
        return false;
    const DynArray<BeingPoint>& path = self->behaviour.path;
    const int next = self->behaviour.pathPosition;
    if (path.count == 0 || next < 0 || uint32_t(next) >= path.count)
        return false;
    int cx, cy;
    if (!GetBeingCentre(*self, &cx, &cy))
        return false;
    int sx = 0, sy = 0;
    _session->GetBeingStepOffset(*self, 0, &sx, &sy);
    const int s = std::abs(sx);
    const BeingPoint p = path.data[next];
    if (uint32_t(next) + 1 == path.count) {
        const int64_t dx = cx - std::abs(p.x), dy = cy - p.y;
        // The end point uses an ellipse reaching 40 pixels sideways and 20 up and down: 30 across
        // and 10 down give 900 + 400 = 1300, near; 24 and 16 give 1600, not near.
        return dx * dx + 4 * dy * dy < 1600;
    }
    const BeingPoint q = path.data[next + 1];
    return GetSegmentDistance(cx, cy, std::abs(p.x), p.y, std::abs(q.x), q.y, nullptr) <= s / 2;
}

int RulesEngine::FindBeingInRect(int levelSlot, int being, int x, int y, int dx, int dy, int left, int right, int top,
                                 int bottom, int ignored)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr || _session == nullptr)
        return kNoBeing;
    Rect dest{left, top, right, bottom};
    if (dx != 0 && dy != 0) {
        BeingFrame f;
        if (GetFrame(_session, *self, &f))
            dest = PlaceRect(f, x + dx, y + dy);
    }
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        if (other == nullptr || i == being || i == ignored || _session->IsPlayingDeath(*other))
            continue;
        if (self->IsPlayerControlled() && other->partyLeader == self->playerSlot)
            continue;
        BeingFrame f;
        if (!GetFrame(_session, *other, &f))
            continue;
        // A being is in the way at its frame position as well as at its base position, while the
        // two differ.
        int bx = f.x, by = f.y;
        _session->GetBeingBasePos(*other, false, &bx, &by);
        if (Overlaps(PlaceRect(f, f.x, f.y), dest) || Overlaps(PlaceRect(f, bx, by), dest))
            return i;
    }
    return kNoBeing;
}

// Tests the map for a move of the being's frame. A move along one axis looks at the cells under
// the strip the caller worked out; a diagonal one sweeps the two leading edges. The straight case
// writes the blocked cell to npColumn and npRow, from which FollowPathStep looks for a door.
bool RulesEngine::IsRectMoveClear(int levelSlot, int being, int x, int y, int dx, int dy, int stripLeft,
                                  int stripRight, int stripTop, int stripBottom, int* npColumn, int* npRow)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    BeingFrame f;
    if (level == nullptr || level->map == nullptr || self == nullptr || !GetFrame(_session, *self, &f))
        return false;
    const Map& map = *level->map;
    const uint32_t mask = BlockMask(self);
    if (!OnMap(map, PlaceRect(f, x + dx, y + dy)))
        return false;
    if (npColumn != nullptr)
        *npColumn = 0x7FFFFFFF;
    const int cw = int(map.cellWidth), ch = int(map.cellHeight);
    if ((dx == 0) != (dy == 0)) {
        if (stripLeft > stripRight || stripTop > stripBottom)
            return true;
        for (int r = stripTop / ch; r <= stripBottom / ch; ++r)
            for (int c = stripLeft / cw; c <= stripRight / cw; ++c)
                if (map.IsCellBlocked(uint32_t(c), uint32_t(r), mask)) {
                    if (npColumn != nullptr && npRow != nullptr)
                        *npColumn = c, *npRow = r;
                    return false;
                }
        return true;
    }
    // The straight moves are done, so dx 0 here means dy is 0 too and the being stays in place.
    if (dx == 0)
        return true;
    const Rect from = PlaceRect(f, x, y), to = PlaceRect(f, x + dx, y + dy);
    const int ey0 = dy < 0 ? from.top : from.bottom, ey1 = dy < 0 ? to.top : to.bottom;
    if (!IsEdgeSweepClearX(levelSlot, from.left, from.right, ey0, to.left, to.right, ey1, npColumn, npRow, mask))
        return false;
    const int ex0 = dx < 0 ? from.left : from.right, ex1 = dx < 0 ? to.left : to.right;
    return IsEdgeSweepClearY(levelSlot, from.top, from.bottom, ex0, to.top, to.bottom, ex1, npColumn, npRow, mask);
}

// Tries one step without taking it. npDx and npDy go in as a correction to the step and come out
// as the place reached; when the way is blocked, npDx holds the slot of the being there or
// kBlockedByMap. Callers must pass copies of offsets they still need. A step from 100 to 108 with
// -3 put in gives 105.
bool RulesEngine::FindWalkDirection(int levelSlot, int being, int kind, int* npDx, int* npDy, int* npColumn,
                                    int* npRow, int flags, int ignored)
{
    Being* self = FindBeing(levelSlot, being);
    BeingFrame f;
    if (self == nullptr || !GetFrame(_session, *self, &f))
        return false;
    int interrupt = 0, realign = 0;
    GetActionInterrupt(levelSlot, being, kind, &interrupt, &realign, 0);
    int sx = 0, sy = 0, tx = 0, ty = 0;
    PreviewInputOffset(levelSlot, being, kind, &sx, &sy, &tx, &ty, interrupt != 0, realign != 0,
                       (flags & 0x40) != 0 ? 1 : 0);
    int stepX = tx - sx, stepY = ty - sy;
    if (npDx != nullptr && npDy != nullptr) {
        stepX += *npDx;
        stepY += *npDy;
    }
    // The height difference can turn a straight step into a slanted one, so it is added before the
    // strip is chosen.
    if ((flags & 0x10) == 0)
        stepY += GetHeightDifference(levelSlot, sx, sy, stepX, stepY);
    if (npColumn != nullptr)
        *npColumn = -1;
    if (npRow != nullptr)
        *npRow = -1;

    const Rect from = PlaceRect(f, sx, sy), to = PlaceRect(f, sx + stepX, sy + stepY);
    // Holds just the pixels newly covered by a straight step: with the right edge at 50 and a step
    // of 8 it is 51..58. A slanted step leaves it empty, as IsRectMoveClear then sweeps edges
    // instead.
    Rect strip{1, 1, 0, 0}; // empty
    if (stepY == 0 && stepX > 0)
        strip = Rect{from.right + 1, from.top, from.right + stepX, from.bottom};
    else if (stepY == 0 && stepX < 0)
        strip = Rect{from.left + stepX, from.top, from.left - 1, from.bottom};
    else if (stepX == 0 && stepY > 0)
        strip = Rect{from.left, from.bottom + 1, from.right, from.bottom + stepY};
    else if (stepX == 0 && stepY < 0)
        strip = Rect{from.left, from.top + stepY, from.right, from.top - 1};
    if (!IsRectMoveClear(levelSlot, being, sx, sy, stepX, stepY, strip.left, strip.right, strip.top, strip.bottom,
                         npColumn, npRow) ||
        !CheckPolyAreas(levelSlot, being, nullptr, sx + stepX, sy + stepY, false)) {
        if (npDx != nullptr)
            *npDx = kBlockedByMap;
        return false;
    }
    const int found =
        FindBeingInRect(levelSlot, being, sx, sy, stepX, stepY, to.left, to.right, to.top, to.bottom, ignored);
    if (found != kNoBeing) {
        if (npDx != nullptr)
            *npDx = found;
        return false;
    }
    if (npDx != nullptr && npDy != nullptr) {
        *npDx = sx + stepX;
        *npDy = sy + stepY;
    }
    return true;
}

// Sets at most one action per call: a step in the present facing if that is close enough, else the
// direct step, else a way round what blocks it. True means the call was dealt with, even when no
// action was set; false comes, for instance, when there is no path, another move is pending or the
// target is within reach.
bool RulesEngine::FollowPathStep(int levelSlot, int being, int mode)
{
    (void)mode;
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || level->map == nullptr || self == nullptr || _session == nullptr)
        return false;
    const Map& map = *level->map;
    BeingMotion motion;
    _session->GetBeingMotion(*self, &motion);
    if (motion.pendingMove != -1 && motion.pendingMove != -5 && motion.row != 19 && motion.row != 20)
        return false;
    BeingBehaviour& bh = self->behaviour;
    DynArray<BeingPoint>& path = bh.path;
    const int facing = motion.animation >= 0 ? (motion.animation & 7) : 0;
    if (path.count <= 1)
        return false;

    auto dropPath = [&]() {
        path.count = 0;
        bh.pathPosition = 0;
        _session->SendEmptyPath(levelSlot, being);
    };
    // A closed door in the way: beings that may open doors open it and plan again.
    auto meetDoor = [&](int door) {
        // A player's being drops its path here, and one without the ability keeps it and gets
        // false. Others operate the door and plan again to the old end point.
        if (self->IsPlayerControlled()) {
            dropPath();
            return false;
        }
        if ((self->attribs.abils & kAbilityOpensDoors) == 0)
            return false;
        OperateMapObject(levelSlot, door, being);
        const BeingPoint goal = path.data[path.count - 1];
        return PlanPath(levelSlot, being, -1, std::abs(goal.x), goal.y);
    };

    while (IsNearWaypoint(levelSlot, being))
        ++bh.pathPosition;
    if (bh.pathPosition < 0 || uint32_t(bh.pathPosition) >= path.count) {
        // A pathGoal below 8 is the direction to face on arrival, so the path is kept until the
        // being has turned; the turn is not requested while row is 1 to 9.
        if (bh.pathGoal < 8 && bh.pathGoal != facing) {
            if (motion.row < 1 || motion.row > 9)
                SetAction(levelSlot, being, bh.pathGoal, 0, 0, 0, 1, -1);
            return true;
        }
        dropPath();
        return false;
    }

    const BeingPoint wp = path.data[bh.pathPosition];
    const int wx = std::abs(wp.x), wy = wp.y;
    int ox = 0, oy = 0;
    const int d = GetStepToward(levelSlot, being, wx, wy, &ox, &oy, 0);
    int cx = 0, cy = 0;
    GetBeingCentre(*self, &cx, &cy);
    const int w = FoldAngle(GetAngle(wx - cx, wy - cy) - GetFacingAngle(*self));

    // With the waypoint less than 25 degrees off the facing, the being keeps its direction and
    // makes up the difference with an offset to the step instead of turning.
    if (d != facing && std::abs(w) < kFollowTurnAngle) {
        int sdx = 0, sdy = 0;
        GetStepToward(levelSlot, being, wx, wy, &sdx, &sdy, 1);
        int fx = sdx, fy = sdy;
        if (FindWalkDirection(levelSlot, being, facing, &fx, &fy, nullptr, nullptr, 0, -1)) {
            SetAction(levelSlot, being, facing, 0, sdx, sdy, 1, -1);
            bh.subState = 0;
            return true;
        }
    }

    const int lastStep = bh.walk.lastStep;
    // After a retreat, a direct step that would undo it is left for the end of the candidate list:
    // lastStep 2 and d 6 match, as (2 + 4) & 7 is 6.
    const bool skipDirect = bh.subState == kSideRetreat && d == ((lastStep + 4) & 7);
    int column = -1, row = -1;
    if (!skipDirect) {
        int fx = ox, fy = oy;
        if (FindWalkDirection(levelSlot, being, d, &fx, &fy, &column, &row, 0x40, -1)) {
            const bool turn = Strategy::TurnToward(motion, d);
            SetAction(levelSlot, being, d, 0, ox, oy, 1, -1);
            if (!turn)
                bh.subState = 0;
            return true;
        }
        if (const int door = FindPlainClosedDoor(map, column, row))
            return meetDoor(door);
        const int blocker = fx;
        // A pathGoal of 9 or more names a being as its slot plus 9, so 12 is slot 3; here the
        // target itself blocks the step.
        if (bh.pathGoal >= 9 && blocker == bh.pathGoal - 9) {
            if (d == facing) {
                Being* target = level->GetBeing(blocker);
                const int moves = self->weaponMoves != nullptr ? int(self->weaponMoves->entries.count) : 0;
                // Once a move reaches the target there is no need to walk closer.
                for (int m = 0; m < moves && target != nullptr; ++m)
                    if (MoveReachesTarget(levelSlot, being, blocker, m))
                        return false;
                if (_session->HasActionRow(*self, 6) && _session->HasActionRow(*self, 7) &&
                    FindWalkDirection(levelSlot, being, 8, nullptr, nullptr, nullptr, nullptr, 0, -1)) {
                    SetAction(levelSlot, being, 8, 0, 0, 0, 1, -1);
                    return true;
                }
                // Looks for a shortened step in two halvings, so best ends as 0, 25, 50 or 75
                // percent. The offset is the part minus the whole because FindWalkDirection adds
                // it to the full step: 8 pixels at 50 percent give 4 - 8 = -4.
                int sdx = 0, sdy = 0, sx = 0, sy = 0, tx = 0, ty = 0;
                PreviewInputOffset(levelSlot, being, d, &sx, &sy, &tx, &ty, false, false, 0);
                int lo = 0, hi = 100, best = 0;
                for (int k = 0; k < 2; ++k) {
                    const int mid = (lo + hi) / 2;
                    sdx = (tx - sx) * mid / 100 - (tx - sx);
                    sdy = (ty - sy) * mid / 100 - (ty - sy);
                    int fx2 = sdx, fy2 = sdy;
                    if (FindWalkDirection(levelSlot, being, d, &fx2, &fy2, nullptr, nullptr, 0, -1)) {
                        best = mid;
                        lo = mid;
                    } else {
                        hi = mid;
                    }
                }
                if (best == 0)
                    return false;
                SetAction(levelSlot, being, d, 0, (tx - sx) * best / 100 - (tx - sx),
                          (ty - sy) * best / 100 - (ty - sy), 1, -1);
                return true;
            }
            if (Strategy::TurnToward(motion, d))
                SetAction(levelSlot, being, d, 0, 0, 0, 1, -1);
            else
                SetAction(levelSlot, being, -1, 0, 0, 0, 0, -1);
            return true;
        }
        if (blocker >= 0 && blocker < Level::kBeingSlots) {
            Being* other = level->GetBeing(blocker);
            BeingFrame of;
            // Another being stands on the waypoint, so that point is given up and the next call
            // aims for what follows it.
            if (other != nullptr && GetFrame(_session, *other, &of) &&
                Overlaps(PlaceRect(of, of.x, of.y), Rect{wx, wy, wx, wy})) {
                ++bh.pathPosition;
                return true;
            }
        }
    }

    // Side steps around the obstacle.
    const int m = w > 0 ? -1 : 1;
    // A small angle tries one whole side before the other, a wide one alternates between them,
    // nearest first. With d 2 and w 20, m is -1 and the order is 1, 0, 7, 3, 4, 5, 6; with w 60 it
    // is 1, 3, 0, 4, 7, 5, 6.
    const bool wide = std::abs(w) >= kWideSideStep;
    struct Candidate {
        int direction, mark;
    };
    // Eight places are just enough for the seven side steps and the direct one added for
    // skipDirect.
    Candidate candidates[8];
    int count = 0;
    auto add = [&](int direction, int mark) { candidates[count++] = Candidate{((direction % 8) + 8) % 8, mark}; };
    if (!wide) {
        add(d + m, m), add(d + 2 * m, m), add(d + 3 * m, m);
        add(d - m, -m), add(d - 2 * m, -m), add(d - 3 * m, -m);
        add(d - 4 * m, kSideRetreat);
    } else {
        add(d + m, m), add(d - m, -m), add(d + 2 * m, m), add(d - 2 * m, -m);
        add(d + 3 * m, m), add(d - 3 * m, -m), add(d + 4, kSideRetreat);
    }
    if (skipDirect)
        add(d, 0);
    // During a detour the step that undoes the last one is moved to the end, so the being does not
    // swing to and fro while another way is free.
    if (bh.subState != 0) {
        const int back = (lastStep + 4) & 7;
        for (int i = 0; i < count - 1; ++i)
            if (candidates[i].direction == back) {
                const Candidate moved = candidates[i];
                for (int j = i; j + 1 < count; ++j)
                    candidates[j] = candidates[j + 1];
                candidates[count - 1] = moved;
                break;
            }
    }
    for (int i = 0; i < count; ++i) {
        int column2 = -1, row2 = -1;
        if (FindWalkDirection(levelSlot, being, candidates[i].direction, nullptr, nullptr, &column2, &row2, 64, -1)) {
            SetAction(levelSlot, being, candidates[i].direction, 0, 0, 0, 1, -1);
            // Remembers the detour for the next call: mark 1 is kept as 1, -1 becomes 2, a retreat
            // is 3, and the direct step's 0 ends the detour.
            bh.subState = candidates[i].mark == -1 ? 2 : candidates[i].mark;
            return true;
        }
        if (const int door = FindPlainClosedDoor(map, column2, row2))
            return meetDoor(door);
    }
    // With no way free and no door found, no action is set, but the path stays and the next call
    // can try again.
    return true;
}
