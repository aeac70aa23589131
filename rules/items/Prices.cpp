// What items are worth in trade: the value of an item, the price a player
// pays or gets at a trader, the cost of a repair, and why a trader refuses
// to buy an item.
#include <climits>
#include <cmath>
#include <cstdint>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

constexpr int kTradeSkillRank = 2; // "Rhetoric" counts from this rank

// The attribute bands weigh differently in an item's value.
bool InBand(int id, int first, int last) { return id >= first && id <= last; }

// The flat amount an attribute adds to an item's value.
int FlatAmount(int id)
{
    // These amounts come on top of the band count in GetItemPrice: id 85 counts there in the
    // second band and adds 5000 here as well. An id that is not listed adds nothing.
    switch (id) {
    case 0: case 1: case 2: case 3: case 4: case 56: case 58: return 500;
    case 57: case 59: case 80: case 81: case 82: case 83: case 84: case 86: return 1000;
    case 133: case 135: return 1500;
    case 134: case 136: return 3000;
    case 85: return 5000;
    default: return 0;
    }
}

} // namespace

// The opinion is the popularity plus five times the attribute, and it moves both prices in the
// player's favour. For a price of 300 and an opinion of 0, selling gives 300 * 100 / 300 = 100 and
// buying costs 300 * 400 / 200 = 600; at an opinion of 50 these become 150 and 525.
float RulesEngine::GetTradePrice(int playerSlot, float price, int popularity, bool selling)
{
    // Stays 0, so that popularity alone decides, when there is no session, no being for the player
    // or too low a rank.
    int s = 0;
    int levelSlot = -1, index = -1;
    if (_session != nullptr && _session->GetPlayerBeing(playerSlot, &levelSlot, &index))
        if (Being* being = FindBeing(levelSlot, index))
            if (being->GetSkillRank(kSkillRhetoric) >= kTradeSkillRank)
                s = being->GetAttribute(kSkillRhetoric);
    const double p = price;
    const double opinion = static_cast<double>(popularity) + 5.0 * s;
    const double result =
        selling ? std::trunc(p * (opinion + 100.0) / 300.0) : std::trunc(p * (400.0 - opinion) / 200.0);
    // An opinion below -100 when selling, or above 400 when buying, makes the formula negative;
    // the floor of 1 catches both.
    return static_cast<float>(result < 1.0 ? 1.0 : result);
}

