// Creating items: from a type, at random, and potions mixed from two.
#include <algorithm>
#include <cmath>
#include <utility>

#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"
#include "world/items/ItemRandom.h"

namespace
{

// Spell ids are group * 10 + position, so the seven groups cover ids 0..69.
constexpr int kSpellGroups = 7;
constexpr int kSpellsPerGroup = 10;
constexpr int kSpellWeightBase = 1000;

// The largest integer whose square is at most the value.
uint64_t IntegerSqrt(uint64_t value)
{
    // The floating-point root can be off after rounding, so the two loops correct it downwards and
    // then upwards until the result is exact.
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<long double>(value)));
    while (root > 0 && root * root > value)
        --root;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

// A pile of coins of at most `maximum`: half the piles hold 3..100 coins,
// the other half 100 and up, both tending towards 100.
int32_t RollMoneyAmount(int32_t maximum)
{
    int64_t amount = 0;
    if (itemrandom::Below(2) + 1 == 1)
    {
        // The draw is 0..9500 and its root 0..97, which gives 3..100 coins. Root r covers up to 2r
        // + 1 draws: 4 coins come from 193 of them, 100 coins from just one.
        amount = 100 - static_cast<int64_t>(IntegerSqrt(static_cast<uint64_t>(itemrandom::Below(9501))));
    }
    else
    {
        const int64_t d = int64_t(maximum) - 100;
        // The draw is taken over the square of the distance to the maximum, so its root never
        // exceeds that distance. With maximum 1100 and a GameRand of 16384, scaled is 500000, the
        // root 707 and the pile 807. The product needs more than 64 bits when the maximum is
        // large.
        const unsigned __int128 square = static_cast<unsigned __int128>(d < 0 ? -d : d) * (d < 0 ? -d : d) + 1;
        const auto scaled = static_cast<uint64_t>(square * static_cast<unsigned>(GameRand()) / (GAME_RAND_MAX + 1u));
        amount = 100 + static_cast<int64_t>(IntegerSqrt(scaled));
    }
    // The cap matters for a maximum below 100: with 50, each roll of the upper half ends as 50.
    return static_cast<int32_t>(std::min<int64_t>(amount, maximum));
}

} // namespace

