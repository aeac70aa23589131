#include "chargfx/character/CharacterGfx.h"

#include <cstring>

#include "chargfx/types/CharGfxType.h"

CharacterGfx::~CharacterGfx()
{
    ReleaseCharGfxType(type);
    type = nullptr;
    delete[] name;
}

CharacterGfx* CreateCharacterGfxFromContainer(const char* npName, SerialReader& container, FrameSource* npFrames)
{
    CharGfxType* type = CreateCharGfxTypeFromContainer(npName, container, npFrames);
    if (!type->IsUsable()) {
        ReleaseCharGfxType(type);
        return nullptr;
    }
    auto* character = new CharacterGfx;
    character->type = type;
    if (npName) {
        const size_t length = std::strlen(npName);
        character->name = new char[length + 1];
        std::memcpy(character->name, npName, length + 1);
    }
    return character;
}