// Works out the full value from base price, quality and attributes, scales it by quantity, then
// passes it through GetTradePrice. A popularity of INT_MAX skips that last step and gives the
// plain value.
int RulesEngine::GetItemPrice(int playerSlot, const ItemRecord& item, int popularity, uint8_t selling,
                              bool ignoreQuantity)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    const ItemType* type = items != nullptr ? items->GetType(item.type) : nullptr;
    const int itemClass = type != nullptr ? type->itemClass : -1;
    double base = type != nullptr ? type->price : 0;
    int q = item.Quality();
    int k = 0, l = 0, m = 0;
    const int used = item.AttributeCount();

    switch (itemClass) {
    case kItemPotion:
        // A potion takes the average of its attribute values as its quality, and its first
        // attribute is not counted as an extra. Values 4, 5 and 9 give q = 6 and k = 2, so the
        // base is multiplied by 1.6 * 3.
        if (used > 0) {
            int64_t sum = 0;
            for (int i = 0; i < used; ++i)
                sum += item.attributes[i].value;
            k = used - 1;
            q = static_cast<int>(sum / used);
        } else {
            q = 0;
        }
        break;
    case kItemArrows:
        if (item.attributes[0].id != kAttributeEnd) {
            // The unsigned cast sends a negative value to the top step, 3, along with everything
            // above 6.
            const uint32_t v = static_cast<uint32_t>(item.attributes[0].value);
            q = v <= 3 ? 1 : v <= 6 ? 2 : 3;
        }
        break;
    case kItemScroll: {
        q = 0;
        SpellInfo info;
        // The only path that returns less than 1.
        if (!GetSpellInfo(-1, -1, item.attributes[0].value, nullptr, &info))
            return 0;
        base = info.manaCost * 10.0;
        break;
    }
    default:
        // One attribute from each band gives 1 + 1 + 2 + 3 = 7; with quality 5 and base 100 the
        // price is 1.5 * 100 * 7 = 1050.
        for (int i = 0; i < used; ++i) {
            const int id = item.attributes[i].id;
            if (InBand(id, 0, 59))
                ++k;
            else if (InBand(id, 80, 148))
                ++l;
            else if (InBand(id, 160, 209))
                ++m;
        }
        break;
    }

    double price = (q * 0.1 + 1.0) * base * (k + 1 + 2 * l + 3 * m);
    // Added after the multiplication, so quality and bands do not scale the flat amounts, though
    // the quantity below does.
    for (const ItemAttribute& attribute : item.attributes)
        price += FlatAmount(attribute.id);

    if (!ignoreQuantity && items != nullptr) {
        int maximum = 0;
        const int kind = items->GetQuantityKind(&item, -1, &maximum);
        // An item with durability 25 of 100 keeps a quarter of its price. The tests for zero also
        // guard the division.
        if ((kind == kQuantityDurability || kind == kQuantitySealUses) && item.maximum != 0 && maximum != 0)
            price = price * item.count / maximum;
        else if (kind == kQuantityStack)
            price *= item.count;
    }
    if (popularity != INT_MAX) {
        if (price < 1.0)
            price = 1.0;
        price = GetTradePrice(playerSlot, static_cast<float>(price), popularity, selling != 0);
    }
    if (price < 1.0)
        price = 1.0;
    // Converting a double beyond the int range is undefined, hence the cap.
    return price >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(price);
}

// Charges half of the value lost to wear, based on what the trader would pay. With v = 400 and
// durability 25 of 100, the lost share is 300 and the repair costs 150. The quantity is ignored in
// the first step because the wear is applied here; otherwise it would count twice.
int RulesEngine::GetRepairPrice(int playerSlot, const ItemRecord& item)
{
    PlayerSlot* player = _session != nullptr ? _session->GetPlayer(playerSlot) : nullptr;
    const int popularity = player != nullptr ? player->panelParam : INT_MAX;
    const uint32_t v = static_cast<uint32_t>(GetItemPrice(playerSlot, item, popularity, 1, true));
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    // Without a durability to measure, the charge is half the value.
    if (items == nullptr || items->GetQuantityKind(&item, -1, nullptr) != kQuantityDurability)
        return v > 1 ? static_cast<int>(v >> 1) : 1;
    // An item without a maximum, or at or above it, has nothing to repair.
    const uint32_t m = items->GetMaxDurability(item);
    const uint32_t count = static_cast<uint32_t>(item.count);
    if (m == 0 || item.count < 0 || count >= m)
        return 1;
    // Worked in 64 bits: the share of the value never exceeds the value.
    const uint32_t t = static_cast<uint32_t>(uint64_t(v) * (m - count) / m);
    return t > 1 ? static_cast<int>(t / 2) : 1;
}

// Returns 0 when nothing stands against the sale, else the number of the first reason that
// applies. An item both unidentified and cursed gives 1, so the curse is not disclosed.
int RulesEngine::GetSellBlocker(const ItemRecord& item)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (items == nullptr)
        return 0;
    if (items->IsUnidentified(item))
        return 1;
    if (item.IsCursed())
        return 2;
    const ItemType* type = items->GetType(item.type);
    if (type != nullptr && type->IsQuest())
        return 3;
    return 0;
}

bool RulesEngine::ReportSellBlocker(int playerSlot, int blocker)
{
    // The order must follow the codes of GetSellBlocker, since the code minus one is the index.
    static const char* const kTexts[] = {"SellResult_NotIdentified", "SellResult_Cursed", "SellResult_QuestItem"};
    if (blocker < 1 || blocker > 3)
        return false;
    MessageToPlayer(playerSlot, 1, kTexts[blocker - 1]);
    return true;
}
