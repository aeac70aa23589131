// Animation: an ordered list of Sprite frames placed relative to the
// animation's position, a play state that says which frames are shown and
// whether time moves them, a start time on the game clock, and the owned
// companions: a transparency map, vertex colours and a tree swing. Four
// render-state bytes (blend, write, colour op, alpha op) and an alpha-mark
// byte say how it is drawn; a shared callback is told of state changes and
// draws.
//
// Play states:
//   0 STOPPED       nothing drawn
//   1 STATIC_FRAME  the current frame          3 HELD_FRAME  the same
//   2 STATIC_RANGE  first..last by step, all drawn over each other
//                                              4 HELD_RANGE  the same
//   5 PLAY_ONCE     first to last once, then HELD_FRAME on the last
//   6 PLAY_LOOP     first to last, again and again
//   7 PLAY_GROUPS   a frame with a delay other than -1 and the frames of
//                   delay -1 after it are drawn together as one group; group
//                   after group, cycling
//   8 SAMPLED_PARTICLE_SYSTEM  the frames of the owned particle system
//                   (which keeps its own play state, frame and timing)
// Timed states (5, 6, 7) move on in Update / UpdateByFactor, which every
// owner calls once per game frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Ptr.h"
#include "render/device/SpriteDraw.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/VertexColors.h"

struct PileKey;

class SampledParticleSystem;
class SerialReader;
class SerialWriter;
class TransparencyMap;
class TreeSwing;

// The vertex colours and render-state bytes of an animation, saved and put
// back by the item pictures of the user interface.
struct AnimationAppearance {
    SpriteVertexColors colors;
    uint8_t blend = 0, write = 0x1F, colorOp = 4, alphaOp = 4;
};

// Gives a registered bitmap another name, keeping the bitmap groups sorted
// (the crop tools, which move pictures into a "cropped" folder).
void RenameBitmap(Bitmap* bitmap, const std::string& name);

class SpriteVisitor {
public:
    virtual ~SpriteVisitor() = default;
    virtual bool Visit(Sprite* sprite, int x, int y) = 0;
};

// The draw phase of the scene display (0 = none): phases 0 and 7 keep the
// evaluated corner alpha, 2 and 5 choose the depth of a pass. Each drawing
// thread has its own (the loading page is drawn from its own thread).
extern thread_local int g_DrawPhase;

class Animation {
public:
    enum PlayState {
        STOPPED = 0,
        STATIC_FRAME = 1,
        STATIC_RANGE = 2,
        HELD_FRAME = 3,
        HELD_RANGE = 4,
        PLAY_ONCE = 5,
        PLAY_LOOP = 6,
        PLAY_GROUPS = 7,
        SAMPLED_PARTICLE_SYSTEM = 8,
    };

    class Callback {
    public:
        virtual ~Callback() = default;
        virtual int OnStateChange(Animation* animation, int requested) { return requested; }
        virtual void OnDraw(Animation* animation, int x, int y, const Rect* clip) {}
    };
    // The counted kind of callback an animation holds.
    class ObjectCallback : public Callback, public PtrReferenced {};

    // Consulted by every SetState besides the animation's own callback; set
    // by the code that drives a group of animations, on its own thread.
    static thread_local Callback* s_pGlobalCallback;

    Animation();
    // Loads the file (packed, else loose); a failed load is not reported here.
    explicit Animation(const char* path);
    // Reads the loose record at the handle's position (LoadAni).
    explicit Animation(HANDLE file);
    Animation(const Animation& other);
    Animation& operator=(const Animation&) = delete;
    ~Animation();

    void CopyFrom(const Animation& other);
    Animation* Clone(bool withSprites) const;
    void SetCallback(ObjectCallback* callback);
    ObjectCallback* GetCallback() const { return callback.Get(); }

    // ---- stored forms (AniFile.cpp) ------------------------------------------------
    // The packed "ANIM" record (versions 0 and 1; version 1 written) and the
    // loose tool files "A000" to "A006" ("A006" written). Load tries the
    // packed form through the archives first and falls back to the loose one.
    bool Load(const char* path);
    bool Save(const char* path) const;
    // False without a change for another magic; false for an unknown version
    // and for a record that ends early (what was read stays).
    bool Deserialize(SerialReader& reader, BitmapIdSource* ids);
    // The fields after the version; false when a part could not be read.
    bool DeserializeBody(SerialReader& reader, bool version1, BitmapIdSource* ids);
    bool Serialize(SerialWriter& writer, BitmapIdSink* ids) const;
    // The loose file at the handle's position (an LHFS handle), and the
    // "A006" file written at a disk file handle's position.
    bool LoadAni(HANDLE file);
    bool WriteAni(HANDLE file) const;

