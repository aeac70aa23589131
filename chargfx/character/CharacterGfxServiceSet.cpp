/*
 * Connects the scene's service interface to the character graphics by forwarding requests for
 * types, layer parts and characters to the functions and CharacterGfx methods that do the work.
 * Registration hands the scene a pointer to one static object, which therefore stays valid after
 * the call returns.
 */
#include "chargfx/character/CharacterGfxServiceSet.h"

#include <utility>
#include <vector>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/files/LayerPartFile.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/types/CharGfxTypePreload.h"
#include "scene/CharacterGfxServices.h"

namespace {

class CharacterGfxServiceSet : public CharacterGfxServices {
public:
    CharGfxTypeCacheElement* LoadCharGfxType(const char* name, int flags) override
    {
        const int32_t loadFlags = flags;
        return CreateCharGfxType(name, &loadFlags);
    }
    CharGfxTypeCacheElement* StartCharGfxTypePreload(const char* name, int flags, bool* inCache) override
    {
        return ::StartCharGfxTypePreload(name, inCache);
    }
    bool LoadLayerPart(LayerPartEntry& entry) override
    {
        std::vector<uint8_t> bytes;
        // On a failed read entry.data is left as it was.
        if (!ReadLayerPartFile(entry.GetName(), bytes))
            return false;
        entry.data = new SharedBuffer(std::move(bytes));
        return true;
    }
    Movable* CreateCharacterGfx(const char* chrPath, int loadFlags) override
    {
        return ::CreateCharacterGfx(chrPath, loadFlags);
    }
    void RespawnCharacter(Movable* character, int direction, int state) override
    {
        // The cast yields null for a null pointer or another kind of Movable, and the request is
        // then ignored.
        if (auto* graphics = dynamic_cast<CharacterGfx*>(character))
            graphics->RespawnCharacter(direction, state);
    }
    bool GetBasePos(Movable* character, int* x, int* y) override
    {
        // For anything but a CharacterGfx the answer is false and x and y stay unwritten.
        const auto* graphics = dynamic_cast<const CharacterGfx*>(character);
        return graphics && graphics->GetBasePos(x, y);
    }
};

} // namespace

void RegisterCharacterGfxServices()
{
    static CharacterGfxServiceSet services;
    SetCharacterGfxServices(&services);
}
