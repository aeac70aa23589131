// Fuzz target: the packed records of sprites (versions 0 and 1), transparency
// maps and vertex colours, and their loose files (".tmap", ".svc" and sprite
// files, read through the file interface), on arbitrary bytes.
//
// The first byte picks the record kind (bits 0-2) and whether records without
// a bitmap name get placeholders (bit 7); the rest is read as a run of
// records of that kind until one fails. Every record that was read is
// written again and the written bytes must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "render/textures/Bitmap.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/VertexColors.h"
#include "fuzz/FuzzSupport.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "platform/files/Files.h"
#include "platform/threads/Handle.h"

namespace {

using kit::SpanReader;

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

// The same for loose files: the records are read one after another from the
// input through the file interface, each is written to a second file with
// the system's file calls, and that file must read back.
template <class Record, class ReadFn, class WriteFn>
void LooseRoundTrip(const uint8_t* data, size_t size, ReadFn read, WriteFn write)
{
    static const fuzz::ScratchFile input("records");
    static const fuzz::ScratchFile output("written");
    if (!input.Write(data, size))
        return;
    HANDLE in = LHFS::CreateFile(input.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return;
    for (int n = 0; n < 64; ++n) {
        Record record;
        if (!read(record, in))
            break;
        HANDLE out = CreateFileA(output.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            break;
        const bool written = write(record, out);
        CloseHandle(out);
        if (!written)
            continue;
        HANDLE again = LHFS::CreateFile(output.CPath(), GENERIC_READ);
        Record copy;
        const bool back = again != INVALID_HANDLE_VALUE && read(copy, again);
        if (again != INVALID_HANDLE_VALUE)
            LHFS::CloseHandle(again);
        if (!back)
            std::abort(); // what was written must read back
    }
    LHFS::CloseHandle(in);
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
    case 4:
        RoundTrip<SpriteVertexColors>(
            data, size, [](SpriteVertexColors& v, SerialReader& r) { return v.ReadPacked(r); },
            [](const SpriteVertexColors& v, SerialWriter& w) { v.WritePacked(w); });
        break;
    case 5:
        if (kind & 8)
            LooseRoundTrip<TransparencyMap>(
                data, size, [](TransparencyMap& m, HANDLE f) { return m.ReadBody(f); },
                [](const TransparencyMap& m, HANDLE f) { return m.WriteBody(f); });
        else
            LooseRoundTrip<TransparencyMap>(
                data, size, [](TransparencyMap& m, HANDLE f) { return m.ReadTmap(f); },
                [](const TransparencyMap& m, HANDLE f) { return m.WriteTmap(f); });
        break;
    case 6:
        LooseRoundTrip<SpriteVertexColors>(
            data, size, [](SpriteVertexColors& v, HANDLE f) { return v.ReadSvc(f); },
            [](const SpriteVertexColors& v, HANDLE f) { return v.WriteSvc(f); });
        break;
    default:
        LooseRoundTrip<Sprite>(
            data, size, [](Sprite& s, HANDLE f) { return s.LoadSpriteBin(f); },
            [](const Sprite& s, HANDLE f) { return s.WriteSpriteBin(f); });
        break;
    }
    g_SpritePlaceholderCounter = -1;
    return 0;
}
