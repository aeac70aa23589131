// What worn items do: their magic attributes and armour weight become
// lasting effects tagged with the equipment slot while the item is worn;
// items with a durability wear down and stop working when it runs out; an
// item's destroy script runs when it is destroyed.
#include <algorithm>
#include <cstdint>
#include <string>

#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"

namespace {

// Turns a worn item into lasting effects on its wearer and takes them away again. Each effect
// carries the equipment slot as its source, and removal goes by that slot alone. OnItemEquipped
// and OnItemUnequipped pair the effects with the item's graphics layers. ReduceDurability and
// AddItemDurability call them when an item passes between intact and broken, since a broken item
// gives no effects.
constexpr int kSkillBase = 70;           // skill g is attribute 70 + g
constexpr int kLastSkillGroup = 32;      // larger 6-bit skill groups name no skill
constexpr int kAttrSpeedId = 4;
constexpr int kAttrDefenceBonus = 25;
constexpr int kAttrRegenerated = 5;      // health
constexpr int kRegenerationBase = 10000; // ms
constexpr int kCompanionLimit = 16;      // party leaders below this are players

// Adds the lasting effects of one worn item.
class ItemEffectWriter {
public:
    ItemEffectWriter(Being& being, int slot) : _being(being), _slot(slot) {}

    // The effect has no end time; it lasts until RemoveItemEffects finds it by its slot.
    void Add(int attribute, float value, int mode = kModeAdd)
    {
        _being.AddEffect(kEffectGeneral, 0, _slot, attribute, mode, -1, value, kNever, 0, 0, 0, 0);
    }
    // Both ends are included.
    void AddRange(int first, int last, float value)
    {
        for (int a = first; a <= last; ++a)
            Add(a, value);
    }
    // Skills named by the 6-bit groups of v (the first `groups` of them).
    void AddSkillGroups(int32_t v, int groups, float value)
    {
        // Each group is six bits, lowest first: with two groups, v = 197 gives 197 & 63 = 5 and
        // then 3, so attributes 75 and 73 are raised. A group of 0 names skill 0, not an empty
        // place.
        for (int g = 0; g < groups; ++g) {
            const int skill = (v >> (6 * g)) & 0x3F;
            if (skill <= kLastSkillGroup)
                Add(kSkillBase + skill, value);
        }
    }
    // The value is 0 because the effect works through the amount given every period, in
    // milliseconds, and not through a standing bonus.
    void AddTicks(int attribute, int amount, int64_t period)
    {
        _being.AddEffect(kEffectGeneral, 0, _slot, attribute, kModeAdd, -1, 0.0f, kNever, amount, period, kNever, 0);
    }

private:
    Being& _being;
    int _slot;
};

// The attribute that each id of a run of immunity ids raises: blindness,
// paralysis, insanity, disease, fear, fuzziness, slowing, being unable to attack.
constexpr int kImmunities[] = {47, 48, 49, 50, 51, 55, 56, 57};

// The effect of one attribute entry of a worn item; e is +1, or -1 cursed.
void AddAttributeEffect(ItemEffectWriter& w, int id, int32_t v, int e, bool cursed)
{
    // A curse turns the sign of the plain value and of the low half. The high half is a penalty
    // either way: v = 0x00050014 gives low 20 and high -5, and when cursed low -20 and still high
    // -5.
    const float ev = static_cast<float>(e) * static_cast<float>(v);
    const float low = static_cast<float>(e) * static_cast<float>(v & 0xFFFF);
    const float high = -static_cast<float>(v >> 16);
    // Runs of neighbouring ids map onto runs of attributes by their distance from the first id; id
    // 7, for example, raises attribute 8 + 7 - 5 = 10. Each range returns at once, so the switch
    // only sees the ids left over.
    if (id >= 0 && id <= 4) { w.Add(id, ev); return; }
    if (id >= 5 && id <= 9) { w.Add(8 + id - 5, ev); return; }
    if (id >= 15 && id <= 22) { w.Add(kImmunities[id - 15], ev); return; }
    // Id 145 lies inside this run but has its own case below, so 146 takes the eighth entry of the
    // table by hand.
    if ((id >= 138 && id <= 144) || id == 146) { w.Add(kImmunities[id == 146 ? 7 : id - 138], ev); return; }
    if (id >= 173 && id <= 180) { w.Add(kImmunities[id - 173], ev); return; }
    // These four ids ignore v and use fixed amounts.
    if (id >= 36 && id <= 39) { w.Add(32 + id - 36, cursed ? -25.0f : 50.0f); return; }
    if (id >= 186 && id <= 189) { w.Add(32 + id - 186, cursed ? -50.0f : static_cast<float>(v)); return; }
    if (id >= 112 && id <= 115) {
        // The value counts from 100: 140 gives +40, or -20 when cursed. The subtraction is done in
        // 64 bits so that a very low v cannot overflow.
        const int64_t over = int64_t(v) - 100;
        w.Add(32 + id - 112, static_cast<float>(cursed ? -(over / 2) : over));
        return;
    }
    if (id >= 80 && id <= 84) { w.Add(id - 80, ev); return; }
    if (id >= 87 && id <= 91) { w.Add(8 + id - 87, ev); return; }
    if (id >= 104 && id <= 107) { w.Add(26, ev); return; }
    if (id >= 108 && id <= 111) { w.Add(27 + id - 108, ev); return; }
    if (id >= 160 && id <= 164) { w.Add(id - 160, ev); return; }
    if (id >= 166 && id <= 170) { w.Add(8 + id - 166, ev); return; }
    switch (id) {
    case 23: case 147: w.Add(52, ev); break;
    case 24: case 25: case 182: w.Add(22, ev); break;
    case 26: case 100:
        w.Add(22, low);
        w.Add(24, high);
        break;
    case 27: case 184: w.Add(25, ev); break;
    case 28: case 183: w.Add(24, ev); break;
    case 29: case 30: case 31: case 185: w.Add(26, ev); break;
    case 32: case 194: w.Add(27, ev); break;
    case 33: case 195: w.Add(28, ev); break;
    case 34: case 196: w.Add(29, ev); break;
    case 35: case 197: w.Add(30, ev); break;
    case 116: w.Add(36, cursed ? -50.0f : 100.0f); break;
    case 49:
        w.Add(38, ev);
        w.Add(16, ev);
        break;
    case 50: case 127: case 201: w.Add(16, ev); break;
    case 51: case 128: case 202: w.Add(15, ev); break;
    case 52: case 129: case 203: w.Add(14, ev); break;
    case 53: case 130: case 204: w.Add(37, ev); break;
    // A percentage becomes a factor: 25 gives 1.25, or 0.75 when cursed.
    case 55: case 132: w.Add(19, ev / 100.0f + 1.0f, kModeMultiply); break;
    case 131: case 200: w.Add(20, ev); break;
    case 56: case 58: w.AddSkillGroups(v, 1, static_cast<float>(e)); break;
    case 206: case 208: w.AddSkillGroups(v, 1, 2.0f * e); break;
    case 57: case 59: w.AddSkillGroups(v, 2, static_cast<float>(e)); break;
    case 133: case 135: w.AddSkillGroups(v, 3, static_cast<float>(e)); break;
    case 85: case 165: w.AddRange(0, 4, ev); break;
    case 86: {
        // The low half names the attribute and the high half the amount: v = 0x000A0002 gives +10
        // to attribute 2 and -4 to 0, 1, 3 and 4. A cursed item gives -10 to attribute 2 and
        // leaves the others alone.
        const int chosen = v & 0xFFFF;
        if (chosen <= kLastSkillId)
            w.Add(chosen, static_cast<float>(e) * static_cast<float>(v >> 16));
        if (!cursed)
            for (int a = 0; a <= 4; ++a)
                if (a != chosen)
                    w.Add(a, -4.0f);
        break;
    }
    case 93: w.AddRange(8, 12, ev); break;
    case 98: case 99: w.Add(22, low); break;
    case 101: case 102: w.Add(24, ev); break;
    case 103: w.Add(25, ev); break;
    // Counted from kSkillBase, 77 to 102 are skills 7 to 32, and 70 to 76 further down are skills
    // 0 to 6.
    case 134: w.AddRange(77, 102, static_cast<float>(e)); break;
    case 207: w.AddRange(77, 102, 2.0f * e); break;
    case 136: w.AddRange(70, 76, static_cast<float>(e)); break;
    case 209: w.AddRange(70, 76, 2.0f * e); break;
    case 137: case 199:
        // A strength of 0 or less gives no ticks (no period can be made of it).
        if (v > 0)
            w.AddTicks(kAttrRegenerated, e, std::max(1, kRegenerationBase / v));
        break;
    case 145: w.Add(53, 0.0f); break;
    case 148: case 181: w.Add(13, ev); break;
    case 172: w.AddRange(9, 12, ev); break;
    default: break; // their rules live with weapons, regeneration and durability
    }
}

} // namespace

