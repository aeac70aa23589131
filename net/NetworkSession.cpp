#include "net/NetworkSession.h"

#include "app/Placeholder.h"

void NetworkSession::Close() { TM_PLACEHOLDER_VOID(); }
bool NetworkSession::ProcessEvents(bool discard) { TM_PLACEHOLDER(true); }
bool NetworkSession::AdvanceConnections() { TM_PLACEHOLDER(true); }
bool NetworkSession::Update() { TM_PLACEHOLDER(true); }
void NetworkSession::DestroyClient(uint32_t networkId) { TM_PLACEHOLDER_VOID(); }
bool NetworkSession::SendPlayerRemoved(uint32_t networkId, int32_t reason) { TM_PLACEHOLDER(false); }
bool NetworkSession::SendEstimateTarget(int32_t being) { TM_PLACEHOLDER(false); }
