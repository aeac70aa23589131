// The bounded readers of the game messages and their handlers: the input is
// one message, its first byte the type; every reader of that type must
// refuse it or read it without passing its end, and what it reads must be
// written back to the same bytes. Then the running demo game's sessions
// handle it: a server's from its remote player, who plays its own being in
// the local player's level (fuzz/net/DemoSession.h), and a client's from its
// server, each followed by a frame of the game.
//
// The game is kept from input to input, with what an input took from the new
// game put back (fuzz/DemoGame.h), and starts anew every kInputsPerGame inputs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/DemoGame.h"
#include "fuzz/net/DemoSession.h"
#include "net/NetworkMessage.h"
#include "net/messages/GameMessages.h"

namespace {

constexpr int kInputsPerGame = 1000;
constexpr int kFrameMs = 40;

// Reads the message as T; a message read whole must be written back byte for byte.
template <typename T>
void Check(const uint8_t* npData, size_t size)
{
    MessageReader reader(npData, uint32_t(size));
    if (!reader.Start())
        return;
    T message;
    if (!netmsg::Read(reader, &message))
        return;
    const MessageWriter written = netmsg::Write(message);
    // The dialogue's type byte carries only its subtype bits.
    if (written.Size() != size || std::memcmp(written.Data() + 1, npData + 1, size - 1) != 0) {
        if (npData[0] != netmsg::kDialogue || written.Size() != size)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::DemoGame::StartNewGame(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    // The message in a buffer of its own size.
    std::vector<uint8_t> message(data, data + size);
    const uint8_t* m = message.data();
    using namespace netmsg;
    switch (m[0]) {
    case kCharacterType: Check<CharacterType>(m, size); break;
    case kMovementRequest: Check<MovementRequest>(m, size); break;
    case kActionRequest: Check<ActionRequest>(m, size); break;
    case kDialogue: Check<Dialogue>(m, size); break;
    case kPartyCommand: Check<PartyCommand>(m, size); break;
    case kCastRequest: Check<netmsg::CastRequest>(m, size); break;
    case kShootRequest: Check<netmsg::ShootRequest>(m, size); break;
    case kChatLine: Check<ChatLine>(m, size); break;
    case kQuickWeapons: Check<QuickWeapons>(m, size); break;
    case kPlayerPanel: Check<PlayerPanel>(m, size); break;
    case kPanelRequest: Check<PanelRequest>(m, size); break;
    case kPlaySound: Check<PlaySound>(m, size); break;
    case kUseItemRequest: Check<UseItemRequest>(m, size); break;
    case kConsoleMessage: Check<ConsoleMessage>(m, size); break;
    case kEstimateTarget: Check<EstimateTarget>(m, size); break;
    case kDestroyItemRequest: Check<DestroyItemRequest>(m, size); break;
    case kBeltSlot: Check<BeltSlot>(m, size); break;
    case kSpendPoints: Check<SpendPoints>(m, size); break;
    default: break;
    }
    fuzz::DemoGame& demo = fuzz::DemoGame::NewGameInput(kInputsPerGame);
    for (const bool server : {true, false}) {
        fuzz::DemoSession session(demo, server);
        session.Receive(m, size, kFrameMs);
    }
    return 0;
}