    // ---- editing tools (AnimationTools.cpp) ------------------------------------------
    // Scales the sprites about the animation's position, the particle system,
    // the position and the size.
    void Scale(float sx, float sy);
    void ScaleSprites(float sx, float sy);
    void ScaleSpritePositions(float sx, float sy);
    void ReplaceBitmap(Bitmap* old, Bitmap* replacement, int mode);
    // Re-aims a movement so that its last frame lies (dx, dy) from its first.
    void ScaleAnimation(int dx, int dy);
    // Evens the sprite offsets of a walk toward the displacement (dx, dy): a
    // gap of up to 2 pixels is split over the frames from gapStart and from
    // gapEnd (DistributeGap), a larger one spread over all frames
    // (InterpolateMoveOffset). Frame indices may count from the end.
    void SpreadMoveOffset(int dx, int dy, int gapStart, int gapEnd);
    void InterpolateMoveOffset(int dx, int dy);
    void DistributeGap(int gx, int gy, int from, int to);
    // Replaces the frames by the z-combination of the inputs' frames, frame
    // by frame (axis-aligned sprites only; nothing changes on a refusal).
    // False also when a frame could not be combined (it then shows the
    // first input's picture that has the frame).
    bool CombineAnimations(Animation** inputs, int count);
    // Makes two playing animations take turns: each gets a pause as long as
    // the other's play.
    bool XOR(Animation* other);
    void CreateTransparencyMap(uint32_t cellWidth, uint32_t cellHeight);
    bool CropTransparencyMap(int column, int row, int columns, int rows);
    // The transparency code at a scene point for a viewer, from the map laid
    // at the animation's position less (ox, oy).
    int16_t GetTransparencyAt(int px, int py, int ox, int oy) const;
    // Appends one sprite per image file and crops each (and its z-buffer
    // image); the selection is a path whose file name starts at nameOffset,
    // or a folder followed by zero-terminated names and an empty one.
    void CreateCroppedFromFiles(const char* selection, uint16_t nameOffset, int delay);

    // ---- frames ------------------------------------------------------------------
    void AddSprite(Sprite* sprite);
    void InsertSprite(Sprite* sprite, int index);
    void RemoveSprite(int index);
    void RemoveAllSprites();
    Sprite* GetSprite(int index) const;
    int GetSpriteCount() const { return int(sprites.size()); }
    // The particle system's frame count when there is one, else the sprites'.
    int GetFrameCount() const;
    bool SetCurrentFrame(int n);
    bool VisitSprites(SpriteVisitor& visitor, int dx, int dy);
    bool IsEqual(const Animation* other) const;
    void ResetDurations();

    // ---- position and bounds ---------------------------------------------------------
    void SetPos(int newX, int newY);
    void Move(int dx, int dy);
    bool ComputeBoundingRect();
    bool GetBoundingRect(Rect& out);
    const Rect* BoundingRect();
    void InvalidateBounds() { bounds = Rect::Empty(); }
    bool IntersectsRect(const Rect* r);
    bool IsInsideRect(const Rect* r);
    bool ContainsPoint(int px, int py);
    int NormalizeOrigin();

    // ---- play ------------------------------------------------------------------------
    void SetState(int requested, bool particleOnly = false);
    int GetState() const { return state; }
    bool Play(int firstFrame, int lastFrame, int stepIn, int stateIn, int64_t start, bool particleOnly);
    void ShowFrame(int n);
    void PlayOnce(int a, int b);
    void PlayLoop(int a, int b);
    void Finish(bool particleOnly = false);
    bool PlayByName(const char* text, int stateIn, int stepIn);
    void SetStep(int stepIn, bool particleOnly = false);
    void SetStartTime(int64_t time, bool force);
    int GetCurrentFrame() const;
    int64_t GetStartTime() const;
    bool IsAtRest() const;
    bool IsFinished() const;
    bool IsStatic() const;
    bool IsRunning() const;
    bool Advance();
    void Update();
    void UpdateByFactor(float factor);
    uint32_t GetPlayDuration() const;
    float GetFrameProgress() const;
    void RandomizePhase();
    void AddRandomDelay(int minMs, int maxMs);

    // ---- particle system ---------------------------------------------------------------
    void CreateSampledParticleSystem(bool enter);
    bool AddSPSFrame(const char* fileName, float scale);
    bool LoadSampledParticleSystem(HANDLE file);
    void ShowParticleFallbackFrame();
    SampledParticleSystem* GetParticleSystem() const { return particleSystem; }

