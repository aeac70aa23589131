// Item searches in the inventory, money, point pools, popularity and repair.
//
// A search names what it found by its place: a bag item by the two ints of
// its bag entry (its cell), -1 with the equipment slot, -2 with the stored
// weapon-set record, -3 with the belt slot.
#include <algorithm>
#include <climits>

#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"

namespace {

// A bit of FindItem's findFlags that replaces the other criteria: once it is set, npItem, type and
// itemClass are not looked at.
constexpr int kFindAnyFreeItem = 2; // FindItem: any item not handed out by the character type
// A bit of findFlags that limits FindItem to the equipment slots; bag, stored records and belt are
// passed over.
constexpr int kFindEquipmentOnly = 1;
constexpr uint32_t kPoolsChanged = 8;

// Writes a found place when both outs are given; true.
bool Found(int* npPlace, int* npIndex, int place, int index)
{
    // Both outs or neither: with just one pointer given nothing is written, though the result is
    // still true. Callers that only want a yes or no pass two nulls.
    if (npPlace != nullptr && npIndex != nullptr) {
        *npPlace = place;
        *npIndex = index;
    }
    return true;
}

// The item's attribute ids before the first empty entry.
int AttributeIds(const ItemRecord& item, uint8_t* ids)
{
    // The caller's array needs room for kItemAttributeSlots bytes, since an item without an empty
    // entry fills them all.
    int count = 0;
    while (count < kItemAttributeSlots && item.attributes[count].id != kAttributeEnd) {
        ids[count] = item.attributes[count].id;
        ++count;
    }
    return count;
}

// The first entries are exactly one of the sequences (ended by 255) and the
// next entry is empty.
bool HasExactIds(const ItemRecord& item, std::initializer_list<std::initializer_list<uint8_t>> sequences)
{
    // Only the first count bytes are filled. The size test below runs before std::equal, so the
    // unfilled rest is never compared.
    uint8_t ids[kItemAttributeSlots];
    const int count = AttributeIds(item, ids);
    // Order counts, so a pair that may stand either way has to be listed twice. An item without
    // attributes has count 0 and matches none of the potion lists below.
    for (const auto& sequence : sequences)
        if (static_cast<int>(sequence.size()) == count && std::equal(sequence.begin(), sequence.end(), ids))
            return true;
    return false;
}

// The one ingredient alone, or with exactly one Str or Spd on either side. A third attribute makes
// it no health potion here; FindPotion is the search for free mixtures.
bool IsHealthPotion(const ItemRecord& item)
{
    return HasExactIds(item, {{kIngredientHea},
                              {kIngredientHea, kIngredientStr},
                              {kIngredientStr, kIngredientHea},
                              {kIngredientHea, kIngredientSpd},
                              {kIngredientSpd, kIngredientHea}});
}

bool IsManaPotion(const ItemRecord& item)
{
    return HasExactIds(item, {{kIngredientMan},
                              {kIngredientMan, kIngredientStr},
                              {kIngredientStr, kIngredientMan},
                              {kIngredientMan, kIngredientSpd},
                              {kIngredientSpd, kIngredientMan}});
}

bool IsStaminaPotion(const ItemRecord& item) { return HasExactIds(item, {{kIngredientSta}}); }

// Smith rank 2 is needed for items with greater or relic attributes.
bool HasGreaterOrRelicAttribute(const ItemRecord& item)
{
    // Looks at every slot and does not stop at the first empty entry, unlike AttributeIds. Both
    // ranges include their ends: 148 and 160 count, 149 to 159 do not.
    for (const ItemAttribute& a : item.attributes)
        if ((a.id >= 80 && a.id <= 148) || (a.id >= 160 && a.id <= 209))
            return true;
    return false;
}

} // namespace