// Does nothing for an empty or broken item, or for a slot outside the equipment; the quiver slot
// is left out too. It does not look for effects already there, so adding twice without a removal
// between would count the item double.
void RulesEngine::AddItemEffects(Being& being, const ItemRecord& item, int equipmentSlot)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (item.IsEmpty() || equipmentSlot <= kSlotQuiver || equipmentSlot >= kEquipmentSlots || items == nullptr ||
        !items->IsIntact(item))
        return;
    ItemEffectWriter writer(being, equipmentSlot);
    const ItemType* type = items->GetType(item.type);
    if (type != nullptr && (type->itemClass == kItemArmour || type->itemClass == kItemShield)) {
        const int weight = type->armour.id;
        // The weight class is itself the defence bonus, 1 to 3, and the heaviest class also
        // multiplies attribute 4 by 0.9. A curse changes neither.
        if (weight >= 1 && weight <= 3)
            writer.Add(kAttrDefenceBonus, static_cast<float>(weight));
        if (weight == 3)
            writer.Add(kAttrSpeedId, 0.9f, kModeMultiply);
    }
    const bool cursed = item.IsCursed();
    const int e = cursed ? -1 : 1;
    for (const ItemAttribute& attribute : item.attributes) {
        // The end mark closes the list; entries behind it are ignored.
        if (attribute.id == kAttributeEnd)
            break;
        AddAttributeEffect(writer, attribute.id, attribute.value, e, cursed);
    }
}

