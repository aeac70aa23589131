#include "app/DebugLink.h"

#include "app/Placeholder.h"

namespace DebugLink {

void FindToolWindow() { TM_PLACEHOLDER_VOID(); }
void Open(Application* npApplication) { TM_PLACEHOLDER_VOID(); }
void SendCurrentDirectory() { TM_PLACEHOLDER_VOID(); }
void SendBeings() { TM_PLACEHOLDER_VOID(); }
void SendPath(int being, const int32_t* npPath) { TM_PLACEHOLDER_VOID(); }

} // namespace DebugLink