// Builds the item in a fixed order: type, fresh record, spell, count, picture variant, arrow
// element, quality, type attributes, potion ingredient and finally durability. Later steps read or
// overwrite what earlier ones stored, so the order matters.
bool ItemDatabase::CreateItem(ItemRecord& item, int typeIndex, int flags)
{
    item.type = -1;
    const ItemType* type = GetType(typeIndex);
    if (type == nullptr)
        return false;

    // A standard potion is the basic potion with a fixed ingredient.
    int standardPotion = 0;
    // Remembers the potion type and continues with the basic type; the matching ingredient is
    // added near the end. Without a basic type in the table _basicPotionType is -1, the lookup
    // gives null and creation fails.
    if ((flags & kCreateStandardPotion) != 0 && type->itemClass == kItemPotion && type->potion.type != kPotionBasic)
    {
        standardPotion = type->potion.type;
        typeIndex = _basicPotionType;
        type = GetType(typeIndex);
        if (type == nullptr)
            return false;
    }

    item = ItemRecord();
    item.type = typeIndex;

    if (type->itemClass == kItemScroll)
    {
        // A spell of one school, cheaper spells more likely.
        const int group = itemrandom::Below(kSpellGroups);
        int weights[kSpellsPerGroup] = {};
        int total = 0;
        for (int k = 0; k < kSpellsPerGroup; ++k)
        {
            int cost = 0;
            // Integer division sets the weight: cost 5 gives 200, cost 20 gives 50 and any cost
            // above 1000 gives 0. A cost below 1 counts as 1, which avoids a division by zero.
            // Unknown spells keep weight 0.
            if (_links.spells != nullptr && _links.spells->GetSpellInfo(group * kSpellsPerGroup + k, &cost))
                weights[k] = kSpellWeightBase / std::max(cost, 1);
            total += weights[k];
        }
        // Reached when the spell table is absent or the drawn school has no spell with a weight.
        // The record already carries its type here, so callers must go by the answer.
        if (total == 0)
            return false;
        const int r = itemrandom::Below(total);
        int sum = 0;
        for (int k = 0; k < kSpellsPerGroup; ++k)
        {
            sum += weights[k];
            // The strict comparison skips spells of weight 0. With weights 200 and 50, r = 199
            // picks the first spell and r = 200 the second.
            if (sum > r)
            {
                item.attributes[0] = {kAttributeScrollSpell, group * kSpellsPerGroup + k};
                break;
            }
        }
        item.attributes[1].id = kAttributeEnd;
    }

    int maximum = 0;
    // No item is passed, so the maximum comes from the type alone; quality and attributes are not
    // rolled yet.
    GetQuantityKind(nullptr, typeIndex, &maximum);
    item.count = item.maximum = maximum;
    if (type->itemClass == kItemMoney)
        item.count = RollMoneyAmount(maximum);
    else if (type->itemClass == kItemArrows)
        item.count = itemrandom::Below(maximum - maximum / 4 + 1) + maximum / 4;

    item.SetVariant(itemrandom::Below(type->NumPics) + 1);

    // Percent gives 1..100, so 51 of 100 rolls add an element.
    if ((flags & kCreatePlain) == 0 && type->itemClass == kItemArrows && itemrandom::Percent() >= 50)
    {
        const int element = kArrowElementFirst + itemrandom::Below(4);
        const int e = itemrandom::Below(6) + 1;
        // Of the six rolls three give strength 3, two give 6 and one gives 12.
        item.attributes[0] = {static_cast<uint8_t>(element), e <= 3 ? 3 : (e <= 5 ? 6 : 12)};
        item.attributes[1].id = kAttributeEnd;
    }

    // The listed classes keep the quality of the fresh record; all others, seals and jewellery
    // included, get a roll.
    switch (type->itemClass)
    {
    case kItemPotion:
    case kItemArrows:
    case kItemKey:
    case kItemMoney:
    case kItemValuable:
    case kItemBookMagic:
    case kItemScroll: break;
    default: RollQuality(item); break;
    }

    if ((flags & kCreatePlain) == 0)
        AddTypeAttributes(item, (flags & kCreateNoCurse) != 0);

    // Runs after the type attributes so that the ingredient has the final say on slot 0. Entry 0
    // of the array is only filler, because the index is the potion type 1..3.
    if (standardPotion >= 1 && standardPotion <= 3)
    {
        static constexpr uint8_t kStandardIngredient[4] = {0, kIngredientMan, kIngredientSta, kIngredientHea};
        item.attributes[0] = {kStandardIngredient[standardPotion], RollPotionStrength()};
    }

    // Asks again with the item itself, since GetMaxDurability works on the finished record. A new
    // item with durability starts undamaged.
    if (GetQuantityKind(&item, -1, &maximum) == kQuantityDurability)
        item.count = maximum;
    return true;
}

void ItemDatabase::RollQuality(ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    int grade = 0;
    // Quest items, relics and unknown types always get grade 0, without using up a random number.
    if (type == nullptr || type->IsQuest() || type->IsRelic())
    {
        grade = 0;
    }
    else if (type->itemClass == kItemSeal)
    {
        // Seals have four grades, with chances of 40, 30, 20 and 10 percent.
        const int q = itemrandom::Below(10);
        grade = q <= 3 ? 0 : (q <= 6 ? 1 : (q <= 8 ? 2 : 3));
    }
    else
    {
        // Other classes have three grades, with chances of 3, 2 and 1 in 6.
        const int q = itemrandom::Below(6);
        grade = q <= 2 ? 0 : (q <= 4 ? 1 : 2);
    }
    item.SetQuality(grade);
}

// Strengths 1 to 5 come up with 20, 30, 30, 15 and 5 percent.
int ItemDatabase::RollPotionStrength()
{
    const int roll = itemrandom::Percent();
    if (roll <= 20)
        return 1;
    if (roll <= 50)
        return 2;
    if (roll <= 80)
        return 3;
    if (roll <= 95)
        return 4;
    return 5;
}

// Takes the first money type in the table, whether or not it may be generated. The flag passed on
// only affects potions.
bool ItemDatabase::CreateMoney(ItemRecord& item)
{
    item.type = -1;
    for (uint32_t i = 0; i < _types.count; ++i)
        if (_types.data[i].itemClass == kItemMoney)
            return CreateItem(item, static_cast<int>(i), kCreateStandardPotion);
    return false;
}

