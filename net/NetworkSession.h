// The network session of the cooperative and deathmatch games: hosting,
// joining and the traffic between the players.
#pragma once

class NetworkSession {
public:
    NetworkSession() = default;
    ~NetworkSession() = default;
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    // Ends the session; nothing when none runs.
    void Close();
};
