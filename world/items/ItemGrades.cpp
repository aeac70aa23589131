// Values derived from an item: durability after quality and attributes, the
// grade compared with identification and repair skills, the steal factor,
// armour and weapon values scaled by quality, and picture file names.
//
// Picture names carry no extension: the folder by class ("quests\",
// "weapons\", "potions\", "various\", "armours\"), a base name and the
// suffixes "_v<variant>" and "_k<look>" (quality, magic family, pile size or
// strength).
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/StrUtil.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"

namespace
{

// Upper bound for spell numbers taken from scrolls; valid ones run from 0 to 69.
constexpr int kSpellCount = 70;

// Summary of an item's attributes by family. Magic ones are counted because one and two or more
// are rated differently; for the greater and relic families a single attribute is enough, so a
// flag will do.
struct Families
{
    int magic = 0;
    bool greater = false;
    bool relic = false;
};

Families CountFamilies(const ItemRecord& item)
{
    Families f;
    for (int i = 0; i < item.AttributeCount(); ++i)
    {
        const int id = item.attributes[i].id;
        // The test result adds 1 or 0 to the count.
        f.magic += IsMagicAttribute(id);
        f.greater = f.greater || IsGreaterAttribute(id);
        f.relic = f.relic || IsRelicAttribute(id);
    }
    return f;
}

// Attribute lists end with kAttributeEnd, so an end mark in the first slot means the arrows carry
// no element.
bool HasArrowElement(const ItemRecord& item) { return item.attributes[0].id != kAttributeEnd; }

// Copies the path into a buffer of `size` characters; false when it does not fit.
bool Deliver(const std::string& path, char* npPath, int size)
{
    // The size includes the terminating zero: a path of 20 characters needs a buffer of at least
    // 21. On failure the buffer is left untouched.
    if (npPath == nullptr || size <= 0 || path.size() >= static_cast<size_t>(size))
        return false;
    std::memcpy(npPath, path.c_str(), path.size() + 1);
    return true;
}

// Mean of the attribute values with the fraction cut off: 3, 4 and 4 give 11 / 3 = 3. An empty
// list returns 0, which also avoids a division by zero.
int AverageStrength(const ItemRecord& potion)
{
    const int n = potion.AttributeCount();
    if (n == 0)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += potion.attributes[i].value;
    return static_cast<int>(sum / n);
}

} // namespace

// ---- durability, grades and steal factor ---------------------------------------------------

unsigned ItemDatabase::GetMaxDurability(const ItemRecord& item) const
{
    const int64_t base = item.maximum;
    if (base <= 0)
        return 0;
    const int s = item.IsCursed() ? -1 : 1;
    // The factor is in 120ths, so each quality step adds a tenth of the base, kAttrOfDurability a
    // third and kAttrGreaterDurability the whole base again. Base 100 with quality 2 and
    // kAttrOfDurability gives 100 * 184 / 120 = 153.
    int factor = 120 + 12 * item.Quality();
    if (GetItemAttributeSlot(item, kAttrOfDurability) != kAttributeEnd)
        factor += 40 * s;
    if (GetItemAttributeSlot(item, kAttrGreaterDurability) != kAttributeEnd)
        factor += 120 * s;
    // This attribute matters here only on a cursed item, where it takes away three quarters of the
    // base: at quality 0 the factor falls from 120 to 30.
    if (item.IsCursed() && GetItemAttributeSlot(item, kAttrIndestructible) != kAttributeEnd)
        factor -= 90;
    // Curses can push the factor to zero or below, for example 120 - 40 - 120 = -40. The result is
    // then 0, which the next line raises to 1, so an item with a positive base never ends up with
    // 0.
    const int64_t result = factor > 0 ? base * factor / 120 : 0;
    return result > 0 ? static_cast<unsigned>(result) : 1u;
}

// Clears the circle first, so callers that ignore the result read 0 for an item that holds no
// spell or when no spell table is linked.
bool ItemDatabase::SpellCircle(const ItemRecord& item, int* circle) const
{
    int school = 0;
    *circle = 0;
    return item.attributes[0].id == kAttributeScrollSpell && _links.spells != nullptr &&
           _links.spells->GetSpellDefinition(item.attributes[0].value, &school, circle);
}

