// The rules engine's network requests and notices as the running game sends
// them: a client's requests go to the server, a server's notices to a
// remote player's client, each through the application's network session
// when one of that role is running (otherwise nothing is sent). The game's
// rules session derives from this class; the network session's own links
// to the game are made by CreateGameNetworkLinks (net/NetworkLinks.h).
#pragma once

#include <cstdint>

#include "rules/RulesLinks.h"

class Application;
class NetworkSession;

class GameNetworkRequests : public RulesSession {
public:
    explicit GameNetworkRequests(Application& app) : _application(app) {}

    bool SendActionRequest(int kind, uint32_t flags, int mouseMode, int32_t a, int32_t b, int32_t c,
                           const char* npText) override;
    bool SendQuickWeaponsRequest(int set) override;
    bool SendUseItemRequest(int32_t place, int32_t index, int32_t target, int32_t x, int32_t y) override;
    bool SendDestroyItemRequest(int kind, int32_t place, int32_t index) override;
    bool SendSpendPointsRequest(int32_t attribute, int32_t skill, int32_t amount) override;
    void SendConfirmPointsRequest() override;
    void SendDialogueStarted(int playerSlot, int32_t partner) override;
    void SendDialogueAnswers(int playerSlot, int listId, const uint8_t* npIds, const char16_t* const* npTexts,
                             int count, int visible) override;
    void SendDialogueEnded(int playerSlot) override;
    bool SendQuickWeapons(int playerSlot, int set) override;
    bool SendWorldState(int playerSlot, int mode) override;

private:
    // The running network session of a client, of a server; null otherwise.
    NetworkSession* Client() const;
    NetworkSession* Server() const;

    Application& _application;
};
