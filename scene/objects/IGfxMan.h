// IGfxMan: an interactive object made of some of its owner's animations and
// driven by an animation automaton. The automaton's move numbers index the
// owner's animation list; the animations its transitions use are the
// object's active animations. Commands become automaton inputs (played at
// the next update), except -2 (finish what plays) and 25 to 32, which clip
// and play the active animations directly. Reaching the notify state through
// a transition reports event 100 to the event callback. A nested child object
// receives every command, colour and position change too.
//
// IGfx is a stand-alone variant that owns two animations made from image
// or animation files.
//
// Stored forms:
//  - packed: int32 version 0, int32 name length and the name's bytes, int32
//    automaton state, a presence byte and the packed automaton record;
//  - loose "I000" (absolute offsets): tag, int32 automaton state, int32
//    offset of the name (never 0), the "U000" automaton record, then the
//    zero-terminated name (at most 255 characters are read).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "chargfx/automaton/Automat.h"
#include "foundation/Containers/SimpleArray.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/objects/GfxEvents.h"

class IGfx;
class SerialReader;
class SerialWriter;
class SpriteVertexColors;

// The process-wide callback that every Animation::SetState consults; an
// IGfxMan points it at its owner while it starts a transition.
void SetGlobalAnimationCallback(Animation::Callback* callback);
Animation::Callback* GetGlobalAnimationCallback();

class IGfxMan : public Movable {
public:
    // An animation the automaton uses, with what a tint replaced on it.
    struct ActiveEntry {
        int32_t index = -1;
        SpriteVertexColors* savedColors = nullptr;
        // write byte, alpha op, colour op, blend byte
        uint8_t savedModes[4] = {};
        bool saved = false;     // the untinted state above is kept
        bool ownsSaved = false; // the kept colours were taken off the animation
    };

    // Takes over the automaton's reference (null allowed). The animation list
    // stays the owner's; `owner` is the owner's animation callback (the scene
    // node holding the object), or null.
    IGfxMan(Animation::Callback* owner, Automat* automat, Animation** animations, int32_t animationCount);
    // Reads the loose record at the file's position (see Load).
    IGfxMan(HANDLE file, Animation** animations, int32_t animationCount, Animation::Callback* owner);
    // Shares the animation list and the automaton, copies the state and the
    // child; the copy is untinted.
    IGfxMan(const IGfxMan& other);
    IGfxMan& operator=(const IGfxMan&) = delete;
    ~IGfxMan() override;

    // ---- Interactive / Movable --------------------------------------------------------
    void Update() override;
    bool HitTest(int x, int y, bool boundsOnly) override;
    bool GetBoundingRect(Rect& out) override;
    int DoCommand(int command, int a, int b) override;
    // Codes 128 to 131 play, in every active animation, the first run of
    // frames whose picture name contains the text (looped, once, held on a
    // frame, held as a range); false when no animation has such frames.
    bool SetState(int code, const char* stateName) override;
    const char* GetState() override;
    int GetAutomatState(int level) override;
    bool IsPlayingOnce() override;
    void SetTintColor(uint32_t color) override;
    void SetAlphaMark(uint32_t mark) override;
    bool SetEventCallback(GfxEventCallback callback, void* data) override;
    bool SetNotifyState(int state, int level) override;
    int GetAnimationCount() override;
    Animation* GetAnimation(int index) override;
    bool IntersectsRect(const Rect* view) override;
    void SetPosition(int newX, int newY) override;
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override;

    // ---- stored forms ------------------------------------------------------------------
    // A refused or damaged record leaves the object as it was.
    bool Serialize(SerialWriter& writer) const;
    bool Deserialize(SerialReader& reader);
    // Loose: reading from an LHFS handle (the position ends after the name),
    // writing at a disk file handle's end; Save refuses an object without an
    // automaton.
    bool Load(HANDLE file);
    bool Save(HANDLE file) const;
    bool LoadFile(const char* path);
    bool SaveFile(const char* path) const;

