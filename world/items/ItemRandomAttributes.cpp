// Which attribute may go on which item, the values of attributes and the
// random attributes of new items.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"
#include "world/items/ItemRandom.h"

namespace
{

// Bounds the draws in PickFamilyAttribute, since an item may refuse every attribute of a family.
constexpr int kPickTries = 100;
// Skills up to 102 are stored less 70, so the largest stored number is 32 and fits the 6-bit
// fields of SkillValue.
constexpr int kFirstClassSkill = 77, kLastClassSkill = 102;
constexpr int kFirstSchool = 70, kLastSchool = 76;
constexpr int kFirstSkillId = 70;
// The skill class that matches any player, whatever the local player's class is.
constexpr int kEveryClass = 3;
const char kDaemonRelicType[] = "relikvie_Tarrowmire";

// Armour-like items, weapons, necklaces, rings and belts carry attributes.
bool CarriesAttributes(int itemClass)
{
    return IsArmourLikeClass(itemClass) || itemClass == kItemWeapon || itemClass == kItemNecklace ||
           itemClass == kItemRing || itemClass == kItemBelt;
}

// Rules other than these three put no limit on the item class. Rule 0 does not get this far from
// TryAddAttribute, which turns it away as kCategoryNever.
bool RuleAllows(int rule, int itemClass)
{
    switch (rule)
    {
    case kRuleWeapons: return itemClass == kItemWeapon;
    case kRuleBodyArmour: return itemClass == kItemArmour;
    case kRuleOther: return itemClass != kItemWeapon && itemClass != kItemArmour;
    default: return true;
    }
}

// Set by the first range problem, so that one is reported and later ones go to the log. The atomic
// exchange lets just one caller see false, even with several threads.
std::atomic<bool> g_numberProblemShown{false};

} // namespace

// Joins the rule and the prefix flag in one number; TryAddAttribute takes the rule back out with &
// 7. Rule 0 gives kCategoryNever, whatever the prefix flag says.
int ItemDatabase::GetAttributeCategory(int attributeId)
{
    const ItemAttributeInfo& info = GetItemAttributeInfo(attributeId);
    if (info.rule == 0)
        return kCategoryNever;
    return info.rule | (info.prefix ? kCategoryPrefix : 0);
}

// Draws from min to max with low values more likely: the weights fall by one per step, from n at
// min to 1 at max. For 1 to 3 the weights are 3, 2 and 1 of 6. An empty or single-value range
// returns min without using the generator.
int ItemDatabase::RandomAttribNumber(int min, int max)
{
    if (min >= max)
        return min;
    const int64_t n = int64_t(max) - min + 1;
    const int64_t total = n * (n + 1) / 2;
    const int64_t r = total * GameRand() / (int64_t(GAME_RAND_MAX) + 1) + 1;
    // Inverts the triangular sum k(k + 1) / 2 to find the step that r falls in, and adding 0.999
    // rounds up. For 1 to 3, r = 1 gives k = 1 and result 3, r = 2 or 3 gives k = 2 and result 2,
    // and r = 4 to 6 gives k = 3 and result 1.
    const float x = (std::sqrt(static_cast<float>(8 * r + 1)) - 1.0f) / 2.0f;
    const auto k = static_cast<int64_t>(x + 0.999f);
    const int64_t result = int64_t(max) + 1 - k;
    if (result < min || result > max)
    {
        char line[256];
        std::snprintf(line, sizeof(line), "RandomAttribNumber problem: min %d, max %d, T %lld, r %lld, x %f, result %lld",
                      min, max, static_cast<long long>(total), static_cast<long long>(r), static_cast<double>(x),
                      static_cast<long long>(result));
        if (!g_numberProblemShown.exchange(true))
            Report(line, true);
        else
            ErrorLog::WriteLine(line);
    }
    return static_cast<int>(result);
}

int ItemDatabase::PickClassSkill(int firstSkill, int lastSkill)
{
    if (lastSkill < firstSkill)
        return firstSkill;
    // Without a game link the class is -1, which leaves the skills open to every class.
    const int playerClass = _links.game != nullptr ? _links.game->GetLocalPlayerClass() : -1;
    auto allowed = [&](int skill) {
        if (_links.skills == nullptr)
            return true;
        const int skillClass = _links.skills->GetSkillClass(skill);
        return skillClass == kEveryClass || skillClass == playerClass;
    };
    // A range without a usable skill would never end the draws.
    bool any = false;
    for (int s = firstSkill; s <= lastSkill && !any; ++s)
        any = allowed(s);
    // Falls back to the first skill even though the player's class may not use it, so callers
    // still get an id inside the range.
    if (!any)
        return firstSkill;
    for (;;)
    {
        const int skill = firstSkill + itemrandom::Below(lastSkill - firstSkill + 1);
        if (allowed(skill))
            return skill;
    }
}

