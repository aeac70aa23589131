// Sound areas, spawns, traps, polygon areas and scripts: the records and the
// map's operations on them.
#include "world/map/MapLists.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/GameClock.h"
#include "foundation/StrUtil.h"
#include "platform/core/Random.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"
#include "world/map/PolyAreaIndex.h"

// ---- records ----------------------------------------------------------------------------------

SoundArea::SoundArea()
    : rectangles(1), bound(0), minX(INT_MAX), minY(INT_MAX), maxX(-2147483647), maxY(-2147483647), distance(0)
{
    std::memset(name, 0, sizeof(name));
}

// Corners may come in either order, so both x values and both y values of a rectangle go into each
// minimum and maximum. With no rectangles the box stays inverted (min above max), and
// UpdateSoundAreaDistance then finds no point inside it.
void SoundArea::ComputeBoundingBox()
{
    minX = minY = INT_MAX;
    maxX = maxY = -2147483647;
    for (const MapRect& r : rectangles) {
        minX = std::min({minX, r.x1, r.x2});
        minY = std::min({minY, r.y1, r.y2});
        maxX = std::max({maxX, r.x1, r.x2});
        maxY = std::max({maxY, r.y1, r.y2});
    }
}

// Edges count as inside: a rectangle from x 20 to x 10 covers both 10 and 20.
bool SoundArea::Contains(int x, int y) const
{
    for (const MapRect& r : rectangles)
        if (x >= std::min(r.x1, r.x2) && x <= std::max(r.x1, r.x2) && y >= std::min(r.y1, r.y2) &&
            y <= std::max(r.y1, r.y2))
            return true;
    return false;
}

// A percent of 100 makes ScheduleRespawn wait exactly the period; lower values widen the random
// spread.
BeingSpawn::BeingSpawn()
    : respawn{0, 0, kNoRespawn, kNoRespawn}, party(0), strategy(0), period(0), percent(100), points(1), sectors(1),
      totalArea(0), nextSpawn(0), firstPointCopied(0)
{
    std::memset(charType, 0, sizeof(charType));
    std::memset(beingName, 0, sizeof(beingName));
}

// Runs the default constructor first, so CopyFrom assigns onto initialised lists.
BeingSpawn::BeingSpawn(const BeingSpawn& other) : BeingSpawn()
{
    CopyFrom(other);
}

BeingSpawn& BeingSpawn::operator=(const BeingSpawn& other)
{
    CopyFrom(other);
    return *this;
}

// The plain fields are copied before the lists, so a false result leaves them already changed.
// When points cannot be copied, sectors is not attempted.
bool BeingSpawn::CopyFrom(const BeingSpawn& other)
{
    if (this == &other)
        return true;
    respawn = other.respawn;
    std::memcpy(charType, other.charType, sizeof(charType));
    std::memcpy(beingName, other.beingName, sizeof(beingName));
    party = other.party;
    strategy = other.strategy;
    period = other.period;
    percent = other.percent;
    totalArea = other.totalArea;
    nextSpawn = other.nextSpawn;
    firstPointCopied = other.firstPointCopied;
    return points.Assign(other.points) && sectors.Assign(other.sectors);
}

PolyArea::PolyArea()
    : id(0), flags(0), trapId(-1), minX(0), minY(0), maxX(0), maxY(0), centreX(0), centreY(0), points(1)
{
}

MapScript::MapScript() : text(1)
{
    std::memset(name, 0, sizeof(name));
}

// ---- sound areas ----------------------------------------------------------------------------------

namespace {

// |a - b| as the distance of two coordinates, kept within int.
int64_t Gap(int64_t a, int64_t b)
{
    return a > b ? a - b : b - a;
}

// Measures to an edge even when p lies between the two: for 10..50 and p 45 the result is 5.
int64_t NearerEdge(int64_t low, int64_t high, int64_t p)
{
    return std::min(Gap(low, p), Gap(high, p));
}

} // namespace

// The distance is the larger of the two axis gaps, not a diagonal length: for a box of 0..100 on
// both axes, the point (130, 110) gives gaps 30 and 10, so 30. It relies on the stored box, so
// ComputeBoundingBox has to run after the rectangles change.
void Map::UpdateSoundAreaDistance(uint32_t index, int x, int y)
{
    if (index >= soundAreas.count)
        return;
    SoundArea& area = soundAreas.data[index];
    MapGameLink* link = GetGameLink();
    if (!link || link->GetLocalPlayerBeingIndex() == -1) {
        area.distance = -1;
        return;
    }
    int64_t dx = NearerEdge(area.minX, area.maxX, x);
    int64_t dy = NearerEdge(area.minY, area.maxY, y);
    const bool insideBox = x >= area.minX && x <= area.maxX && y >= area.minY && y <= area.maxY;
    if (insideBox) {
        if (area.Contains(x, y)) {
            area.distance = 0;
            return;
        }
        // Inside the box but in none of the rectangles, the box edges say little, so the
        // rectangles' own edges are measured. Each axis takes its minimum separately, so dx and dy
        // may come from different rectangles.
        dx = dy = INT64_MAX;
        for (const MapRect& r : area.rectangles) {
            dx = std::min(dx, NearerEdge(std::min(r.x1, r.x2), std::max(r.x1, r.x2), x));
            dy = std::min(dy, NearerEdge(std::min(r.y1, r.y2), std::max(r.y1, r.y2), y));
        }
    }
    const int64_t d = std::max(dx, dy);
    // Two int coordinates can lie almost 2^32 apart, more than the field holds.
    area.distance = static_cast<int32_t>(std::min<int64_t>(d, INT_MAX));
}

