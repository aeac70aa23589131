// Fuzz target: ".map" files of any version. Whatever the input, loading must
// stay inside it and fail cleanly; a map that loads must answer cell queries,
// save, load again from what it saved, and save the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/Stream/MemoryWriter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/window/MessageBox.h"
#include "world/map/Map.h"

namespace {

bool SameBytes(const ByteBuffer& a, const ByteBuffer& b)
{
    return a.GetSize() == b.GetSize() && (a.GetSize() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("map");
    static const bool quiet = (SetMessageBoxAnswerForTesting(IDOK), true);
    (void)quiet;
    if (!file.Write(data, size))
        return 0;
    Map map;
    if (!map.Load(file.CPath()))
        return 0;

    const uint32_t cols = map.cols < 64 ? map.cols : 64;
    const uint32_t rows = map.rows < 64 ? map.rows : 64;
    for (uint32_t r = 0; r <= rows; ++r) {
        for (uint32_t c = 0; c <= cols; ++c) {
            map.IsCellBlocked(c, r, Map::kCrossable);
            map.IsCellSightClear(c, r);
            map.GetHeightAt(static_cast<int>(c * map.cellWidth), static_cast<int>(r * map.cellHeight));
        }
    }
    for (uint32_t i = 0; i < map.objects.count && i < 64; ++i) {
        int x = 0, y = 0;
        map.GetIAObjCentre(static_cast<int>(i), &x, &y);
    }
    map.FindNearestContainer(0, 0);

    MemoryWriter first;
    if (!map.Save(first))
        std::abort();
    const ByteBuffer& saved = first.GetBuffer();
    if (!file.Write(saved.GetData(), saved.GetSize()))
        return 0;
    Map again;
    if (!again.Load(file.CPath()))
        std::abort();
    MemoryWriter second;
    if (!again.Save(second) || !SameBytes(saved, second.GetBuffer()))
        std::abort();
    return 0;
}
