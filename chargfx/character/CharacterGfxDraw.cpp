// Drawing a character, its shadows and its hit tests.
#include "app/Placeholder.h"
#include "chargfx/character/CharacterGfx.h"

bool CharacterGfx::HitTest(int px, int py, bool boundsOnly) { TM_PLACEHOLDER(false); }

bool CharacterGfx::IntersectsRect(const Rect* view) { TM_PLACEHOLDER(false); }

void CharacterGfx::Draw(int viewX, int viewY, const Rect* clip) { TM_PLACEHOLDER_VOID(); }

void CharacterGfx::DrawAbove(int viewX, int viewY, const Rect* clip) { TM_PLACEHOLDER_VOID(); }
