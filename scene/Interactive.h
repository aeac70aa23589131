// The graphics objects of a scene: Interactive (everything a scene draws,
// updates, hit-tests or finds by name), Movable (placed at a scene position)
// and MovableGfx (the plain movable picture of one-shot effects), with the
// visitors that walk the interactives of a tree.
//
// Commands of DoCommand / SetState understood by the implementers:
//   20 hit; 21 show; 22 hide; 25 prepare display rectangles; 26-29 clip to a
//   percentage; 30, 31, 32 play a frame range looped / held / stopped;
//   -2 finish; SetState 128-131 put the animations of a named state into
//   PLAY_LOOP, PLAY_ONCE, HELD_FRAME or HELD_RANGE.
#pragma once

#include <cstdint>

#include "foundation/Containers/SimpleArray.h"
#include "render/device/SpriteDraw.h"

class Animation;
class TransparencyMap;
class Interactive;

// No tint / no alpha mark.
constexpr uint32_t kNoTint = 0xFFFFFFFFu;
constexpr uint32_t kNoAlphaMark = 0x00FFFFFFu;

// The alpha byte of the alpha-mark pass of a tinted object without a mark of
// its own (1 at start).
extern uint8_t g_CurrentAlphaMark;

class Interactive {
public:
    Interactive() = default;
    Interactive(const Interactive&) = delete;
    Interactive& operator=(const Interactive&) = delete;
    virtual ~Interactive();

    virtual void Update() = 0;
    virtual bool HitTest(int x, int y, bool boundsOnly) = 0;
    virtual bool GetBoundingRect(Rect& out) { return false; }
    virtual int DoCommand(int command, int a, int b) = 0;
    virtual bool SetState(int code, const char* stateName) { return false; }
    virtual const char* GetState() { return nullptr; }
    virtual int GetAutomatState(int level) = 0;
    virtual bool IsPlayingOnce() { return false; }
    virtual void SetTintColor(uint32_t color) { tintColor = color; }
    virtual void SetAlphaMark(uint32_t mark) { alphaMark = mark; }
    virtual bool SetEventCallback(void (*callback)(int event, const void* data), void* data) = 0;
    virtual bool SetNotifyState(int state, int level) { return false; }
    virtual int GetAnimationCount() { return -1; }
    virtual Animation* GetAnimation(int index) { return nullptr; }
    virtual void SetStartTime(int64_t time, bool force) {}

    // SetTintColor(-1) and SetAlphaMark(none) through the virtual slots.
    void ClearHighlight();
    // Draws one animation honouring this object's tint and alpha mark.
    void DrawAnimation(Animation* animation, int x, int y, const Rect* clip);

    // The name (owned copy; null allowed).
    void SetName(const char* newName);
    const char* GetName() const { return name; }

    char* name = nullptr;
    uint32_t tintColor = kNoTint;
    uint32_t alphaMark = kNoAlphaMark;
};

// What an opaque picture draws (the same key, the same pixels): drawn twice
// at one place it leaves what drawing it once does, whatever was drawn in
// between, so of a pile of such pictures only the last one drawn shows.
struct PileKey {
    const void* bitmap = nullptr;
    int32_t x = 0, y = 0;       // drawing position of the picture's sprite
    int32_t corners[8] = {};    // the sprite's corners
    uint32_t renderState = 0;   // the animation's render-state bytes
    uint8_t spriteFlags = 0;
    Rect bounds{0, 0, 0, 0};    // where its pixels lie (not part of the key)

    bool operator==(const PileKey& o) const;
    size_t Hash() const;
};

// A count that moves on whenever the name of an interactive or the shape of a
// tree of interactives may change: nodes, groups, windows and the trees shown
// in them joining or leaving a tree. An index of names built over trees stays
// good as long as the count it was built under.
uint64_t InteractiveShapeCount();
void NoteInteractiveShapeChange();

