// Item classes, item types, the item record and the item descriptions.
//
// Every item of the game (in an inventory, on the ground, in a shop, in a
// save) is an ItemRecord that names its type by index into the ItemDatabase.
// An ItemType is one row of "Data\main.itm"; an ItemDescription is one entry
// of "Local\itdesc.txt".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// ---- item classes ---------------------------------------------------------------------

enum ItemClass : int32_t
{
    kItemArmour = 0,
    kItemShield = 1,
    kItemWeapon = 2,
    kItemPotion = 3,
    kItemSeal = 4,
    kItemArrows = 5,
    kItemKey = 6,
    kItemHelmet = 7,
    kItemShoes = 8,
    kItemGloves = 9,
    kItemNecklace = 10,
    kItemRing = 11,
    kItemBelt = 12,
    kItemMoney = 13,
    kItemValuable = 14,
    kItemBookMagic = 15,
    kItemScroll = 16,
};

constexpr int kItemClassCount = 17;

// One row of the static class table: the size of the class's type data in
// the type record, the class name, and the sounds the user interface plays
// when an item of the class is put down and when it is used ("" plays none).
struct ItemClassInfo
{
    int typeDataSize;
    const char* name;
    const char* putSound;
    const char* useSound;
};

// The row of a class 0..16; null for any other number.
const ItemClassInfo* GetItemClassInfo(int itemClass);

inline bool IsItemClass(int itemClass) { return itemClass >= 0 && itemClass < kItemClassCount; }
// Armour, shields, helmets, shoes and gloves.
inline bool IsArmourLikeClass(int itemClass)
{
    return itemClass == kItemArmour || itemClass == kItemShield || itemClass == kItemHelmet ||
           itemClass == kItemShoes || itemClass == kItemGloves;
}

// ---- item types -------------------------------------------------------------------------

// Type flags (bit values).
constexpr int32_t kTypeNotRandom = 2; // never chosen by random generation
constexpr int32_t kTypeQuest = 4;     // quest item: quest pictures, no random quality or attributes

// Weapon ids of throwing weapons, which stack.
constexpr uint8_t kThrowingWeaponId1 = 31;
constexpr uint8_t kThrowingWeaponId2 = 32;

// Potion types: the basic potion, and the three standard potions whose
// ingredient is fixed.
constexpr uint8_t kPotionBasic = 0;

struct ArmourTypeData // classes 0, 1, 7, 8, 9
{
    uint8_t quality;
    uint8_t id;
    uint8_t ReqLevel;
    float RZO;
};

struct WeaponTypeData // class 2
{
    uint8_t id;
    uint8_t accuracy;
    float RZA;
    uint8_t HitMin;
    uint8_t HitMax;
    uint8_t ReqLevel;
    uint8_t TwoHandedness;
};

struct PotionTypeData // class 3
{
    uint8_t type;
};

struct SealTypeData // class 4
{
    uint8_t type;
    uint16_t RestTime;
};

struct KeyTypeData // class 6
{
    uint16_t value;
    uint16_t MaxUses;
};

struct BookTypeData // class 15
{
    uint8_t MagicType; // magic school 0..6, skill id MagicType + 70
};

struct ItemType
{
    int32_t itemClass = 0;
    char name[50] = {};     // at most 49 characters
    char picture1[41] = {}; // inventory picture base name, at most 39 characters
    char picture2[41] = {}; // ground picture base name, at most 39 characters
    uint8_t width = 1;
    uint8_t height = 1;
    int32_t MaxDurability = 1; // seals: uses; money: the largest pile
    uint16_t DifOfIdent = 0;
    uint16_t DifOfRepair = 0;
    float DifOfSteal = 0.0f;
    int32_t price = 0;
    int32_t flags = 0; // kTypeNotRandom, kTypeQuest; other bits are kept
    uint8_t NumPics = 1;
    uint8_t Percievability = 0;
    std::optional<std::u16string> ScriptDestroy; // kept for the rules engine
    uint8_t NumRelictAttribs = 0;                // relic attributes an item receives; 0: not a relic

