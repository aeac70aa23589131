// SampledParticleSystem: a particle effect shown as an ordered list of
// pre-computed particle frames (SPSFrame), each holding one shared FPFBuffer
// and a duration, played like the frames of an animation. An Animation owns
// at most one and hands it its play, timing, drawing and bounds while in the
// SAMPLED_PARTICLE_SYSTEM state.
//
// Times are milliseconds of the game clock (microseconds / 1000). The play
// state uses the Animation codes: 5 once, 6 loop, 3 stopped on a frame.
//
// Stored forms (little-endian):
//   loose "P000": float zoom x, float zoom y, int32 frame count n, n int32
//     absolute offsets of the frame records, then the "F000" frame records:
//     int64 duration, int32 offset of the buffer name (0 = no buffer), the
//     name with its terminator.
//   packed: int32 version (1 written; 0 and 1 read), float zoom x, float
//     zoom y, int32 0 (timing part), int32 0 (frame array), int32 n, n
//     entries of a present byte and a frame record (int32 version 0, int64
//     duration, int32 name length, the name bytes), int32 current frame,
//     signed byte play state, signed byte step, and for version 1 int32
//     offset x and offset y.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Types.h"
#include "render/device/SpriteDraw.h"
#include "scene/particles/FPFBuffer.h"

class Animation;
class SerialReader;
class SerialWriter;

constexpr int64_t kSPSUnsetTime = int64_t(0x8000000000000000ull);

class SPSFrame {
public:
    // With a name, the buffer registered under it (one reference more) or a
    // new one read for it and appended to the global buffer list; its shapes
    // are then bound to the context owner's bitmaps.
    SPSFrame(const char* name, FPFLoadContext* context, int64_t durationMs);
    ~SPSFrame();
    SPSFrame(const SPSFrame&) = delete;
    SPSFrame& operator=(const SPSFrame&) = delete;

    void ReleaseBuffer();
    // Loose record at the LHFS handle's position.
    bool Load(HANDLE file, FPFLoadContext* context);
    // Loose record appended at the disk file handle's position.
    bool Save(HANDLE file);
    bool Deserialize(SerialReader& reader);
    bool Serialize(SerialWriter& writer);
    bool GetBoundingRect(Rect& out);
    // True when the buffer holds particles that can be drawn.
    bool HasUsableBuffer() const;

    int64_t duration = 80;
    FPFBuffer* buffer = nullptr;

private:
    // Looks up or creates the buffer of a name; when it has nothing to draw,
    // the name becomes an ordinary sprite of the context owner instead.
    void AttachBuffer(const char* name, FPFLoadContext* context);
};

class SampledParticleSystem {
public:
    SampledParticleSystem();
    // A copy for another owner: the same frames (by buffer name), offsets,
    // zoom, current frame, state and step; start time unset.
    SampledParticleSystem(const SampledParticleSystem& source, Animation* owner);
    ~SampledParticleSystem();
    SampledParticleSystem(const SampledParticleSystem&) = delete;
    SampledParticleSystem& operator=(const SampledParticleSystem&) = delete;

    // ---- frames --------------------------------------------------------------------
    void AddFrame(SPSFrame* frame); // takes ownership (null allowed)
    int GetFrameCount() const { return int(frames.size()); }
    SPSFrame* GetFrame(int index) const;
    SPSFrame* GetCurrentFrame() const { return GetFrame(current); }

    // ---- timing --------------------------------------------------------------------
    // Moves the current frame on by the time passed at `rate` (1 normal).
    void Update(float rate);
    // One frame on: once stops in state 3 on the last frame (false), loop
    // wraps; false in other states.
    bool Advance();
    // The sum of the frame durations; unset when asked only for a once-
    // playing system that is not one, without frames, or with an unset frame.
    int64_t GetDuration(bool onlyWhenOnce) const;
    // A negative index counts from the end; false outside the frames.
    bool SetFrame(int index);

    // ---- drawing and bounds ------------------------------------------------------------
    void Draw(int x, int y, Animation* owner, const Rect* clip);
    bool GetBoundingRect(Rect& out);
    void DrawBoundingRect(int x, int y, uint32_t color, const Rect* clip);
    // Scales the zoom and the positions of every frame's buffer (shared by
    // name, so every system using those buffers sees it).
    void Scale(float sx, float sy);

    // ---- stored forms ----------------------------------------------------------------------
    bool Load(HANDLE file, Animation* owner);
    bool Save(HANDLE file);
    bool Deserialize(SerialReader& reader, Animation* owner);
    bool Serialize(SerialWriter& writer);

    std::vector<SPSFrame*> frames;
    int64_t startTime = kSPSUnsetTime; // milliseconds
    int32_t current = 0;
    int32_t state = 0;
    int32_t step = 1;
    int32_t offsetX = 0, offsetY = 0;
    float zoomX = 1.0f, zoomY = 1.0f;
    Rect rect = Rect::Empty();

private:
    void DeleteFrames();
};

// The load context of the packed system being read (null otherwise).
extern FPFLoadContext* g_pCurrentSPSLoadContext;
