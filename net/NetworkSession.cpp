#include "net/NetworkSession.h"

#include "app/Placeholder.h"

void NetworkSession::Close() { TM_PLACEHOLDER_VOID(); }
