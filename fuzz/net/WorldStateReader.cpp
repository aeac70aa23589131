// The client's world-state reader on the running demo game: any bytes after
// the type byte are read within their length, every index and name checked,
// and what they say is applied through the game's own links to the demo
// level (beings made from their types and removed, their states, the local
// being's values, effects and items, ground items, the held item, map
// objects, traps and areas); then the game runs a frame on what it was told.
//
// The game is kept from input to input, as a client's copy of the level is
// from snapshot to snapshot, and starts anew every kInputsPerGame inputs and
// whenever the local player has lost its being.
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/game/GameWorldStateLinks.h"
#include "fuzz/DemoGame.h"
#include "fuzz/FuzzPaths.h"
#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"

namespace {

constexpr int kInputsPerGame = 64;

} // namespace

// The game starts before the first input, after the paths of the command
// line are made absolute: it changes the working folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::MakePathArgumentsAbsolute(argc, argv);
    fuzz::DemoGame::Get(fuzz::DemoGame::Start::kNewGame);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    fuzz::DemoGame& demo = fuzz::DemoGame::Get(fuzz::DemoGame::Start::kNewGame);
    demo.NextInput(kInputsPerGame);
    const int levelSlot = demo.game->GetLocalPlayerLevelIndex();
    // The message in a buffer of its own size, as the transport hands it over.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    MessageReader reader(copy.get(), uint32_t(size));
    int64_t newest = 0;
    if (reader.Start())
        worldstate::Apply(*GameWorldStateLinks(), reader, levelSlot, &newest);
    demo.Frame();
    return 0;
}
