// FPFBuffer: one pre-computed particle frame - a compact byte-coded stream of
// particle groups and the shapes it draws (pre-transformed copies of the
// owner animation's sprites: centred on the particle, scaled, rotated).
//
// Particle frames are exported by the particle tool as PDC files; each is
// converted once into a buffer (FPFBufferCreator) and may be kept as a packed
// ".fpf" file, which is read in preference to the PDC file. Buffers are
// shared by name and reference-counted: every animation showing the same
// frame file holds one reference to the same buffer. Sprites with other
// bitmaps of the same size can share one buffer through bitmap switching.
//
// The stream is a sequence of groups, each a code byte and its data:
//   0x02 count    uint32 particle count; the group holds that many records.
//                 Without it the group holds one record that only changes
//                 the play state (a state group) and draws nothing.
//   0x04 position int16 x, int16 y per record, relative to the draw origin
//   0x08 shape    uint16 index into the shapes
//   0x20 colour   blue, green, red bytes
//   0x10 alpha    alpha byte
// Records hold the fields of the bits set, in this order: position, shape,
// colour, alpha - so colour and alpha together read as one little-endian
// ARGB word. Fields a record lacks keep the value of the play state, which
// starts every play at position (0, 0), shape 0 and colour 0xFFFFFFFF.
//
// ".fpf" file (little-endian): "FPFB", int32 version 0, uint32 stream size n,
// the n stream bytes, the cached rectangle (int32 left, top, right, bottom),
// a byte 1/0 saying whether the shape array follows; the array is an int32
// version 0, an int32 count k and k entries of a present byte and, when 1, a
// packed version-0 sprite record written without its bitmap. After the array
// comes the shape table: the four bytes "SNUM" and k int32 sprite numbers,
// one per array entry in order (-1 for an absent entry): the number of the
// owner's sprite each shape was made from, which gives the shape its bitmap
// when the buffer is bound to an owner. The packed sprite record has no field
// for it, so files of the older layout, which end after the array, carry no
// numbers: their shapes all take the owner's last sprite, right for an owner
// of one sprite and warned about (once per buffer) for any other. Readers of
// the older layout stop before the table.
//
// Main thread only; the registry takes no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/device/SpriteDraw.h"

class Animation;
class Sprite;
class SerialReader;
class SerialWriter;
class FPFBufferRegistry;

// Group code bits.
constexpr uint8_t kFPFCount = 0x02;
constexpr uint8_t kFPFPosition = 0x04;
constexpr uint8_t kFPFShape = 0x08;
constexpr uint8_t kFPFAlpha = 0x10;
constexpr uint8_t kFPFColor = 0x20;

// Bytes one record of a group code holds.
constexpr int FPFRecordSize(uint8_t code)
{
    return ((code & kFPFPosition) ? 4 : 0) + ((code & kFPFShape) ? 2 : 0) + ((code & kFPFColor) ? 3 : 0) +
           ((code & kFPFAlpha) ? 1 : 0);
}

// What a particle frame is converted with: the owner animation (source of the
// shapes and their bitmaps), an origin and the zoom factors.
struct FPFLoadContext {
    Animation* owner = nullptr;
    int32_t originX = 0, originY = 0;
    float zoomX = 1.0f, zoomY = 1.0f;
};

// Pointers into the stream at one decoded record; null for absent fields.
// The fields are little-endian and unaligned: read and write them bytewise.
// Writes through them change the buffer's data in place.
struct FPFParticleView {
    int16_t* x = nullptr;
    int16_t* y = nullptr;
    uint16_t* shape = nullptr;
    uint32_t* color = nullptr; // the whole colour word: only with both colour and alpha
    uint8_t* alpha = nullptr;
    uint8_t* red = nullptr;
    uint8_t* green = nullptr;
    uint8_t* blue = nullptr;

    bool HasPosition() const { return x && y; }
};

// Called for every particle of every counted group, in stream order, with
// the record and the last state group's record.
class FPFRWParticleVisitor {
public:
    virtual ~FPFRWParticleVisitor() = default;
    virtual void Visit(FPFParticleView* particle, FPFParticleView* state) = 0;
};

// Scales every particle's position in place (rounding halves away from zero).
class ZoomPosVisitor : public FPFRWParticleVisitor {
public:
    ZoomPosVisitor(float zoomX, float zoomY) : zoomX(zoomX), zoomY(zoomY) {}
    void Visit(FPFParticleView* particle, FPFParticleView* state) override;

private:
    float zoomX, zoomY;
    bool reported = false;
};

class FPFBuffer {
public:
    // Copies the name (when given); takes over data (new[]) and shapes.
    FPFBuffer(const char* name, uint8_t* data, uint32_t size, std::vector<Sprite*>* shapes);
    ~FPFBuffer();
    FPFBuffer(const FPFBuffer&) = delete;
    FPFBuffer& operator=(const FPFBuffer&) = delete;

