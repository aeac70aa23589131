// TileGfx: a node of a scene tree. Level pictures, menu pages, float boxes
// and the automap are trees of them. A node has a rectangle in scene pixels,
// an ordered list of sprites (animations; the first `backCount` are the back
// sprites, drawn before any movable object, the rest the front sprites), its
// child nodes, an optional tile grid that tells before which front sprite a
// movable standing on a cell is drawn, and two kinds of animation groups:
// automaton-driven IGfxMan objects and VirtualTileGfx groups, both made of
// the node's own sprites.
//
// A chain of TileGfxCallback objects (not owned by the node) lets the user
// interface hook into showing, hiding, moving, drawing and visiting a node:
// show, hide, move and the two draw slots reach every callback of the chain;
// the visits stop at the first callback that answers false; the two name
// searches stop at the first callback that answers true.
//
// Stored forms (TileGfxFiles.cpp):
//  - packed (inside packed scene files): int32 version 0, the name (int32
//    length and bytes), flags byte, x, y, width, height, back count, the
//    sprite count and per sprite a presence byte and the packed animation,
//    a presence byte and the packed grid, the group array (int32 version 0,
//    count, per group a presence byte and the packed IGfxMan), the virtual
//    array (the same with packed VirtualTileGfx records), then the child
//    count and per child a presence byte and the child's packed record;
//  - loose "T000" to "T002" (tool files, absolute offsets that the writer
//    patches in): tag, name offset (from "T001"), rectangle, the child,
//    front-sprite and back-sprite offset tables, the grid offset, the inline
//    IGfxMan records and ("T002") the offsets of the "V000" records; and the
//    untagged body of the oldest scene files (rectangle, the three offset
//    tables and the grid offset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Containers/SimpleArray.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TreeMath.h"

class Bitmap;
class IGfxMan;
class Movable;
class SerialReader;
class SerialWriter;
class SimplePlaneSubdivision;
class TileGfx;
class TransparencyMap;
class VirtualTileGfx;

class TileGfxVisitor {
public:
    virtual ~TileGfxVisitor() = default;
    // True = go on.
    virtual bool Visit(TileGfx* node) = 0;
};

class AnimationVisitor {
public:
    virtual ~AnimationVisitor() = default;
    // True = go on.
    virtual bool Visit(Animation* animation) = 0;
};

// The node name of a default node.
constexpr const char* kNamelessTileGfx = "<nameless>";

class TileGfx : public Interactive, public Animation::Callback, public InteractiveTree {
public:
    static constexpr uint8_t kShown = 0x01;
    static constexpr uint8_t kUpdated = 0x02;

    class TileGfxCallback {
    public:
        virtual ~TileGfxCallback() = default;
        // Set / clear the node's shown bit and clear the cached background.
        virtual void OnShow(TileGfx* node);
        virtual void OnHide(TileGfx* node);
        // May change the offsets of a move.
        virtual void OnMove(TileGfx* node, int* dx, int* dy) {}
        // After the node's sprites and objects are drawn.
        virtual void DrawOver(TileGfx* node, const Rect* clip, Movable** objects, int first, int end, int dx,
                              int dy)
        {
        }
        // After the back sprites, before the objects and the front sprites.
        virtual void Draw(TileGfx* node, const Rect* clip, Movable** objects, int first, int end, int dx, int dy) {}
        virtual bool Visit(TileGfxVisitor& visitor, int order) { return true; }
        virtual bool EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order) { return true; }
        virtual bool VisitAnimations(AnimationVisitor& visitor, int order) { return true; }
        virtual bool VisitSprites(SpriteVisitor& visitor, int order) { return true; }
        virtual bool EnumerateShownInteractives(InteractivesVisitor& visitor, bool recursive, int order)
        {
            return true;
        }
        // True when the callback found the name (and visited its path).
        virtual bool VisitPathTo(const char* name, TileGfxVisitor& visitor) { return false; }
        virtual bool VisitSiblingsOf(const char* name, TileGfxVisitor& visitor) { return false; }

