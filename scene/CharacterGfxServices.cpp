/*
 * Keeps one unowned pointer that callers fetch and must check for null.
 */
#include "scene/CharacterGfxServices.h"

namespace {
CharacterGfxServices* g_services = nullptr;
}

void SetCharacterGfxServices(CharacterGfxServices* services) { g_services = services; }

CharacterGfxServices* GetCharacterGfxServices() { return g_services; }
