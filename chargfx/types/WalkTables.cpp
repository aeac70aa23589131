// The walk geometry tables of a character type (frame drift, frame offsets,
// move infos).
#include "app/Placeholder.h"
#include "chargfx/types/CharGfxType.h"

void CharGfxType::BuildFrameDrift() { TM_PLACEHOLDER_VOID(); }
bool CharGfxType::BuildFrameOffsets() { TM_PLACEHOLDER(false); }
void CharGfxType::CreateMoveInfos() { TM_PLACEHOLDER_VOID(); }
