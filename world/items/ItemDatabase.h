// The one table of item types of the game, and everything that is asked of
// an item by its type: quantities and stacking, random attributes, creation,
// potions and alchemy, names and descriptions, durability, grades, steal
// factors and picture names.
//
// The Application owns it for the whole run, loads "Data\main.itm" and
// "Local\itdesc.txt" into it at start-up and hands it the links to the
// localized texts, the rules engine's tables and the game session.
//
// Every random choice uses the game's generator (GameRand, 0..32767) scaled
// as GameRand() * n / 32768 in integer arithmetic (0 .. n - 1); a percent
// roll is that with n = 100, plus 1.
//
// Source files: ItemDatabase.cpp (the table, lookups and per-item queries),
// ItemFiles.cpp (main.itm and itdesc.txt), ItemRandomAttributes.cpp,
// ItemCreation.cpp (creation, random items, potions and alchemy),
// ItemNames.cpp (names and descriptions), ItemGrades.cpp (durability,
// grades, steal factors and picture names).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Containers/DynArray.h"
#include "world/items/ItemLinks.h"
#include "world/items/ItemTypes.h"

class LocalizedTexts;

// Quantity kinds: what an item's count means.
enum ItemQuantityKind : int
{
    kQuantityNone = 0,
    kQuantityDurability = 1,
    kQuantityStack = 2,
    kQuantityMoney = 3,
    kQuantitySealUses = 4,
    kQuantityKeyUses = 5,
};

constexpr int kThrowingStackMaximum = 30;
constexpr int kArrowStackMaximum = 50;

// Kinds of random attributes (ItemDatabase::AddRandomAttributes).
constexpr int kRandomMagicAttributes = 5;
constexpr int kRandomGreaterAttributes = 6;

// Creation flags (ItemDatabase::CreateItem, bit values).
constexpr int kCreateStandardPotion = 1; // a standard potion type becomes the basic type with its ingredient
constexpr int kCreateNoCurse = 2;        // passed on to AddTypeAttributes
constexpr int kCreatePlain = 4;          // no elemental arrows and no type attributes

// The family weight totals of the attribute table.
constexpr int kMagicWeightTotal = 1119;
constexpr int kGreaterWeightTotal = 181;
constexpr int kRelicWeightTotal = 592;

struct ItemLinks
{
    LocalizedTexts* texts = nullptr;
    SkillTable* skills = nullptr;
    SpellTable* spells = nullptr;
    ItemGameLink* game = nullptr;
};

class ItemDatabase
{
public:
    ItemDatabase();
    ~ItemDatabase();
    ItemDatabase(const ItemDatabase&) = delete;
    ItemDatabase& operator=(const ItemDatabase&) = delete;

    void SetLinks(const ItemLinks& links) { _links = links; }
    const ItemLinks& GetLinks() const { return _links; }

    // ---- the table and its files ------------------------------------------------------

    // Reads a main.itm file, replacing the table. On failure the table is
    // empty and the answer false.
    bool Load(const char* npFileName);
    // Writes every type as a main.itm file (a disk file); false when the file
    // cannot be created or written.
    bool Save(const char* npFileName) const;
    // Reads an itdesc file, replacing the earlier descriptions. On failure
    // the entries read completely so far stay.
    bool LoadDescriptions(const char* npFileName);

    // Appends a type of the class 0..16 with the default values; false for
    // another class or when the table cannot grow.
    bool AddType(int itemClass);
    bool RemoveType(int typeIndex);
    // Removes every type, last first.
    void Clear();

    int GetTypeCount() const { return static_cast<int>(_types.count); }
    // Null for an index outside the table.
    const ItemType* GetType(int typeIndex) const;
    ItemType* GetType(int typeIndex);
    // The first type whose name equals the given one without regard to case; -1.
    int FindType(const char* npName) const;
    int FindArrowsType() const;
    // Every type weighs 1 in the random picks.
    static int GetTypeWeight(int typeIndex) { return 1; }

    int GetDescriptionCount() const { return static_cast<int>(_descriptions.count); }
    const ItemDescription& GetDescription(int index) const { return _descriptions.data[index]; }
    // The description of a type name (case ignored); null when there is none.
    const ItemDescription* FindDescription(const char* npItemName) const;

    // Recomputes the pick totals, the per-class counts of the types that may
    // be generated, the attribute weight totals and the standard potion types.
    void RecountTypes();

    int GetWeaponTotal() const { return _weaponTotal; }
    int GetArmourTotal() const { return _armourTotal; }
    int GetMoneyAndValuableTotal() const { return _moneyValuableTotal; }
    int GetBasicPotionTotal() const { return _basicPotionTotal; }
    int GetClassCount(int itemClass) const { return IsItemClass(itemClass) ? _classCounts[itemClass] : 0; }
    int GetMagicWeightTotal() const { return _magicTotal; }
    int GetGreaterWeightTotal() const { return _greaterTotal; }
    int GetRelicWeightTotal() const { return _relicTotal; }
    int GetBasicPotionType() const { return _basicPotionType; }
    // The standard potion type of potion type 1, 2 or 3; -1 when absent.
    int GetStandardPotionType(int potionType) const;

    // ---- per-item queries --------------------------------------------------------------

