// One part of a layered character (walk, fight, ...): the layer-part files of
// its layers in layer order, and the frames combined from them.
//
// Frame section of a layer-part file (offsets from the start of the file):
//   5   a byte the combiner does not read
//   6   int32 texture format of the combined pictures (the first layer's)
//   10  int32 frame count of the part (the first layer's)
//   14  frame records, one per frame:
//     uint32 size: 0 an empty frame (the next record follows at once),
//       0xFFFFFFFE an empty frame and the last record, 0xFFFFFFFF a data
//       record that is the last one (it runs to the end of the frame
//       section), anything else a data record of that many bytes;
//     data records: int32 left, top, right, bottom of the layer's picture in
//       the part's coordinates, int32 L, L bytes of run-length coded 16-bit
//       colours (run value 0x7C1F), and the rest run-length coded 8-bit
//       depths (run value 0).
// A layer file whose records end before the frame count stops contributing.
// Records must lie inside the frame section: one that does not ends its
// file's records; a data record whose rectangle is empty or too large, or
// whose colour length runs past the record, contributes nothing. Every
// problem is reported.
//
// Combining a frame: the picture covers the union of the layers' rectangles;
// layers are copied in layer order through an 8-bit z-buffer, a pixel being
// written (colour and depth) where its depth is at least the z-buffer's, so
// the higher depth wins and a later layer wins ties. The pictures are made in
// memory (CombinedFramePicture); their textures follow on the device's thread.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/files/LayerPartFile.h"
#include "platform/core/Types.h"
#include "render/device/SpriteDraw.h"

class Bitmap;
class CharacterGfx;
class FrameSource;
class Interrupter;

struct LayerPartBuilderEntry {
    std::shared_ptr<LayerPartFile> file;
    LayerPartRef cacheEntry;  // the layer-part cache entry the file came from
    std::string charType;     // what the file was loaded for
    uint32_t cursor = 0;      // the next frame record; 0 once the records ended
};

struct CombinedFrame {
    Bitmap* bitmap = nullptr; // one reference; null when no layer has a picture
    Rect placement = Rect::Empty(); // the union of the layers' rectangles
};

class LayerPartBuilder {
public:
    static constexpr uint32_t kFormatOffset = 6;
    static constexpr uint32_t kFrameCountOffset = 10;
    static constexpr uint32_t kFirstRecord = 14;
    static constexpr uint32_t kEmptyLastRecord = 0xFFFFFFFEu;
    static constexpr uint32_t kDataLastRecord = 0xFFFFFFFFu;
    // Combined pictures larger than this (in either direction, or in pixels)
    // are refused.
    static constexpr int32_t kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 4 << 20;

    // Pictures get their textures on the constructing thread.
    LayerPartBuilder();
    ~LayerPartBuilder();
    LayerPartBuilder(const LayerPartBuilder&) = delete;
    LayerPartBuilder& operator=(const LayerPartBuilder&) = delete;

    // Brings the entries in line with the layers: an entry whose file serves
    // the layer for the char type, category and part is kept (in the new
    // order, which marks the builder changed when it moved); other layers
    // load their file through the layer-part cache (reported when missing). The interrupter is checked before each load;
    // when it throws, what was loaded stays (marked changed) or, with nothing
    // loaded yet, the old entries are put back.
    void Update(const std::vector<std::string>& layers, const char* npCharType, int category, int part,
                Interrupter* npInterrupter);
    // Appends a file loaded elsewhere (the tools); marks the builder changed.
    void AddFile(std::shared_ptr<LayerPartFile> file);

    // Recombines every frame when the entries changed since the last time;
    // true when it did. The interrupter is checked before each frame.
    bool CombineFrames(Interrupter* npInterrupter);
    // Merges the record under every entry's cursor into a picture (null when
    // no layer has one) and widens `u` by the layers' rectangles; then every
    // cursor moves to its next record.
    void ZCombineFrame(Bitmap*& out, Rect& u);

    // The frame's picture with one more reference and its placement; null for
    // an index outside the frames.
    Bitmap* GetFrame(int32_t index, Rect* npPlacement) const;
    int32_t GetFrameCount() const { return int32_t(frames.size()); }
    // Makes the textures of the combined pictures (on the device's thread).
    void UploadFrames();
    // Drops the entries and the frames.
    void Clear();

    // The character of the first entry that holds one; the chunks of every
    // entry are then applied to it, in order.
    CharacterGfx* CreateCharacterGfx(FrameSource* npFrames) const;

    std::vector<LayerPartBuilderEntry> entries;
    std::vector<CombinedFrame> frames;
    bool changed = false;

private:
    // Whether the entry's file serves the layer for the char type, category
    // and part (the same file would be found).
    static bool MatchesEntry(const LayerPartBuilderEntry& entry, const std::string& layer, const char* npCharType,
                             int category, int part);
    void ReleaseFrames(size_t from);

    DWORD deviceThread;
};

// The end of a layer-part file's frame section (within its image); 0 for a
// file too short to have one.
uint32_t LayerPartFrameSectionEnd(const LayerPartFile& file);
