// A preload handle of a character type: the scene's preload list makes one
// per character it will need soon, which starts reading the character's
// folder in the background; Take then finishes the type (from the cache when
// it was there already).
#pragma once

#include <cstdint>

class CharGfxType;

class CharGfxTypePreload {
public:
    // Null without a name or while folder reads of characters are off.
    static CharGfxTypePreload* Create(const char* npName);
    // The finished type with one more reference (the caller's).
    CharGfxType* Take();
    // Lowers the count; at 0 the handle goes, and with it its reference to
    // the type (a type that never reached the cache is deleted).
    void Release();

    const char* GetName() const { return name; }

    char* name = nullptr;
    int32_t refCount = 1;
    CharGfxType* type = nullptr; // one reference once done
    uint8_t done = 0;
    uint8_t cached = 0; // the type belongs to the CharGfxType cache

private:
    CharGfxTypePreload() = default;
    ~CharGfxTypePreload();
};
