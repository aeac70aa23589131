// What the developer tool answers to a message: any bytes are carried out or
// refused as whole frames and end the wait, never a read outside a frame or a
// wait without end. The commands among them reach a running game whose
// level 0 holds beings 5 and 20 (the ones the seeds name), which walk or are
// put where the tool says.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#include "app/Application.h"
#include "app/DebugLink.h"
#include "app/game/Game.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/world/LevelBeingKit.h"
#include "platform/window/MessageBox.h"
#include "world/map/Map.h"

namespace {

struct Setup {
    fuzzworld::BeingWorld world;
    Application* app = nullptr;
    Setup()
    {
        SetMessageBoxAnswerForTesting(IDOK);
        fuzz::GameFolder::Path();
        app = new Application;
        theApplication = app;
        auto* level = new Level;
        level->slot = 0;
        level->map = new Map;
        for (int index : {5, 20}) {
            auto* being = new Being(world.links);
            being->levelSlot = 0;
            being->index = index;
            being->gfx = std::make_unique<NullCharacterGfx>();
            level->beings[index] = being;
        }
        app->game->levels[0] = level;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    int pair[2];
    if (size > 100000 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    // The tool's answers, then the tool hangs up.
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(pair[1], data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    shutdown(pair[1], SHUT_WR);
    // The link knows the running application before the tool is attached,
    // so that opening it sends nothing.
    DebugLink::Open(setup.app);
    DebugLink::AttachForTesting(pair[0]);
    const int32_t path[] = {1, 10, 20};
    for (int i = 0; i < 4 && DebugLink::HasTool(); ++i)
        DebugLink::SendPath(i, path);
    DebugLink::CloseForTesting();
    close(pair[1]);
    return 0;
}