    // ---- the owner's side ------------------------------------------------------------------
    // Points the object at the owner's (new) animation list.
    void SetAnimations(Animation** list, int32_t count);
    // One entry per move the automaton uses, in the order first met.
    void RebuildActiveAnimations();
    void MoveAnimations(int dx, int dy);
    // Moves the active animations so that the anchor named in the text (or
    // the object's name), "..._what(wx,wy)_where(tx,ty)_align", lands on the
    // target point: (wx, wy) and (tx, ty) are per cent of the object's
    // bounding rectangle and of the target rectangle. False without such a
    // text or without a bounding rectangle.
    bool AlignInRect(const Rect& target, const char* text, bool moveX, bool moveY, int* dx, int* dy);
    // The owner's animation `oldIndex` is now `newIndex` (-1: gone); false
    // when transitions playing it had to go (the running one is dropped) or
    // without an automaton.
    bool RemapAnimationIndex(int32_t oldIndex, int32_t newIndex);
    bool UsesAnimation(int32_t index) const;
    // True when an animation the automaton uses is held by one of the node's
    // virtual tiles (asked through `heldByVirtualTile`); also true without an
    // automaton, a node or an animation list.
    bool SharesAnimations(const std::function<bool(const Animation*)>& heldByVirtualTile) const;
    void SetAutomatState(int32_t state) { automatState = state; }
    // Takes ownership of the nested object (null removes it).
    void SetChild(IGfxMan* newChild);

    Automat* GetAutomat() const { return automat; }
    const Prechod* GetCurrentTransition() const { return transition; }
    const SimpleArray<ActiveEntry>& GetActiveEntries() const { return entries; }

    Animation** animations = nullptr; // the owner's list, not owned
    int32_t animationCount = 0;
    int32_t pendingInput = -1;
    Automat* automat = nullptr;       // one counted reference
    Prechod* transition = nullptr;    // the running transition, in the automaton
    int32_t automatState = 0;
    IGfxMan* child = nullptr;         // owned
    int32_t notifyState = -1;
    GfxEventCallback callback = DefaultGfxEventCallback;
    void* userData = nullptr;
    Animation::Callback* owner = nullptr;

protected:
    friend IGfx* CreateIGfx(const char* path, const Rect* rect, int ax, int ay, const char* path2);

    MoveTable Table() const { return MoveTable{animations, animationCount}; }
    Animation* EntryAnimation(int32_t entry) const;
    // Ends a transition whose animations stopped (all of them when forced),
    // then starts the one the pending input selects.
    void Step(bool forced);
    void ClearEntries();
    // Takes over a newly read automaton (null: none) and its active animations.
    void ReplaceAutomat(Automat* read);

    SimpleArray<ActiveEntry> entries;
    std::string stateName;
    bool hasStateName = false;
};

class IGfx : public IGfxMan {
public:
    // Owns both animations (null allowed); takes over the automaton's reference.
    IGfx(Animation* first, Animation* second, const Rect& rect, Automat* automat);
    IGfx(const IGfx&) = delete;
    IGfx& operator=(const IGfx&) = delete;
    ~IGfx() override;

    void Update() override;
    int DoCommand(int command, int a, int b) override;
    bool IntersectsRect(const Rect* view) override { return true; }
    void Draw(int dx, int dy, const Rect* clip) override;
    void UpdateDrawIndex(TransparencyMap* grid, int dx, int dy) override { drawIndex = -2; }
    void SetTime(int64_t time) {}

    Rect rect;
    Animation* owned[2] = {nullptr, nullptr};
};

// An object of one picture (image files: tga, dds, jpg, jpeg, png, dib, bmp)
// and a second one (path2, or the same path when null), anchored at (ax, ay)
// (INT_MAX: the middle of the first picture); null unless both pictures load.
IGfx* CreateIGfx(const char* path, const Rect* rect, int ax, int ay, const char* path2);
// An object of two animation files with the default two-state automaton.
IGfx* CreateIGfxFromAnimations(const char* path1, const char* path2, const Rect& rect);