// The criteria are alternatives, not a conjunction: one that fits is enough, and -1 switches type
// or itemClass off. The first match wins in the order bag, equipment, stored records, belt, so a
// bag item hides an equal one that is worn.
bool Being::FindItem(const ItemRecord* npItem, int type, int itemClass, int* npPlace, int* npIndex, int findFlags)
{
    const ItemDatabase& items = *_links->items;
    auto matches = [&](const ItemRecord& item) {
        if (item.IsEmpty())
            return false;
        if (findFlags & kFindAnyFreeItem)
            return (item.flags & kItemFromCharType) == 0;
        // Compares addresses, not contents: npItem must point at the record inside this being's
        // inventory. A copy of the record is found only if its type or class is also asked for.
        if (npItem != nullptr && &item == npItem)
            return true;
        if (type != -1 && item.type == type)
            return true;
        if (itemClass != -1) {
            // A type id the database does not know gives null and counts as no match.
            const ItemType* itemType = items.GetType(item.type);
            return itemType != nullptr && itemType->itemClass == itemClass;
        }
        return false;
    };
    if ((findFlags & kFindEquipmentOnly) == 0)
        for (const BagEntry& entry : inventory.bag)
            if (matches(entry.item))
                return Found(npPlace, npIndex, entry.x, entry.y);
    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        if (matches(inventory.equipment[slot]))
            return Found(npPlace, npIndex, kPlaceEquipment, slot);
    if (findFlags & kFindEquipmentOnly)
        return false;
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        if (matches(inventory.stored[i]))
            return Found(npPlace, npIndex, kPlaceStoredWeapons, i);
    // A belt slot can also hold a spell or a skill, so its item record is looked at only when the
    // slot's kind says it holds an item.
    for (int slot = 0; slot < kBeltSlots; ++slot)
        if (inventory.belt[slot].kind == kBeltItem && matches(inventory.belt[slot].item))
            return Found(npPlace, npIndex, kPlaceBelt, slot);
    return false;
}

// The common walk behind the three potion searches below. It leaves out the equipment slots and
// takes the first match, front to back; FindPotion includes the equipment and goes back to front.
bool Being::SearchPotion(bool (*matches)(const ItemRecord&), int* npPlace, int* npIndex)
{
    const ItemDatabase& items = *_links->items;
    auto isPotion = [&](const ItemRecord& item) {
        const ItemType* type = item.IsEmpty() ? nullptr : items.GetType(item.type);
        // The class is tested before the ingredients, so an item of another class with the same
        // attribute ids is not taken for a potion.
        return type != nullptr && type->itemClass == kItemPotion && matches(item);
    };
    for (const BagEntry& entry : inventory.bag)
        if (isPotion(entry.item))
            return Found(npPlace, npIndex, entry.x, entry.y);
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        if (isPotion(inventory.stored[i]))
            return Found(npPlace, npIndex, kPlaceStoredWeapons, i);
    for (int slot = 0; slot < kBeltSlots; ++slot)
        if (inventory.belt[slot].kind == kBeltItem && isPotion(inventory.belt[slot].item))
            return Found(npPlace, npIndex, kPlaceBelt, slot);
    return false;
}

bool Being::FindHealthPotion(int* npPlace, int* npIndex) { return SearchPotion(&IsHealthPotion, npPlace, npIndex); }
bool Being::FindManaPotion(int* npPlace, int* npIndex) { return SearchPotion(&IsManaPotion, npPlace, npIndex); }
bool Being::FindStaminaPotion(int* npPlace, int* npIndex) { return SearchPotion(&IsStaminaPotion, npPlace, npIndex); }

