// The being's graphics: the event callback, the speed ratio, the moves of
// the held weapon, the character sounds, the light and the selection circle.
#include "app/Placeholder.h"
#include "world/beings/Being.h"

void Being::OnGfxEvent(int event, const void* data)
{
    if (event == kGfxEventLayerAnimationEnd) {
        const auto* end = static_cast<const AttachedAnimationEnd*>(data);
        if (end != nullptr && end->being != nullptr)
            end->being->OnEffectAnimationFinished(end->index);
        return;
    }
    TM_PLACEHOLDER_VOID();
}

void Being::UpdateSpeedRatio() { TM_PLACEHOLDER_VOID(); }

void Being::UpdateLight() { TM_PLACEHOLDER_VOID(); }

void Being::UpdateSelectionCircle() { TM_PLACEHOLDER_VOID(); }

bool Being::PlaySound(int event) { TM_PLACEHOLDER(true); }

void Being::ReleaseMoves() { TM_PLACEHOLDER_VOID(); }
