// One character type: the attribute block its beings copy, its money range,
// starting and trade items, default weapon and armour, graphics layers,
// moves file and sounds. Types are rows of "Data\main.cht" (CharTypeTable).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/Containers/DynArray.h"
#include "world/chartypes/CharAttributes.h"
#include "world/items/ItemTypes.h"

class ItemDatabase;

// cht_flags of a type's item entry (bit values).
constexpr int32_t kChtEquip = 1;        // given to a new being and equipped
constexpr int32_t kChtLater = 2;        // created later by the rules engine, not given at creation
constexpr int32_t kChtAttributeMask = 12;
constexpr int32_t kChtTypeAttributes = 0;    // the item type's own attributes
constexpr int32_t kChtMagicAttributes = 4;   // random magic attributes
constexpr int32_t kChtGreaterAttributes = 8; // random greater attributes
constexpr int32_t kChtNoAttributes = 12;     // nothing further
constexpr int32_t kChtMarkItem = 16;    // the item gets kItemFromCharType

// One entry of a type's items list. Entries given neither kChtEquip nor
// kChtLater are a trader's wares.
struct CharTypeItem {
    int32_t cht_flags = 0;
    ItemRecord item;
};

// Sound kinds, in the order of the type's sound names.
enum CharSoundKind : int {
    kSoundDefault = 0,
    kSoundWalkGrass = 1, // 1..5: footsteps
    kSoundWalkEarth = 2,
    kSoundWalkStone = 3,
    kSoundWalkWood = 4,
    kSoundWalkWater = 5,
    kSoundDeath = 6,
    kSoundHit = 7,
    kSoundHitSmall = 8,
    kSoundCallHelp = 9,
    kSoundCallTrap = 10,
    kSoundEnemySeen = 11,
    kSoundAttack = 12,
    kSoundAttack2 = 13,
    kSoundMusicFight = 14, // the music played while the type fights; never loaded as waves
};

constexpr int kSoundNameCount = 15;  // the 14 sound kinds and Music_Fight
constexpr int kSoundKindCount = 14;  // kinds with loaded variants
constexpr int kSoundVariants = 5;    // names per kind
constexpr int kSoundNameSize = 150;  // at most 149 characters
constexpr int kShopItemClasses = 17;

inline bool IsFootstepSound(int kind) { return kind >= kSoundWalkGrass && kind <= kSoundWalkWater; }

// One graphics layer of the type's layer list.
struct CharTypeLayer {
    std::string name;
    uint8_t flags = 0;
    std::vector<int32_t> itemTypes; // empty: every being of the type wears the layer
};

struct CharType {
    CharAttributes attribs; // the attribute block
    int32_t MinMoney = 0;
    int32_t MaxMoney = 0;
    DynArray<CharTypeItem> items;
    ItemRecord DefaultWeapon;
    ItemRecord DefaultArmour;
    float VisSpeed = 1.0f;
    int32_t BloodShift = 0;
    char MainLayer[kCharNameSize] = {}; // also the moves file's and the projectile file's name
    uint8_t LayersType = 0;             // 1: drawn by the layered character builder
    uint8_t LayersCharId = 0;           // the player class a layered type builds on
    // Layers as the character graphics read them: per layer its zero-ended
    // name, a flags byte and the item type indices it is tied to (32-bit
    // little-endian) ended by -1; an empty name ends the list.
    std::vector<uint8_t> layers = std::vector<uint8_t>(1, 0);
    char soundNames[kSoundNameCount][kSoundNameSize] = {};
    uint8_t ShopItems[kShopItemClasses] = {}; // bit 0: trades in items of that class
    uint8_t trader = 0;                       // set on loading when a ShopItems entry has bit 0
    int32_t soundHandles[kSoundKindCount][kSoundVariants] = {}; // loaded variants, 0: none
    uint8_t projectilesTried = 0;
    uint8_t AttribNameGroup = 1; // grammatical form of the visible name
    // The moves of its weapons and spells ("Animations\<MainLayer>.mve"); made
    // with the type by the table.
    std::unique_ptr<MovesDatabase> moves;

    const char* GetName() const { return attribs.name; }
    bool IsTrader() const { return trader != 0; }

    // A fresh item from the items entry (see CharTypeItems.cpp); false, with
    // the item empty, for an entry index outside the list or an item type
    // the database does not hold.
    bool CreateItem(ItemRecord& item, int entryIndex, ItemDatabase& items) const;

    // The layer list read back; a malformed buffer ends the list early.
    std::vector<CharTypeLayer> GetLayers() const;
};
