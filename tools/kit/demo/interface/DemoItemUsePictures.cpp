// The active look ("_a") of what a belt slot may hold ready: potions of one
// ingredient or of two (at most one of them basic) at every strength, and
// the warding seal of every grade. Flasks with a bright rim, in the colour
// of the first ingredient. (The inventory pictures themselves are written
// with the other item pictures.)
#include <set>
#include <string>
#include <vector>

#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemTypes.h"

namespace demo {

namespace {

using namespace pictures;

constexpr int kSize = 32;
constexpr int kFirst = kIngredientStr, kLast = kIngredientCle;

uint32_t IngredientColour(int id)
{
    static const uint32_t kColours[] = {0xFFC04040u, 0xFF40C060u, 0xFFC08040u, 0xFF6060E0u, 0xFFE0E060u,
                                        0xFFE03030u, 0xFF3050E0u, 0xFFE0C030u, 0xFFE0E0E0u};
    return id >= kFirst && id <= kLast ? kColours[id - kFirst] : 0xFFA0A0A0u;
}

// A flask: a round belly and a neck, filled with the colour; the active
// look has a bright rim.
Painter Flask(uint32_t colour, bool active)
{
    return [colour, active](int x, int y) {
        const int dx = x - kSize / 2, dy = y - 20;
        const bool belly = dx * dx + dy * dy <= 11 * 11;
        const bool neck = x >= 13 && x < 19 && y >= 3 && y < 12;
        if (!belly && !neck)
            return active && (x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2) ? 0xFFF0E060u : 0x00000000u;
        const bool rim = neck ? (x == 13 || x == 18 || y == 3) : dx * dx + dy * dy > 9 * 9;
        return rim ? 0xFF202830u : colour;
    };
}

} // namespace

bool AddDemoItemUsePictures(DemoSet& set, std::string* error)
{
    (void)error;
    const std::string base = "Graphics\\Items\\";
    std::set<std::string> packed;
    auto pack = [&](const std::string& path, const std::string& image) {
        if (packed.insert(path).second)
            set.Pack(path + ".tga", image);
    };

    // Potions: "potions\i_ItemPot_<ingredient names>_k<strength>_a".
    std::vector<std::vector<int>> mixtures;
    for (int a = kFirst; a <= kLast; ++a)
        mixtures.push_back({a});
    for (int a = kFirst; a <= kIngredientSta; ++a)
        for (int b = a + 1; b <= kIngredientSta; ++b)
            if (a < kIngredientHea || b < kIngredientHea)
                mixtures.push_back({a, b});
    for (const std::vector<int>& mixture : mixtures) {
        std::string name = base + "potions\\i_ItemPot_";
        for (int id : mixture)
            name += GetIngredientName(id);
        for (int strength = 1; strength <= 5; ++strength) {
            const std::string path = name + "_k" + std::to_string(strength);
            pack(path + "_a", Tga(kSize, kSize, Flask(IngredientColour(mixture[0]), true)));
        }
    }

    // The active look of the seals of the item table.
    for (const ItemType& type : DemoItemTypes()) {
        if (type.itemClass != kItemSeal)
            continue;
        for (int grade = 1; grade <= 6; ++grade)
            for (int variant = 1; variant <= (grade == 4 ? type.NumPics : 1); ++variant)
                pack(base + "various\\" + type.picture1 + "_v" + std::to_string(variant) + "_k" +
                         std::to_string(grade) + "_a",
                     Tga(kSize, kSize, Flask(0xFFB060E0u, true)));
    }
    return true;
}

namespace {

// The refusal of a scroll above the reader's rank, which is also the shop's
// refusal of the Steal button: it says what each needs.
std::u16string StealNeeds()
{
    const SkillDefinition* steal = GetSkillDefinition(kSkillSteal);
    const std::string text =
        "Your rank is too low. A spell needs the rank of its circle in its school; stealing needs a thief of "
        "Stealing rank 2 in your party (skill level 6, character level " +
        std::to_string(steal ? steal->ranks[0].level : 0) + ", dexterity " +
        std::to_string(steal ? steal->ranks[0].atts[1] : 0) + ").";
    return std::u16string(text.begin(), text.end());
}

} // namespace

void AddDemoItemUseTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"BookMagic_Learned", u"You have learned the basics of a new school of magic.")
        .Add(u"BookMagic_NoNeedToLearn", u"You know this school of magic already.")
        .Add(u"Scroll_Learned", u"You have learned a new spell.")
        .Add(u"Scroll_NoNeedToLearn", u"You know this spell already.")
        .Add(u"Scroll_NoAbil", u"You do not know the school of this spell.")
        // Also the shop's answer to a party without a thief of rank 2.
        .Add(u"Scroll_LowAbil", StealNeeds())
        .Add(u"ItemStatus_NotIdentified", u"The item has not been identified yet.")
        .Add(u"Dress_ReqMasteryNotMet", u"You lack the mastery this item needs.")
        .Add(u"NoCastSealsForTime", u"No seal can be used for %d.%d s.")
        .Add(u"NoCastSealsForTimeInf", u"No seal can be used now.");
    static const char16_t* const kRanks[3][4] = {
        {u"Novice of the order", u"Brother of the order", u"Keeper of the faith", u"Hand of the faith"},
        {u"Squire", u"Knight", u"Knight of the realm", u"Champion of the realm"},
        {u"Cutpurse", u"Footpad", u"Shadow", u"Master of shadows"},
    };
    static const char16_t* const kClasses[3] = {u"pri", u"pal", u"thi"};
    for (int c = 0; c < 3; ++c)
        for (int rank = 0; rank < 4; ++rank)
            texts.Add(u"rank" + std::u16string(1, char16_t(u'1' + rank)) + u"_" + kClasses[c], kRanks[c][rank]);
}

} // namespace demo
