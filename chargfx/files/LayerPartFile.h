// Cached character containers (the ".lp2" layer-part files of layered
// characters): one file image holding a section of pre-rendered frames and,
// after it, chunks; one chunk may hold a whole packed character record, others
// the event frames and per-move properties that go with it.
//
// File layout (little-endian):
//   0      byte 18, the container kind
//   1      uint32 L, the length of the frame section
//   5      the frame section (L bytes)
//   5 + L  the first chunk
// Chunk: uint32 N, a code byte, the payload. The next chunk starts N bytes
// after this chunk's code byte (N counts the code byte and the payload);
// N = 0 marks the last chunk, L = 0 a file without chunks.
//   code 207  a packed character record ("CHAR", see CharGfxType)
//   code 11   event frames: int32 version 0, int32 count, (move, frame) pairs
//   code 93   properties: int32 version 0, int32 count, (move, value) pairs
// A chunk's payload is read with a limit of the bytes left in the image, and
// a chunk that lies outside the image ends the walk.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "scene/caches/LayerPartCache.h"

class CharacterGfx;
class FrameSource;

class LayerPartFile {
public:
    static constexpr uint8_t kContainerKind = 18;
    static constexpr uint8_t kChunkCharacter = 207;
    static constexpr uint8_t kChunkEventFrames = 11;
    static constexpr uint8_t kChunkProperties = 93;

    // Takes a copy of the path and shares the image (the whole file).
    LayerPartFile(const char* npPath, SharedBuffer* npImage);
    // The file of an entry of the layer-part cache, sharing its bytes.
    explicit LayerPartFile(const LayerPartEntry& entry);
    ~LayerPartFile();
    LayerPartFile(const LayerPartFile&) = delete;
    LayerPartFile& operator=(const LayerPartFile&) = delete;

    // The character of the first character chunk; null when a chunk of
    // another kind comes first, when there is none or when it fails.
    CharacterGfx* CreateCharacterGfx(FrameSource* npFrames) const;
    // Adds the event frames and properties of the chunks to the character's
    // type (up to a chunk of an unknown kind).
    void ApplyChunks(CharacterGfx* npCharacter) const;

    const char* GetPath() const { return path; }
    uint32_t GetSize() const { return image ? image->Length() : 0; }
    const uint8_t* GetImage() const { return image && !image->bytes.empty() ? image->bytes.data() : nullptr; }

    char* path = nullptr;
    int32_t refCount = 1;
    const uint8_t* data = nullptr; // byte 1 of the image
    Ptr<SharedBuffer> image;
    // What the file was loaded for (set by the character builder).
    StringBase layerName;
    int32_t variant = 0;
    int32_t weaponCategory = 0;
    int32_t part = 0;
    const char* charType = nullptr;

private:
    // Calls visit(code, payload, bytes left in the image) for each chunk in
    // order until it answers false or the chunks end.
    template <class Visit>
    void WalkChunks(Visit&& visit) const;
};

// The whole file of the path in memory; null when it cannot be read, is
// empty, is shorter than 5 bytes or is not a container.
LayerPartFile* LoadLayerPartFile(const char* npPath);
// The same checks, the bytes into `out`; the layer-part cache loads its
// entries with it.
bool ReadLayerPartFile(const char* npPath, std::vector<uint8_t>& out);