// The item is not consulted, so this works just as well after it has broken or changed. Whatever
// has this slot as its source is removed.
void RulesEngine::RemoveItemEffects(Being& being, const ItemRecord& item, int equipmentSlot)
{
    if (equipmentSlot == kSlotQuiver)
        return;
    // Going backwards keeps the indices still to be visited valid. The second check covers a
    // removal that shortens the list by more than one.
    for (int i = being.GetEffectCount() - 1; i >= 0; --i)
        if (i < being.GetEffectCount() && being.GetEffect(i).sourceSlot == equipmentSlot)
            being.RemoveEffect(i);
}

void RulesEngine::OnItemEquipped(Being& being, const ItemRecord& item, int slot)
{
    AddItemEffects(being, item, slot);
    AddItemLayers(being, item, slot, 1);
    // The type's default weapon is what the being shows with nothing in the weapon slot, so its
    // layers go when a real weapon comes. The moves are prepared last, from the final set of
    // layers.
    if (slot == kSlotWeapon && being.charType != nullptr && being.charType->LayersType != 1) {
        if (!being.charType->DefaultWeapon.IsEmpty())
            RemoveItemLayers(being, being.charType->DefaultWeapon, slot, 1);
        being.PrepareMoves(being.builder.get());
    }
}

// Mirrors OnItemEquipped: effects and layers go, and for the weapon slot the default weapon's
// layers come back before the moves are prepared again.
void RulesEngine::OnItemUnequipped(Being& being, const ItemRecord& item, int slot)
{
    RemoveItemEffects(being, item, slot);
    RemoveItemLayers(being, item, slot, 1);
    if (slot == kSlotWeapon && being.charType != nullptr && being.charType->LayersType != 1) {
        if (!being.charType->DefaultWeapon.IsEmpty())
            AddItemLayers(being, being.charType->DefaultWeapon, slot, 1);
        being.PrepareMoves(being.builder.get());
    }
}