// Finds a potion with exactly the given ids in any order, duplicates counted. The ids {A, A, B}
// match an item with {B, A, A}, but neither {A, B} nor {A, A, B, C}. An empty list matches a
// potion without attributes.
bool Being::FindPotion(const uint8_t* ids, int* npPlace, int* npIndex, bool includeBelt, bool checkUsable)
{
    if (ids == nullptr)
        return false;
    int wanted = 0;
    // The list must be closed by kAttributeEnd, even when it names as many ids as an item has
    // slots: the test after this loop then reads one byte more to see that it ends there.
    while (wanted < kItemAttributeSlots && ids[wanted] != kAttributeEnd)
        ++wanted;
    if (wanted == kItemAttributeSlots && ids[wanted] != kAttributeEnd)
        return false; // more ids than an item holds
    const ItemDatabase& items = *_links->items;
    auto matches = [&](const ItemRecord& item) {
        const ItemType* type = item.IsEmpty() ? nullptr : items.GetType(item.type);
        if (type == nullptr || type->itemClass != kItemPotion)
            return false;
        // Marks the slots already claimed by a wanted id, so that an id wanted twice needs two
        // slots of its own.
        bool used[kItemAttributeSlots] = {};
        for (int w = 0; w < wanted; ++w) {
            int slot = 0;
            while (slot < kItemAttributeSlots && (used[slot] || item.attributes[slot].id != ids[w]))
                ++slot;
            if (slot == kItemAttributeSlots)
                return false;
            used[slot] = true;
        }
        // Every wanted id has its slot by now; an attribute left over means a different potion.
        for (int slot = 0; slot < kItemAttributeSlots; ++slot)
            if (!used[slot] && item.attributes[slot].id != kAttributeEnd)
                return false;
        const char* textId = nullptr;
        // The rules are asked last, only for a potion whose ids fit. The text id they may give for
        // a refusal is dropped, as this is a search and not an attempt to use the item.
        return !checkUsable || _links->rules->CanUseItem(*this, item, &textId);
    };
    // The cast comes before the subtraction, so an empty bag starts at -1 and the loop does not
    // run.
    for (int i = static_cast<int>(inventory.bag.count) - 1; i >= 0; --i)
        if (matches(inventory.bag.data[i].item))
            return Found(npPlace, npIndex, inventory.bag.data[i].x, inventory.bag.data[i].y);
    for (int slot = kEquipmentSlots - 1; slot >= 0; --slot)
        if (matches(inventory.equipment[slot]))
            return Found(npPlace, npIndex, kPlaceEquipment, slot);
    for (int i = kStoredWeaponRecords - 1; i >= 0; --i)
        if (matches(inventory.stored[i]))
            return Found(npPlace, npIndex, kPlaceStoredWeapons, i);
    if (includeBelt)
        for (int slot = kBeltSlots - 1; slot >= 0; --slot)
            if (inventory.belt[slot].kind == kBeltItem && matches(inventory.belt[slot].item))
                return Found(npPlace, npIndex, kPlaceBelt, slot);
    return false;
}

// Looks in the bag and, if asked, the belt; equipment and stored records are not searched. A
// sealType of -1 accepts any seal.
bool Being::FindSeal(int* npPlace, int* npIndex, bool includeBelt, int sealType)
{
    if (charType != nullptr && charType->IsTrader() && (charType->ShopItems[kItemSeal] & 1))
        return false; // a seal trader keeps its seals for sale
    const ItemDatabase& items = *_links->items;
    auto matches = [&](const ItemRecord& item) {
        const ItemType* type = item.IsEmpty() ? nullptr : items.GetType(item.type);
        if (type == nullptr || type->itemClass != kItemSeal)
            return false;
        // Only player characters are held to identified seals; for other beings an unidentified
        // one matches too.
        if (IsPlayerCharacter() && !item.IsIdentified())
            return false;
        // The count matters only where there is a maximum: with maximum 0 a seal passes even at
        // count 0.
        if (item.maximum != 0 && item.count == 0)
            return false; // used up
        return sealType == -1 || type->seal.type == sealType;
    };
    for (const BagEntry& entry : inventory.bag)
        if (matches(entry.item))
            return Found(npPlace, npIndex, entry.x, entry.y);
    if (includeBelt)
        for (int slot = 0; slot < kBeltSlots; ++slot)
            if (inventory.belt[slot].kind == kBeltItem && matches(inventory.belt[slot].item))
                return Found(npPlace, npIndex, kPlaceBelt, slot);
    return false;
}

// With too little money the call either fails and changes nothing, or takes what there is. Money
// 50 and delta -80 gives false and 50 with failWhenTooLittle, true and 0 without it.
bool Being::ChangeMoney(int delta, bool failWhenTooLittle)
{
    if (delta == 0)
        return true;
    // Worked in 64 bits, so that negating INT_MIN and adding to a large sum cannot overflow.
    int64_t change = delta;
    if (delta < 0 && -change > money) {
        if (failWhenTooLittle)
            return false;
        change = -int64_t(money);
    }
    const int64_t result = std::min<int64_t>(int64_t(money) + change, INT_MAX);
    // Taken again from the capped result, so the message names what really changed: 50 lost in the
    // example above, not 80.
    change = result - money;
    money = static_cast<int32_t>(result);
    if (IsPlayerControlled()) {
        BeingSession& session = *_links->session;
        Message(change < 0 ? "LostXMoney" : "GainedXMoney", 0, static_cast<int>(change < 0 ? -change : change));
        session.SetPlayerUpdateFlags(playerSlot, kPoolsChanged);
        // The counters on screen show the local player's money; other controlled beings only get
        // their update flag.
        if (playerSlot == session.GetLocalPlayerSlot())
            session.UpdateMoneyCounters(money);
    }
    return true;
}

