#include "app/DebugLink.h"

#include "app/Placeholder.h"

namespace DebugLink {

void SendBeings() { TM_PLACEHOLDER_VOID(); }

} // namespace DebugLink