    // The type data; only the member of the type's class is read and written.
    ArmourTypeData armour = {};
    WeaponTypeData weapon = {};
    PotionTypeData potion = {};
    SealTypeData seal = {};
    KeyTypeData key = {};
    BookTypeData book = {};

    bool IsRelic() const { return NumRelictAttribs > 0; }
    bool IsQuest() const { return (flags & kTypeQuest) != 0; }
    bool MayBeGenerated() const { return (flags & kTypeNotRandom) == 0; }
    bool IsBasicPotion() const { return itemClass == kItemPotion && potion.type == kPotionBasic; }
    // The first byte of the class's type data; 0 for a class without any.
    uint8_t FirstTypeDataByte() const;
};

// ---- item records ---------------------------------------------------------------------

constexpr int kItemAttributeSlots = 5;
constexpr uint8_t kAttributeEnd = 255; // ends the attribute list
constexpr uint8_t kAttributeScrollSpell = 253;
constexpr uint8_t kAttributeEquippedSeal = 254; // the rules engine's; never stored here

// Potion ingredients; the value is the ingredient's strength 1..5.
enum PotionIngredient : uint8_t
{
    kIngredientStr = 240,
    kIngredientDex = 241,
    kIngredientCon = 242,
    kIngredientInt = 243,
    kIngredientSpd = 244,
    kIngredientHea = 245, // 245..248 are basic ingredients
    kIngredientMan = 246,
    kIngredientSta = 247,
    kIngredientCle = 248, // never mixes
};

// Item flags (ItemRecord::flags).
constexpr uint8_t kItemQualityMask = 0x03;  // quality grade 0..3
constexpr uint8_t kItemCursed = 0x04;
constexpr uint8_t kItemIdentified = 0x08;
constexpr uint8_t kItemVariantMask = 0x30;  // picture variant 1..3
constexpr int kItemVariantShift = 4;
constexpr uint8_t kItemFromCharType = 0x40; // handed out by a character type

struct ItemAttribute
{
    uint8_t id;
    int32_t value;
};

struct ItemRecord
{
    int32_t type = -1; // index into the ItemDatabase; -1: no item
    int32_t count = 0; // durability, pieces, amount or uses (the type's quantity kind)
    int32_t maximum = 0;
    uint8_t flags = 0;
    ItemAttribute attributes[kItemAttributeSlots] = {
        {kAttributeEnd, 0}, {kAttributeEnd, 0}, {kAttributeEnd, 0}, {kAttributeEnd, 0}, {kAttributeEnd, 0}};

    bool IsEmpty() const { return type == -1; }
    // Back to "no item": type -1, everything else cleared.
    void MakeEmpty() { *this = ItemRecord(); }

    int Quality() const { return flags & kItemQualityMask; }
    void SetQuality(int grade) { flags = static_cast<uint8_t>((flags & ~kItemQualityMask) | (grade & kItemQualityMask)); }
    bool IsCursed() const { return (flags & kItemCursed) != 0; }
    bool IsIdentified() const { return (flags & kItemIdentified) != 0; }
    int Variant() const { return (flags & kItemVariantMask) >> kItemVariantShift; }
    void SetVariant(int variant)
    {
        flags = static_cast<uint8_t>((flags & ~kItemVariantMask) | ((variant << kItemVariantShift) & kItemVariantMask));
    }
    // The number of attribute entries before the first end mark.
    int AttributeCount() const;

    bool operator==(const ItemRecord& other) const;
};

// The first slot 0..4 holding the attribute id, searching up to the first
// end mark; 255 when absent.
int GetItemAttributeSlot(const ItemRecord& item, uint8_t attributeId);

// ---- descriptions -------------------------------------------------------------------------

struct ItemDescription
{
    std::string itemName;                       // the type's name, 8-bit
    std::u16string description;                 // shown by the item information
    std::optional<std::u16string> visibleName;  // unset: the type's name is shown
    int attribNameGroup = 1;                    // 1..255: grammatical form of attribute names
};
