// A network session of the running demo game for one input, with the game's
// own links: installed as the application's session while it lives, so that
// each frame of the game handles what it received, moves joining players on
// and sends what it sends (into a transport with no peer).
//
// As a server, the peer is a remote player: the one in slot 1, who plays its
// own being in the local player's level, or one in slot 2 that has just
// connected (its connection announced) while the first plays on. The
// server's session is kept from input to input, as a server's lives as long
// as its game: its playing player's being is a layered character, whose
// graphics take far longer to build than an input to run, and is made once
// per game (again only when an input took it away). As a client, the peer
// is the server and the local player is the demo game's; a client's session
// is made for each input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
    static constexpr DPNID kJoiningId = 0x102;
    static constexpr int kJoiningSlot = 2;
    enum class Remote { kJoining, kPlaying };

    DemoSession(DemoGame& demo, bool server, Remote remote = Remote::kPlaying)
        : _demo(demo), _joining(server && remote == Remote::kJoining)
    {
        if (server) {
            _session = &KeptServer(demo);
            // Its remote player was heard from until now: only the input's
            // own time counts towards its time-out.
            demo.game->players[kRemoteSlot].lastMessageTime = _session->RealTime();
        } else {
            _own = std::make_unique<NetworkSession>();
            if (!_own->Init(false))
                std::abort();
            _own->running = true;
            _session = _own.get();
        }
        _previous = demo.app->network;
        demo.app->network = _session;
        if (_joining)
            AddJoining();
    }
    ~DemoSession()
    {
        if (_own) {
            _own->Close();
        } else {
            // The joining player leaves; what the frames did not take is dropped.
            PlayerSlot& joining = _demo.game->players[kJoiningSlot];
            if (_joining && joining.active && joining.networkId == kJoiningId)
                _demo.game->RemovePlayer(kJoiningSlot, 0, 0);
            _session->ProcessEvents(true);
        }
        _demo.app->network = _previous;
    }
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Hands the message to the session as the transport does, in a buffer
    // of its own size, from the peer; the next frame handles it.
    void Queue(const uint8_t* npData, size_t size)
    {
        _buffers.emplace_back(new uint8_t[size ? size : 1]);
        uint8_t* message = _buffers.back().get();
        if (size)
            std::memcpy(message, npData, size);
        DPNMSG_RECEIVE receive{sizeof receive, _joining ? kJoiningId : kRemoteId, nullptr, message, DWORD(size), 0};
        NetworkSession::MessageCallback(_session, DPN_MSGID_RECEIVE, &receive);
    }

    // A frame of the game ms later; what it did not take is dropped before
    // the buffers go.
    void Frame(int ms)
    {
        _demo.Frame(ms);
        _session->ProcessEvents(true);
        _buffers.clear();
    }

    // The message, then a frame.
    void Receive(const uint8_t* npData, size_t size, int ms)
    {
        Queue(npData, size);
        Frame(ms);
    }

    NetworkSession& Session() { return *_session; }

private:
    // The server's session of the running game with its remote player in
    // play, made anew for a new game and when the player or its being is gone.
    static NetworkSession& KeptServer(DemoGame& demo)
    {
        // Never destroyed at exit: closing it then would reach the rules'
        // tables after they are gone (the game goes with the process).
        static NetworkSession* kept = nullptr;
        static int generation = -1;
        if (kept && (generation != demo.Generation() || !RemotePlays(demo))) {
            // Closing it removes its remote players from the game.
            NetworkSession* previous = demo.app->network;
            demo.app->network = kept;
            kept->Close();
            demo.app->network = previous;
            delete kept;
            kept = nullptr;
        }
        if (!kept) {
            kept = new NetworkSession;
            if (!kept->Init(true))
                std::abort();
            kept->running = true;
            generation = demo.Generation();
            AddRemote(demo);
        }
        return *kept;
    }

    static bool RemotePlays(DemoGame& demo)
    {
        Game& game = *demo.game;
        const PlayerSlot& player = game.players[kRemoteSlot];
        const Level* level = game.GetLevel(game.GetLocalPlayerLevelIndex());
        return player.active && player.networkId == kRemoteId && player.beingIndex == kRemoteSlot && level &&
               player.levelSlot == game.GetLocalPlayerLevelIndex() &&
               game.World().HasBeing(*game.GetLevel(player.levelSlot), kRemoteSlot);
    }

    static void AddRemote(DemoGame& demo)
    {
        Game& game = *demo.game;
        if (game.AddPlayer(kRemoteSlot) != kRemoteSlot)
            std::abort();
        PlayerSlot& player = game.players[kRemoteSlot];
        player.networkId = kRemoteId;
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

    // As the session records a connection: what the slot held for the
    // joining player of an input before is not kept.
    void AddJoining()
    {
        Game& game = *_demo.game;
        if (game.AddPlayer(kJoiningSlot) != kJoiningSlot)
            std::abort();
        PlayerSlot& player = game.players[kJoiningSlot];
        player.networkId = kJoiningId;
        player.connectionState = NetworkSession::kJustAdded;
        player.lastMessageTime = _session->RealTime();
        player.levelSlot = 0;
    }

    static constexpr const char* kCharType = "player_knez";
    DemoGame& _demo;
    const bool _joining;
    std::unique_ptr<NetworkSession> _own; // a client's
    NetworkSession* _session = nullptr;
    NetworkSession* _previous = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> _buffers; // of the messages handed over since the last frame
};

} // namespace fuzz
