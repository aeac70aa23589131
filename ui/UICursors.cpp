#include "ui/UICursors.h"

#include "foundation/Placeholder.h"

void UICursors::SetPosition(int x, int y) { TM_PLACEHOLDER_VOID(); }
void UICursors::SetCursor(Animation* npCursor) { TM_PLACEHOLDER_VOID(); }
bool UICursors::IsDefaultCursor() { TM_PLACEHOLDER(false); }
void UICursors::Draw(UI* npUI) { TM_PLACEHOLDER_VOID(); }
