// What the network session uses of the game: the player slots, the clock, the
// levels and the beings. The application's links go to the running Game;
// tests install their own.
#pragma once

#include <cstdint>

struct PlayerSlot;

class NetworkLinks {
public:
    virtual ~NetworkLinks() = default;

    // ---- clocks (microseconds)
    // The game time of the current pass (stamps and time-outs).
    virtual int64_t FrameTime() = 0;
    // The live game clock (pings and pongs).
    virtual int64_t LiveTime() = 0;
    virtual void SetGameTime(int64_t time) = 0;

    // ---- players
    // Slot 0..15; null outside or without a game.
    virtual PlayerSlot* Player(int slot) = 0;
    virtual int LocalPlayerSlot() = 0;
    virtual void SetLocalPlayer(int slot) = 0;
    // The slot used (-1: the first free one), or -1.
    virtual int AddPlayer(int slot) = 0;
    virtual void RemovePlayer(int slot, int notify, int reason) = 0;
    virtual void ResetPlayerView(int slot) = 0;
    virtual bool SetPlayerBeing(int slot, int being) = 0;

    // ---- the game
    virtual uint8_t GameType() = 0;
    virtual void SetGameType(uint8_t type) = 0;
    virtual int32_t Fame() = 0;
    virtual void SetFame(int32_t fame) = 0;
    // The main loop may present frames from now on.
    virtual void SetDeviceReady() = 0;
    virtual void ShowErrorBox(const char* npMessage) = 0;
    // Lets the window system run while the session waits.
    virtual void PumpWindowEvents() = 0;
    virtual void Log(const char* npLine) = 0;

    // ---- levels and beings
    // The name of the level loaded in the slot; null when the slot is empty.
    virtual const char* LevelName(int levelSlot) = 0;
    virtual void UnloadLevel(int levelSlot, int flags) = 0;
    // The slot the level loaded into, or -1.
    virtual int LoadLevel(const char* npName, int flags) = 0;
    virtual void SetCurrentLevel(int levelSlot) = 0;
    // The centre of the server player's own character's base; false when it
    // has none.
    virtual bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) = 0;
    // Puts the being at the point, starts its character graphics anew and
    // moves the beings it overlaps.
    virtual void PlaceBeing(int levelSlot, int being, int x, int y) = 0;
};

// The links to the application's running game.
NetworkLinks* CreateGameNetworkLinks();
