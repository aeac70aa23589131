// Test kit: the kit's little-endian byte builder and bounded span reader, and
// the bytes a MemoryWriter collected.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace scenekit {

using ByteBuilder = kit::ByteBuilder;
using SpanReader = kit::SpanReader;

inline std::vector<uint8_t> BytesOf(const MemoryWriter& w)
{
    const ByteBuffer& b = w.GetBuffer();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

} // namespace scenekit
