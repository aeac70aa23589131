#include "net/NetworkSession.h"

#include "foundation/Placeholder.h"

void NetworkSession::Close() { TM_PLACEHOLDER_VOID(); }
bool NetworkSession::ProcessEvents(bool discard) { TM_PLACEHOLDER(true); }
bool NetworkSession::AdvanceConnections() { TM_PLACEHOLDER(true); }
bool NetworkSession::Update() { TM_PLACEHOLDER(true); }
void NetworkSession::DestroyClient(uint32_t networkId) { TM_PLACEHOLDER_VOID(); }
bool NetworkSession::SendPlayerRemoved(uint32_t networkId, int32_t reason) { TM_PLACEHOLDER(false); }
bool NetworkSession::SendPlaySound(int playerSlot, const char* npSound, double gain, double dx, double dy,
                                   double extra)
{
    TM_PLACEHOLDER(false);
}
bool NetworkSession::SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param) { TM_PLACEHOLDER(false); }
bool NetworkSession::SendPanelRequest(int kind, int32_t target) { TM_PLACEHOLDER(false); }
bool NetworkSession::SendLevelChange(int playerSlot, const char* npLevelName) { TM_PLACEHOLDER(false); }
bool NetworkSession::SendChatText(int playerSlot, const char16_t* npLine) { TM_PLACEHOLDER(false); }
bool NetworkSession::SendEstimateTarget(int32_t being) { TM_PLACEHOLDER(false); }
