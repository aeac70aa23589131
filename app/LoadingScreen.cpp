#include "app/LoadingScreen.h"

#include "app/Placeholder.h"

void LoadingScreen::Stop() { TM_PLACEHOLDER_VOID(); }