// `fields` different skills of the range as 6-bit fields at bits 0, 6, 12.
int ItemDatabase::SkillValue(int firstSkill, int lastSkill, int fields)
{
    // Counts with the same test as PickClassSkill. The two must agree: if this count were too
    // high, the loop below could wait forever for a different skill.
    int usable = 0;
    const int playerClass = _links.game != nullptr ? _links.game->GetLocalPlayerClass() : -1;
    for (int s = firstSkill; s <= lastSkill; ++s)
    {
        const int skillClass = _links.skills != nullptr ? _links.skills->GetSkillClass(s) : kEveryClass;
        usable += skillClass == kEveryClass || skillClass == playerClass;
    }
    // Too few usable skills for different values: repeats are allowed.
    const bool distinct = usable >= fields;
    // Three entries, so fields must not exceed 3; -1 matches no stored skill.
    int placed[3] = {-1, -1, -1};
    int value = 0;
    for (int k = 0; k < fields; ++k)
    {
        int s = 0;
        bool repeated = false;
        do
        {
            s = PickClassSkill(firstSkill, lastSkill) - kFirstSkillId;
            repeated = false;
            for (int j = 0; j < k; ++j)
                repeated = repeated || placed[j] == s;
        } while (distinct && repeated);
        placed[k] = s;
        // Skills 77 and 80 are stored as 7 and 10, which gives 7 + (10 << 6) = 647.
        // GetAttributeDescription reads the fields back in the same order.
        value |= (s & 0x3F) << (6 * k);
    }
    return value;
}

// Every refusal comes before the first write, so a false result leaves the item as it was. Slots
// have to be filled in order, because the checks look at the slots before this one and ignore
// those after it.
bool ItemDatabase::TryAddAttribute(ItemRecord& item, int slot, int attributeId)
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || slot < 0 || slot >= kItemAttributeSlots)
        return false;
    const int category = GetAttributeCategory(attributeId);
    if (category == kCategoryNever || !CarriesAttributes(type->itemClass))
        return false;
    // Durability attributes need an item that has durability with a maximum other than 0.
    if (attributeId == kAttrOfDurability || attributeId == kAttrGreaterDurability || attributeId == kAttrIndestructible)
    {
        int maximum = 0;
        if (GetQuantityKind(&item, -1, &maximum) != kQuantityDurability || maximum == 0)
            return false;
    }
    if (!RuleAllows(category & 7, type->itemClass))
        return false;
    for (int i = 0; i < slot; ++i)
    {
        const int earlier = item.attributes[i].id;
        if (earlier == attributeId)
            return false;
        // Outside relics, two attributes may not both be prefixes or both be suffixes, which
        // limits such an item to one of each. An earlier entry of category kCategoryNever blocks
        // the new one as well. Relics skip this and just refuse duplicates.
        if (type->NumRelictAttribs == 0)
        {
            const int earlierCategory = GetAttributeCategory(earlier);
            if (earlierCategory == kCategoryNever ||
                (earlierCategory & kCategoryPrefix) == (category & kCategoryPrefix))
                return false;
        }
    }

    ItemAttribute& entry = item.attributes[slot];
    entry.id = static_cast<uint8_t>(attributeId);
    entry.value = 0;
    const ItemAttributeInfo& info = GetItemAttributeInfo(attributeId);
    switch (info.value)
    {
    case AttributeValue::None: break;
    case AttributeValue::Range: entry.value = RandomAttribNumber(info.low, info.high); break;
    case AttributeValue::Twice:
    {
        const int low = RandomAttribNumber(info.low, info.high);
        const int high = RandomAttribNumber(info.low, info.high);
        // Two independent draws share the value: 3 and 7 become 3 + (7 << 16) = 458755. The mask
        // keeps the first draw out of the upper half.
        entry.value = (low & 0xFFFF) | (high << 16);
        break;
    }
    case AttributeValue::OneSkill:
        entry.value = PickClassSkill(kFirstClassSkill, kLastClassSkill) - kFirstSkillId;
        break;
    case AttributeValue::TwoSkills: entry.value = SkillValue(kFirstClassSkill, kLastClassSkill, 2); break;
    case AttributeValue::ThreeSkills: entry.value = SkillValue(kFirstClassSkill, kLastClassSkill, 3); break;
    case AttributeValue::OneSchool: entry.value = PickClassSkill(kFirstSchool, kLastSchool) - kFirstSkillId; break;
    case AttributeValue::TwoSchools: entry.value = SkillValue(kFirstSchool, kLastSchool, 2); break;
    case AttributeValue::ThreeSchools: entry.value = SkillValue(kFirstSchool, kLastSchool, 3); break;
    case AttributeValue::BaseAttribute:
    {
        // Gives 0 to 4 in the low half; GetAttributeDescription adds 1 for its text id.
        const int base = itemrandom::Below(5);
        const int amount = RandomAttribNumber(info.low, info.high);
        entry.value = base | (amount << 16);
        break;
    }
    }
    // An item with an attribute has no grade; GetItemName takes quality words for items without
    // attributes.
    item.SetQuality(0);
    return true;
}

