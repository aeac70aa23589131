// The items a character type hands out, and its layer list read back.
#include "foundation/StrUtil.h"
#include "platform/core/Random.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"

namespace {

// The arrows of these types always carry an element.
const char* const kElementalArcherTypes[] = {"Olfghard", "vojak_luk_vedlejsi"};
constexpr int32_t kArcherElementStrength = 6;
constexpr int kArrowElements = 4;

} // namespace

// Copies the entry's template into item, then lets the database build the instance from it. A bad
// index or an unknown type leaves item empty and returns false, so the caller's earlier contents
// are lost in both cases.
bool CharType::CreateItem(ItemRecord& item, int entryIndex, ItemDatabase& database) const
{
    // The sign is tested first because a negative index cast to unsigned would become a huge
    // number.
    if (entryIndex < 0 || static_cast<uint32_t>(entryIndex) >= items.count) {
        item.MakeEmpty();
        return false;
    }
    const CharTypeItem& entry = items.data[entryIndex];
    item = entry.item;
    const ItemType* type = database.GetType(item.type);
    if (type == nullptr) {
        item.MakeEmpty();
        return false;
    }

    if (type->IsBasicPotion()) {
        // A random potion each time, mostly a standard one.
        database.CreateRandomPotion(item, false);
    } else {
        database.CreateItem(item, item.type, kCreateStandardPotion);
        // The masked bits are compared as one value, so at most one attribute kind is added; any
        // other value keeps what CreateItem produced.
        switch (entry.cht_flags & kChtAttributeMask) {
        case kChtTypeAttributes: database.AddTypeAttributes(item, false); break;
        case kChtMagicAttributes: database.AddRandomAttributes(item, kRandomMagicAttributes, false, true); break;
        case kChtGreaterAttributes: database.AddRandomAttributes(item, kRandomGreaterAttributes, false, true); break;
        default: break;
        }
        if (type->itemClass == kItemArrows) {
            bool elemental = false;
            for (const char* archer : kElementalArcherTypes)
                elemental = elemental || StrCmpI(attribs.name, archer) == 0;
            if (elemental) {
                // Scales the draw to 0..3 by integer division: a draw halfway through the range
                // gives 2, the third element after kArrowElementFirst.
                const int element = kArrowElementFirst + GameRand() * kArrowElements / (GAME_RAND_MAX + 1);
                item.attributes[0] = {static_cast<uint8_t>(element), kArcherElementStrength};
                // Ends the list after slot 0, so the element replaces whatever attributes the
                // switch above added.
                item.attributes[1].id = kAttributeEnd;
            }
        }
        // Stacks and piles start full.
        item.count = static_cast<int32_t>(database.GetMaxDurability(item));
    }
    // Stands after both branches so that potions get the mark too.
    if (entry.cht_flags & kChtMarkItem)
        item.flags |= kItemFromCharType;
    return true;
}

// Each layer is a zero-terminated name, one flags byte, then little-endian 32-bit item types
// closed by -1. The bytes 'A' 0 1, 5 0 0 0, FF FF FF FF, 0 give one layer "A" with flags 1 and
// item type 5.
std::vector<CharTypeLayer> CharType::GetLayers() const
{
    std::vector<CharTypeLayer> result;
    size_t position = 0;
    const size_t size = layers.size();
    for (;;) {
        CharTypeLayer layer;
        while (position < size && layers[position] != 0)
            layer.name += static_cast<char>(layers[position++]);
        if (position >= size || layer.name.empty())
            return result; // the ending empty name, or a cut buffer
        ++position;
        if (position >= size)
            return result;
        layer.flags = layers[position++];
        for (;;) {
            // A layer is stored only once its -1 is reached, so a cut one is dropped while the
            // complete layers before it are returned.
            if (position + 4 > size)
                return result;
            const int32_t value = static_cast<int32_t>(uint32_t(layers[position]) | (uint32_t(layers[position + 1]) << 8) |
                                                       (uint32_t(layers[position + 2]) << 16) |
                                                       (uint32_t(layers[position + 3]) << 24));
            position += 4;
            if (value == -1)
                break;
            layer.itemTypes.push_back(value);
        }
        result.push_back(std::move(layer));
    }
}