// Returns false when the item is not subject to wear, and true otherwise, even if its count was
// already 0. Callers cannot tell from the result whether it broke just now.
bool RulesEngine::ReduceDurability(Being* npBeing, ItemRecord& item, int amount)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (items == nullptr || items->GetQuantityKind(&item, -1, nullptr) != kQuantityDurability)
        return false;
    // A curse cancels the protection: a cursed indestructible item wears like any other.
    if (GetItemAttributeSlot(item, kAttrIndestructible) != kAttributeEnd && !item.IsCursed())
        return false;
    // Applies to beings without a player slot whose party leader is a player; a player's own items
    // and those of other beings do wear.
    if (npBeing != nullptr && npBeing->playerSlot == kNoPlayer && npBeing->partyLeader < kCompanionLimit)
        return false; // companions' items do not wear
    if (item.count == 0)
        return true;

    // Remembered before the count changes, so that the breaking below runs once, on the step from
    // intact to broken.
    const bool wasIntact = items->IsIntact(item);
    // Computed in 64 bits and held at 0 or above: 3 less 5 gives 0.
    item.count = static_cast<int32_t>(std::clamp<int64_t>(int64_t(item.count) - amount, 0, INT32_MAX));
    if (item.count == 0 && item.maximum != 0 && npBeing != nullptr && npBeing->IsPlayerControlled()) {
        std::u16string name;
        items->GetItemName(name, &item);
        MessageToPlayer(npBeing->playerSlot, 1, "PlayerItemDurabilityZero", {name.c_str()});
    }
    if (npBeing == nullptr || !wasIntact || items->IsIntact(item))
        return true;

    // It has just broken: it stops working where it is worn, and its place
    // is filled again so that the graphics and panels follow.
    int place = 0, index = 0;
    // An item the being does not hold has nothing to switch off.
    if (!npBeing->FindItem(&item, -1, -1, &place, &index, 0))
        return true;
    // Comes before the item is taken, while the record still describes what was worn. An item in
    // the backpack has no effects to remove.
    if (place == kPlaceEquipment)
        OnItemUnequipped(*npBeing, item, index);
    ItemRecord taken;
    // Putting it back cannot restore the effects, because AddItemEffects turns a broken item away.
    if (TakeItem(npBeing->levelSlot, npBeing->index, place, index, &taken, false))
        PlaceItem(npBeing->levelSlot, npBeing->index, place, index, taken);
    return true;
}

// The counterpart of ReduceDurability: raises the count up to the item's maximum, so 45 plus 20
// with a maximum of 50 gives 50, and puts a worn item back to work once it is intact again.
void RulesEngine::AddItemDurability(Being* npBeing, ItemRecord& item, int amount)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    int maximum = 0;
    if (items == nullptr || items->GetQuantityKind(&item, -1, &maximum) != kQuantityDurability)
        return;
    const bool wasIntact = items->IsIntact(item);
    item.count = static_cast<int32_t>(std::clamp<int64_t>(int64_t(item.count) + amount, INT32_MIN, maximum));
    // Only the step from broken to intact goes on. An item that was intact already has its
    // effects, and equipping it again would add them a second time.
    if (npBeing == nullptr || wasIntact || !items->IsIntact(item))
        return;
    constexpr int kEquipmentOnly = 1;
    int place = 0, index = 0;
    if (npBeing->FindItem(&item, -1, -1, &place, &index, kEquipmentOnly) && place == kPlaceEquipment)
        OnItemEquipped(*npBeing, item, index);
}

// The record is emptied whether or not a script exists, and the result is always true. The script
// runs first, while the item is still there.
bool RulesEngine::RunItemScript(int levelSlot, int being, ItemRecord& item)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    const ItemType* type = items != nullptr ? items->GetType(item.type) : nullptr;
    // A type can only have come from the session's item database, so this check also covers a
    // missing session.
    if (type != nullptr && type->ScriptDestroy.has_value())
        _session->RunScript(levelSlot, being, -1, type->ScriptDestroy->c_str());
    item.MakeEmpty();
    return true;
}
