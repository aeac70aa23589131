// The synchronous builder of layered player characters: it works on the
// calling thread from the ".chr" files of each layer, part and weapon variant
// ("animations\hlavni_postavy\<type>\<part>\<weapon folder>\<layer>.chr"),
// stacks the layers of a part as a layer chain of CharacterGfx, lets the
// chain z-combine its move animations and merges the parts into one
// character.
//
// The part list keeps one entry per (layer, part, variant) with its loaded
// graphics; by load mode an entry loads nothing (0), starts a preload of its
// type (1) or builds its graphics at once (2).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/builder/LayerParts.h"

class CharacterGfx;
class CharGfxTypePreloadHandle;
class UniMove;

class MainCharacterPart {
public:
    MainCharacterPart() = default;
    ~MainCharacterPart();
    MainCharacterPart(const MainCharacterPart&) = delete;
    MainCharacterPart& operator=(const MainCharacterPart&) = delete;

    // False for an entry left without a layer name, variant -1 or no char
    // type. An entry holding the same layer (any case), variant, part and
    // char type stays as it is; else what it loaded is let go, the fields
    // are set and the load mode applies (1 preload, 2 build).
    bool Set(const char* npLayer, int variant, int part, const char* npCharType, int mode);
    // True when the entry has a preload or graphics already, or now started
    // a preload of its file.
    bool Preload();
    // A copy of the entry's graphics (standing in the start state), which are
    // made first when needed; null when the file gives none.
    CharacterGfx* Build();
    // The entry's ".chr" file.
    std::string GetPath() const;

    std::string layer;
    int variant = -1;
    int part = 0;
    std::string charType;
    CharGfxTypePreloadHandle* preload = nullptr;
    CharacterGfx* graphics = nullptr;

private:
    void ReleaseLoaded();
};

class MainCharacterPartList {
public:
    // The entry of the layer's file for the part and category: an existing
    // one, or the previous layer's entry of that part reused, or a new one.
    // Null (and no entry left) when no variant exists or it cannot be set.
    MainCharacterPart* Get(const char* npLayer, const char* npCharType, int category, int part,
                           const char* npPreviousLayer);
    // Get for every part the category uses; false at the first failure.
    bool AddLayerParts(const char* npLayer, const char* npCharType, int category, const char* npPreviousLayer);
    // A new copy of the layer's graphics of the part: from the entry of the
    // category's variant, or (with create) from a new entry.
    CharacterGfx* GetGfx(const char* npLayer, const char* npCharType, int category, int part, bool create);
    // Stores the mode; 1 preloads and 2 builds every entry now.
    void SetLoadMode(int mode);
    // Every entry of the layer (any case).
    void RemoveLayer(const char* npLayer);
    bool Remove(const char* npLayer, const char* npCharType, int variant, int part);
    MainCharacterPart* Find(const char* npLayer, const char* npCharType, int variant, int part) const;
    void Clear() { entries.clear(); }

    std::vector<std::unique_ptr<MainCharacterPart>> entries;
    int loadMode = 0;
    FileExistsProbe exists; // replaces the data-file probe when set
};

class CharacterGfxCreator {
public:
    static constexpr const char* kBaseLayer = "base_char";

    // Null, empty or equal names are ignored. Another char type (copied)
    // clears the parts and layers and makes the "base_char" entries.
    void SetCharType(const char* npName);
    void SetWeaponCategory(int category);
    // With detection a weapon layer switches the category first.
    void AddLayer(const char* npName, bool detectWeapon);
    // Always false; removing a weapon (with detection) sets category 0.
    bool RemoveLayer(const char* npName, bool detectWeapon);
    // Whether the old name was a layer; its entries are reused for the new.
    bool RenameLayer(const char* npOld, const char* npNew, bool detectWeapon);

    // The "base_char" graphics of the part as a layer head (its type a
    // private copy) with every layer's graphics chained behind; null when a
    // layer cannot be appended (reported) or the builder is not set up.
    CharacterGfx* PrepareLayers(int part);
    // The prepared layers z-combined into the head; null (reported, the
    // graphics deleted) when the combination fails.
    CharacterGfx* ZCombinePreparedLayers(CharacterGfx* npGraphics);
    // The whole character: part 0 with the other used parts merged in; null
    // on any failure or while pictures do not load at once.
    CharacterGfx* Build();
    // A UniMove of the source action from the combined graphics of the part.
    UniMove* BuildUniMove(int part, int sourceAction, int actionNumber, int32_t* npFirst);

    int32_t weaponCategory = -1;
    std::string charType;
    std::vector<std::string> layerNames;
    MainCharacterPartList parts;
};
