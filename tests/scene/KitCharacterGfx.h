// Test kit: a stand-in for the character graphics behind the scene's
// CharacterGfxServices - types of given memory sizes that record their end,
// layer parts of given bytes, and characters that remember how they were
// made and restarted. Registered while the object lives.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scene/CharacterGfxServices.h"
#include "scene/Interactive.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/caches/LayerPartCache.h"

namespace scenekit {

// What happened to the fake types, by name.
struct TypeLedger {
    // Multisets keep repeats, so a test can count how often types of the same name came to an end.
    std::multiset<std::string> deleted;
    std::multiset<std::string> bitmapsReleased;
};

// A cache element that only has a name and a memory size, and reports its end and its bitmap
// releases to the ledger. The ledger is not owned, may be null, and must otherwise outlive the
// element.
class FakeCharGfxType : public CharGfxTypeCacheElement {
public:
    FakeCharGfxType(const char* name, uint32_t size, TypeLedger* ledger) : CharGfxTypeCacheElement(name), ledger(ledger)
    {
        memorySize = size;
    }
    ~FakeCharGfxType() override
    {
        // The base class still holds the name while this destructor body runs; a null name is
        // recorded as an empty string.
        if (ledger)
            ledger->deleted.insert(name ? name : "");
    }
    void ReleaseBitmaps() override
    {
        if (ledger)
            ledger->bitmapsReleased.insert(name ? name : "");
    }

    TypeLedger* ledger;
};

class FakeCharacter : public Movable {
public:
    void Update() override {}
    bool HitTest(int, int, bool) override { return false; }
    int DoCommand(int, int, int) override { return 0; }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    bool IntersectsRect(const Rect*) override { return false; }
    void SetPosition(int newX, int newY) override
    {
        x = newX;
        y = newY;
    }
    void UpdateDrawIndex(TransparencyMap*, int, int) override {}

    std::string path;
    // The -1 here and in direction shows that no value was given yet, so a test can tell whether
    // the services set it.
    int loadFlags = -1;
    int direction = -1, variant = 0;
    int baseDx = 0, baseDy = 0; // the feet relative to the position
};

// Registers itself as the character graphics services when built and clears the registration when
// destroyed. It does not restore an earlier one, so keep one alive at a time.
class FakeCharacterGfx : public CharacterGfxServices {
public:
    FakeCharacterGfx() { SetCharacterGfxServices(this); }
    ~FakeCharacterGfx() override { SetCharacterGfxServices(nullptr); }
    FakeCharacterGfx(const FakeCharacterGfx&) = delete;
    FakeCharacterGfx& operator=(const FakeCharacterGfx&) = delete;

    CharGfxTypeCacheElement* LoadCharGfxType(const char* name, int flags) override
    {
        // Counts every attempt, including those that return null for a name not in typeSizes.
        ++typeLoads;
        const auto it = typeSizes.find(name);
        return it == typeSizes.end() ? nullptr : new FakeCharGfxType(name, it->second, &ledger);
    }
    CharGfxTypeCacheElement* StartCharGfxTypePreload(const char* name, int flags, bool* inCache) override
    {
        ++preloads;
        *inCache = preloadFromCache;
        // Either the type comes from the cache, or a new one of size 0 is handed out without
        // looking in typeSizes.
        if (preloadFromCache)
            return CharGfxTypeCache::Get(name, flags);
        return new FakeCharGfxType(name, 0, &ledger);
    }
    bool LoadLayerPart(LayerPartEntry& entry) override
    {
        const auto it = layerParts.find(entry.name);
        if (it == layerParts.end())
            return false;
        // The entry gets its own new buffer; when the name is not listed, the entry is left
        // untouched.
        entry.data = new SharedBuffer(it->second);
        return true;
    }
    Movable* CreateCharacterGfx(const char* chrPath, int loadFlags) override
    {
        if (!characters.count(chrPath))
            return nullptr;
        auto* c = new FakeCharacter;
        c->path = chrPath;
        c->loadFlags = loadFlags;
        return c;
    }
    void RespawnCharacter(Movable* character, int direction, int variant) override
    {
        // The cast is unchecked, so the character must be one made by CreateCharacterGfx.
        auto* c = static_cast<FakeCharacter*>(character);
        c->direction = direction;
        c->variant = variant;
    }
    bool GetBasePos(Movable* character, int* x, int* y) override
    {
        // Here null or another kind of Movable is refused, and x and y keep their values.
        auto* c = dynamic_cast<FakeCharacter*>(character);
        if (!c)
            return false;
        *x = c->x + c->baseDx;
        *y = c->y + c->baseDy;
        return true;
    }

    std::map<std::string, uint32_t> typeSizes;            // types that load, with their sizes
    std::map<std::string, std::vector<uint8_t>> layerParts; // .lp2 files that load
    std::set<std::string> characters;                     // .chr files that load
    bool preloadFromCache = true;
    int typeLoads = 0, preloads = 0;
    // Types made here hold this address, so they must be destroyed before this object.
    TypeLedger ledger;
};

} // namespace scenekit
