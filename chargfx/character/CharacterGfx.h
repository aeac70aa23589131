// The character graphics object: what the type loaders and the cached
// character containers need of it so far (a character holding a type).
#pragma once

class CharGfxType;
class FrameSource;
class SerialReader;

class CharacterGfx {
public:
    CharacterGfx() = default;
    // Gives back the reference to the type.
    ~CharacterGfx();
    CharacterGfx(const CharacterGfx&) = delete;
    CharacterGfx& operator=(const CharacterGfx&) = delete;

    char* name = nullptr;
    CharGfxType* type = nullptr; // one reference
};

// A character whose type comes from a packed character record of a cached
// character container: the cached type of that name (one more reference),
// else a type read from the container (not entered into the cache). Null
// when the type is not usable.
CharacterGfx* CreateCharacterGfxFromContainer(const char* npName, SerialReader& container, FrameSource* npFrames);
