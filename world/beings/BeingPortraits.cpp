// The being's portraits in the HUD.
#include "app/Placeholder.h"
#include "world/beings/Being.h"

void Being::CreatePortrait() { TM_PLACEHOLDER_VOID(); }

void Being::UpdatePortraits() { TM_PLACEHOLDER_VOID(); }

void Being::ReleasePortrait() { TM_PLACEHOLDER_VOID(); }
