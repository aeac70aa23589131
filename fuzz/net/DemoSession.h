// A network session of the running demo game for one input, with the game's
// own links: installed as the application's session while it lives, so that
// each frame of the game handles what it received, moves joining players on
// and sends what it sends (into a transport with no peer).
//
// As a server, the peer is the remote player in slot 1, either joining (as a
// connection just announced) or playing its own being in the local player's
// level. As a client, the peer is the server and the local player is the
// demo game's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "fuzz/DemoGame.h"
#include "net/NetworkSession.h"
#include "rules/PlayerSlot.h"
#include "world/level/Level.h"

namespace fuzz {

class DemoSession {
public:
    static constexpr DPNID kRemoteId = 0x101;
    static constexpr int kRemoteSlot = 1;
    enum class Remote { kJoining, kPlaying };

    DemoSession(DemoGame& demo, bool server, Remote remote = Remote::kPlaying) : _demo(demo)
    {
        if (!session.Init(server))
            std::abort();
        session.running = true;
        _previous = demo.app->network;
        demo.app->network = &session;
        if (server)
            AddRemote(remote);
    }
    ~DemoSession()
    {
        session.Close(); // the remote player leaves with the session
        _demo.app->network = _previous;
    }
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Hands the message to the session as the transport does, in a buffer
    // of its own size, and runs a frame of the game ms later.
    void Receive(const uint8_t* npData, size_t size, int ms)
    {
        const std::unique_ptr<uint8_t[]> message(new uint8_t[size ? size : 1]);
        if (size)
            std::memcpy(message.get(), npData, size);
        DPNMSG_RECEIVE receive{sizeof receive, kRemoteId, nullptr, message.get(), DWORD(size), 0};
        NetworkSession::MessageCallback(&session, DPN_MSGID_RECEIVE, &receive);
        _demo.Frame(ms);
        // What the frame did not take is dropped before the buffer goes.
        session.ProcessEvents(true);
    }

    NetworkSession session;

private:
    void AddRemote(Remote remote)
    {
        Game& game = *_demo.game;
        if (game.AddPlayer(kRemoteSlot) != kRemoteSlot)
            std::abort();
        PlayerSlot& player = game.players[kRemoteSlot];
        player.networkId = kRemoteId;
        if (remote == Remote::kJoining)
            return;
        // Its character beside the local player's, as a join leaves it.
        const int levelSlot = game.GetLocalPlayerLevelIndex();
        Level* level = game.GetLevel(levelSlot);
        if (level && game.World().AddBeing(*level, kCharType, true, kRemoteSlot, nullptr, 0) == kRemoteSlot) {
            player.levelSlot = levelSlot;
            player.beingIndex = kRemoteSlot;
            player.newPlayerFlag = 0;
            game.SetPlayerBeing(kRemoteSlot, kRemoteSlot);
        }
        player.connectionState = NetworkSession::kPlaying;
    }

    static constexpr const char* kCharType = "player_knez";
    DemoGame& _demo;
    NetworkSession* _previous = nullptr;
};

} // namespace fuzz