// Unlike CreateMoney, this passes over scroll types that may not be generated.
bool ItemDatabase::CreateScroll(ItemRecord& item)
{
    item.type = -1;
    for (uint32_t i = 0; i < _types.count; ++i)
        if (_types.data[i].itemClass == kItemScroll && _types.data[i].MayBeGenerated())
            return CreateItem(item, static_cast<int>(i), kCreateStandardPotion);
    return false;
}

bool ItemDatabase::CreateRandomPotion(ItemRecord& item, bool noStandard)
{
    item.type = -1;
    if (_basicPotionTotal <= 0)
        return false;
    // Eight times in ten a standard potion is made, each of the three types being equally likely.
    // If the drawn type is absent (-1), control falls through to the basic potion below.
    if (!noStandard && itemrandom::Below(10) + 1 <= 8)
    {
        const int choice = itemrandom::Below(3) + 1;
        const int standard = choice == 1 ? _potionType2 : (choice == 2 ? _potionType3 : _potionType1);
        if (standard >= 0)
            return CreateItem(item, standard, kCreateStandardPotion);
    }

    int r = itemrandom::Below(_basicPotionTotal);
    int chosen = -1;
    for (uint32_t i = 0; i < _types.count && chosen < 0; ++i)
    {
        const ItemType& type = _types.data[i];
        // This filter must accept the same types that RecountTypes adds to _basicPotionTotal;
        // otherwise r could run past the last candidate.
        if (!type.IsBasicPotion() || !type.MayBeGenerated())
            continue;
        const int weight = GetTypeWeight(static_cast<int>(i));
        if (r < weight)
            chosen = static_cast<int>(i);
        else
            r -= weight;
    }
    if (chosen < 0)
        return false;

    const int difficulty = Difficulty();
    // The chance in percent of another ingredient after each pass but the first.
    const int mixChance = difficulty == 0 ? 20 : (difficulty == 2 ? 40 : 30);
    constexpr int kPasses = 4;
    // Each pass makes a one-ingredient potion and mixes it into the result. The first pass ends
    // the loop with 70 percent; the later ones end it with 80, 70 or 60 percent, depending on the
    // difficulty.
    for (int pass = 0; pass < kPasses; ++pass)
    {
        ItemRecord potion;
        if (!CreateItem(potion, chosen, kCreateStandardPotion))
            return false;
        // The first ingredient is one of 240..247, later ones only 240..244, so 248 is never drawn
        // here.
        const int ingredient = kIngredientFirst + itemrandom::Below(pass == 0 ? 8 : 5);
        potion.attributes[0] = {static_cast<uint8_t>(ingredient), RollPotionStrength()};
        if (pass == 0)
            item = potion;
        else if (!MixPotions(item, potion))
            break;
        if (pass + 1 < kPasses && itemrandom::Percent() <= (pass == 0 ? 70 : 100 - mixChance))
            break;
    }
    return true;
}

// All checks come before the first change, so a refusal leaves both potions as they were.
bool ItemDatabase::MixPotions(ItemRecord& a, ItemRecord& b) const
{
    int na = a.AttributeCount();
    int nb = b.AttributeCount();
    if (na + nb > 4)
        return false;
    int basic = 0;
    for (int i = 0; i < na; ++i)
    {
        if (a.attributes[i].id == kIngredientCle)
            return false;
        basic += a.attributes[i].id >= kIngredientHea;
    }
    for (int i = 0; i < nb; ++i)
    {
        if (b.attributes[i].id == kIngredientCle)
            return false;
        basic += b.attributes[i].id >= kIngredientHea;
        for (int j = 0; j < na; ++j)
            if (b.attributes[i].id == a.attributes[j].id)
                return false;
    }
    // Ingredients from kIngredientHea upwards combine with at most one other, which must be below
    // kIngredientHea.
    if (basic > 1 || (basic == 1 && na + nb > 2))
        return false;
    // Four ingredients are accepted only if every one has the full strength 5.
    if (na + nb == 4)
    {
        for (int i = 0; i < na; ++i)
            if (a.attributes[i].value != 5)
                return false;
        for (int i = 0; i < nb; ++i)
            if (b.attributes[i].value != 5)
                return false;
    }

    // Makes a the smaller pile, since each piece of the mixture uses up one of both. With counts 5
    // and 2, a becomes 2 mixed potions and b keeps 3 of the larger pile. The attribute counts must
    // be swapped along with the records.
    if (b.count < a.count)
    {
        std::swap(a, b);
        std::swap(na, nb);
    }
    ItemAttribute added[kItemAttributeSlots];
    // Copied first because b may be emptied before its ingredients are appended to a.
    std::copy(b.attributes, b.attributes + nb, added);
    b.count -= a.count;
    if (b.count == 0)
        b.MakeEmpty();
    std::copy(added, added + nb, a.attributes + na);
    // A completely full list has no end mark; AttributeCount then stops at the slot limit.
    if (na + nb < kItemAttributeSlots)
        a.attributes[na + nb].id = kAttributeEnd;
    return true;
}