// Adds up a part for the class, the quality and, for most classes, the strongest attribute family.
// An item of unknown type has grade 0.
uint16_t ItemDatabase::GetItemGrade(const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return 0;
    int grade = 0;
    if (type->itemClass == kItemArrows)
    {
        if (HasArrowElement(item))
        {
            const int strength = item.attributes[0].value;
            // Strength up to 3 gives 1, 4 to 6 gives 3 and anything higher 5. Arrows without an
            // element get nothing here.
            grade = strength <= 3 ? 1 : (strength <= 6 ? 3 : 5);
        }
    }
    else if (type->itemClass == kItemScroll)
    {
        int circle = 0;
        SpellCircle(item, &circle);
        grade = circle == 4 ? 12 : (circle == 3 ? 10 : (circle == 2 ? 8 : 0));
    }
    grade += item.Quality();
    // These classes stop before the family bonus. For arrows and scrolls the first attribute has
    // already been rated above, as element or spell.
    if (type->itemClass == kItemSeal || type->itemClass == kItemArrows || type->itemClass == kItemScroll)
        return static_cast<uint16_t>(grade);

    // Only the highest family counts; bonuses do not add up. Quality 1 with two magic attributes
    // gives 1 + 4 = 5, and with a relic attribute added it is 1 + 17 = 18.
    const Families f = CountFamilies(item);
    if (f.relic)
        grade += 17;
    else if (f.greater)
        grade += 10;
    else if (f.magic >= 2)
        grade += 4;
    else if (f.magic == 1)
        grade += 2;
    return static_cast<uint16_t>(grade);
}

float ItemDatabase::GetStealFactor(const ItemRecord& item) const
{
    float f = 1.0f;
    // Each step subtracts in double precision and rounds back to float, so merging several
    // deductions into one could change the last bits of the result.
    auto subtract = [&f](double amount) { f = static_cast<float>(f - amount); };
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return f;
    const int quality = item.Quality();
    switch (type->itemClass)
    {
    case kItemSeal:
        if (quality == 1)
            subtract(0.1);
        else if (quality == 2)
            subtract(0.3);
        else if (quality == 3)
            subtract(0.5);
        break;
    case kItemArrows:
        if (HasArrowElement(item))
        {
            const int strength = item.attributes[0].value;
            subtract(strength <= 3 ? 0.1 : (strength <= 6 ? 0.2 : 0.3));
        }
        break;
    case kItemPotion:
    {
        // Two deductions combine: one for the number of attributes, one for their truncated mean.
        // Three attributes with mean 4 give 1 - 0.3 - 0.1 = 0.6.
        const int n = item.AttributeCount();
        if (n == 2)
            subtract(0.15);
        else if (n == 3)
            subtract(0.3);
        else if (n >= 4)
            subtract(0.45);
        const int average = AverageStrength(item);
        if (average == 3 || average == 4)
            subtract(0.1);
        else if (average == 5)
            subtract(0.5);
        break;
    }
    case kItemScroll:
    {
        int circle = 0;
        SpellCircle(item, &circle);
        if (circle == 4)
            subtract(0.4);
        else if (circle == 3)
            subtract(0.2);
        else if (circle == 2)
            subtract(0.1);
        break;
    }
    default:
    {
        // Only qualities 1 and 2 are deducted here. Together with the largest family deduction the
        // factor gets no lower than 1 - 0.09 - 0.9 = 0.01, so it stays positive.
        if (quality == 1)
            subtract(0.05);
        else if (quality == 2)
            subtract(0.09);
        const Families families = CountFamilies(item);
        if (families.relic)
            subtract(0.9);
        else if (families.greater)
            subtract(0.5);
        else if (families.magic >= 2)
            subtract(0.25);
        else if (families.magic == 1)
            subtract(0.15);
        break;
    }
    }
    return f;
}

int ItemDatabase::GetArmourQuality(const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || !IsArmourLikeClass(type->itemClass))
        return 0;
    // Each quality step adds a tenth. Multiplying before dividing keeps the precision until the
    // final truncation: 15 at quality 1 gives 165 / 10 = 16.
    return type->armour.quality * (10 + item.Quality()) / 10;
}

int ItemDatabase::GetWeaponAccuracy(const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || type->itemClass != kItemWeapon)
        return 0;
    // The same scaling as for armour; any class other than weapons gives 0.
    return type->weapon.accuracy * (10 + item.Quality()) / 10;
}

