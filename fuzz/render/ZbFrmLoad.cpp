// Fuzz target: ".zb" depth planes and ".frm" colour frames from arbitrary
// bytes, through memory and through a stream; what loads is written back raw
// and run-length encoded and must load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "render/images/ZBuffer.h"

namespace {

class SpanReader : public SerialReader {
public:
    SpanReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool Read(void* out, DWORD count) override
    {
        if (count > _size - _at)
            return false;
        if (count > 0)
            memcpy(out, _data + _at, count);
        _at += count;
        return true;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

template <class PlaneT>
void RoundTrip(const PlaneT& plane)
{
    for (bool compress : {false, true}) {
        MemoryWriter out;
        if (!plane.Write(compress, out))
            continue;
        PlaneT again;
        const ByteBuffer& bytes = out.GetBuffer();
        if (!again.LoadFromMemory(bytes.GetData(), bytes.GetSize()))
            abort(); // what was written must read back
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ZCBuffer plane;
    if (plane.LoadFromMemory(data, uint32_t(size)))
        RoundTrip(plane);
    SpanReader planeReader(data, size);
    plane.Read(planeReader, uint32_t(size));

    ZCFrame frame;
    if (frame.LoadFromMemory(data, uint32_t(size)))
        RoundTrip(frame);
    SpanReader frameReader(data, size);
    frame.Read(frameReader, uint32_t(size));

    // The cursors on their own: never outside the stream.
    RleReader32 cursor;
    cursor.Init(data, uint32_t(size), kRleRun32);
    uint32_t sum = 0;
    for (int i = 0; i < 4096 && !cursor.Overrun(); ++i)
        sum += cursor.Next();
    (void)sum;
    return 0;
}
