/*
 * Draws a scene from a list of clip rectangles and answers questions about that list. Both go
 * through SimplePlaneSubdivision::VisitSegments, which hands the segments to a visitor in array
 * order until one returns false. DisplayVisitor draws: it narrows the clip and the movable objects
 * for a segment, then calls TileGfxSet::Draw, where the one tile picked by ChooseCarrier draws the
 * objects as well. The other visitors find or collect sets and segments. Because segments share
 * sets, some look for the same set object and others for an equal value, and the two must not be
 * confused.
 */
#include "scene/trees/PlaneSubdivision.h"

#include <algorithm>
#include <vector>

#include "foundation/Report.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/Interactive.h"
#include "scene/trees/TileGfx.h"

// ---- TileGfxSet -----------------------------------------------------------------------------------

TileGfxSet::TileGfxSet(const TileGfxSet& other) : PtrReferenced()
{
    // Only the pointers are copied, so both sets name the same nodes. The base is constructed
    // afresh, which keeps the other set's reference state out of the copy.
    for (TileGfx* t : other.tiles)
        tiles.Append(t);
    for (int32_t c : other.carriers)
        carriers.Append(c);
}

bool TileGfxSet::CarriersEqual(const TileGfxSet& other) const
{
    // The counts are compared first because std::equal reads as many elements from the other list
    // as this one holds.
    return carriers.count == other.carriers.count &&
           std::equal(carriers.begin(), carriers.end(), other.carriers.begin());
}

bool TileGfxSet::Equals(const TileGfxSet& other) const
{
    return tiles.count == other.tiles.count && std::equal(tiles.begin(), tiles.end(), other.tiles.begin()) &&
           CarriersEqual(other);
}

int TileGfxSet::CommonPrefixLength(const TileGfxSet& other) const
{
    const int n = std::min(tiles.count, other.tiles.count);
    int i = 0;
    while (i < n && tiles[i] == other.tiles[i])
        ++i;
    return i;
}

int TileGfxSet::CountSharedTiles(const TileGfxSet& other) const
{
    // Tiles of the other set are counted by entry: one listed twice there and present here counts
    // twice.
    int n = 0;
    for (TileGfx* t : other.tiles)
        if (std::find(tiles.begin(), tiles.end(), t) != tiles.end())
            ++n;
    return n;
}

int TileGfxSet::ChooseCarrier() const
{
    int carrier = tiles.count - 1;
    // Once there are carriers, the last shown tile is no longer looked for. With three tiles,
    // carriers {0} and tile 0 hidden, the answer is 2 even when only tile 1 is shown.
    if (carriers.count > 0) {
        for (int32_t c : carriers)
            if (c >= 0 && c < tiles.count && tiles[c] && tiles[c]->IsShown())
                return c;
        return carrier;
    }
    for (int i = tiles.count - 1; i >= 0; --i)
        if (tiles[i] && tiles[i]->IsShown())
            return i;
    return carrier;
}

void TileGfxSet::Draw(const Rect* clip, Movable** objects, int first, int end)
{
    if (clip) {
        Rect screen = *clip;
        RectViewToScreen(&screen);
        SetViewport(&screen, true);
    }
    if (tiles.count == 0) {
        if (!objects)
            return;
        for (int i = first; i < end; ++i)
            if (Movable* m = objects[i]; m && m->IntersectsRect(clip))
                m->Draw(0, 0, nullptr);
        return;
    }
    // One tile alone gets the objects, so they are drawn once per segment; the others get a null
    // list and an empty range.
    const int carrier = ChooseCarrier();
    for (int i = 0; i < tiles.count; ++i) {
        TileGfx* t = tiles[i];
        if (!t)
            continue;
        if (i == carrier)
            t->Display(clip, objects, first, end, 0, 0, false, false, false);
        else
            t->Display(clip, nullptr, 0, 0, 0, 0, false, false, false);
    }
}

// ---- LevelGfxSegment --------------------------------------------------------------------------------

bool LevelGfxSegment::IsTileGfxSetExclusive(SimplePlaneSubdivision* subdivision)
{
    if (!set)
        return false;
    if (subdivision) {
        // Users are matched by set object, not by value. This segment must be among them,
        // otherwise a single hit would be some other segment.
        EnumLevelGfxSegmentsUsingTileGfxSetInstance users(set.Get());
        subdivision->VisitSegments(users);
        if (std::find(users.found.begin(), users.found.end(), this) != users.found.end())
            return users.found.size() == 1;
    }
    Report("ERROR in LevelGfxSegment::IsTileGfxSetExclusive: invalid plane subdivision");
    return true;
}

