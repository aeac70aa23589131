/*
 * Keeps the table of item types and answers questions about single items through it. Items refer
 * to their type by table index, so every per-item query starts with a lookup that gives null for
 * an index outside the table. Adding, removing and clearing types end in RecountTypes, which
 * rebuilds the totals, class counts and potion indices that the random picks rely on.
 * GetQuantityKind decides what an item's count means, and the stacking, breakage and repair
 * queries build on its answer.
 */
#include "world/items/ItemDatabase.h"

#include <algorithm>
#include <cstring>

#include "foundation/LocalizedTexts.h"
#include "foundation/StrUtil.h"
#include "world/items/ItemAttributes.h"

namespace
{

// clang-format off
constexpr ItemClassInfo kClassInfo[kItemClassCount] = {
    {7, "Armour", "UI\\PutItem_Armour", ""},
    {7, "Shield", "UI\\PutItem_Shield", ""},
    {10, "Weapon", "", ""},
    {1, "Potion", "UI\\PutItem_Potion", "UI\\UseItem_Potion"},
    {3, "Seal", "UI\\PutItem_Seal", ""},
    {0, "Arrows", "UI\\PutItem_Arrows", ""},
    {4, "Key", "UI\\PutItem_Key", ""},
    {7, "Helmet", "UI\\PutItem_Helmet", ""},
    {7, "Shoes", "UI\\PutItem_Shoes", ""},
    {7, "Gloves", "UI\\PutItem_Gloves", ""},
    {0, "Necklace", "UI\\PutItem_Necklace", ""},
    {0, "Ring", "UI\\PutItem_Ring", ""},
    {0, "Belt", "UI\\PutItem_Belt", ""},
    {0, "Money", "UI\\PutItem_Money", ""},
    {0, "Valuable", "UI\\PutItem_Valuable", ""},
    {1, "Book - Magic", "UI\\PutItem_BookMagic", "UI\\UseItem_BookMagic"},
    {0, "Scroll (spell)", "UI\\PutItem_Scroll", "UI\\UseItem_Scroll"},
};
// clang-format on

constexpr uint32_t kTypeGranularity = 64;

} // namespace

// ---- classes, types and records ----------------------------------------------------------

const ItemClassInfo* GetItemClassInfo(int itemClass)
{
    // The class number is the row index, so the rows of kClassInfo must stay in the order of the
    // class numbers.
    return IsItemClass(itemClass) ? &kClassInfo[itemClass] : nullptr;
}

// Which field is read depends on the class; the armour-like classes share one field and are
// therefore tested before the switch. Classes without such a byte give 0.
uint8_t ItemType::FirstTypeDataByte() const
{
    if (IsArmourLikeClass(itemClass))
        return armour.quality;
    switch (itemClass)
    {
    case kItemWeapon: return weapon.id;
    case kItemPotion: return potion.type;
    case kItemSeal: return seal.type;
    // Only the low byte counts: a key value of 256 gives 0.
    case kItemKey: return static_cast<uint8_t>(key.value & 0xFF);
    case kItemBookMagic: return book.MagicType;
    default: return 0;
    }
}

// Counts up to the first end mark; whatever lies in the slots behind it does not belong to the
// item.
int ItemRecord::AttributeCount() const
{
    int n = 0;
    while (n < kItemAttributeSlots && attributes[n].id != kAttributeEnd)
        ++n;
    return n;
}

bool ItemRecord::operator==(const ItemRecord& other) const
{
    if (type != other.type || count != other.count || maximum != other.maximum || flags != other.flags)
        return false;
    // Compares all slots, even those behind the end mark, so leftovers there make two items
    // unequal. CanStack stops at the mark instead.
    for (int i = 0; i < kItemAttributeSlots; ++i)
        if (attributes[i].id != other.attributes[i].id || attributes[i].value != other.attributes[i].value)
            return false;
    return true;
}

