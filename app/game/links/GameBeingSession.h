// The beings' links into the running game: the session a being reads and
// changes (the game with its levels, players, scenes and camera, the
// interface and the network session) and the BeingLinks the application
// hands to every being it creates.
//
// The application makes one GameBeingLinks for the whole run. Every call
// reaches the application's managers when it is made, so a game world or
// services installed later (tests) are the ones used.
#pragma once

#include <memory>

#include "world/beings/BeingLinks.h"

class Application;

// A session over the application's game; every call answers its neutral
// value while there is no game.
std::unique_ptr<BeingSession> CreateGameBeingSession(Application& app);

struct GameBeingLinks {
    // The character types, item database and inventory manager of the
    // application, the rules engine as the beings see it (from the rules
    // links, which must exist), this session and the character graphics
    // with the character types' moves databases.
    explicit GameBeingLinks(Application& app);
    ~GameBeingLinks();
    GameBeingLinks(const GameBeingLinks&) = delete;
    GameBeingLinks& operator=(const GameBeingLinks&) = delete;

    std::unique_ptr<BeingSession> session;
    std::unique_ptr<CharacterGfxFactory> gfx;
    BeingLinks links;
};
