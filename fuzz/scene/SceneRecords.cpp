// Fuzz target: the packed records of sprites (versions 0 and 1), transparency
// maps and vertex colours on arbitrary bytes.
//
// The first byte picks the record kind; the rest is read as a run of records
// of that kind until one fails. Every record that was read is written again
// and the written bytes must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "render/textures/Bitmap.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/VertexColors.h"

namespace {

class SpanReader : public SerialReader {
public:
    SpanReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool Read(void* buffer, DWORD size) override
    {
        if (size > _size - _pos)
            return false;
        std::memcpy(buffer, _data + _pos, size);
        _pos += size;
        return true;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
};

struct Ids : BitmapIdSource, BitmapIdSink {
    Bitmap* GetBitmapById(int, Rect*) override { return nullptr; }
    bool UsesIds() override { return true; }
    int GetBitmapId(const char*) override { return 1; }
};

template <class Record, class ReadFn, class WriteFn>
void RoundTrip(const uint8_t* data, size_t size, ReadFn read, WriteFn write)
{
    SpanReader reader(data, size);
    for (int n = 0; n < 64; ++n) {
        Record record;
        if (!read(record, reader))
            return;
        MemoryWriter writer;
        write(record, writer);
        const ByteBuffer& bytes = writer.GetBuffer();
        SpanReader again(bytes.GetData(), bytes.GetSize());
        Record copy;
        if (!read(copy, again))
            std::abort(); // what was written must read back
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_LoadBitmapsAtOnce = false; // names become unloaded bitmaps: no device needed
    const uint8_t kind = data[0];
    g_SpritePlaceholderCounter = (kind & 0x80) ? 0 : -1;
    ++data;
    --size;
    Ids ids;
    switch (kind & 7) {
    case 0:
        RoundTrip<Sprite>(
            data, size, [](Sprite& s, SerialReader& r) { return s.ReadPackedV0(r); },
            [](const Sprite& s, SerialWriter& w) { s.WritePackedV0(w); });
        break;
    case 1:
        RoundTrip<Sprite>(
            data, size, [](Sprite& s, SerialReader& r) { return s.ReadPackedV1(r, nullptr); },
            [](const Sprite& s, SerialWriter& w) { s.WritePackedV1(w, nullptr); });
        break;
    case 2:
        RoundTrip<Sprite>(
            data, size, [&](Sprite& s, SerialReader& r) { return s.ReadPackedV1(r, &ids); },
            [&](const Sprite& s, SerialWriter& w) { s.WritePackedV1(w, &ids); });
        break;
    case 3:
        RoundTrip<TransparencyMap>(
            data, size, [](TransparencyMap& m, SerialReader& r) { return m.Read(r); },
            [](const TransparencyMap& m, SerialWriter& w) { m.Write(w); });
        break;
    default:
        RoundTrip<SpriteVertexColors>(
            data, size, [](SpriteVertexColors& v, SerialReader& r) { return v.ReadPacked(r); },
            [](const SpriteVertexColors& v, SerialWriter& w) { v.WritePacked(w); });
        break;
    }
    g_SpritePlaceholderCounter = -1;
    return 0;
}
