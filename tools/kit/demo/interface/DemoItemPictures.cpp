// The inventory pictures of the demo's items ("Graphics\Items\<folder>\"
// + the inventory picture name + variant and grade, ".tga"), as the item
// database names them: every grade from plain to relic for the equipment,
// every variant of the other classes' magic grade, every pile of money, the
// scrolls of each school, the potions of every ingredient mixture and
// strength, and the four looks of arrows. Plain shapes in the colour of the
// item's class. Each has its large picture for the item box beside it (the
// database's floor picture: the same name with "f" for its first letter),
// the same shape drawn large.
#include <set>
#include <string>
#include <vector>

#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemTypes.h"

namespace demo {

namespace {

using namespace pictures;

constexpr int kSize = 26;     // inside a bag cell
constexpr int kLargeSize = 96; // inside the item box's 128 x 128 picture area

uint32_t ClassColour(int itemClass)
{
    if (itemClass == kItemWeapon)
        return 0xFFA0A4ACu;
    if (IsArmourLikeClass(itemClass))
        return 0xFF8A6038u;
    if (itemClass == kItemMoney)
        return 0xFFE0C040u;
    return 0xFFC0A060u;
}

// A rounded tile of the colour, lighter for higher grades, `size` pixels
// wide; its rim grows with the size.
Painter ItemPainter(uint32_t colour, int grade, int size)
{
    const int line = size / kSize > 1 ? size / kSize : 1;
    return [colour, grade, size, line](int x, int y) {
        const int dx = x - size / 2, dy = y - size / 2;
        const int outer = size / 2 - line, inner = size / 2 - 3 * line;
        if (dx * dx + dy * dy > outer * outer)
            return 0x00000000u;
        if (dx * dx + dy * dy > inner * inner)
            return 0xFF201810u;
        const uint32_t boost = uint32_t(grade) * 12;
        auto channel = [&](int shift) {
            const uint32_t v = ((colour >> shift) & 0xFF) + boost;
            return (v > 255 ? 255 : v) << shift;
        };
        return 0xFF000000u | channel(16) | channel(8) | channel(0);
    };
}

// The item box's picture of an inventory picture: its name's first letter
// made "f".
std::string LargePicturePath(const std::string& path)
{
    std::string large = path;
    const size_t name = large.rfind('\\') + 1;
    if (name + 1 < large.size())
        large[name] = 'f';
    return large;
}

std::string Folder(const ItemType& type)
{
    if (type.IsQuest())
        return "quests\\";
    if (type.itemClass == kItemWeapon || type.itemClass == kItemArrows)
        return "weapons\\";
    if (type.itemClass == kItemPotion)
        return "potions\\";
    if (IsArmourLikeClass(type.itemClass))
        return "armours\\";
    return "various\\";
}

// Every set of ingredients a potion can hold (as the potion names of the
// demo's texts): none, one of any kind, and the mixtures of different ones
// with at most one basic ingredient (only in pairs); sorted, as the picture
// names list them.
std::vector<std::vector<int>> PotionIngredientSets()
{
    std::vector<std::vector<int>> sets{{}};
    for (int a = kIngredientFirst; a <= kIngredientLast; ++a)
        sets.push_back({a});
    for (int a = kIngredientFirst; a <= kIngredientSta; ++a)
        for (int b = a + 1; b <= kIngredientSta; ++b)
            if (b < kIngredientHea || a < kIngredientHea)
                sets.push_back({a, b});
    for (int a = kIngredientFirst; a < kIngredientHea; ++a)
        for (int b = a + 1; b < kIngredientHea; ++b)
            for (int c = b + 1; c < kIngredientHea; ++c) {
                sets.push_back({a, b, c});
                for (int d = c + 1; d < kIngredientHea; ++d)
                    sets.push_back({a, b, c, d});
            }
    return sets;
}

// A potion's colour from its first ingredient: red health, blue mana,
// green stamina, white clear mind, amber for the rest.
uint32_t PotionColour(const std::vector<int>& ingredients)
{
    if (ingredients.empty())
        return 0xFF808890u;
    switch (ingredients.front()) {
    case kIngredientHea: return 0xFFB02020u;
    case kIngredientMan: return 0xFF2040B0u;
    case kIngredientSta: return 0xFF20A040u;
    case kIngredientLast: return 0xFFD8D8E0u;
    default: return 0xFFC08020u;
    }
}

} // namespace

bool AddDemoItemPictures(DemoSet& set, std::string* error)
{
    (void)error;
    const std::string base = "Graphics\\Items\\";
    struct Name {
        std::string path;
        int grade;
        uint32_t colour;
    };
    std::vector<Name> names;
    bool scrolls = false, potions = false, arrows = false;
    for (const ItemType& type : DemoItemTypes()) {
        const uint32_t colour = ClassColour(type.itemClass);
        const std::string folder = base + Folder(type);
        const std::string picture = type.picture1;
        potions = potions || type.itemClass == kItemPotion;
        arrows = arrows || type.itemClass == kItemArrows;
        if (type.itemClass == kItemPotion || type.itemClass == kItemArrows || picture.empty())
            continue;
        if (type.itemClass == kItemScroll) {
            scrolls = true;
            continue;
        }
        if (type.itemClass == kItemMoney) {
            for (int n = 1; n <= type.NumPics; ++n)
                names.push_back({folder + picture + "_k" + std::to_string(n), n, colour});
            continue;
        }
        if (type.IsQuest() || type.itemClass == kItemValuable) {
            names.push_back({folder + picture + "_v1_k1", 1, colour});
            continue;
        }
        const bool fixedVariant = type.itemClass == kItemArmour || type.itemClass == kItemWeapon ||
                                  type.itemClass == kItemHelmet || type.itemClass == kItemShoes ||
                                  type.itemClass == kItemGloves || type.itemClass == kItemBelt;
        for (int grade = 1; grade <= 6; ++grade) {
            if (grade == 4 && !fixedVariant) {
                for (int variant = 1; variant <= type.NumPics; ++variant)
                    names.push_back({folder + picture + "_v" + std::to_string(variant) + "_k4", grade, colour});
                continue;
            }
            names.push_back({folder + picture + "_v1_k" + std::to_string(grade), grade, colour});
        }
    }
    if (scrolls)
        for (int school = 1; school <= 7; ++school)
            names.push_back({base + "various\\i_SvitekSKouzlem" + std::to_string(school) + "_v1_k1", 1, 0xFFE8E0C0u});
    // A potion's picture names its sorted ingredients and its average
    // strength, 1 to 5; an arrow's its element's strength, 1 to 4.
    if (potions)
        for (const std::vector<int>& ingredients : PotionIngredientSets()) {
            std::string name = base + "potions\\i_ItemPot_";
            for (int id : ingredients)
                name += GetIngredientName(id);
            for (int strength = 1; strength <= 5; ++strength)
                names.push_back({name + "_k" + std::to_string(strength), strength, PotionColour(ingredients)});
        }
    if (arrows)
        for (int look = 1; look <= 4; ++look)
            names.push_back({base + "weapons\\i_sipy" + std::to_string(look), look, 0xFFB08050u});
    std::set<std::string> packed;
    for (const Name& name : names)
        if (packed.insert(name.path).second) {
            set.Pack(name.path + ".tga", Tga(kSize, kSize, ItemPainter(name.colour, name.grade, kSize)));
            set.Pack(LargePicturePath(name.path) + ".tga",
                     Tga(kLargeSize, kLargeSize, ItemPainter(name.colour, name.grade, kLargeSize)));
        }
    return true;
}

} // namespace demo
