// The client's world-state reader on the running demo game: any bytes after
// the type byte are read within their length, every index and name checked,
// and what they say is applied through the game's own links to the demo
// level (beings made from their types and removed, their states, the local
// being's values, effects and items, ground items, the held item, map
// objects, traps and areas). Then the game runs on what it was told: frames
// as the client of a network session, as a client does until the next world
// state comes, and a frame of its own rules (beings step, traps and areas
// are checked against them), as a game that holds such a level runs it.
//
// The game is kept from input to input, as a client's copy of the level is
// from snapshot to snapshot, with what an input took from the new game put
// back (fuzz/DemoGame.h), and starts anew every kInputsPerGame inputs.
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/game/links/GameWorldStateLinks.h"
#include "fuzz/DemoGame.h"
#include "fuzz/net/DemoSession.h"
#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"

namespace {

constexpr int kInputsPerGame = 1000;
constexpr int kClientFrames = 3;
constexpr int kFrameMs = 40;
// The largest world state read: an item-change section of 65,535 records
// and room for the other sections.
constexpr size_t kMaxInput = 8 << 20;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::DemoGame::StartNewGame(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    fuzz::DemoGame& demo = fuzz::DemoGame::NewGameInput(kInputsPerGame);
    {
        fuzz::DemoSession client(demo, false);
        const int levelSlot = demo.game->GetLocalPlayerLevelIndex();
        // The message in a buffer of its own size, as the transport hands it over.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
        if (size)
            std::memcpy(copy.get(), data, size);
        MessageReader reader(copy.get(), uint32_t(size));
        int64_t newest = 0;
        if (reader.Start())
            worldstate::Apply(*GameWorldStateLinks(), reader, levelSlot, &newest);
        demo.Frames(kClientFrames, kFrameMs);
    }
    demo.Frame(kFrameMs);
    return 0;
}