namespace {

// The pool is a reference to one of the being's own fields. Zero succeeds without a message, a
// negative count is refused, and the sum stops at INT_MAX.
bool AddPoints(Being& being, int32_t& pool, int count, const char* npTextId)
{
    if (count == 0)
        return true;
    if (count < 0)
        return false;
    pool = static_cast<int32_t>(std::min<int64_t>(int64_t(pool) + count, INT_MAX));
    if (being.IsPlayerControlled()) {
        being.GetLinks().rules->MessageToPlayer(being.playerSlot, 7, npTextId, count);
        being.GetLinks().session->SetPlayerUpdateFlags(being.playerSlot, kPoolsChanged);
    }
    return true;
}

} // namespace

bool Being::AddAbilityPoints(int count) { return AddPoints(*this, abilityPoints, count, "AbilPointsAdded"); }
bool Being::AddAttributePoints(int count) { return AddPoints(*this, attributePoints, count, "AttribPointsAdded"); }

bool Being::ChangePopularity(int delta)
{
    if (delta < 0 && GetSkillRank(kSkillRhetoric) == 4) {
        // Each point of the attribute above 15 takes 5 percent off a loss, down to nothing at 35.
        // With 21 the share is 70, so -10 becomes -7. The division rounds towards zero, so a loss
        // of -1 then vanishes. Gains are never scaled.
        const int share = std::clamp(100 - 5 * std::max(0, GetAttribute(kSkillRhetoric) - 15), 0, 100);
        delta = static_cast<int>(int64_t(delta) * share / 100);
    }
    popularity = static_cast<int32_t>(std::clamp<int64_t>(int64_t(popularity) + delta, INT_MIN, INT_MAX));
    return true;
}

// This being is the smith and pays the stamina; the item belongs to owner, who may be another
// being. True also means there was nothing to repair.
bool Being::RepairItem(ItemRecord& item, Being& owner)
{
    const int rank = GetSkillRank(kSkillSmith);
    if (rank == 0) {
        Message("Repair_AbilLow", 1);
        return false;
    }
    ItemDatabase& items = *_links->items;
    int maximum = 0;
    // Items without durability, with maximum 0 or already whole succeed here, before any skill
    // test and at no cost. The call also fills in maximum.
    if (items.GetQuantityKind(&item, -1, &maximum) != kQuantityDurability || maximum == 0 || item.count >= maximum)
        return true;
    if (GetAttribute(kSkillSmith) < items.GetItemGrade(item) || (rank < 2 && HasGreaterOrRelicAttribute(item))) {
        Message("Repair_AbilLow", 1);
        return false;
    }
    int64_t repair = int64_t(maximum) - item.count;
    // One stamina per point, three quarters at rank 3 and half at rank 4, rounded down: 10 points
    // cost 7 or 5. The minimum of 1 below keeps a single point at rank 4 from being free and the
    // later division from meeting zero.
    int64_t cost = rank == 3 ? repair * 3 / 4 : rank == 4 ? repair / 2 : repair;
    cost = std::max<int64_t>(1, cost);
    if (stamina < cost) {
        // Too little stamina buys a part of the repair. With 100 points to mend at rank 4 the cost
        // is 50; 30 stamina then mends 100 * 30 / 50 = 60. The repair must be scaled before cost
        // is overwritten.
        repair = repair * std::max(0, stamina) / cost;
        cost = std::max(0, stamina);
        // As the cost is never above the repair, this comes out as 0 only when there is no stamina
        // at all.
        if (repair == 0) {
            Message("InsuffStamina", 1);
            return false;
        }
    }
    if (!ChangeStamina(static_cast<int>(-cost), false)) {
        Message("InsuffStamina", 1);
        return false;
    }
    ChangeStamina(static_cast<int>(-cost), true);
    // Comes after the stamina calls, so a refused payment leaves the item as it was.
    _links->rules->AddItemDurability(owner, item, static_cast<int>(repair));
    if (IsPlayerControlled())
        _links->session->PlayPlayerSound(playerSlot, "UI\\skill_kovarstvi", false);
    return true;
}