// Draws by weight, then lets TryAddAttribute decide, and draws again after a refusal. False means
// that total was not positive or that 100 draws brought nothing; the slot is then unchanged.
bool ItemDatabase::PickFamilyAttribute(ItemRecord& item, int slot, int first, int last, int total)
{
    if (total <= 0)
        return false;
    for (int attempt = 0; attempt < kPickTries; ++attempt)
    {
        int r = itemrandom::Below(total) + 1;
        int chosen = -1;
        for (int id = first; id <= last; ++id)
        {
            const int weight = GetItemAttributeInfo(id).weight;
            // Walks the weights until r is used up. With weights 3, 5 and 2 and r = 7, the first
            // leaves 4 and the second, 5, is chosen. A weight of 0 is never chosen, as r stays at
            // least 1.
            if (weight >= r)
            {
                chosen = id;
                break;
            }
            r -= weight;
        }
        if (chosen >= 0 && TryAddAttribute(item, slot, chosen))
            return true;
    }
    return false;
}

bool ItemDatabase::AddMagicAttribute(ItemRecord& item, int slot)
{
    return PickFamilyAttribute(item, slot, kMagicFirst, kMagicLast, _magicTotal);
}

bool ItemDatabase::AddGreaterAttribute(ItemRecord& item, int slot)
{
    return PickFamilyAttribute(item, slot, kGreaterFirst, kGreaterLast, _greaterTotal);
}

bool ItemDatabase::AddRelicAttribute(ItemRecord& item, int slot)
{
    const ItemType* type = TypeOf(item);
    // One relic type tries its fixed attribute first in slot 0. If that is refused, the slot gets
    // an ordinary weighted draw.
    if (slot == 0 && type != nullptr && StrCmpI(type->name, kDaemonRelicType) == 0 &&
        TryAddAttribute(item, slot, kAttrRelicDaemonSlayer))
        return true;
    return PickFamilyAttribute(item, slot, kRelicFirst, kRelicLast, _relicTotal);
}

bool ItemDatabase::AddRandomAttributes(ItemRecord& item, int kind, bool noCurse, bool fixDurability)
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || !CarriesAttributes(type->itemClass) || type->IsRelic())
        return false;
    // Old entries go first, since TryAddAttribute compares against earlier slots. Quest items
    // leave right after this, so they end up without attributes.
    for (ItemAttribute& entry : item.attributes)
        entry.id = kAttributeEnd;
    if (type->IsQuest())
        return true;

    const int difficulty = Difficulty();
    // The chance in percent of trying a second attribute: 23 at difficulty 0, 43 at 2 and 33
    // otherwise. The second try may still find nothing that fits, and its result is not checked.
    const int secondChance = difficulty == 0 ? 23 : (difficulty == 2 ? 43 : 33);
    if (kind == kRandomMagicAttributes)
    {
        AddMagicAttribute(item, 0);
        if (secondChance >= itemrandom::Percent())
            AddMagicAttribute(item, 1);
    }
    else if (kind == kRandomGreaterAttributes)
    {
        AddGreaterAttribute(item, 0);
        if (secondChance >= itemrandom::Percent())
            AddGreaterAttribute(item, 1);
    }

    // Done after the attributes are in place, so the maximum is read from the finished item. For
    // durability items, count holds the current durability.
    int maximum = 0;
    if (fixDurability && GetQuantityKind(&item, -1, &maximum) == kQuantityDurability)
        item.count = maximum;
    return true;
}

bool ItemDatabase::AddTypeAttributes(ItemRecord& item, bool noCurse)
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return false;
    if (type->itemClass == kItemPotion)
        return true;
    if (type->IsRelic())
    {
        // A relic gets exactly the number of attributes its type asks for, capped at the slot
        // count. If one slot cannot be filled the call fails, and the slots before it keep their
        // new attributes.
        const int n = std::min<int>(type->NumRelictAttribs, kItemAttributeSlots);
        for (int slot = 0; slot < n; ++slot)
            if (!AddRelicAttribute(item, slot))
                return false;
        for (int slot = n; slot < kItemAttributeSlots; ++slot)
            item.attributes[slot].id = kAttributeEnd;
        return true;
    }
    if (type->itemClass == kItemNecklace || type->itemClass == kItemRing || type->itemClass == kItemBelt)
    {
        for (ItemAttribute& entry : item.attributes)
            entry.id = kAttributeEnd;
        // Below(3) gives 0, 1 or 2, so about two in three of these items get magic attributes and
        // one in three greater ones. Other item classes pass through unchanged and still return
        // true.
        const int kind = itemrandom::Below(3) != 0 ? kRandomMagicAttributes : kRandomGreaterAttributes;
        AddRandomAttributes(item, kind, noCurse, true);
    }
    return true;
}
