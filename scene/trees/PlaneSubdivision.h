// The simple plane subdivision of a scene: its area cut into non-overlapping
// rectangles (LevelGfxSegment), each holding a shared TileGfxSet - the scene
// nodes that cover it, back to front, and the "carriers", the indices of the
// nodes that may draw the scene's movable objects there (the first shown one
// does; without carriers the last shown node does). The scene draws the
// segments in array order, each clipped to its own rectangle.
//
// Sets are shared by every segment whose set is equal by value (same tiles
// in the same order, same carriers); editing a shared set in place would
// change every segment that uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Containers/SimpleArray.h"
#include "foundation/Ptr.h"
#include "render/device/SpriteDraw.h"

class Movable;
class TileGfx;
class SimplePlaneSubdivision;

class TileGfxSet : public PtrReferenced {
public:
    TileGfxSet() = default;
    // A copy of the tiles and the carriers (a new, unowned set).
    TileGfxSet(const TileGfxSet& other);
    TileGfxSet& operator=(const TileGfxSet&) = delete;

    // Tiles and carriers equal element by element.
    bool Equals(const TileGfxSet& other) const;
    bool CarriersEqual(const TileGfxSet& other) const;
    // The length of the common prefix of the two tile lists.
    int CommonPrefixLength(const TileGfxSet& other) const;
    // How many of the other set's tiles are found anywhere in this one.
    int CountSharedTiles(const TileGfxSet& other) const;
    // The tile that draws the movable objects: the first carrier that names a
    // shown tile, else (no carriers) the last shown tile, else the last tile.
    int ChooseCarrier() const;

    // Draws the set clipped to the rectangle (null: no viewport change): every
    // tile in order, the carrier with the objects [first, end); a set without
    // tiles draws the objects that meet the clip itself.
    void Draw(const Rect* clip, Movable** objects, int first, int end);

    // ---- editing (scene/level/SubdivisionBuild.cpp) ----------------------------------
    // Adds the index to the carriers, or takes it out when it is there; an
    // index outside the tiles does nothing.
    void ToggleCarrier(int index);
    // Takes the tile out; the carrier naming it goes and those above it move
    // down by one.
    void RemoveTile(int index);
    // The other set's carriers as indices into this set (the first place of
    // the same tile; tiles this set lacks are passed over).
    bool CopyCarriersFrom(const TileGfxSet& other);

    SimpleArray<TileGfx*> tiles; // not owned
    SimpleArray<int32_t> carriers;
};

class LevelGfxSegment {
public:
    LevelGfxSegment() = default;
    LevelGfxSegment(const Rect& r, TileGfxSet* tileSet) : rect(r), set(tileSet) {}

    // Same rectangle and the very same set object.
    bool operator==(const LevelGfxSegment& other) const { return rect == other.rect && set.Get() == other.set.Get(); }

    // True when no other segment of the subdivision uses this set object;
    // false without a set. A segment outside the subdivision is reported.
    bool IsTileGfxSetExclusive(SimplePlaneSubdivision* subdivision);
    // Edit the segment's own set: a shared (or missing) set is copied first.
    // ToggleCarrier then shares an equal set of the subdivision when there is one.
    void ToggleCarrier(int index, SimplePlaneSubdivision* subdivision);
    bool CopyCarriersFrom(const TileGfxSet& other, SimplePlaneSubdivision* subdivision);

    Rect rect = Rect::Empty(); // level pixels, right and bottom exclusive
    Ptr<TileGfxSet> set;       // null: nothing is drawn here
};

class SimplePlaneSubdivision {
public:
    class SegmentVisitor {
    public:
        virtual ~SegmentVisitor() = default;
        // True = go on.
        virtual bool Visit(LevelGfxSegment& segment) { return true; }
    };

    SimplePlaneSubdivision() = default;
    SimplePlaneSubdivision(const SimplePlaneSubdivision&) = delete;
    SimplePlaneSubdivision& operator=(const SimplePlaneSubdivision&) = delete;
    virtual ~SimplePlaneSubdivision() = default;

    void Append(const LevelGfxSegment& segment);
    // A negative index counts from the end; an index outside does nothing.
    void RemoveAt(int index);
    // Removes the element at that address; false when it is not one.
    bool Remove(const LevelGfxSegment* segment);
    // The visitor on each segment in array order; false at the first false.
    bool VisitSegments(SegmentVisitor& visitor);
    // The first segment's set equal by value to the set, or the set itself
    // when none is; null for null.
    Ptr<TileGfxSet> FindEqualTileGfxSet(TileGfxSet* set);

    int GetSegmentCount() const { return segments.count; }
    LevelGfxSegment* GetSegment(int index) { return index >= 0 && index < segments.count ? &segments[index] : nullptr; }

    SimpleArray<LevelGfxSegment> segments;
};

// ---- segment visitors ---------------------------------------------------------------------------