    // The quantity kind of the item's type (or of the type index when no item
    // is given) and, in *npMaximum, the largest count of that kind.
    int GetQuantityKind(const ItemRecord* npItem, int typeIndex, int* npMaximum) const;
    bool CanStack(const ItemRecord& a, const ItemRecord& b, int* npMaximum) const;
    // Moves the source into an empty target, or as many pieces of a stack as
    // fit; a source left without pieces becomes empty.
    bool MergeStack(ItemRecord& target, ItemRecord& source) const;
    bool IsBroken(const ItemRecord& item) const;
    bool IsIntact(const ItemRecord& item) const { return !IsBroken(item); }
    bool NeedsRepair(const ItemRecord& item) const;
    bool IsUnidentified(const ItemRecord& item) const;
    // 0 when the type's first type-data byte is 0, 2 when it is above 30, else 1.
    int ClassifyTypeId(int typeIndex) const;

    // ---- attributes ------------------------------------------------------------------------

    // Fresh random attributes of kind 5 (magic) or 6 (greater) for wearable
    // items; false when the item is left alone.
    bool AddRandomAttributes(ItemRecord& item, int kind, bool noCurse, bool fixDurability);
    // The attributes an item gets from its type when it is created.
    bool AddTypeAttributes(ItemRecord& item, bool noCurse);
    bool AddMagicAttribute(ItemRecord& item, int slot);
    bool AddGreaterAttribute(ItemRecord& item, int slot);
    bool AddRelicAttribute(ItemRecord& item, int slot);
    // Puts the attribute into the slot with a fresh value when the item may
    // carry it there.
    bool TryAddAttribute(ItemRecord& item, int slot, int attributeId);
    // -1 for an id that is never generated; else the class rule in the low 3
    // bits and kCategoryPrefix for a prefix.
    static int GetAttributeCategory(int attributeId);
    // A number of min..max where min is the most likely and max the least.
    static int RandomAttribNumber(int min, int max);
    // A skill of first..last that the local player's class (or every class) may use.
    int PickClassSkill(int firstSkill, int lastSkill);

    // ---- creation ------------------------------------------------------------------------

    bool CreateItem(ItemRecord& item, int typeIndex, int flags);
    void RollQuality(ItemRecord& item) const;
    static int RollPotionStrength();
    bool CreateMoney(ItemRecord& item);
    bool CreateScroll(ItemRecord& item);
    bool CreateRandomPotion(ItemRecord& item, bool noStandard);
    // Mixes potion b into potion a: a holds the mixture with the smaller
    // count, b the rest (empty when nothing is left).
    bool MixPotions(ItemRecord& a, ItemRecord& b) const;
    int GetRandomWeaponType() const;
    int GetRandomArmourType() const;
    int GetRandomTypeOfClass(int itemClass) const;
    bool CreateRandomEquipment(ItemRecord& item, int kind);
    bool CreateRandomValuable(ItemRecord& item);

    // ---- names and descriptions ----------------------------------------------------------

    bool GetItemName(std::u16string& out, const ItemRecord* npItem);
    bool GetItemDescription(std::u16string& out, const ItemRecord* npItem);
    // The text of "ItemAtt_<short name>_<group>"; null when missing.
    const char16_t* GetAttributeName(int attributeId, int nameGroup);
    bool GetAttributeDescription(std::u16string& out, const ItemRecord& item, int slot);
    // "ItemPot_" and the short names of the ingredients in ascending id order.
    void GetPotionNameId(std::string& out, const ItemRecord& potion) const;
    // The text of "Abil_" and the skill's name; null when missing.
    const char16_t* GetSkillDisplayName(int skillId);

    // ---- durability, grades, steal factor and pictures ---------------------------------

    unsigned GetMaxDurability(const ItemRecord& item) const;
    uint16_t GetItemGrade(const ItemRecord& item) const;
    float GetStealFactor(const ItemRecord& item) const;
    int GetArmourQuality(const ItemRecord& item) const;
    int GetWeaponAccuracy(const ItemRecord& item) const;
    int GetWeaponMinDamage(const ItemRecord& item) const;
    int GetWeaponMaxDamage(const ItemRecord& item) const;

    // The inventory picture (or, with onFloor, the floor picture) without
    // extension into a buffer of `size` characters; false when it does not fit.
    bool GetPictureName(const ItemRecord& item, char* npPath, int size, bool onFloor) const;
    bool GetGroundPictureName(const ItemRecord& item, char* npPath, int size) const;
    bool GetTypeGroundPictureName(int typeIndex, char* npPath, int size);

    void AppendPictureFolder(std::string& path, const ItemRecord& item) const;
    void AppendQualitySuffix(std::string& path, const ItemRecord& item, bool onGround) const;
    void AppendPotionGroundPicture(std::string& path, const ItemRecord& item) const;
    void AppendArrowPicture(std::string& path, const ItemRecord& item, int variant) const;

private:
    // AddType without the recount.
    bool AppendType(int itemClass);
    const ItemType* TypeOf(const ItemRecord& item) const { return GetType(item.type); }
    bool PickFamilyAttribute(ItemRecord& item, int slot, int first, int last, int total);
    int SkillValue(int firstSkill, int lastSkill, int fields);
    bool SpellCircle(const ItemRecord& item, int* circle) const;
    int Difficulty() const;
    const char16_t* Text(const char* npId) const;

    ItemLinks _links;
    DynArray<ItemType> _types;
    DynArray<ItemDescription> _descriptions;

    int _weaponTotal = 0;
    int _armourTotal = 0;
    int _moneyValuableTotal = 0;
    int _basicPotionTotal = 0;
    int _classCounts[kItemClassCount] = {};
    int _magicTotal = 0;
    int _greaterTotal = 0;
    int _relicTotal = 0;
    // The first type of class 3 with potion type 0, 2, 3 and 1.
    int _basicPotionType = -1;
    int _potionType2 = -1;
    int _potionType3 = -1;
    int _potionType1 = -1;
};