class Movable : public Interactive {
public:
    virtual bool IntersectsRect(const Rect* view) = 0;
    // The key of an object whose drawing is one opaque picture (no tint, no
    // mark, no callback), and whose pixels lie inside its IntersectsRect;
    // false for every other object.
    virtual bool GetPileKey(PileKey& key) { return false; }
    virtual void Draw(int dx, int dy, const Rect* clip) {}
    virtual void DrawAbove(int dx, int dy, const Rect* clip) {}
    virtual void SetPosition(int newX, int newY) = 0;
    virtual void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) = 0;
    virtual const Rect* GetBaseRect() { return nullptr; }
    virtual bool IsPastHalf() { return false; }
    virtual int GetMoveState() { return 0; }

    int32_t x = 0, y = 0;
    // Index of the scene-tree sprite before which the object is drawn;
    // -1 not visible in the node, -2 never looked up.
    int32_t drawIndex = 0;
    // Set by the scene for the frame it draws: the same picture lies at the
    // same place later in its drawing order, so this one is not drawn
    // (hiddenInPile); the object has a pile key, so it draws nothing outside
    // its IntersectsRect (insideBounds).
    bool hiddenInPile = false;
    bool insideBounds = false;
};

// What holds the dynamic interactives of a scene: asked to delete an object
// that ended (the object must not be touched afterwards).
class InteractiveOwner {
public:
    virtual ~InteractiveOwner() = default;
    virtual void DeleteInteractive(Interactive* object) = 0;
};

class MovableGfx : public Movable {
public:
    enum EndMode { kEndNever = 0, kEndAtTime = 1, kEndWhenFinished = 2 };
    static constexpr int kEndActionDelete = 1;

    MovableGfx() = default;
    ~MovableGfx() override;

    void Update() override;
    bool HitTest(int px, int py, bool boundsOnly) override;
    bool GetBoundingRect(Rect& out) override;
    int DoCommand(int command, int a, int b) override { return 0; }
    int GetAutomatState(int level) override { return -1; }
    bool SetEventCallback(void (*callback)(int event, const void* data), void* data) override { return false; }
    int GetAnimationCount() override { return parts.count; }
    Animation* GetAnimation(int index) override;
    bool IntersectsRect(const Rect* view) override;
    void Draw(int dx, int dy, const Rect* clip) override;
    void DrawAbove(int dx, int dy, const Rect* clip) override;
    void SetPosition(int newX, int newY) override;
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override;
    virtual void SetTime(int64_t time);

    // Appends an owned part.
    void AddPart(Animation* animation);

    SimpleArray<Animation*> parts;
    int32_t backCount = 0;
    InteractiveOwner* owner = nullptr;
    int32_t endMode = kEndNever;
    int32_t endAction = 0;
    int64_t startTime = int64_t(0x8000000000000000ull);
    int64_t duration = int64_t(0x8000000000000000ull);
    uint8_t expired = 0;
    Rect cachedBounds = Rect::Empty();
};

// ---- visitors -----------------------------------------------------------------------------

class InteractivesVisitor {
public:
    virtual ~InteractivesVisitor() = default;
    // True = go on.
    virtual bool Visit(Interactive* object, void* context) = 0;
    // The name, for a visitor that only looks for the first interactive of
    // exactly that name (so that a walk may pass over parts of a tree known
    // not to hold it); null for every other visitor.
    virtual const char* SoughtName() const { return nullptr; }
};

// A tree of interactives that visitors can walk (the scene trees).
class InteractiveTree {
public:
    virtual ~InteractiveTree() = default;
    virtual bool EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order) = 0;
};

class FindInteractiveVisitor : public InteractivesVisitor {
public:
    explicit FindInteractiveVisitor(const char* sought = nullptr) : name(sought) {}
    bool Visit(Interactive* object, void* context) override;
    const char* SoughtName() const override { return result ? nullptr : name; }

    const char* name;
    Interactive* result = nullptr;
};

class FindBiggestPrefixNumberValue : public InteractivesVisitor {
public:
    explicit FindBiggestPrefixNumberValue(const char* t) : text(t) {}
    bool Visit(Interactive* object, void* context) override;

    const char* text;
    uint32_t maximum = 0;
};

class FindBiggestSuffixNumberValue : public InteractivesVisitor {
public:
    explicit FindBiggestSuffixNumberValue(const char* t) : text(t) {}
    bool Visit(Interactive* object, void* context) override;

    const char* text;
    uint32_t maximum = 0;
};

class UniqueNamesGenerator : public InteractivesVisitor {
public:
    UniqueNamesGenerator(InteractiveTree* tree, bool prefix) : treeSearched(tree), prefixMode(prefix) {}
    bool Visit(Interactive* object, void* context) override;

    InteractiveTree* treeSearched;
    bool prefixMode;
};