        TileGfxCallback* next = nullptr;
    };

    // Named "<nameless>", shown and updated, empty.
    TileGfx();
    // A default node filled from the loose record at the file's position (an
    // LHFS handle); a failed read is logged and leaves what was read.
    explicit TileGfx(HANDLE file);
    ~TileGfx() override;

    // ---- Interactive -----------------------------------------------------------------
    using Interactive::GetBoundingRect;
    void Update() override;
    bool HitTest(int px, int py, bool boundsOnly) override;
    // 21 shows and 22 hides the node itself (no callbacks) and answer 0; any
    // other command comes back unchanged.
    int DoCommand(int command, int a, int b) override;
    int GetAutomatState(int level) override { return -1; }
    bool SetEventCallback(void (*callback)(int event, const void* data), void* data) override { return false; }
    void SetStartTime(int64_t time, bool force) override;

    // ---- Animation::Callback: tells the virtual groups the new state ------------------
    int OnStateChange(Animation* animation, int state) override;

    // ---- visits over the interactives ---------------------------------------------------
    // Order 0: the node (context null), its IGfxMan groups, its virtual
    // groups (context: the node), the callbacks, then (recursive) the
    // children; order 1 the reverse. The shown variant skips hidden subtrees.
    bool EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order) override;
    bool EnumerateShownInteractives(InteractivesVisitor& visitor, bool recursive, int order);

    // ---- showing and updating -------------------------------------------------------------
    void Show();
    void Hide();
    bool IsShown() const { return (flags & kShown) != 0; }

    // ---- geometry ---------------------------------------------------------------------------
    // The union of the sprites' and the children's bounding rectangles,
    // rebuilt when the cache is empty.
    Rect* GetBoundingRect();
    void InvalidateBounds() { cachedBounds = Rect::Empty(); }
    bool IsInsideRect(const Rect* r) const;
    // The node rectangle {x, y, x + width, y + height}.
    Rect GetNodeRect() const { return Rect{x, y, treemath::Add(x, width), treemath::Add(y, height)}; }
    void Move(int dx, int dy, bool moveChildren, bool keepNodeRect);
    void MoveTo(int newX, int newY);
    // (right, bottom): the new lower-right corner in scene pixels. Refused
    // when the corner falls inside a child's or a sprite's rectangle; a tile
    // grid is rebuilt, new cells copying the last column and row.
    bool Resize(int right, int bottom, bool recursive);
    bool SetSize(int newWidth, int newHeight, bool recursive);
    void Scale(float sx, float sy);
    // The node rectangle becomes the box of its sprites and children (only
    // when it has a sprite); the tree variant does the children first.
    void FitToContent();
    void FitTreeToContent();

    // ---- children and sprites ---------------------------------------------------------------
    // Refused (false) for null and for a child whose rectangle does not lie
    // inside this node's.
    bool AddChild(TileGfx* child);
    void AddSprite(Animation* animation);
    // Before the sprite at index (0 <= index < sprite count).
    void InsertSprite(Animation* animation, int index);
    // Deletes the sprite at the index.
    void RemoveSpriteAt(int index);
    // Takes every occurrence of the animation out of the subtree without
    // deleting it.
    void RemoveSprite(Animation* animation);
    int IndexOfSprite(const Animation* animation) const;
    // 1 when a is met first walking the sprites and then the children
    // depth-first, -1 when b is, 0 when neither is in the subtree.
    int CompareSpriteOrder(const Animation* a, const Animation* b) const;
    bool AnySpriteIntersects(const Rect* r, bool recursive);

    // Pre-order numbering of the subtree (0 = this node); absent: minus the
    // subtree's node count. The inverse counts *counter down to 0.
    int PreorderIndexOf(const TileGfx* node) const;
    TileGfx* NodeAtPreorderIndex(int* counter);

    // ---- searches -------------------------------------------------------------------------------
    // Depth-first, the node first, names compared byte by byte; onlyShown
    // applies to the start node only.
    TileGfx* FindByName(const char* searched, bool onlyShown);
    // The first IGfxMan group of the node, then of the children depth-first,
    // whose name equals the name ignoring the case of A to Z.
    IGfxMan* FindInteractive(const char* searched);
    // Any interactive of the subtree of exactly that name.
    Interactive* FindAnyInteractive(const char* searched);

    // ---- visits ------------------------------------------------------------------------------------
    // Order 0 pre-order (the node, its callbacks, its children), order 1
    // post-order; false at the first false.
    bool Visit(TileGfxVisitor& visitor, int order);
    // The visitor on the node of that name and on every node back up to this
    // one; false when not found, else the answer for this node.
    bool VisitPathTo(const char* searched, TileGfxVisitor& visitor);
    // The visitor on the other children of the first node (depth-first) that
    // has a child of that name; false when not found.
    bool VisitSiblingsOf(const char* searched, TileGfxVisitor& visitor);
    bool VisitSprites(SpriteVisitor& visitor, int order);
    bool VisitAnimations(AnimationVisitor& visitor, int order);

    // ---- display ------------------------------------------------------------------------------------
    // Draws the node (and with recurse its shown subtree) at the offset,
    // interleaving the objects [first, end) with the front sprites by their
    // draw index and y. setClip makes the node's clipped rectangle the
    // viewport; drawAllBack draws the static back sprites that the
    // background buffer would otherwise hold.
    void Display(const Rect* clip, Movable** objects, int first, int end, int dx, int dy, bool recurse,
                 bool setClip, bool drawAllBack);
    // Deprecated background pass: draws the leading static back sprites of
    // the shown nodes that meet the areas, normally.
    void RenderToBackground(const Rect* spriteArea, const Rect* nodeArea);

    // ---- groups ---------------------------------------------------------------------------------------
    int GetInteractiveCount() const { return groups.count; }
    IGfxMan* GetInteractive(int index) const { return groups[index]; }
    int GetVirtualTileGfxCount() const { return virtualGroups.count; }
    VirtualTileGfx* GetVirtualTileGfx(int index) const { return virtualGroups[index]; }
    // A group of the listed animations that are this node's sprites (named
    // "<nameless>" for a null or empty name); null for no list.
    VirtualTileGfx* CreateVirtualTileGfx(const char* groupName, Animation** animations, int count);
    // Drops entries whose animation is no longer a sprite of the node and
    // deletes groups left empty, in the whole subtree.
    void PurgeVirtualTileGfx();

    // Adds the node and then its children to the plane subdivision.
    bool AddToSubdivision(SimplePlaneSubdivision* subdivision);

    // ---- stored forms (TileGfxFiles.cpp) ------------------------------------------------------------------
    // Replace the node's content; false for an unknown version or tag and
    // for a damaged or short record (what was read stays).
    bool ReadPacked(SerialReader& reader);
    bool WritePacked(SerialWriter& writer);
    // Loose records: read from an LHFS handle at its position, written at a
    // disk file handle's end.
    bool ReadTileGfx(HANDLE file);
    bool WriteTileGfx(HANDLE file);
    bool ReadUntaggedBody(HANDLE file);

    // ---- content tools (TileGfxTools.cpp) -----------------------------------------------------------------
    bool InsertChild(TileGfx* child, int index);
    // The removed child (the caller owns it), or null.
    TileGfx* RemoveChildAt(int index);
    void DeleteChildAt(int index);
    // Puts the child's children in its place (in reverse order) and hands
    // back the emptied child (the caller owns it), or null.
    TileGfx* DissolveChild(int index);
    TileGfx* FindNodeWithSprites(Animation** list, int count);
    bool AreSpritesConsecutive(Animation** list, int count) const;
    bool ContainsAnimation(Animation* animation) const;
    bool FitChildrenToSize();
    void ExtendToInclude(const TileGfx* other);
    void ReplaceBitmap(Bitmap* old, Bitmap* replacement, int flag);
    void DropSpriteTransparencyMaps();
    void CollectNames(std::vector<std::string>* names) const;
    // Moves the content inside the node rectangle in steps that keep the
    // tile grid aligned; *dx and *dy come back as the move made.
    bool MoveTileGfxContent(int* dx, int* dy, unsigned stepX, unsigned stepY);
    // Shrinks the node to its content; *dx and *dy come back as the content's move.
    bool CropTileGfx(int* dx, int* dy, unsigned stepX, unsigned stepY);
    void CropAnimSpritesTransparentColor();

    // ---- fields ----------------------------------------------------------------------------------------------
    uint8_t flags = kShown | kUpdated;
    Rect cachedBounds = Rect::Empty();
    TileGfxCallback* callbacks = nullptr; // the chain's head, not owned
    int32_t x = 0, y = 0, width = 0, height = 0;
    SimpleArray<TileGfx*> children;       // owned
    SimpleArray<Animation*> sprites;      // owned, may hold null entries
    int32_t backCount = 0;
    TransparencyMap* grid = nullptr;      // owned
    SimpleArray<IGfxMan*> groups;         // owned
    SimpleArray<VirtualTileGfx*> virtualGroups; // owned

