// Building and editing the plane subdivision of a scene (tools; the game
// reads the segments stored with the scene).
//
// Every tile claims the area of its bounding rectangle: the segments it
// overlaps are split, the piece inside taking the old set plus the tile and
// the pieces outside keeping the old set. Neighbours with equal sets are then
// merged again, and tiles that show nothing over a segment leave its set.
#include <algorithm>

#include "foundation/Report.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"

namespace {

// Large enough for the area of any two 32-bit rectangles.
using Area = __int128;

Area AreaOf(const Rect& r) { return Area(int64_t(r.right) - r.left) * (int64_t(r.bottom) - r.top); }

bool Overlap(const Rect& a, const Rect& b)
{
    return !(a.left >= b.right || b.left >= a.right || a.top >= b.bottom || b.top >= a.bottom);
}

} // namespace

// ---- TileGfxSet ------------------------------------------------------------------------------------------

void TileGfxSet::ToggleCarrier(int index)
{
    if (index < 0 || index >= tiles.count)
        return;
    for (int i = 0; i < carriers.count; ++i)
        if (carriers[i] == index) {
            carriers.RemoveAt(i);
            return;
        }
    carriers.Append(index);
}

void TileGfxSet::RemoveTile(int index)
{
    if (index < 0 || index >= tiles.count)
        return;
    for (int i = carriers.count - 1; i >= 0; --i)
        if (carriers[i] == index)
            carriers.RemoveAt(i);
    for (int32_t& c : carriers)
        if (c > index)
            --c;
    tiles.RemoveAt(index);
}

bool TileGfxSet::CopyCarriersFrom(const TileGfxSet& other)
{
    carriers = SimpleArray<int32_t>();
    for (int32_t k : other.carriers) {
        if (k < 0 || k >= other.tiles.count || !other.tiles[k])
            continue;
        const TileGfx* wanted = other.tiles[k];
        for (int j = 0; j < tiles.count; ++j)
            if (tiles[j] == wanted) {
                ToggleCarrier(j);
                break;
            }
    }
    return true;
}

// ---- LevelGfxSegment ---------------------------------------------------------------------------------------

namespace {

// The segment's set, made its own first when another segment shares it.
void MakeSetPrivate(LevelGfxSegment& segment, SimplePlaneSubdivision* subdivision)
{
    if (!segment.set)
        segment.set = new TileGfxSet;
    else if (!segment.IsTileGfxSetExclusive(subdivision))
        segment.set = new TileGfxSet(*segment.set);
}

} // namespace

void LevelGfxSegment::ToggleCarrier(int index, SimplePlaneSubdivision* subdivision)
{
    MakeSetPrivate(*this, subdivision);
    set->ToggleCarrier(index);
    if (subdivision)
        set = subdivision->FindEqualTileGfxSet(set.Get());
}

bool LevelGfxSegment::CopyCarriersFrom(const TileGfxSet& other, SimplePlaneSubdivision* subdivision)
{
    MakeSetPrivate(*this, subdivision);
    return set->CopyCarriersFrom(other);
}

// ---- building ------------------------------------------------------------------------------------------------

bool LevelGfx::BuildSubdivision()
{
    if (!root)
        return false;
    segments = SimpleArray<LevelGfxSegment>();
    Ptr<TileGfxSet> rootSet(new TileGfxSet);
    rootSet->tiles.Append(root);
    // The root's own rectangle: a scene may reach past the level's origin.
    Append(LevelGfxSegment(root->GetNodeRect(), rootSet));
    for (TileGfx* c : root->children)
        if (c)
            c->AddToSubdivision(this);
    for (;;) {
        MergeAllSegments pass(this);
        VisitSegments(pass);
        if (!pass.merged)
            break;
    }
    DeleteEmptyTiles drop(this);
    VisitSegments(drop);
    return true;
}

