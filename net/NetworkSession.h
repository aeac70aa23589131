// The network session of the cooperative and deathmatch games: hosting,
// joining and the traffic between the players.
#pragma once

#include <cstdint>

class NetworkSession {
public:
    NetworkSession() = default;
    ~NetworkSession() = default;
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    // Ends the session; nothing when none runs.
    void Close();

    // The per-pass steps of a running game; false ends the game's pass.
    bool ProcessEvents(bool discard);
    bool AdvanceConnections();
    bool Update();
    // Drops a client's connection.
    void DestroyClient(uint32_t networkId);
    // Tells everybody that a player left (message 1).
    bool SendPlayerRemoved(uint32_t networkId, int32_t reason);
    // A server tells a player's client to play an interface sound (message 23).
    bool SendPlaySound(int playerSlot, const char* npSound, double gain, double dx, double dy, double extra);
    // A server tells a player's client that its panel changed (message 21).
    bool SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param);
    // A client asks the server to open or close its panel (message 22).
    bool SendPanelRequest(int kind, int32_t target);
    // A client tells the server which being its player estimates (message
    // 26; -1 none).
    bool SendEstimateTarget(int32_t being);

    // A server tells a player's client to change to the level (message 3).
    bool SendLevelChange(int playerSlot, const char* npLevelName);
    // Message 19: a server sends the line to every other player, a client
    // its own line to the server; true on success.
    bool SendChatText(int playerSlot, const char16_t* npLine);

    bool running = false; // a session is hosted or joined
    bool server = false;  // this process hosts it
};