int ItemDatabase::GetWeaponMinDamage(const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || type->itemClass != kItemWeapon)
        return 0;
    // Truncation can swallow a small bonus: a HitMin of 4 at quality 1 gives 44 / 10 = 4, at
    // quality 3 it gives 52 / 10 = 5.
    return type->weapon.HitMin * (10 + item.Quality()) / 10;
}

int ItemDatabase::GetWeaponMaxDamage(const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr || type->itemClass != kItemWeapon)
        return 0;
    // Scaled separately from the minimum by the same rule, so a HitMax of 12 at quality 1 becomes
    // 132 / 10 = 13.
    return type->weapon.HitMax * (10 + item.Quality()) / 10;
}

// ---- picture names ----------------------------------------------------------------------

void ItemDatabase::AppendPictureFolder(std::string& path, const ItemRecord& item) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return;
    // The quest test comes first, so a quest weapon is looked up in the quest folder and not among
    // the weapons.
    if (type->IsQuest())
        path += "quests\\";
    else if (type->itemClass == kItemWeapon || type->itemClass == kItemArrows)
        path += "weapons\\";
    else if (type->itemClass == kItemPotion)
        path += "potions\\";
    else if (IsArmourLikeClass(type->itemClass))
        path += "armours\\";
    else
        path += "various\\"; // seals, keys and classes 10..16
}

void ItemDatabase::AppendQualitySuffix(std::string& path, const ItemRecord& item, bool onGround) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return;
    // Quest items and valuables have a single look, whatever their quality or attributes.
    if (type->IsQuest() || type->itemClass == kItemValuable)
    {
        path += "_k1";
        return;
    }
    if (type->itemClass == kItemMoney)
    {
        // A fuller pile shows a bigger picture.
        int n = type->NumPics;
        // The threshold halves with each step down. With 4 pictures and a maximum of 1000, a count
        // of 300 fails at 500 and passes at 250, which gives "_k3"; a count of 10 falls through to
        // "_k1".
        int64_t v = GetMaxDurability(item);
        while (n > 1)
        {
            v /= 2;
            if (item.count >= v)
                break;
            --n;
        }
        path += "_k" + std::to_string(n);
        return;
    }
    // The first attribute belonging to a family decides, in list order. This differs from
    // CountFamilies, where the highest family wins: a magic attribute ahead of a relic one gives
    // "_k4".
    for (int i = 0; i < item.AttributeCount(); ++i)
    {
        const int id = item.attributes[i].id;
        if (IsMagicAttribute(id))
        {
            path += "_k4";
            return;
        }
        if (IsGreaterAttribute(id))
        {
            path += onGround ? "_k4" : "_k5";
            return;
        }
        if (IsRelicAttribute(id))
        {
            path += "_k6";
            return;
        }
    }
    // Without such an attribute the quality picks the look, from "_k1" at quality 0 upwards; on
    // the ground the look does not vary.
    path += onGround ? std::string("_k1") : "_k" + std::to_string(1 + item.Quality());
}

// A single ingredient selects its own picture; from two on only their number counts, with 7, 8 and
// 5 for two, three and four. No attributes, or more than four, leads to the error name.
void ItemDatabase::AppendPotionGroundPicture(std::string& path, const ItemRecord& item) const
{
    int number = 0;
    switch (item.AttributeCount())
    {
    case 1:
        switch (item.attributes[0].id)
        {
        case kIngredientHea: number = 1; break;
        case kIngredientMan: number = 2; break;
        case kIngredientSta: number = 3; break;
        case kIngredientCle: number = 4; break;
        default: number = 6; break;
        }
        break;
    case 2: number = 7; break;
    case 3: number = 8; break;
    case 4: number = 5; break;
    default: break;
    }
    path += number != 0 ? "lektvar" + std::to_string(number) : std::string("lektvar_error");
}

// The variant is the number of pictures to choose from: 4 from GetPictureName, 3 from
// GetGroundPictureName. Strength 5 thus gives "sipy3" in the first case and "sipy2" in the second.
// The limits 3 and 6 match those in GetItemGrade.
void ItemDatabase::AppendArrowPicture(std::string& path, const ItemRecord& item, int variant) const
{
    if (!HasArrowElement(item))
    {
        path += "sipy1";
        return;
    }
    const int strength = item.attributes[0].value;
    if (strength <= 3)
        path += "sipy2";
    else if (strength <= 6)
        path += variant == 4 ? "sipy3" : "sipy2";
    else
        path += variant == 4 ? "sipy4" : "sipy3";
}