int GetItemAttributeSlot(const ItemRecord& item, uint8_t attributeId)
{
    for (int i = 0; i < kItemAttributeSlots && item.attributes[i].id != kAttributeEnd; ++i)
        if (item.attributes[i].id == attributeId)
            return i;
    // The answer for an absent attribute is the end mark, not -1; callers must test for that value
    // before using it as a slot.
    return kAttributeEnd;
}

// ---- the table ------------------------------------------------------------------------------

ItemDatabase::ItemDatabase() : _types(kTypeGranularity), _descriptions(1) {}

ItemDatabase::~ItemDatabase()
{
    // Clear removes only the types, so the descriptions are released separately.
    Clear();
    _descriptions.Free();
}

const ItemType* ItemDatabase::GetType(int typeIndex) const
{
    // The sign is tested before the cast, so -1, the type of an empty record, gives null. The
    // pointer leads into the table's storage and should not be kept while types are added or
    // removed.
    if (typeIndex < 0 || static_cast<uint32_t>(typeIndex) >= _types.count)
        return nullptr;
    return &_types.data[typeIndex];
}

// Whoever changes a type's class, potion type or eligibility through this pointer must call
// RecountTypes afterwards, or the random picks work with old totals.
ItemType* ItemDatabase::GetType(int typeIndex)
{
    if (typeIndex < 0 || static_cast<uint32_t>(typeIndex) >= _types.count)
        return nullptr;
    return &_types.data[typeIndex];
}

// The recount walks the whole table, which is why AppendType exists without it: several types can
// be appended and counted once.
bool ItemDatabase::AddType(int itemClass)
{
    if (!AppendType(itemClass))
        return false;
    RecountTypes();
    return true;
}

bool ItemDatabase::AppendType(int itemClass)
{
    if (!IsItemClass(itemClass))
        return false;
    const uint32_t index = _types.count;
    // Grow only makes room; the count is raised here after it succeeds, so a failure leaves the
    // table unchanged.
    if (!_types.Grow(1))
        return false;
    ++_types.count;
    // A spare element may hold an earlier type: start from the defaults.
    ItemType& type = _types.data[index];
    type = ItemType();
    type.itemClass = itemClass;
    if (itemClass == kItemKey)
    {
        type.key.value = 2;
        type.key.MaxUses = 1;
    }
    return true;
}

bool ItemDatabase::RemoveType(int typeIndex)
{
    if (GetType(typeIndex) == nullptr)
        return false;
    // Later types move down by one: after removing type 3, the former type 4 is found at index 3.
    // Items that store higher indices are not adjusted here.
    _types.RemoveRange(static_cast<uint32_t>(typeIndex), 1);
    RecountTypes();
    return true;
}

void ItemDatabase::Clear()
{
    // Removing from the end means that no remaining element has to be moved.
    while (_types.count > 0)
        _types.RemoveRange(_types.count - 1, 1);
    // With the table empty this sets the type totals and class counts to 0 and the potion indices
    // to -1.
    RecountTypes();
}

int ItemDatabase::FindType(const char* npName) const
{
    if (npName == nullptr)
        return -1;
    // If names occur twice, the type with the lower index wins.
    for (uint32_t i = 0; i < _types.count; ++i)
        if (StrCmpI(_types.data[i].name, npName) == 0)
            return static_cast<int>(i);
    return -1;
}

int ItemDatabase::FindArrowsType() const
{
    for (uint32_t i = 0; i < _types.count; ++i)
        if (_types.data[i].itemClass == kItemArrows)
            return static_cast<int>(i);
    return -1;
}

const ItemDescription* ItemDatabase::FindDescription(const char* npItemName) const
{
    if (npItemName == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < _descriptions.count; ++i)
        if (StrCmpI(_descriptions.data[i].itemName.c_str(), npItemName) == 0)
            return &_descriptions.data[i];
    return nullptr;
}

