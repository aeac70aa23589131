// LevelGfx: a scene drawn as one unit - a level's graphics, and also the
// menu pages, the automap, float boxes and the loading page.
//
// A scene joins the static tree of TileGfx nodes under one root, the plane
// subdivision of the root's area into segments (the base class; each segment
// draws its set of tiles clipped to itself), the dynamic interactives
// (characters, projectiles, ground items, effects) that are drawn among the
// tiles by their y position, and a view rectangle with a camera that can
// follow one object with a one-second moving average of its position.
//
// Scene files ("graphics\*.gfx", LevelGfxFiles.cpp):
//  - packed: "LGFX", int32 version (0 or 1), the scene byte, the view, a
//    root presence byte and the packed TileGfx record of the whole tree;
//    version 1 adds the subdivision: int32 0, the segment count, and per
//    segment int32 0, its rectangle, a set presence byte and the set (int32
//    0, the tile count, each tile as its pre-order index in the tree, the
//    carrier count and the carriers);
//  - loose: "G000", "G001" or "G002" (with the scene byte stored as its
//    complement), the view and the absolute offset of the root's record
//    (untagged for "G000", a tagged "T00x" record after that); no subdivision.
//
// Drawing (LevelGfxDisplay.cpp) keeps its per-frame state in the scene or in
// the drawing thread, so that the loading page can be drawn from its own
// thread while the main thread loads a level.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/Containers/SimpleArray.h"
#include "platform/files/Files.h"
#include "render/device/SpriteDraw.h"
#include "scene/Interactive.h"
#include "scene/level/InteractiveList.h"
#include "scene/trees/PlaneSubdivision.h"

class Animation;
class AnimationVisitor;
class SerialReader;
class SerialWriter;
class SpriteVisitor;
class TileGfx;
class TileGfxVisitor;

// Off at start; the application switches it on at start-up: the view is then
// never clamped to the scene's root, and the margins around the root show the
// dynamic interactives that stand there.
extern std::atomic<bool> FreeView;

class LevelGfx : public SimplePlaneSubdivision, public InteractiveOwner {
public:
    static constexpr int kCameraSamples = 100;
    // Samples older than this (microseconds) leave the camera's average.
    static constexpr int64_t kCameraWindow = 1000000;

    // An empty scene: no root, no segments, no interactives, the view all 0.
    LevelGfx();
    // Loads the scene file; a missing or bad file leaves an empty scene.
    explicit LevelGfx(const char* path);
    // An empty scene filled from the loose file at the LHFS handle's position.
    explicit LevelGfx(HANDLE file);
    // Deletes the tree and every dynamic interactive still in the list.
    ~LevelGfx() override;

    // ---- scene files (LevelGfxFiles.cpp) ----------------------------------------------
    // The packed file through the archives, else the loose one; false (the
    // scene as it was) when neither reads.
    bool Load(const char* path);
    // The size of the root that Load would give the scene (0 x 0 without a
    // root or with a root whose header is damaged), from the file's header
    // alone; false when Load would not read the file as a scene.
    static bool ReadRootSize(const char* path, int* npWidth, int* npHeight);
    // The packed form; false without a message for another magic. A tree
    // that is read replaces the old tree and its segments.
    bool Read(SerialReader& reader);
    bool ReadLoose(HANDLE file);
    // Packed version 1 into a new disk file; false for a null path or a file
    // that cannot be made.
    bool Save(const char* path);
    bool Write(SerialWriter& writer);
    // The loose "G002" form at a disk file handle's position (the children of
    // the root are first fitted to their content).
    bool WriteLoose(HANDLE file);

    // ---- view ------------------------------------------------------------------------------
    // Moves the view's top-left corner to (x, y), keeping its size; without
    // FreeView the view stays on the root (and does not move without one).
    void SetViewPos(int x, int y);
    void ScrollBy(int dx, int dy);
    void SetViewSize(int width, int height);
    // The view becomes the screen's size around its old centre.
    void RecentreView();
    // Divides the view by the factors (1: the screen's size) and multiplies
    // the render base's view scale; the whole background is drawn again.
    void Zoom(float fx, float fy);
    // Scales the tree; the view is not changed.
    void Scale(float sx, float sy);
    // The width and height of the scene's root; false without a root.
    bool GetRootSize(int* npWidth, int* npHeight) const;
    // Screen coordinates to level coordinates, rounding half away from zero.
    void ScreenToLevel(int& x, int& y) const;