private:
    int CountNodes() const;
    // True when one of the node's virtual groups holds the animation.
    bool IsHeldByVirtualTileGfx(const Animation* animation) const;
    // Points every IGfxMan group at the current sprite array.
    void RepointGroups();
    // Takes the sprite at index out of the list; the animation is deleted
    // when asked.
    void TakeSpriteAt(int index, bool deleteIt);
    // Deletes the virtual groups that hold nothing.
    void DeleteEmptyVirtualGroups();
    // Drops the owner of every IGfxMan group that shares no animation with
    // the virtual groups.
    void ReleaseUnsharedGroups();
    void DrawSprite(Animation* sprite, const Rect* clip, int dx, int dy);
    bool VisitPathToFound(const char* searched, TileGfxVisitor& visitor, bool& found);
    bool VisitSiblingsFound(const char* searched, TileGfxVisitor& visitor, bool& found);
    int PreorderWalk(const TileGfx* node, int& position) const;
    int CompareSpriteOrderWalk(const Animation* a, const Animation* b) const;

    // Readers (TileGfxFiles.cpp).
    friend class TileGfxLooseReader;
    friend class TileGfxPackedReader;
};

// The background pass warns again (its warning is written once per run); for tests.
void ResetTileGfxWarningsForTesting();

// Loads a scene file and hands back its root node (the caller owns it), or
// null when the scene has none.
TileGfx* LoadTileGfx(const char* path);