// Starts from zero each time, so it can be called after any change to the table. The first loop
// covers only types that may be generated; the second finds the potion types and ignores that
// restriction.
void ItemDatabase::RecountTypes()
{
    _weaponTotal = _armourTotal = _moneyValuableTotal = _basicPotionTotal = 0;
    std::memset(_classCounts, 0, sizeof(_classCounts));
    for (uint32_t i = 0; i < _types.count; ++i)
    {
        const ItemType& type = _types.data[i];
        if (!type.MayBeGenerated() || !IsItemClass(type.itemClass))
            continue;
        // Every eligible type enters its class count, but seals, arrows, keys, books, scrolls and
        // non-basic potions enter none of the weight totals.
        ++_classCounts[type.itemClass];
        const int weight = GetTypeWeight(static_cast<int>(i));
        if (type.itemClass == kItemWeapon)
            _weaponTotal += weight;
        else if (IsArmourLikeClass(type.itemClass))
            _armourTotal += weight;
        else if (type.itemClass == kItemMoney || type.itemClass == kItemValuable)
            _moneyValuableTotal += weight;
        else if (type.IsBasicPotion())
            _basicPotionTotal += weight;
    }

    _magicTotal = ComputeFamilyWeightTotal(AttributeFamily::Magic);
    _greaterTotal = ComputeFamilyWeightTotal(AttributeFamily::Greater);
    _relicTotal = ComputeFamilyWeightTotal(AttributeFamily::Relic);

    _basicPotionType = _potionType2 = _potionType3 = _potionType1 = -1;
    for (uint32_t i = 0; i < _types.count; ++i)
    {
        const ItemType& type = _types.data[i];
        if (type.itemClass != kItemPotion)
            continue;
        int* slot = nullptr;
        switch (type.potion.type)
        {
        case 0: slot = &_basicPotionType; break;
        case 1: slot = &_potionType1; break;
        case 2: slot = &_potionType2; break;
        case 3: slot = &_potionType3; break;
        default: break;
        }
        // Filled only while still -1, so the first type in table order is kept.
        if (slot != nullptr && *slot == -1)
            *slot = static_cast<int>(i);
    }
}

// The basic potion, type 0, is not served here and gives -1 like any unknown number.
int ItemDatabase::GetStandardPotionType(int potionType) const
{
    switch (potionType)
    {
    case 1: return _potionType1;
    case 2: return _potionType2;
    case 3: return _potionType3;
    default: return -1;
    }
}

// ---- per-item queries -------------------------------------------------------------------

int ItemDatabase::GetQuantityKind(const ItemRecord* npItem, int typeIndex, int* npMaximum) const
{
    int kind = kQuantityNone;
    int maximum = 0;
    // A given item takes precedence and typeIndex is then ignored. An unknown type ends as
    // kQuantityNone with maximum 0.
    const ItemType* type = GetType(npItem != nullptr ? npItem->type : typeIndex);
    if (type != nullptr)
    {
        // With an item the durability is worked out for that record; without one it is the type's
        // own value.
        const int durability =
            npItem != nullptr ? static_cast<int>(GetMaxDurability(*npItem)) : type->MaxDurability;
        if (IsArmourLikeClass(type->itemClass))
        {
            kind = kQuantityDurability;
            maximum = durability;
        }
        else if (type->itemClass == kItemWeapon)
        {
            // These two weapon ids are piled up to 30 pieces and so have no durability, which also
            // means they never break or need repair.
            if (type->weapon.id == kThrowingWeaponId1 || type->weapon.id == kThrowingWeaponId2)
            {
                kind = kQuantityStack;
                maximum = kThrowingStackMaximum;
            }
            else
            {
                kind = kQuantityDurability;
                maximum = durability;
            }
        }
        else if (type->itemClass == kItemArrows)
        {
            kind = kQuantityStack;
            maximum = kArrowStackMaximum;
        }
        else if (type->itemClass == kItemMoney)
        {
            kind = kQuantityMoney;
            // For money the type's MaxDurability serves as the largest pile.
            maximum = type->MaxDurability;
        }
        else if (type->itemClass == kItemSeal)
        {
            kind = kQuantitySealUses;
            maximum = durability;
        }
        else if (type->itemClass == kItemKey)
        {
            kind = kQuantityKeyUses;
            maximum = type->key.MaxUses;
        }
    }
    if (npMaximum != nullptr)
        *npMaximum = maximum;
    return kind;
}