    // ---- dynamic interactives ------------------------------------------------------------
    // The scene owns what is added: it deletes the objects still listed when
    // it goes. Null is ignored. Adding and taking out take constant time
    // (amortised), however long the list.
    void AddInteractive(Movable* object);
    // Before the index (0 <= index < count); anything else is ignored.
    void InsertInteractiveAt(Movable* object, int index);
    // Takes the entry out without deleting it; clearFollowed also stops the
    // camera when it followed that object.
    void RemoveInteractiveAt(int index, bool clearFollowed);
    // False when the object is not listed.
    bool RemoveInteractive(const Interactive* object, bool clearFollowed);
    // Takes the entry out and deletes the object.
    void DeleteInteractiveAt(int index);
    void DeleteInteractive(Interactive* object) override;
    int GetInteractiveCount() const { return interactives.Count(); }
    Movable* GetInteractive(int index) { return interactives.At(index); }

    // The camera follows the object's position (null: none; an interactive
    // that is not placed in the level cannot be followed). The history stays.
    void SetFollowedInteractive(Interactive* object);
    Movable* GetFollowedInteractive() const { return followed; }
    // Forgets every sample but the newest.
    void ResetCameraHistory();

    // ---- per frame ------------------------------------------------------------------------
    // The dynamic interactives in list order (an object that takes itself out
    // skips the one after it for this pass), then the tree.
    void Update();
    void SetStartTime(int64_t time, bool force);
    // Draws the scene (LevelGfxDisplay.cpp). fullRedraw draws the static
    // sprites that the background buffer would hold; ignoreSegments draws
    // through the tree instead of the segments.
    void Display(bool fullRedraw, bool ignoreSegments);

    // ---- visits and queries ------------------------------------------------------------------
    // The dynamic interactives, then the tree (each node before its
    // children); false at the first false, and false without a root.
    bool EnumerateInteractives(InteractivesVisitor& visitor);
    bool EnumerateShownInteractives(InteractivesVisitor& visitor);
    bool VisitSprites(SpriteVisitor& visitor, int order = 0);
    bool VisitAnimations(AnimationVisitor& visitor, int order = 0);
    bool VisitTileGfx(TileGfxVisitor& visitor);
    // The visitor on the node of that name and on its path up to the root.
    bool FindTileGfx(const char* name, TileGfxVisitor& visitor);
    // 1 when a comes first in the tree's sprite order, -1 when b does, 0 when
    // neither is found; bad arguments are reported and give 0.
    int IsBefore(const Animation* a, const Animation* b);

    // ---- building the subdivision (scene/level/SubdivisionBuild.cpp) ---------------------------
    // Replaces the segments by those computed from the tree; false (nothing
    // changed) without a root.
    bool BuildSubdivision();

    // ---- fields ----------------------------------------------------------------------------------
    Rect viewRect{0, 0, 0, 0}; // level pixels, right and bottom exclusive
    TileGfx* root = nullptr;   // owned; null for an empty scene
    InteractiveList interactives; // owned, in insertion order
    Movable* followed = nullptr;        // not owned
    // Stored with the scene: the level's indoor light.
    uint8_t sceneByte = 0;
    // The followed object's positions, oldest first, with their game-clock
    // times (0: an empty sample).
    int32_t cameraX[kCameraSamples] = {};
    int32_t cameraY[kCameraSamples] = {};
    int64_t cameraTime[kCameraSamples] = {};

    // Whether scenes look for piles (the default); off, every visible object
    // is drawn in every segment, as benchmarks compare.
    static inline bool s_markPiles = true;

private:
    // The camera step of a frame: a new sample and the view on the average.
    void FollowCamera();
    // The interactives that meet the view, by y (equal y in list order).
    void CollectVisible();
    // Marks the visible objects hidden under the same picture drawn later at
    // the same place (Movable::hiddenInPile), and clears the marks.
    void MarkPiles();
    void ClearPiles();
    void DrawBackground();
    void DrawMargins();
    void DrawSilhouettesAndAbove();
    // Drops the tree and the segments.
    void ClearTree();
    bool ReadSubdivision(SerialReader& reader);
    bool WriteSubdivision(SerialWriter& writer);

    // Scratch list of every display; its capacity only grows.
    std::vector<Movable*> visible;
    // Of each visible object: where its pixels lie when it has a pile key,
    // and what the segments do with it (DisplayVisitor::kinds).
    std::vector<Rect> visibleBounds;
    std::vector<uint8_t> visibleKinds;
};