bool AddTileGfxToSubdivisionVisitor::Visit(LevelGfxSegment& segment)
{
    for (const LevelGfxSegment& piece : produced)
        if (piece == segment)
            return true;
    const Rect area = *tile->GetBoundingRect();
    if (!Overlap(segment.rect, area))
        return true;

    const LevelGfxSegment old = segment; // the array changes below
    subdivision->Remove(&segment);
    Ptr<TileGfxSet> grown;
    if (old.set) {
        FindTileGfxSet finder(old.set.Get(), tile);
        subdivision->VisitSegments(finder);
        grown = finder.result;
    }
    if (!grown) {
        grown = old.set ? new TileGfxSet(*old.set) : new TileGfxSet;
        grown->tiles.Append(tile);
    }

    // The parts outside the tile keep the old set: the bands above and below,
    // then the pieces left and right of the inside.
    const Rect& s = old.rect;
    const Rect inside{std::max(s.left, area.left), std::max(s.top, area.top), std::min(s.right, area.right),
                      std::min(s.bottom, area.bottom)};
    if (s.top < inside.top)
        subdivision->Append(LevelGfxSegment(Rect{s.left, s.top, s.right, inside.top}, old.set));
    if (inside.bottom < s.bottom)
        subdivision->Append(LevelGfxSegment(Rect{s.left, inside.bottom, s.right, s.bottom}, old.set));
    if (s.left < inside.left)
        subdivision->Append(LevelGfxSegment(Rect{s.left, inside.top, inside.left, inside.bottom}, old.set));
    if (inside.right < s.right)
        subdivision->Append(LevelGfxSegment(Rect{inside.right, inside.top, s.right, inside.bottom}, old.set));
    const LevelGfxSegment piece(inside, grown);
    subdivision->Append(piece);
    produced.push_back(piece);
    return false;
}

bool OneMergeSegment::Visit(LevelGfxSegment& other)
{
    if (&other == target)
        return true;
    const TileGfxSet* a = other.set.Get();
    const TileGfxSet* b = target->set.Get();
    const bool mergeable = a == b || (a && b && a->Equals(*b));
    if (!mergeable || !other.rect.IsValid() || !target->rect.IsValid())
        return true;
    Rect box = target->rect;
    box.Include(other.rect);
    // Equal areas: the two touch along a whole side and do not overlap.
    if (AreaOf(box) != AreaOf(target->rect) + AreaOf(other.rect))
        return true;
    target->rect = box;
    subdivision->Remove(&other);
    merged = true;
    return false;
}

bool MergeAllSegments::Visit(LevelGfxSegment& segment)
{
    OneMergeSegment one(subdivision, &segment);
    subdivision->VisitSegments(one);
    if (!one.merged)
        return true;
    merged = true;
    return false;
}

bool DeleteEmptyTiles::Visit(LevelGfxSegment& segment)
{
    if (!segment.set)
        return true;
    const Ptr<TileGfxSet> original = segment.set;
    Ptr<TileGfxSet> copy;
    int removed = 0;
    for (int i = 0; i < original->tiles.count; ++i) {
        TileGfx* t = original->tiles[i];
        if (!t || t->AnySpriteIntersects(&segment.rect, false))
            continue;
        if (!copy)
            copy = new TileGfxSet(*original);
        copy->RemoveTile(i - removed);
        ++removed;
    }
    if (copy)
        segment.set = subdivision->FindEqualTileGfxSet(copy.Get());
    return true;
}

bool TransferCarriersVisitor::Visit(LevelGfxSegment& segment)
{
    if (!segment.set)
        return true;
    EnumTileGfxSetsByRect over(segment.rect);
    source->VisitSegments(over);
    if (over.sets.empty()) {
        Report("ERROR: Plane subdivision has hole in it.");
        return true;
    }
    const TileGfxSet& own = *segment.set;
    for (const Ptr<TileGfxSet>& s : over.sets)
        if (s && s->tiles.count == own.tiles.count && std::equal(own.tiles.begin(), own.tiles.end(), s->tiles.begin())) {
            segment.CopyCarriersFrom(*s, target);
            return true;
        }
    const TileGfxSet* best = nullptr;
    int bestCount = 0;
    for (const Ptr<TileGfxSet>& s : over.sets) {
        if (!s)
            continue;
        const int n = own.CountSharedTiles(*s);
        if (n > bestCount) {
            bestCount = n;
            best = s.Get();
        }
    }
    if (best)
        segment.CopyCarriersFrom(*best, target);
    return true;
}
