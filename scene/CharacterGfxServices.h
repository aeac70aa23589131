// What the scene graphics ask of the character graphics: loading character
// graphics types and layer parts for their caches, starting the preload of
// a type, and making a character's graphics from a .chr file. The character
// graphics register their implementation at start-up; until one is
// registered every such request fails (null, false).
#pragma once

class CharGfxTypeCacheElement;
class LayerPartEntry;
class Movable;

class CharacterGfxServices {
public:
    virtual ~CharacterGfxServices() = default;

    // A character graphics type loaded from its name: a new type with one
    // reference and its memory size set, or null.
    virtual CharGfxTypeCacheElement* LoadCharGfxType(const char* name, int flags) = 0;
    // Starts the asynchronous load of a type for a preload handle: the type
    // (null when there is none) and whether it belongs to CharGfxTypeCache.
    virtual CharGfxTypeCacheElement* StartCharGfxTypePreload(const char* name, int flags, bool* inCache) = 0;
    // Fills the entry's buffers from the .lp2 file of its name; false when
    // the file cannot be read.
    virtual bool LoadLayerPart(LayerPartEntry& entry) = 0;
    // CreateCharacterGfx: a new character's graphics from a .chr file (load
    // flags 0 without bitmaps, 1 an extra layer, 2 full loading), or null.
    virtual Movable* CreateCharacterGfx(const char* chrPath, int loadFlags) = 0;
    // CharacterGfx::RespawnCharacter: restarts the character in its
    // automaton's start state facing the direction (0..7).
    virtual void RespawnCharacter(Movable* character, int direction, int variant) = 0;
    // CharacterGfx::GetBasePos: the level position of the character's feet,
    // which a scene's camera follows; false for an object that is not a
    // character (the camera then takes the object's position).
    virtual bool GetBasePos(Movable* character, int* x, int* y) { return false; }
};

// Registers the services (null: none).
void SetCharacterGfxServices(CharacterGfxServices* services);
CharacterGfxServices* GetCharacterGfxServices();
