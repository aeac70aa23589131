// Messages from a peer, as a server's and a client's session of the running
// demo game receive them (the joining messages, the world state and the game
// messages of both directions), each followed by a frame of the game: every
// byte sequence is handled or ignored as a whole message, never read past
// its end, and what it asks of the game goes through the game's own links.
//
// The input is a side byte (bit 0: the server receives; bit 1: the server's
// remote player is already playing, else it has just connected) and
// messages, each a length byte and that many bytes; a length byte of 0 is a
// frame of the game. The messages between two frames arrive together, as
// the transport hands over all that came since the last frame, and a frame
// follows the last message.
//
// The game is kept from input to input, with what an input took from the new
// game put back (fuzz/DemoGame.h), and starts anew every kInputsPerGame inputs.
#include <cstdint>
#include <cstdlib>

#include "fuzz/DemoGame.h"
#include "fuzz/net/DemoSession.h"

namespace {

constexpr int kInputsPerGame = 1000;
constexpr int kFrameMs = 100;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::DemoGame::StartNewGame(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    fuzz::DemoGame& demo = fuzz::DemoGame::NewGameInput(kInputsPerGame);
    const bool server = data[0] & 1;
    const auto remote = data[0] & 2 ? fuzz::DemoSession::Remote::kPlaying : fuzz::DemoSession::Remote::kJoining;
    fuzz::DemoSession session(demo, server, remote);
    bool pending = false;
    for (size_t at = 1; at < size;) {
        const size_t length = data[at++];
        if (length == 0) {
            session.Frame(kFrameMs);
            pending = false;
            continue;
        }
        if (length > size - at)
            break;
        session.Queue(data + at, length);
        pending = true;
        at += length;
    }
    if (pending)
        session.Frame(kFrameMs);
    return 0;
}
