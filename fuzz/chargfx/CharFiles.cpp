// Fuzz target: the packed character file and the loose character files on
// arbitrary bytes. The first byte picks the form (even: packed, odd: loose);
// the rest is the file. A type that was read is written again (packed, or
// "C003" for the loose form); what was written must read back to a type
// that writes the same packed bytes. The type's lists, copies and merges are
// then exercised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "chargfx/types/CharGfxType.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/MemoryWriter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

std::vector<uint8_t> Packed(const CharGfxType& type)
{
    MemoryWriter w;
    type.WritePacked(w, nullptr);
    const ByteBuffer& b = w.GetBuffer();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

bool ReadLooseFile(const fuzz::ScratchFile& file, CharGfxType& type)
{
    HANDLE in = LHFS::CreateFile(file.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = type.ReadLoose(in);
    LHFS::CloseHandle(in);
    return ok;
}

void Exercise(CharGfxType& type)
{
    type.UpdateMemorySize();
    const std::vector<EventFrame> frames(type.eventFrames.begin(), type.eventFrames.end());
    // Frames read from files may be the largest int: the next one wraps.
    for (const EventFrame& e : frames)
        type.AddEventFrame(e.move, int32_t(uint32_t(e.frame) + 1u));
    type.CopyListsFrom(type, 3);
    if (int32_t* value = type.FindProperty(0))
        *value += 1;
    // Offsets stay 0: positions read from files may lie anywhere in the
    // int32 range, and moving them is the scene's plain arithmetic.
    CharGfxType copy(type, true, true, true);
    copy.AddAnimationsFrom(type, 0, 0, false);
    copy.ShareActionAnimations(type, true);
    type.AddAnimationsFrom(copy, 0, 0, true);
    for (int32_t m = -1; m <= type.GetMoveCount(); ++m)
        if (Animation* a = type.GetMoveAnimation(m))
            a->GetMemorySize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_LoadBitmapsAtOnce = false; // picture names make empty bitmaps
    // The round trip compares what the files store. A time-biased read plays
    // the animations on as it reads them (a frame of no length is passed at
    // once), as the game does and as the converter of the tools does not.
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    const bool loose = data[0] & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::unique_ptr<CharGfxType> read(new CharGfxType(uint16_t(0xFFFF)));
    if (!loose) {
        kit::SpanReader reader(bytes);
        if (!read->ReadPacked(reader, nullptr))
            return 0;
    } else {
        static fuzz::ScratchFile file("chr");
        if (!file.Write(bytes.data(), bytes.size()) || !ReadLooseFile(file, *read))
            return 0;
    }
    // A type without automaton has no creature type to write a file of.
    if (!read->automat) {
        Exercise(*read);
        return 0;
    }
    const std::vector<uint8_t> first = Packed(*read);
    std::unique_ptr<CharGfxType> again(new CharGfxType(uint16_t(0xFFFF)));
    if (!loose) {
        kit::SpanReader reader(first);
        if (!again->ReadPacked(reader, nullptr))
            std::abort(); // what was written must read back
    } else {
        static fuzz::ScratchFile written("chr_out");
        HANDLE out = CreateFileA(written.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return 0;
        const bool ok = read->WriteLoose(out);
        CloseHandle(out);
        if (!ok || !ReadLooseFile(written, *again))
            std::abort();
    }
    // The loose files carry no extra records, and the type record puts the
    // rect in order that "C000" and "C001" keep as stored.
    if (loose) {
        ResizeSimpleArray(read->extraRecords, 0);
        if (read->baseLeft > read->baseRight)
            std::swap(read->baseLeft, read->baseRight);
        if (read->baseTop > read->baseBottom)
            std::swap(read->baseTop, read->baseBottom);
    }
    if (Packed(*again) != Packed(*read))
        std::abort();
    Exercise(*read);
    return 0;
}