    // ---- registry ------------------------------------------------------------------
    // The buffer of a name: the registry's entry, else the global list from
    // its newest entry (names compared ignoring case). The count is unchanged.
    static FPFBuffer* Find(const char* name, FPFBufferRegistry* registry = nullptr);
    // A found buffer with one reference more, or a new one (Create) added to
    // the registry or the end of the global list. Null for a null name.
    static FPFBuffer* GetOrCreate(const char* name, FPFLoadContext* context, FPFBufferRegistry* registry = nullptr);
    // Appends a buffer to the global list.
    static void AddToGlobalList(FPFBuffer* buffer);
    // One reference less; at 0 the buffer leaves its registry or the global
    // list and is deleted.
    void Release(FPFBufferRegistry* registry = nullptr);
    void AddRef() { ++refCount; }

    // ---- loading -------------------------------------------------------------------
    // A buffer (count 1, not registered) for a particle-frame path: its .fpf
    // file, else the converted PDC file (kept as .fpf when WriteFPF is on).
    // A failed conversion gives a buffer without data under the requested
    // name. Null only when path or context is null.
    static FPFBuffer* Create(const char* path, FPFLoadContext* context);
    bool LoadPacked(const char* path);
    bool LoadFromParticleFrame(const char* path, FPFLoadContext* context);
    bool Deserialize(SerialReader& reader);
    bool Serialize(SerialWriter& writer);
    bool SaveToFile(const char* path);

    // Binds the shapes to the owner's bitmaps (see the implementation).
    bool RegisterSprites(Animation* owner);

    // ---- playback --------------------------------------------------------------------
    // Draws every particle (the caller brackets it with the sprite batch).
    void Play(int originX, int originY);
    // Play, with the owner's bitmaps switched in when the buffer is shared
    // by owners of other bitmaps.
    void Draw(int originX, int originY, Animation* owner);
    // Exchanges the shapes' bitmaps with the owner's sprites'; a second call
    // restores them.
    void SwitchBitmaps(Animation* owner);
    void VisitParticles(FPFRWParticleVisitor* visitor);
    // The rectangle the particles cover relative to the draw origin (cached).
    bool GetBoundingRect(Rect& out);
    void EmptyBoundingRect() { rect = Rect::Empty(); }

    // ---- fields ------------------------------------------------------------------------
    const char* GetName() const { return name; }
    void SetName(const char* newName);
    int32_t GetRefCount() const { return refCount; }
    const uint8_t* GetData() const { return data; }
    uint32_t GetSize() const { return size; }
    std::vector<Sprite*>* GetShapes() const { return shapes; }
    int GetShapeCount() const { return shapes ? int(shapes->size()) : 0; }
    bool GetSwitchBitmaps() const { return switchBitmaps; }
    const Rect& GetCachedRect() const { return rect; }
    // Replaces data and shapes (the old ones are deleted).
    void SetContents(uint8_t* newData, uint32_t newSize, std::vector<Sprite*>* newShapes);

private:
    void DeleteContents();
    // Logs a damaged stream once per buffer.
    void ReportStreamFault(const char* what, uint32_t offset);

    char* name = nullptr;
    int32_t refCount = 1;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<Sprite*>* shapes = nullptr;
    Rect rect = Rect::Empty();
    bool switchBitmaps = false;
    bool streamFaultReported = false;
    bool shapeNumbersMissing = false; // read from an .fpf file without the shape table
    bool shapeNumbersWarned = false;
};

// A set of buffers kept apart from the global list, sorted by name (ignoring
// case; equal names in insertion order).
class FPFBufferRegistry {
public:
    ~FPFBufferRegistry();
    void Add(FPFBuffer* buffer);
    // Removes the buffer's entry and deletes the buffer; false when absent.
    bool Erase(FPFBuffer* buffer);
    FPFBuffer* Find(const char* name) const;
    size_t GetCount() const { return entries.size(); }

private:
    struct Entry {
        const char* name; // the buffer's own name
        FPFBuffer* buffer;
    };
    size_t LowerBound(const char* name) const;
    std::vector<Entry> entries;
};

// The ".fpf" name of a particle-frame path: a three-letter extension is
// replaced by "fpf" (x\fire01.pdc -> x\fire01.fpf); otherwise ".fpf" is
// appended (frame_12 -> frame_12.fpf).
std::string MakeFPFName(const char* path);

// The global list, oldest first (for tests and tools).
const std::vector<FPFBuffer*>& GetFPFBufferList();
// Deletes every buffer of the global list; for tests.
void ResetFPFBuffersForTesting();