// ---- spawns -----------------------------------------------------------------------------------------

void Map::ScheduleRespawn(uint32_t index)
{
    if (index >= spawns.count)
        return;
    BeingSpawn& spawn = spawns.data[index];
    const uint64_t period = spawn.period > 0 ? static_cast<uint64_t>(spawn.period) : 0;
    const uint64_t percent = static_cast<uint64_t>(std::clamp(spawn.percent, 0, 100));
    const uint64_t base = period * 1000;                   // ms
    // The delay is spread between base and top. Period 60 and percent 75 give base 60000 and top
    // 75000; r = 16384 then yields 60000 + 15001 * 16384 / 32768 = 67500 ms. The + 1 lets top
    // itself be reached when r is near 32767.
    const uint64_t top = base + (100 - percent) * base / 100;
    const uint64_t r = static_cast<uint64_t>(GameRand());
    const uint64_t delay = base + (top - base + 1) * r / 32768;
    // The clock counts microseconds, hence the factor on a delay in milliseconds.
    spawn.nextSpawn = GameClock::gameTime + static_cast<int64_t>(delay * 1000);
}

// ---- traps -------------------------------------------------------------------------------------------

int Map::FindTrap(int id) const
{
    // An id of -1 means no trap, so it must not match a list entry that carries it.
    if (id == -1)
        return -1;
    for (uint32_t i = 0; i < traps.count; ++i)
        if (traps.data[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int Map::AddTrap()
{
    int64_t largest = -1;
    for (const MapTrap& trap : traps)
        largest = std::max<int64_t>(largest, trap.id);
    // Ids named by objects count too; otherwise a new trap could take an id that an object already
    // refers to and become attached to it.
    for (const IAObj& object : objects)
        largest = std::max<int64_t>(largest, object.trapId);
    const int64_t id = largest + 1;
    if (id == -1 || id > INT_MAX)
        return -1;
    const uint32_t i = traps.count;
    if (!traps.Grow(1))
        return -1;
    ++traps.count;
    MapTrap& trap = traps.data[i];
    // The reference is taken after Grow, which may move the storage; clearing the record leaves
    // every field but the id at 0.
    std::memset(&trap, 0, sizeof(trap));
    trap.id = static_cast<int32_t>(id);
    return static_cast<int>(i);
}

// ---- polygon areas ------------------------------------------------------------------------------------

Map::PolyAreaIndex& Map::SyncPolyAreaIndex()
{
    if (!_polyIndex)
        _polyIndex = std::make_unique<PolyAreaIndex>();
    PolyAreaIndex& index = *_polyIndex;
    // Only the lengths are compared, so a direct change that keeps the count goes unnoticed unless
    // the index is marked stale.
    if (index.stale || index.indexed > polyAreas.count)
        index.Clear();
    for (; index.indexed < polyAreas.count; ++index.indexed)
        index.Add(polyAreas.data[index.indexed], index.indexed);
    return index;
}

// The index's keys are sorted by id, so the last one holds the largest. With nextPolyAreaId 5 and
// largest id 9 the result is 10; with largest id 3 it is 6.
void Map::BumpNextPolyAreaId(const PolyAreaIndex& index)
{
    // Ids come from files and servers: one past INT_MAX stays INT_MAX.
    int64_t next = int64_t(nextPolyAreaId) + 1;
    if (!index.byId.empty())
        next = std::max(next, int64_t(index.byId.rbegin()->first) + 1);
    nextPolyAreaId = static_cast<int>(std::min<int64_t>(next, INT_MAX));
}

void Map::UpdateNextPolyAreaId()
{
    if (_polyIndex)
        _polyIndex->stale = true;
    BumpNextPolyAreaId(SyncPolyAreaIndex());
}

bool Map::AppendPolyArea(PolyArea* npArea)
{
    // Syncing first makes index.indexed equal the list's count, so the block is indexed under the
    // slot it receives.
    PolyAreaIndex& index = SyncPolyAreaIndex();
    if (!npArea || !polyAreas.Grow(1))
        return false;
    polyAreas.data[polyAreas.count++] = npArea;
    index.Add(npArea, index.indexed++);
    return true;
}

bool Map::RemovePolyArea(int id)
{
    PolyAreaIndex& index = SyncPolyAreaIndex();
    // Keys are (id, slot) pairs, so the search lands on the lowest slot with that id. Given (4,2),
    // (7,0) and (7,5), id 7 finds slot 0, while id 5 also lands on (7,0) and is rejected by the id
    // test.
    const auto it = index.byId.lower_bound({id, 0});
    if (it == index.byId.end() || it->first != id)
        return false;
    const uint32_t slot = it->second;
    delete polyAreas.data[slot];
    polyAreas.RemoveRange(slot, 1);
    index.stale = true; // the later slots moved down
    return true;
}

void Map::FreePolyAreas()
{
    for (PolyArea* area : polyAreas)
        delete area;
    polyAreas.Free();
    // Freed pointers must leave the index: a later block allocated at the same address would pass
    // for one already listed.
    if (_polyIndex)
        _polyIndex->Clear();
    _receivedPolyAreas = 0;
    _receivedPolyPoints = 0;
}

bool Map::CountReceivedPolyArea(uint32_t points)
{
    // Subtracting cannot wrap, because the accepted total never passes the bound. With 262,000
    // points held, 144 more fit and 145 do not.
    if (_receivedPolyAreas >= kMaxReceivedPolyAreas || points > kMaxReceivedPolyPoints - _receivedPolyPoints)
        return false;
    ++_receivedPolyAreas;
    _receivedPolyPoints += points;
    return true;
}

int Map::AddPolyArea(PolyArea* npArea, bool replace)
{
    if (!npArea)
        return -1;
    // The new id is drawn before anything can fail, so a failed call still uses one up.
    PolyAreaIndex& index = SyncPolyAreaIndex();
    BumpNextPolyAreaId(index);
    uint32_t slot = polyAreas.count;
    // A block the list holds already keeps its slot (it is not freed, nor
    // listed twice).
    if (const auto held = index.slotOf.find(npArea); held != index.slotOf.end())
        slot = held->second;
    if (replace && slot == polyAreas.count) {
        // This looks up the id the block arrived with, so it must come before the new id is stored
        // in it.
        const auto same = index.byId.lower_bound({npArea->id, 0});
        if (same != index.byId.end() && same->first == npArea->id)
            slot = same->second;
    }
    if (slot == polyAreas.count) {
        if (!polyAreas.Grow(1)) {
            delete npArea;
            return -1;
        }
        ++polyAreas.count;
        polyAreas.data[slot] = nullptr;
        // The slot is counted as indexed here and its keys are added below; otherwise the next
        // sync would add it again.
        ++index.indexed;
    }
    if (PolyArea* old = polyAreas.data[slot]) {
        // The key is built from the old id, so it must go before area.id changes, also when the
        // block is replacing itself.
        index.byId.erase({old->id, slot});
        if (old != npArea) {
            index.slotOf.erase(old);
            delete old;
        }
    }
    polyAreas.data[slot] = npArea;
    index.slotOf[npArea] = slot;
    index.byId.emplace(nextPolyAreaId, slot);

    PolyArea& area = *npArea;
    area.id = nextPolyAreaId;
    const uint32_t n = area.points.count;
    int64_t sumX = 0, sumY = 0;
    area.minX = area.minY = INT_MAX;
    area.maxX = area.maxY = -2147483647;
    for (const PolyPoint& p : area.points) {
        sumX += p.x;
        sumY += p.y;
        area.minX = std::min(area.minX, p.x);
        area.minY = std::min(area.minY, p.y);
        area.maxX = std::max(area.maxX, p.x);
        area.maxY = std::max(area.maxY, p.y);
    }
    // The centre is the mean of the points, not the centroid of the surface, and division drops
    // the fraction: x values 0, 10 and 11 give 7. Without points it is 0 and the box stays
    // inverted.
    area.centreX = n ? static_cast<int32_t>(sumX / static_cast<int64_t>(n)) : 0;
    area.centreY = n ? static_cast<int32_t>(sumY / static_cast<int64_t>(n)) : 0;
    // Angles are taken around the centre, so this pass needs the finished mean.
    for (PolyPoint& p : area.points)
        p.angle = static_cast<uint16_t>(PolyAreaAngle(static_cast<int64_t>(p.x) - area.centreX,
                                                      static_cast<int64_t>(p.y) - area.centreY));
    // Points with equal angles keep their relative order; the order in which the block supplied
    // its points is otherwise lost.
    std::stable_sort(area.points.begin(), area.points.end(),
                     [](const PolyPoint& a, const PolyPoint& b) { return a.angle < b.angle; });
    return static_cast<int>(slot);
}

int PolyAreaAngle(int64_t dx, int64_t dy)
{
    // Halving both parts together keeps the direction, apart from rounding: (4000000000,
    // 1000000000) becomes (2000000000, 500000000) after one pass. INT_MIN itself is excluded, so
    // either part can be negated as an int.
    while (dx < INT_MIN + 1 || dx > INT_MAX || dy < INT_MIN + 1 || dy > INT_MAX) {
        dx /= 2;
        dy /= 2;
    }
    return AngleFromVector(static_cast<int>(dx), static_cast<int>(dy));
}

// ---- scripts ---------------------------------------------------------------------------------------------

int Map::FindScript(const char* npName) const
{
    // When several scripts share a name, the first one listed is returned.
    for (uint32_t i = 0; i < scripts.count; ++i)
        if (StrCmpI(scripts.data[i].name, npName) == 0)
            return static_cast<int>(i);
    return -1;
}