// ---- SimplePlaneSubdivision ----------------------------------------------------------------------------

void SimplePlaneSubdivision::Append(const LevelGfxSegment& segment) { segments.Append(segment); }

void SimplePlaneSubdivision::RemoveAt(int index) { segments.RemoveAt(index); }

bool SimplePlaneSubdivision::Remove(const LevelGfxSegment* segment)
{
    // The address must lie within the array before the subtraction below can give a valid index.
    if (!segment || !segments.data || segment < segments.data || segment >= segments.data + segments.count)
        return false;
    segments.RemoveAt(int(segment - segments.data));
    return true;
}

bool SimplePlaneSubdivision::VisitSegments(SegmentVisitor& visitor)
{
    // By index: a visitor that stops may have changed the array.
    for (int i = 0; i < segments.count; ++i)
        if (!visitor.Visit(segments.data[i]))
            return false;
    return true;
}

Ptr<TileGfxSet> SimplePlaneSubdivision::FindEqualTileGfxSet(TileGfxSet* set)
{
    if (!set)
        return nullptr;
    FindTileGfxSetByValueVisitor finder(set);
    VisitSegments(finder);
    return finder.result ? finder.result : Ptr<TileGfxSet>(set);
}

// ---- visitors --------------------------------------------------------------------------------------------

bool DisplayVisitor::Visit(LevelGfxSegment& segment)
{
    const Rect clip{std::max(segment.rect.left, view.left), std::max(segment.rect.top, view.top),
                    std::min(segment.rect.right, view.right), std::min(segment.rect.bottom, view.bottom)};
    if (!clip.IsValid() || !segment.set)
        return true;
    if (!bounds || !kinds || !objects) {
        // Here count is the end index, not a length: first 2 and count 5 give objects 2, 3 and 4.
        segment.set->Draw(&clip, objects, first, count);
        return true;
    }
    // Everything the segment draws lies inside its clip, and an object with
    // a pile key draws nothing outside its bounds (nothing at all when
    // hidden in a pile): the others are left out of the segment's list,
    // which leaves what the segment draws as it is.
    thread_local std::vector<Movable*> spare;
    std::vector<Movable*> list;
    // Taking over the spare buffer saves an allocation per segment. A nested Visit on the same
    // thread finds spare empty and cannot overwrite this list.
    list.swap(spare);
    list.clear();
    for (int i = first; i < count; ++i) {
        if (kinds[i] == kHidden)
            continue;
        if (kinds[i] == kInsideBounds) {
            const Rect& b = bounds[i];
            // Strict comparisons, since right and bottom are exclusive: bounds ending at 64 do not
            // meet a clip starting at 64.
            if (!(b.left < clip.right && clip.left < b.right && b.top < clip.bottom && clip.top < b.bottom))
                continue;
        }
        if (Movable* m = objects[i])
            list.push_back(m);
    }
    segment.set->Draw(&clip, list.data(), 0, int(list.size()));
    spare.swap(list);
    return true;
}

bool EnumTileGfxSetsByRect::Visit(LevelGfxSegment& segment)
{
    const Rect& s = segment.rect;
    if (s.left < area.right && area.left < s.right && s.top < area.bottom && area.top < s.bottom)
        sets.push_back(segment.set);
    return true;
}

bool FindTileGfxSet::Visit(LevelGfxSegment& segment)
{
    if (!base && !tile)
        return false;
    const TileGfxSet* s = segment.set.Get();
    if (!s)
        return true;
    if (!base) {
        if (s->tiles.count == 1 && s->tiles[0] == tile && s->carriers.count == 0) {
            result = segment.set;
            return false;
        }
        return true;
    }
    const int n = base->tiles.count;
    // An exact count makes s->tiles[n] below a valid element when a tile is wanted.
    if (s->tiles.count != n + (tile ? 1 : 0))
        return true;
    if (!std::equal(base->tiles.begin(), base->tiles.end(), s->tiles.begin()))
        return true;
    if ((tile && s->tiles[n] != tile) || !s->CarriersEqual(*base))
        return true;
    result = segment.set;
    return false;
}

bool FindTileGfxSetByValueVisitor::Visit(LevelGfxSegment& segment)
{
    if (!set)
        return false;
    if (!segment.set || !segment.set->Equals(*set))
        return true;
    result = segment.set;
    return false;
}

bool EnumLevelGfxSegmentsUsingTileGfxSetInstance::Visit(LevelGfxSegment& segment)
{
    // The collected addresses point into the segment array and go stale as soon as it is changed.
    if (segment.set.Get() == set)
        found.push_back(&segment);
    return true;
}
