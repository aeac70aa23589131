// Sprite vertex colours: the four corner colours an animation's frames are
// drawn with (top-left, top-right, bottom-left, bottom-right), either
// keyframed (ColorAnim) or a random grey level drifting between two bounds
// (RandomColorAnim). Times are game-clock microseconds; durations are given
// in milliseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Types.h"
#include "render/device/SpriteDraw.h"

class SerialReader;
class SerialWriter;
class Animation;

constexpr int64_t kUnsetTime = int64_t(0x8000000000000000ull);

// The neutral corner colour for a pair of stage-0 texture operations:
// operations below 7 use the vertex colour as a factor (white is neutral),
// the others as an addend (black is neutral).
inline uint8_t DefaultChannel(int op) { return op < 7 ? 255 : 0; }
inline uint32_t DefaultCornerColor(int colorOp, int alphaOp)
{
    const uint32_t rgb = colorOp < 7 ? 0x00FFFFFFu : 0u;
    const uint32_t a = alphaOp < 7 ? 0xFF000000u : 0u;
    return a | rgb;
}

struct ColorKey {
    uint32_t colors[4] = {0, 0, 0, 0};
    int32_t durationMs = 0;
    int32_t zero = 0;
    int64_t durationUs = 0; // milliseconds x 1000 in 32 bits, zero-extended

    void ResetDuration() { durationUs = int64_t(uint32_t(durationMs) * 1000u); }
};

class ColorAnim {
public:
    std::vector<ColorKey> keys;
    int64_t startTime = kUnsetTime;
    int32_t currentKey = 0;
    int32_t playMode = 0; // 1 = play once and stay on the last key; else loop

    int GetKeyCount() const { return int(keys.size()); }
    bool IsAtLastKey() const { return !keys.empty() && currentKey == int(keys.size()) - 1; }
    void SetKey(int corner, int index, uint32_t color, int durationMs, bool insert, uint32_t defaultColor);
    void RemoveKey(int index);
    void ResetDurations();
    void Update(float speed);
    void Evaluate(CornerColors* out);

private:
    bool HasPositiveDuration() const;
};

class RandomColorAnim {
public:
    uint8_t minimum = 0, maximum = 0, current = 0;
    uint8_t downMin = 0, downMax = 0, upMin = 0, upMax = 0;
    uint8_t levelA = 0, levelB = 0;
    int32_t periodMs = 0;
    int64_t periodUs = 0;
    int64_t startTime = kUnsetTime;

    bool Init(uint8_t min, uint8_t max, uint8_t dMin, uint8_t dMax, uint8_t uMin, uint8_t uMax, int periodMsIn);
    uint8_t Next();
    void Update(float speed);
    void Evaluate(CornerColors* out);
};

// A saved play position (the layer-set state of projectile graphics).
struct VertexColorsState {
    int32_t currentKey = 0;
    int64_t startTime = kUnsetTime;
    int32_t playMode = 0;
    uint8_t levelA = 0, levelB = 0;
};

class SpriteVertexColors {
public:
    enum Kind { kNone = 0, kColorAnim = 1, kRandom = 2 };

    explicit SpriteVertexColors(int kind = kNone);
    SpriteVertexColors(const SpriteVertexColors& other);
    SpriteVertexColors& operator=(const SpriteVertexColors& other);
    ~SpriteVertexColors();

    SpriteVertexColors* Clone() const { return new SpriteVertexColors(*this); }
    void Swap(SpriteVertexColors& other);
    void Clear();

    int GetKind() const { return kind; }
    ColorAnim* GetColorAnim() const { return kind == kColorAnim ? colorAnim : nullptr; }
    RandomColorAnim* GetRandom() const { return kind == kRandom ? random : nullptr; }
    bool HasRecord() const { return GetColorAnim() || GetRandom(); }

    bool IsFinished() const;
    void Update(float speed);
    void SetStartTime(int64_t time, bool force);
    // The corner colours of the animation for drawing.
    static void Evaluate(const Animation* animation, CornerColors* out);
    void Evaluate(int playState, int colorOp, int alphaOp, CornerColors* out);

    int GetKeyCount() const;
    void RemoveKey(int index);
    bool SetKey(int corner, int index, uint32_t color, int durationMs, bool insert, bool mayReplace,
                uint32_t defaultColor);
    bool InitRandom(uint8_t min, uint8_t max, uint8_t dMin, uint8_t dMax, uint8_t uMin, uint8_t uMax, int periodMs);
    bool GetRandomParams(uint8_t* min, uint8_t* max, uint8_t* current, uint8_t* dMin, uint8_t* dMax, uint8_t* uMin,
                         uint8_t* uMax) const;
    void ResetDurations();
    void Restart();

    void GetState(VertexColorsState& out) const;
    void SetState(const VertexColorsState& in);

    // The packed record of animation files. A failed read leaves the kind as
    // read and reports the reason.
    bool ReadPacked(SerialReader& reader);
    bool WritePacked(SerialWriter& writer) const;
    // The loose tool records: "a000" (the holder) with its "c000" or "R000"
    // record at an absolute offset. Reading takes an LHFS handle at the
    // holder, writing a disk file handle positioned at its end.
    bool ReadSvc(HANDLE file);
    bool WriteSvc(HANDLE file) const;

private:
    void FreeRecord();
    void CopyRecord(const SpriteVertexColors& other);

    int32_t kind = kNone;
    ColorAnim* colorAnim = nullptr;
    RandomColorAnim* random = nullptr;
};