// Both records must agree in type, attributes and flags, and the type must be a stacking one.
// *npMaximum is written only when the answer is true.
bool ItemDatabase::CanStack(const ItemRecord& a, const ItemRecord& b, int* npMaximum) const
{
    if (a.type == -1 || a.type != b.type)
        return false;
    int maximum = 0;
    if (GetQuantityKind(nullptr, a.type, &maximum) != kQuantityStack)
        return false;
    for (int i = 0; i < kItemAttributeSlots; ++i)
    {
        if (a.attributes[i].id != b.attributes[i].id)
            return false;
        // Both lists end here, so the remaining slots are not compared.
        if (a.attributes[i].id == kAttributeEnd)
            break;
        if (a.attributes[i].value != b.attributes[i].value)
            return false;
    }
    if (a.flags != b.flags)
        return false;
    if (npMaximum != nullptr)
        *npMaximum = maximum;
    return true;
}

bool ItemDatabase::MergeStack(ItemRecord& target, ItemRecord& source) const
{
    // Merging a record with itself would empty it in the steps below.
    if (&target == &source)
        return false;
    // An empty target takes over any item whole, stackable or not.
    if (target.IsEmpty())
    {
        target = source;
        source.MakeEmpty();
        return true;
    }
    int maximum = 0;
    if (!CanStack(target, source, &maximum) || target.count >= maximum || source.count < 0)
        return false;
    // Moves no more than fits: with maximum 50, a target of 40 and a source of 25, ten pieces move
    // and 15 stay behind.
    const int moved = std::min(source.count, maximum - target.count);
    target.count += moved;
    source.count -= moved;
    if (source.count == 0)
        source.MakeEmpty();
    return true;
}

bool ItemDatabase::IsBroken(const ItemRecord& item) const
{
    // An item whose stored maximum is 0 never counts as broken, although its count is 0.
    return GetQuantityKind(&item, -1, nullptr) == kQuantityDurability && item.maximum > 0 && item.count == 0;
}

bool ItemDatabase::NeedsRepair(const ItemRecord& item) const
{
    int maximum = 0;
    // Measures against the maximum computed now, not the one stored in the record.
    return GetQuantityKind(&item, -1, &maximum) == kQuantityDurability && item.count < maximum;
}

bool ItemDatabase::IsUnidentified(const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || item.IsIdentified() || type->itemClass == kItemPotion)
        return false;
    // A seal is unidentified even without attributes; other items need at least one attribute that
    // could be hidden.
    return type->itemClass == kItemSeal || item.attributes[0].id != kAttributeEnd;
}

int ItemDatabase::ClassifyTypeId(int typeIndex) const
{
    const ItemType* type = GetType(typeIndex);
    const uint8_t id = type != nullptr ? type->FirstTypeDataByte() : 0;
    if (id == 0)
        return 0;
    // The border lies after 30: id 30 gives 1, id 31 gives 2. An unknown type was already answered
    // with 0.
    return id > 30 ? 2 : 1;
}

int ItemDatabase::Difficulty() const
{
    // Without a game session the middle value 1 applies, which gives CreateRandomPotion its mixing
    // chance of 30.
    return _links.game != nullptr ? _links.game->GetDifficulty() : 1;
}

const char16_t* ItemDatabase::Text(const char* npId) const
{
    // Callers must expect null, at the latest when no text table is linked.
    return _links.texts != nullptr ? _links.texts->Get(npId, true) : nullptr;
}