bool ItemDatabase::GetPictureName(const ItemRecord& item, char* npPath, int size, bool onFloor) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return false;
    std::string path;
    AppendPictureFolder(path, item);
    const std::string prefix = onFloor ? "f_" : "i_";

    // Potions, arrows and scrolls build their names from the item's attributes and return early;
    // the other classes start from the type's picture1.
    if (type->itemClass == kItemPotion)
    {
        std::string nameId;
        GetPotionNameId(nameId, item);
        // Clamped to the range 1 to 5, so a potion without attributes, whose mean is 0, still gets
        // "_k1".
        const int strength = std::min(std::max(AverageStrength(item), 1), 5);
        path += prefix + nameId + "_k" + std::to_string(strength);
        return Deliver(path, npPath, size);
    }
    if (type->itemClass == kItemArrows)
    {
        path += prefix;
        AppendArrowPicture(path, item, 4);
        return Deliver(path, npPath, size);
    }
    if (type->itemClass == kItemScroll)
    {
        int school = 0, circle = 0;
        const int spell = item.attributes[0].value;
        // The spell number is checked against its range before the table is asked. A scroll
        // without a usable spell has no picture, and the caller's buffer stays as it was.
        if (item.attributes[0].id != kAttributeScrollSpell || spell < 0 || spell >= kSpellCount ||
            _links.spells == nullptr || !_links.spells->GetSpellDefinition(spell, &school, &circle))
            return false;
        // Schools count from 0 and pictures from 1, so school 0 uses "SvitekSKouzlem1".
        path += prefix + "SvitekSKouzlem" + std::to_string(school + 1) + "_v1_k1";
        return Deliver(path, npPath, size);
    }

    // Remembers where the base name begins, behind the folder, so that its first letter can be
    // replaced.
    const size_t nameStart = path.size();
    path += type->picture1;
    // The floor picture's name starts with "f" where the inventory one has "i".
    if (onFloor && std::strlen(type->picture1) > 1)
        path[nameStart] = 'f';
    std::string suffix;
    // The suffix is needed before the variant, which depends on it. It is built with onGround
    // false even for the floor picture, so both use the same look.
    AppendQualitySuffix(suffix, item, false);
    std::string variant;
    switch (type->itemClass)
    {
    case kItemArmour:
    case kItemWeapon:
    case kItemHelmet:
    case kItemShoes:
    case kItemGloves:
    case kItemBelt: variant = "_v1"; break;
    case kItemMoney: break;
    default:
        // Only "_k4" has numbered variants. A magic attribute leads to it, and so does quality 3
        // without any family attribute.
        variant = StrCmpI(suffix.c_str(), "_k4") == 0 ? "_v" + std::to_string(item.Variant()) : std::string("_v1");
        break;
    }
    return Deliver(path + variant + suffix, npPath, size);
}

bool ItemDatabase::GetGroundPictureName(const ItemRecord& item, char* npPath, int size) const
{
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return false;
    std::string path;
    AppendPictureFolder(path, item);
    if (type->itemClass == kItemPotion)
    {
        path += "g_";
        AppendPotionGroundPicture(path, item);
    }
    else if (type->itemClass == kItemArrows)
    {
        path += "g_";
        AppendArrowPicture(path, item, 3);
    }
    else if (type->itemClass == kItemScroll)
    {
        // All scrolls share one ground picture, so no spell lookup is needed and a scroll without
        // a valid spell still gets a name.
        path += "g_SvitekSKouzlem_k1";
    }
    else
    {
        path += type->picture2;
        // Rings and necklaces have one look on the ground, so their quality and attributes are
        // ignored.
        if (type->itemClass == kItemNecklace || type->itemClass == kItemRing)
            path += "_k1";
        else
            AppendQualitySuffix(path, item, true);
    }
    return Deliver(path, npPath, size);
}

bool ItemDatabase::GetTypeGroundPictureName(int typeIndex, char* npPath, int size)
{
    // Builds a temporary item of the type, since the ground name depends on item data such as a
    // potion's attributes. If the item cannot be created, the buffer is not written.
    ItemRecord item;
    if (!CreateItem(item, typeIndex, kCreateStandardPotion))
        return false;
    return GetGroundPictureName(item, npPath, size);
}