// Draws each segment's set clipped to the segment and the view.
class DisplayVisitor : public SimplePlaneSubdivision::SegmentVisitor {
public:
    DisplayVisitor(const Rect& viewRect, Movable** list, int firstIndex, int countOf)
        : view(viewRect), objects(list), first(firstIndex), count(countOf)
    {
    }
    bool Visit(LevelGfxSegment& segment) override;

    Rect view;
    Movable** objects;
    int first, count;
    // Of each object (indexed as objects; both null: not known): whether it
    // draws anywhere (kAny), only inside its bounds (kInsideBounds, it has a
    // pile key) or nothing (kHidden, under the same picture in a pile), and
    // its bounds for kInsideBounds. A segment is given only the objects that
    // can draw into it.
    enum Kind : uint8_t { kAny, kInsideBounds, kHidden };
    const Rect* bounds = nullptr;
    const uint8_t* kinds = nullptr;
};

// Collects the sets (null ones too) of the segments that overlap the rectangle.
class EnumTileGfxSetsByRect : public SimplePlaneSubdivision::SegmentVisitor {
public:
    explicit EnumTileGfxSetsByRect(const Rect& r) : area(r) {}
    bool Visit(LevelGfxSegment& segment) override;

    Rect area;
    std::vector<Ptr<TileGfxSet>> sets;
};

// Finds a set made of the base set's tiles followed by the tile, with the
// base set's carriers (with no base: the tile alone and no carriers).
class FindTileGfxSet : public SimplePlaneSubdivision::SegmentVisitor {
public:
    FindTileGfxSet(TileGfxSet* baseSet, TileGfx* extraTile) : base(baseSet), tile(extraTile) {}
    bool Visit(LevelGfxSegment& segment) override;

    TileGfxSet* base;
    TileGfx* tile;
    Ptr<TileGfxSet> result;
};

class FindTileGfxSetByValueVisitor : public SimplePlaneSubdivision::SegmentVisitor {
public:
    explicit FindTileGfxSetByValueVisitor(TileGfxSet* wanted) : set(wanted) {}
    bool Visit(LevelGfxSegment& segment) override;

    TileGfxSet* set;
    Ptr<TileGfxSet> result;
};

// Collects the segments that use that very set object.
class EnumLevelGfxSegmentsUsingTileGfxSetInstance : public SimplePlaneSubdivision::SegmentVisitor {
public:
    explicit EnumLevelGfxSegmentsUsingTileGfxSetInstance(const TileGfxSet* wanted) : set(wanted) {}
    bool Visit(LevelGfxSegment& segment) override;

    const TileGfxSet* set;
    std::vector<LevelGfxSegment*> found;
};

// Splits the segments that a tile covers (used by TileGfx::AddToSubdivision);
// remembers the pieces it made so that a walk started again passes them.
class AddTileGfxToSubdivisionVisitor : public SimplePlaneSubdivision::SegmentVisitor {
public:
    AddTileGfxToSubdivisionVisitor(SimplePlaneSubdivision* target, TileGfx* added)
        : subdivision(target), tile(added)
    {
    }
    bool Visit(LevelGfxSegment& segment) override;

    SimplePlaneSubdivision* subdivision;
    TileGfx* tile;
    std::vector<LevelGfxSegment> produced;
};

// ---- building (scene/level/SubdivisionBuild.cpp) ----------------------------------------------------

// Joins the target with the first segment of an equal set (the same object,
// or equal tiles and carriers) that touches it along a whole side.
class OneMergeSegment : public SimplePlaneSubdivision::SegmentVisitor {
public:
    OneMergeSegment(SimplePlaneSubdivision* owner, LevelGfxSegment* mergeTarget)
        : subdivision(owner), target(mergeTarget)
    {
    }
    bool Visit(LevelGfxSegment& segment) override;

    SimplePlaneSubdivision* subdivision;
    LevelGfxSegment* target;
    bool merged = false;
};

// One merge of two segments, if any can merge; a pass stops at it.
class MergeAllSegments : public SimplePlaneSubdivision::SegmentVisitor {
public:
    explicit MergeAllSegments(SimplePlaneSubdivision* owner) : subdivision(owner) {}
    bool Visit(LevelGfxSegment& segment) override;

    SimplePlaneSubdivision* subdivision;
    bool merged = false;
};

// Drops from each segment's set the tiles with no sprite of their own over
// the segment.
class DeleteEmptyTiles : public SimplePlaneSubdivision::SegmentVisitor {
public:
    explicit DeleteEmptyTiles(SimplePlaneSubdivision* owner) : subdivision(owner) {}
    bool Visit(LevelGfxSegment& segment) override;

    SimplePlaneSubdivision* subdivision;
};

// Carries the carrier choices of an older subdivision over to the segments of
// a new one: from a source set with exactly the segment's tiles, else from the
// one sharing the most tiles with it.
class TransferCarriersVisitor : public SimplePlaneSubdivision::SegmentVisitor {
public:
    TransferCarriersVisitor(SimplePlaneSubdivision* from, SimplePlaneSubdivision* to) : source(from), target(to) {}
    bool Visit(LevelGfxSegment& segment) override;

    SimplePlaneSubdivision* source;
    SimplePlaneSubdivision* target;
};