    // ---- companions ------------------------------------------------------------------
    void CreateTreeSwing();
    TreeSwing* GetTreeSwing() const { return treeSwing; }
    TransparencyMap* GetTransparencyMap() const { return transparencyMap; }
    void SetTransparencyMap(TransparencyMap* map); // takes ownership
    SpriteVertexColors* GetVertexColors() const { return vertexColors; }
    int GetMemorySize() const;

    // ---- render state and drawing --------------------------------------------------------
    uint32_t GetRenderState() const;
    void SetRenderState(uint32_t value);
    int GetBlendKind() const;
    // The pile key of the animation drawn at (ox, oy) (see PileKey): false
    // unless it draws one sprite of a plain bitmap, opaque (blend kind 0),
    // without vertex colours, alpha mark, callback, swing or particles.
    bool GetPileKey(int ox, int oy, PileKey& key) const;
    void ApplyRenderState(CornerColors& out);
    void ApplyDepthForPass() const;
    void GetAppearance(AnimationAppearance& out) const;
    void SetVertexColors(const AnimationAppearance& in);

    int SetVertexColorKey(int corner, int key, uint32_t color, int durationMs, int a, int b);
    int SetVertexColorKeyAllCorners(int key, uint32_t color, int durationMs, int a, int b);
    void SetNearestCornerColor(int px, int py, int key, uint32_t color, int durationMs);
    int GetColorKeyCount() const;
    ColorKey* GetColorKey(int i) const;
    void RemoveColorKey(int i);
    bool SetRandomColorAnimation(uint8_t min, uint8_t max, uint8_t dMin, uint8_t dMax, uint8_t uMin, uint8_t uMax,
                                 int periodMs);
    bool GetRandomColorParams(uint8_t* min, uint8_t* max, uint8_t* current, uint8_t* dMin, uint8_t* dMax,
                              uint8_t* uMin, uint8_t* uMax) const;
    void RemoveVertexColors();
    void CopyVertexColors(const Animation* other);
    // A new holder read from its loose record; on failure none and false.
    bool LoadVertexColors(HANDLE file);

    void Draw(int dx, int dy, const Rect* clip);
    void DrawAlphaMark(uint32_t color, int dx, int dy);
    void DrawAlphaMin(uint32_t color, int dx, int dy, uint8_t alphaOpIn, const Rect* clip);
    void DrawTinted(uint32_t color, int dx, int dy, const Rect* clip);
    void DrawFrameMark(uint32_t color, int dx, int dy);
    void DrawFrameMarkAt(int frame, uint32_t color, int dx, int dy);
    void DrawAtTime(int dx, int dy, int64_t offset, const Rect* clip);
    void DrawProjected(int frame, int dx, int dy, int p1, int p2, int p3, int q1, int q2, int q3, int drawFlags);
    void DrawProjectedInRect(int frame, int dx, int dy, const Rect* r, int p1, int p2, int p3, int q1, int q2,
                             int q3, int drawFlags);

    bool HitTest(int px, int py, int mode) const;
    uint8_t GetPixel(int px, int py, int mode) const;
    bool Overlaps(const Animation* other) const;
    bool GetSpriteCorner(int n, int& cx, int& cy) const;

    // ---- fields ------------------------------------------------------------------------
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    Rect bounds = Rect::Empty();
    std::vector<Sprite*> sprites;
    int32_t current = 0;
    int32_t first = 0, last = 0;
    int32_t step = 1;
    int32_t state = STOPPED;
    int64_t startTime = kUnsetTime;
    TransparencyMap* transparencyMap = nullptr;
    uint8_t blend = 0;
    uint8_t write = 0x1F;
    uint8_t colorOp = 4;
    uint8_t alphaOp = 4;
    Ptr<ObjectCallback> callback;
    SampledParticleSystem* particleSystem = nullptr;
    SpriteVertexColors* vertexColors = nullptr;
    TreeSwing* treeSwing = nullptr;
    uint8_t alphaMark = 0;

private:
    bool IsInSpriteRange(int n) const { return n >= 0 && n < GetSpriteCount(); }
    // The frames a draw shows: calls fn(sprite) for each.
    template <class Fn>
    void ForEachShownSprite(Fn&& fn) const;
    bool InParticleState() const { return state == SAMPLED_PARTICLE_SYSTEM && particleSystem; }
    void AdvanceFrames(int64_t now, double factor);
    // The length of one turn of a loop played a frame at a time; 0 for any
    // other play and for a turn holding a frame of zero duration.
    int64_t LoopTurnLength() const;
};