// Walks the weapon types, taking each weight off r until r falls inside one. With all weights 1, r
// = 2 gives the third eligible weapon. The filter must match the one behind _weaponTotal.
int ItemDatabase::GetRandomWeaponType() const
{
    if (_weaponTotal <= 0)
        return -1;
    int r = itemrandom::Below(_weaponTotal);
    for (uint32_t i = 0; i < _types.count; ++i)
    {
        const ItemType& type = _types.data[i];
        if (type.itemClass != kItemWeapon || !type.MayBeGenerated())
            continue;
        const int weight = GetTypeWeight(static_cast<int>(i));
        if (r < weight)
            return static_cast<int>(i);
        r -= weight;
    }
    return -1;
}

int ItemDatabase::GetRandomArmourType() const
{
    if (_armourTotal <= 0)
        return -1;
    int r = itemrandom::Below(_armourTotal);
    for (uint32_t i = 0; i < _types.count; ++i)
    {
        const ItemType& type = _types.data[i];
        // The same condition under which RecountTypes adds to _armourTotal.
        if (!IsArmourLikeClass(type.itemClass) || !type.MayBeGenerated())
            continue;
        const int weight = GetTypeWeight(static_cast<int>(i));
        if (r < weight)
            return static_cast<int>(i);
        r -= weight;
    }
    return -1;
}

int ItemDatabase::GetRandomTypeOfClass(int itemClass) const
{
    const int count = GetClassCount(itemClass);
    if (count <= 0)
        return -1;
    int n = itemrandom::Below(count);
    for (uint32_t i = 0; i < _types.count; ++i)
    {
        const ItemType& type = _types.data[i];
        // The countdown stands last in the condition, so only eligible types of the class use it
        // up.
        if (type.itemClass == itemClass && type.MayBeGenerated() && n-- == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool ItemDatabase::CreateRandomEquipment(ItemRecord& item, int kind)
{
    item.type = -1;
    const int total = _weaponTotal + _armourTotal;
    if (total <= 0)
        return false;
    // The first draw settles weapon or armour in proportion to the totals: 30 weapons and 70
    // armour types give 30 percent weapons. The chosen function then draws again within its group.
    const int typeIndex = itemrandom::Below(total) < _weaponTotal ? GetRandomWeaponType() : GetRandomArmourType();
    if (typeIndex < 0 || !CreateItem(item, typeIndex, kCreateStandardPotion))
        return false;
    // The answer is ignored: an item that gets no random attributes still counts as created.
    AddRandomAttributes(item, kind, false, true);
    return true;
}

// Money and valuables share one total, so how often coins appear depends on how many types of each
// the table has.
bool ItemDatabase::CreateRandomValuable(ItemRecord& item)
{
    item.type = -1;
    if (_moneyValuableTotal <= 0)
        return false;
    int r = itemrandom::Below(_moneyValuableTotal);
    for (uint32_t i = 0; i < _types.count; ++i)
    {
        const ItemType& type = _types.data[i];
        if ((type.itemClass != kItemMoney && type.itemClass != kItemValuable) || !type.MayBeGenerated())
            continue;
        const int weight = GetTypeWeight(static_cast<int>(i));
        if (r < weight)
            return CreateItem(item, static_cast<int>(i), kCreateStandardPotion);
        r -= weight;
    }
    return false;
}
