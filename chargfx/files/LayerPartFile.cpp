/*
 * Loads cached character containers and reads the chunks behind their frame section. The loader
 * checks the size and the kind byte, and WalkChunks then steps through the image and hands each
 * payload to a visitor. CreateCharacterGfx and ApplyChunks are two visitors over that walk: one
 * makes the character, the other adds event frames and properties to a character that already
 * exists.
 */
#include "chargfx/files/LayerPartFile.h"

#include <cstring>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/types/DataPaths.h"
#include "chargfx/types/FrameSource.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/FileStreams.h"
#include "foundation/Stream/UnmanagedMemoryReader.h"

namespace {

uint32_t GetU32(const BYTE* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A reader of the bytes from `at` to the end of the image.
UnmanagedMemoryReader PayloadReader(const BYTE* image, uint64_t size, uint64_t at)
{
    // An offset at or past the end gives an empty reader, and the length is capped because it is
    // passed as an int32_t.
    const uint64_t left = at < size ? size - at : 0;
    return UnmanagedMemoryReader(image + at, int32_t(left > INT32_MAX ? INT32_MAX : left));
}

} // namespace

LayerPartFile::LayerPartFile(const char* npPath, SharedBuffer* npImage) : image(npImage)
{
    if (npPath) {
        const size_t length = std::strlen(npPath);
        path = new char[length + 1];
        std::memcpy(path, npPath, length + 1);
    }
    data = GetSize() > 1 ? GetImage() + 1 : nullptr;
}

LayerPartFile::LayerPartFile(const LayerPartEntry& entry) : LayerPartFile(entry.GetName(), entry.data.Get()) {}

LayerPartFile::~LayerPartFile()
{
    delete[] path;
}

template <class Visit>
void LayerPartFile::WalkChunks(Visit&& visit) const
{
    const BYTE* bytes = GetImage();
    const uint64_t size = GetSize();
    if (!bytes || size < 6)
        return;
    // The frame section is skipped like a chunk, with n as its length. With L = 100, at becomes
    // 105, the chunk length is read there, the code byte is at 109 and the payload starts at 110.
    // If that length is 20, the next chunk starts at 129.
    uint64_t at = 5;
    uint32_t n = GetU32(bytes + 1);
    while (n != 0) {
        at += n;
        // The length field and the code byte, five bytes, must both fit. The sum is done in 64
        // bits, so a huge n cannot wrap back into the image.
        if (at + 5 > size)
            return; // the chunk lies outside the image
        n = GetU32(bytes + at);
        at += 4;
        if (!visit(bytes[at], PayloadReader(bytes, size, at + 1)))
            return;
    }
}

CharacterGfx* LayerPartFile::CreateCharacterGfx(FrameSource* npFrames) const
{
    // Keeps a reference for the whole call, so frames that nobody else holds are released on
    // return even when no character is made.
    Ptr<FrameSource> hold(npFrames);
    CharacterGfx* character = nullptr;
    WalkChunks([&](uint8_t code, UnmanagedMemoryReader reader) {
        if (code == kChunkEventFrames || code == kChunkProperties)
            return true;
        if (code == kChunkCharacter)
            character = CreateCharacterGfxFromContainer(path, reader, npFrames);
        // Stops at the first chunk that is neither event frames nor properties, whether or not it
        // gave a character.
        return false;
    });
    return character;
}

void LayerPartFile::ApplyChunks(CharacterGfx* npCharacter) const
{
    if (!npCharacter)
        return;
    WalkChunks([&](uint8_t code, UnmanagedMemoryReader reader) {
        CharGfxType* type = npCharacter->type;
        if (code == kChunkEventFrames) {
            // Without a type the chunk is passed over and the walk goes on; a failed read ends it.
            if (type && !type->ReadEventFrames(reader, false))
                return false;
            return true;
        }
        if (code == kChunkProperties) {
            if (type && !type->ReadProperties(reader, false))
                return false;
            return true;
        }
        // The character chunk is stepped over, because event frames and properties may follow it;
        // an unknown code ends the walk.
        return code == kChunkCharacter;
    });
}

bool ReadLayerPartFile(const char* npPath, std::vector<uint8_t>& out)
{
    out.clear();
    if (!npPath || !IsRelativeDataPath(npPath))
        return false;
    FileReaderWin32 reader;
    if (!reader.Open(StringBase(npPath)))
        return false;
    const DWORD size = reader.GetSize();
    if (size == 0)
        return false;
    out.resize(size);
    DWORD got = 0;
    // The first byte can be read here because a size of 0 has already returned.
    if (!LHFS::ReadFile(reader._handle, out.data(), size, &got) || got != size ||
        out[0] != LayerPartFile::kContainerKind || size < 5) {
        out.clear();
        return false;
    }
    return true;
}

LayerPartFile* LoadLayerPartFile(const char* npPath)
{
    std::vector<uint8_t> bytes;
    if (!ReadLayerPartFile(npPath, bytes))
        return nullptr;
    return new LayerPartFile(npPath, new SharedBuffer(std::move(bytes)));
}
