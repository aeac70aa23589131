#include "ui/UI.h"

#include "app/Placeholder.h"

void UI::UpdateScreenSize() { TM_PLACEHOLDER_VOID(); }
