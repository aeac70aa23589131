// The inventory pictures of the demo's items ("Graphics\Items\<folder>\"
// + the inventory picture name + variant and grade, ".tga"), as the item
// database names them: every grade from plain to relic for the equipment,
// every variant of the other classes' magic grade, every pile of money and
// the scrolls of each school. Plain shapes in the colour of the item's class.
#include <set>
#include <string>
#include <vector>

#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "world/items/ItemTypes.h"

namespace demo {

namespace {

using namespace pictures;

// Walks the item types and collects a path, grade and colour for each picture a type needs, then
// paints and packs each distinct path once. The folder and colour come from the item's class, the
// brightness from its grade. Scrolls are only noted during the walk and get their shared pictures
// after it.
constexpr int kSize = 32;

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

// A rounded tile of the colour, lighter for higher grades.
Painter ItemPainter(uint32_t colour, int grade)
{
    return [colour, grade](int x, int y) {
        const int dx = x - kSize / 2, dy = y - kSize / 2;
        // Distances stay squared, so no root is needed: beyond 15 pixels from the centre is
        // transparent, beyond 13 up to 15 is the dark rim.
        if (dx * dx + dy * dy > (kSize / 2 - 1) * (kSize / 2 - 1))
            return 0x00000000u;
        if (dx * dx + dy * dy > (kSize / 2 - 3) * (kSize / 2 - 3))
            return 0xFF201810u;
        const uint32_t boost = uint32_t(grade) * 12;
        auto channel = [&](int shift) {
            const uint32_t v = ((colour >> shift) & 0xFF) + boost;
            // Clamped so a bright channel can't carry into the next one: money's red 0xE0 (224) at
            // pile 3 gives 224 + 36 = 260, stored as 255.
            return (v > 255 ? 255 : v) << shift;
        };
        return 0xFF000000u | channel(16) | channel(8) | channel(0);
    };
}

std::string Folder(const ItemType& type)
{
    // Tested first, so a quest item goes to the quest folder whatever its class.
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
    bool scrolls = false;
    for (const ItemType& type : DemoItemTypes()) {
        const uint32_t colour = ClassColour(type.itemClass);
        const std::string folder = base + Folder(type);
        const std::string picture = type.picture1;
        if (type.itemClass == kItemPotion || type.itemClass == kItemArrows || picture.empty())
            continue;
        // Scroll types add no name of their own; one flag is enough, since their pictures go by
        // school.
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
            // With NumPics 3, a type without a fixed variant gets v1 to v3 at grade 4 and only v1
            // at the other five grades, eight pictures in all; a fixed one gets six.
            if (grade == 4 && !fixedVariant) {
                for (int variant = 1; variant <= type.NumPics; ++variant)
                    names.push_back({folder + picture + "_v" + std::to_string(variant) + "_k4", grade, colour});
                continue;
            }
            names.push_back({folder + picture + "_v1_k" + std::to_string(grade), grade, colour});
        }
    }
    if (scrolls)
        for (int school = 1; school <= 6; ++school)
            names.push_back({base + "various\\i_SvitekSKouzlem" + std::to_string(school) + "_v1_k1", 1, 0xFFE8E0C0u});
    std::set<std::string> packed;
    // Types may share a picture name; the first to name a path decides its colour and grade, and
    // later ones are skipped.
    for (const Name& name : names)
        if (packed.insert(name.path).second)
            set.Pack(name.path + ".tga", Tga(kSize, kSize, ItemPainter(name.colour, name.grade)));
    return true;
}

} // namespace demo
