// Fuzz target: a being blob put into a level through Level::AddBeing, which
// takes the character type the blob names from the type table.
//
// A refused blob leaves the level without a being. An accepted one gives a
// being of a known type in a slot for beings that are not players, and what
// it writes is accepted again by a second level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Stream/ByteBuffer.h"
#include "fuzz/world/LevelBeingKit.h"
#include "world/beings/blob/BeingBlob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzworld::BeingWorld world;
    static fuzzworld::BeingLink link(world);
    fuzzworld::LinkScope scope(link);

    Level level;
    level.slot = 1;
    const int slot = level.AddBeing(nullptr, false, -1, data, size);
    if (slot < 0) {
        for (int i = 0; i < Level::kBeingSlots; ++i)
            if (level.GetBeing(i))
                std::abort(); // a refused blob left a being behind
        return 0;
    }
    Being* being = level.GetBeing(slot);
    if (!being || slot < Level::kPlayerSlots || !being->charType)
        std::abort();

    ByteBuffer written;
    if (!WriteBeingBlob(*being, 0, written))
        std::abort();
    Level again;
    again.slot = 1;
    if (again.AddBeing(nullptr, false, 20, written.GetData(), written.GetSize()) != 20)
        std::abort(); // the level refuses a blob the game wrote
    return 0;
}
