// Where an item may lie and who may use it: equipment slots, quick-weapon
// slots, belt slots, bag and container cells; the automatic identification,
// the arrow check of bows and the restocking of traders. These rules only
// answer questions, except the restocking, which makes wares.
#include <algorithm>

#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/items/ItemGrid.h"
#include "rules/magic/Spells.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace itemgrid;

namespace {

// The class each equipment slot takes.
constexpr int kSlotClass[kEquipmentSlots] = {kItemArrows, kItemRing,   kItemRing,   kItemShoes,
                                             kItemNecklace, kItemBelt, kItemHelmet, kItemArmour,
                                             kItemGloves, kItemWeapon, kItemShield};

// Both weapon limits are compared with weapon.id and are inclusive: 30 still counts as short and
// 31 as long, while 32 needs no arrows and 33 does.
constexpr int kShortWeaponLimit = 30;  // weapon kinds up to this are trained by "Fight-Short"
constexpr int kThrownWeaponLimit = 32; // kinds above this shoot arrows
constexpr int kIdentifyRank = 2;
constexpr int kStrongAttributeRank = 3;
constexpr int kRelicAttributeRank = 4;
constexpr int kTraderBagLimit = 50;
constexpr int kWareAttempts = 20;
constexpr int kStandardStrength = 3;
constexpr int kGiveBagOnly = 2;
constexpr int kSkillIdentification = 102;

// Gives null when there is no session, so callers test the result before they look up a type.
ItemDatabase* Items(RulesSession* npSession) { return npSession != nullptr ? npSession->GetItemDatabase() : nullptr; }

// An empty record counts as not two-handed, so a worn slot can be passed in without a test. The
// class is checked before the weapon data is read.
bool IsTwoHanded(ItemDatabase& items, const ItemRecord& item)
{
    const ItemType* type = item.IsEmpty() ? nullptr : items.GetType(item.type);
    return type != nullptr && type->itemClass == kItemWeapon && type->weapon.TwoHandedness == 1;
}

// A potion of exactly one ingredient, 245..248.
int StandardIngredient(ItemDatabase& items, const ItemRecord& item)
{
    const ItemType* type = item.IsEmpty() ? nullptr : items.GetType(item.type);
    // An end mark in the second attribute means that the potion has a single ingredient.
    // AddTraderWare relies on this to recognise the standard potions it has made.
    if (type == nullptr || type->itemClass != kItemPotion || item.attributes[1].id != kAttributeEnd)
        return -1;
    // Returns the ingredient id itself, not an index; callers subtract kIngredientHea to get one.
    const int id = item.attributes[0].id;
    return id >= kIngredientHea && id <= kIngredientCle ? id : -1;
}

// The rank in a skill a required mastery m asks for is m + 1.
bool MeetsMastery(Being& being, int skill, int mastery) { return being.GetSkillRank(skill) >= mastery + 1; }

} // namespace

// Both arguments are ignored: every being has the same number of bag pages.
int RulesEngine::GetBagPageCount(int levelSlot, int being) { return kBagPages; }

// Tells whether item can be added to the stack there. With a maximum of 20 and 15 present, 5 more
// fit; 6 are accepted only with kPlacePartialMerge, and a full stack refuses even then.
bool RulesEngine::CanMerge(const ItemRecord& there, const ItemRecord& item, int flags)
{
    ItemDatabase* items = Items(_session);
    int maximum = 0;
    if (items == nullptr || there.IsEmpty() || !items->CanStack(there, item, &maximum) || there.count >= maximum)
        return false;
    return (flags & kPlacePartialMerge) != 0 || item.count <= maximum - there.count;
}

// Counts the bag entries under the item's rectangle and reports the position of the first, or of
// one that can merge. It returns false only for an unknown item type. npMerge is never cleared,
// and the position stays untouched when nothing overlaps, so the caller must set both beforehand.
bool RulesEngine::FindBagOverlap(const Inventory& inventory, const ItemRecord& item, int column, int row, int flags,
                                 bool* npMerge, int* npColumn, int* npRow, int* npCount)
{
    ItemDatabase* items = Items(_session);
    const ItemType* type = items != nullptr ? items->GetType(item.type) : nullptr;
    *npCount = 0;
    if (type == nullptr)
        return false;
    const CellRect placed{column, row, type->width, type->height};
    for (const BagEntry& entry : inventory.bag) {
        // Stopping here depends on the bag being kept in ascending order of y. An entry out of
        // order behind this one would be missed.
        if (entry.y >= row + type->height)
            break;
        const ItemType* there = items->GetType(entry.item.type);
        if (there == nullptr || !placed.Overlaps({entry.x, entry.y, there->width, there->height}))
            continue;
        if (*npCount == 0) {
            *npColumn = entry.x;
            *npRow = entry.y;
        }
        ++*npCount;
        // A merge target wins over entries met earlier. If the first overlap cannot merge but the
        // second can, the second one's position replaces the first's and the search ends, so the
        // count may be incomplete.
        if (CanMerge(entry.item, item, flags)) {
            *npMerge = true;
            *npColumn = entry.x;
            *npRow = entry.y;
            return true;
        }
    }
    return true;
}

// Decides whether item may go to a place. Equipment, stored weapons and belt are named by
// constants with index as the slot; any other non-negative place is a bag column with index as the
// row. Nothing is moved: the outputs tell the caller what to merge with or swap out, and where it
// lies. Each output pointer may be null.
bool RulesEngine::CanPlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item, int flags,
                               bool* npMerge, bool* npSwap, int* npPlace, int* npIndex)
{
    bool merge = false, swap = false;
    int outPlace = place, outIndex = index;
    // Every return passes through here so that the outputs agree with the result. A refusal clears
    // merge and swap and hands back the place and index asked for, even if outPlace or outIndex
    // has already changed. The variables are captured by reference, so changes made by occupancy
    // while the argument is evaluated are seen.
    auto answer = [&](bool fits) {
        if (npMerge != nullptr)
            *npMerge = fits && merge;
        if (npSwap != nullptr)
            *npSwap = fits && swap;
        if (npPlace != nullptr)
            *npPlace = fits ? outPlace : place;
        if (npIndex != nullptr)
            *npIndex = fits ? outIndex : index;
        return fits;
    };
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = Items(_session);
    const ItemType* type = items != nullptr && !item.IsEmpty() ? items->GetType(item.type) : nullptr;
    if (self == nullptr || type == nullptr)
        return answer(false);
    Inventory& inventory = self->inventory;

    // What lies in a slot: merged with, swapped out, or in the way.
    auto occupancy = [&](const ItemRecord& there) {
        // Ignoring the contents skips only the check of what lies there; class, mastery and index
        // rules still hold.
        if ((flags & kPlaceIgnoreContents) != 0 || there.IsEmpty())
            return true;
        // Merging is tried before swapping, so a stack that can take the item is not swapped out
        // even when kPlaceSwap is set.
        if (CanMerge(there, item, flags)) {
            merge = true;
            return true;
        }
        swap = (flags & kPlaceSwap) != 0;
        return swap;
    };

    switch (place) {
    case kPlaceEquipment: {
        // The index range is tested first because it guards the read of kSlotClass.
        if (index < 0 || index >= kEquipmentSlots || type->itemClass != kSlotClass[index] ||
            !CanUseItem(levelSlot, being, item, nullptr))
            return answer(false);
        const ItemRecord* worn = inventory.equipment;
        // A two-handed weapon needs both the weapon and the shield slot. Only one item can be
        // swapped out, so it is refused when both are full. With only a shield worn, the shield is
        // the item to swap and outIndex points to its slot.
        if (index == kSlotWeapon && IsTwoHanded(*items, item)) {
            if ((flags & kPlaceIgnoreContents) != 0)
                return answer(true);
            const bool weapon = !worn[kSlotWeapon].IsEmpty(), shield = !worn[kSlotShield].IsEmpty();
            if (weapon && shield)
                return answer(false);
            if (!weapon && !shield)
                return answer(true);
            if ((flags & kPlaceSwap) == 0)
                return answer(false);
            swap = true;
            outIndex = shield ? kSlotShield : kSlotWeapon;
            return answer(true);
        }
        // The reverse case: a shield cannot join a two-handed weapon, so the weapon is swapped out
        // although the shield was aimed at another slot.
        if (index == kSlotShield && IsTwoHanded(*items, worn[kSlotWeapon])) {
            if ((flags & kPlaceIgnoreContents) != 0)
                return answer(true);
            if ((flags & kPlaceSwap) == 0)
                return answer(false);
            swap = true;
            outIndex = kSlotWeapon;
            return answer(true);
        }
        return answer(occupancy(worn[index]));
    }
    case kPlaceStoredWeapons: {
        if (index < 0 || index >= kStoredWeaponRecords)
            return answer(false);
        // Stored records alternate: even indices take weapons and odd ones shields, so 0 and 1
        // form the first pair. Mastery is not checked here, unlike for worn equipment.
        const int wanted = index % 2 == 0 ? kItemWeapon : kItemShield;
        return answer(type->itemClass == wanted && occupancy(inventory.stored[index]));
    }
    case kPlaceBelt: {
        if (index < 0 || index >= kBeltSlots || (type->itemClass != kItemPotion && type->itemClass != kItemSeal) ||
            !CanUseItem(levelSlot, being, item, nullptr))
            return answer(false);
        const BeltEntry& entry = inventory.belt[index];
        // A spell or skill there gives way to the item.
        return answer(entry.kind != kBeltItem || occupancy(entry.item));
    }
    default: break;
    }
    // The whole rectangle of the item must fit the bag grid, not just its top left cell.
    if (place < 0 || !CellRect{place, index, type->width, type->height}.FitsGrid(GetBagPageCount(levelSlot, being)))
        return answer(false);
    if ((flags & kPlaceIgnoreContents) != 0)
        return answer(true);
    int count = 0;
    FindBagOverlap(inventory, item, place, index, flags, &merge, &outPlace, &outIndex, &count);
    // A merge is accepted even if the item covers further entries, since it joins the stack and
    // needs no cells under its rectangle.
    if (merge || count == 0)
        return answer(true);
    // A swap can take out one entry only, so two or more overlaps refuse the place whatever the
    // flags say.
    if (count > 1 || (flags & kPlaceSwap) == 0)
        return answer(false);
    swap = true;
    return answer(true);
}

// Tests a rectangle against the items stored in one container. These lie in the level's list of
// ground items, marked by their container number. The grid limits are not checked, so the caller
// must pass a rectangle that fits. A negative container matches nothing and the answer is true.
bool RulesEngine::IsChestCellFree(Level& level, int32_t container, int column, int row, int width, int height)
{
    ItemDatabase* items = Items(_session);
    const CellRect placed{column, row, width, height};
    for (const ItemOnGround& stored : level.groundItems) {
        if (stored.container != container || container < 0)
            continue;
        const ItemType* type = items != nullptr ? items->GetType(stored.item.type) : nullptr;
        // A stored item of unknown type has no size and blocks nothing.
        if (type != nullptr && placed.Overlaps({stored.x, stored.y, type->width, type->height}))
            return false;
    }
    return true;
}

// The chest counterpart of the bag check. npStoredItem receives an index into level->groundItems
// when an item is to be merged with or swapped, and stays -1 for a free place or a refusal. The
// index holds only as long as that list is unchanged.
bool RulesEngine::CanPlaceInChest(int levelSlot, int chest, const ItemRecord& item, int x, int y, int flags,
                                  bool* npMerge, bool* npSwap, int* npStoredItem)
{
    if (npMerge != nullptr)
        *npMerge = false;
    if (npSwap != nullptr)
        *npSwap = false;
    if (npStoredItem != nullptr)
        *npStoredItem = -1;
    Level* level = FindLevel(levelSlot);
    ItemDatabase* items = Items(_session);
    const ItemType* type = items != nullptr && !item.IsEmpty() ? items->GetType(item.type) : nullptr;
    if (level == nullptr || type == nullptr || !CellRect{x, y, type->width, type->height}.FitsGrid(kChestPages))
        return false;
    // Only the grid limits have been checked at this point, and npStoredItem stays -1 even if
    // something lies there.
    if ((flags & kPlaceIgnoreContents) != 0)
        return true;
    const CellRect placed{x, y, type->width, type->height};
    int count = 0, first = -1;
    for (uint32_t i = 0; i < level->groundItems.count; ++i) {
        const ItemOnGround& stored = level->groundItems.data[i];
        const ItemType* there = stored.container == chest ? items->GetType(stored.item.type) : nullptr;
        if (there == nullptr || !placed.Overlaps({stored.x, stored.y, there->width, there->height}))
            continue;
        if (count++ == 0)
            first = int(i);
    }
    if (count == 0)
        return true;
    // One item under the place: merged with, or swapped out. A stack that
    // shares the place with another item is neither.
    if (count > 1)
        return false;
    if (CanMerge(level->groundItems.data[first].item, item, flags)) {
        if (npMerge != nullptr)
            *npMerge = true;
    } else if ((flags & kPlaceSwap) == 0) {
        return false;
    } else if (npSwap != nullptr) {
        *npSwap = true;
    }
    if (npStoredItem != nullptr)
        *npStoredItem = first;
    return true;
}

// Searches page by page, then row by row from the left, and returns the first free place. Without
// one it returns false and leaves the outputs as they were.
bool RulesEngine::FindFreeChestCell(int levelSlot, int32_t container, const ItemRecord& item, int* npColumn,
                                    int* npRow)
{
    Level* level = FindLevel(levelSlot);
    ItemDatabase* items = Items(_session);
    const ItemType* type = items != nullptr && !item.IsEmpty() ? items->GetType(item.type) : nullptr;
    if (level == nullptr || type == nullptr)
        return false;
    // Stored chests were filled this way: the fifth page is never searched.
    for (int page = 0; page < kChestSearchPages; ++page)
        for (int row = 0; row <= kPageRows - type->height; ++row)
            for (int column = 0; column <= kGridColumns - type->width; ++column)
                if (IsChestCellFree(*level, container, column, row + kPageRows * page, type->width, type->height)) {
                    if (npColumn != nullptr)
                        *npColumn = column;
                    // The row is counted through all pages: row 1 on the second page becomes
                    // kPageRows + 1, the form CanPlaceInChest expects as y.
                    if (npRow != nullptr)
                        *npRow = row + kPageRows * page;
                    return true;
                }
    return false;
}

// Checks identification, mastery and learning rules, which bind only the first kPlayerCharacters
// beings; others may use any item of a known type. A reason does not always mean refusal, as the
// magic book shows, so callers must go by the return value. An unknown being or type is refused
// without a reason.
bool RulesEngine::CanUseItem(int levelSlot, int being, const ItemRecord& item, const char** npReason)
{
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = Items(_session);
    const ItemType* type = items != nullptr && !item.IsEmpty() ? items->GetType(item.type) : nullptr;
    if (npReason != nullptr)
        *npReason = nullptr;
    if (self == nullptr || type == nullptr)
        return false;
    const bool playerCharacter = being >= 0 && being < kPlayerCharacters;
    const char* reason = nullptr;
    bool usable = true;
    if (playerCharacter) {
        // An unidentified item is refused before its mastery is looked at, so the player gets the
        // identification message and not one about the requirement.
        if (items->IsUnidentified(item)) {
            reason = "ItemStatus_NotIdentified";
            usable = false;
        } else if (type->itemClass == kItemWeapon) {
            const int skill = type->weapon.id <= kShortWeaponLimit ? kSkillFightShort : kSkillFightLong;
            if (!MeetsMastery(*self, skill, type->weapon.ReqLevel)) {
                reason = "Dress_ReqMasteryNotMet";
                usable = false;
            }
        } else if (IsArmourLikeClass(type->itemClass) && !MeetsMastery(*self, kSkillArmour, type->armour.ReqLevel)) {
            reason = "Dress_ReqMasteryNotMet";
            usable = false;
        }
    }
    if (usable && playerCharacter && type->itemClass == kItemBookMagic) {
        if (self->GetSkillRank(SchoolSkill(type->book.MagicType)) > 0)
            reason = "BookMagic_NoNeedToLearn"; // still usable: the book is used up without teaching
    } else if (usable && playerCharacter && type->itemClass == kItemScroll) {
        const int spell = item.attributes[0].value;
        const SpellDefinition* definition = GetSpellDefinition(spell);
        // The definition is tested first so that SpellsFlags is read only for a spell that exists.
        // Bit 1 marks a spell that needs no more learning.
        if (definition != nullptr && (self->attribs.SpellsFlags[spell] & 1) != 0) {
            reason = "Scroll_NoNeedToLearn";
            usable = false;
        } else {
            // An unknown spell gets rank 0 and so ends in the same refusal as a school the being
            // has not learnt.
            const int rank = definition != nullptr ? self->GetSkillRank(SchoolSkill(definition->school)) : 0;
            if (rank == 0) {
                reason = "Scroll_NoAbil";
                usable = false;
            } else if (rank < definition->circle) {
                reason = "Scroll_LowAbil";
                usable = false;
            }
        }
    }
    // The reason is handed out only for beings under a player's control; the result is the same
    // for the others.
    if (npReason != nullptr && self->IsPlayerControlled())
        *npReason = reason;
    return usable;
}

// Tries to identify the item with the being's own skill and sets the flag in the caller's record
// on success. True means that the item is identified now, including when it was before the call.
bool RulesEngine::AutoIdentify(int levelSlot, int being, ItemRecord& item)
{
    if (item.IsIdentified())
        return true;
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = Items(_session);
    if (self == nullptr || items == nullptr || items->GetType(item.type) == nullptr)
        return false;
    const int rank = self->GetSkillRank(kSkillIdentification);
    // Two hurdles apply: rank 2 at least, and a skill value not below the item's grade.
    if (rank < kIdentifyRank || self->GetAttribute(kSkillIdentification) < int(items->GetItemGrade(item)))
        return false;
    // One attribute beyond the being's rank keeps the whole item unidentified. At rank 3 an item
    // with ids 100 and 170 fails: 100 passes, but 170 needs rank 4. Ids outside both ranges ask
    // for no more than rank 2.
    for (int i = 0; i < kItemAttributeSlots && item.attributes[i].id != kAttributeEnd; ++i) {
        const int id = item.attributes[i].id;
        if (id >= 80 && id <= 148 && rank < kStrongAttributeRank)
            return false;
        if (id >= 160 && id <= 209 && rank < kRelicAttributeRank)
            return false;
    }
    item.flags |= kItemIdentified;
    return true;
}

// Returns false only when the weapon shoots arrows and the quiver is empty. No weapon, another
// kind of weapon or an unknown being all give true; npNeedsArrows tells whether arrows matter at
// all.
bool RulesEngine::CheckArrows(int levelSlot, int being, bool quiet, bool* npNeedsArrows)
{
    if (npNeedsArrows != nullptr)
        *npNeedsArrows = false;
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = Items(_session);
    if (self == nullptr || items == nullptr)
        return true;
    const ItemRecord* weapon = GetWeapon(levelSlot, being, nullptr);
    const ItemType* type = weapon != nullptr ? items->GetType(weapon->type) : nullptr;
    if (type == nullptr || type->weapon.id <= kThrownWeaponLimit)
        return true;
    if (npNeedsArrows != nullptr)
        *npNeedsArrows = true;
    const ItemRecord& quiver = self->inventory.equipment[kSlotQuiver];
    if (!quiver.IsEmpty() && quiver.count > 0)
        return true;
    // The quiet flag suppresses only the message, not the result, so the check can be repeated
    // without filling the console.
    if (!quiet && self->IsPlayerControlled())
        MessageToPlayer(self->playerSlot, 1, "OutOfArrows");
    return false;
}

// A receiver that is set replaces GiveItem completely, and its answer becomes the result of
// AddTraderWare.
bool RulesEngine::GiveWare(int levelSlot, int trader, ItemRecord& item)
{
    if (_wareReceiver != nullptr)
        return _wareReceiver(_wareReceiverContext, levelSlot, trader, item);
    return GiveItem(levelSlot, trader, item, kGiveBagOnly);
}

// Makes one ware and hands it over. Missing standard potions come first if the trader sells
// potions, then a class he sells but does not carry, then a random one. With potionsOnly it
// returns false once no standard potion is wanted.
bool RulesEngine::AddTraderWare(int levelSlot, int trader, bool potionsOnly)
{
    Being* self = FindBeing(levelSlot, trader);
    ItemDatabase* items = Items(_session);
    if (self == nullptr || items == nullptr || self->charType == nullptr || !self->charType->IsTrader())
        return false;
    const CharType& type = *self->charType;
    ItemRecord ware;
    bool made = false;
    if ((type.ShopItems[kItemPotion] & 1) != 0) {
        // One mark for each standard ingredient, found by searching both bag and belt.
        bool held[kIngredientCle - kIngredientHea + 1] = {};
        auto count = [&](const ItemRecord& item) {
            const int id = StandardIngredient(*items, item);
            if (id >= 0)
                held[id - kIngredientHea] = true;
        };
        for (const BagEntry& entry : self->inventory.bag)
            count(entry.item);
        for (const BeltEntry& entry : self->inventory.belt)
            if (entry.kind == kBeltItem)
                count(entry.item);
        // The order sets the priority: kIngredientMan, then kIngredientSta, then kIngredientHea.
        // kIngredientCle has a mark too but is never asked for.
        const int wanted = !held[kIngredientMan - kIngredientHea]   ? kIngredientMan
                           : !held[kIngredientSta - kIngredientHea] ? kIngredientSta
                           : !held[kIngredientHea - kIngredientHea] ? kIngredientHea
                                                                    : -1;
        if (wanted >= 0) {
            if (!items->CreateRandomPotion(ware, false))
                return false;
            // The random attributes are replaced by the one wanted ingredient and end marks. The
            // end marks let StandardIngredient count this potion as held on the next call;
            // leftovers would make it ask for the same one again.
            ware.attributes[0] = {uint8_t(wanted), kStandardStrength};
            for (int i = 1; i < kItemAttributeSlots; ++i)
                ware.attributes[i] = {kAttributeEnd, 0};
            made = true;
        }
    }
    if (!made) {
        if (potionsOnly)
            return false;
        int sold[kItemClassCount];
        int soldCount = 0;
        // Both limits are needed: one keeps sold from overflowing, the other keeps the read within
        // ShopItems.
        for (int c = 0; c < kItemClassCount && c < kShopItemClasses; ++c)
            if ((type.ShopItems[c] & 1) != 0)
                sold[soldCount++] = c;
        if (soldCount == 0)
            return false;
        int chosen = -1;
        for (int i = 0; i < soldCount && chosen < 0; ++i)
            if (!self->FindItem(nullptr, -1, sold[i], nullptr, nullptr, 0))
                chosen = sold[i];
        if (chosen < 0)
            chosen = sold[GameRand() * soldCount / 32768];
        const int typeIndex = items->GetRandomTypeOfClass(chosen);
        if (typeIndex < 0)
            return false;
        if (chosen == kItemPotion) {
            // The standard potions are handled above, so a single-ingredient one is drawn again
            // here. After kWareAttempts draws without another kind the ware is given up.
            int attempt = 0;
            for (; attempt < kWareAttempts; ++attempt) {
                if (!items->CreateRandomPotion(ware, true))
                    return false;
                if (StandardIngredient(*items, ware) < 0)
                    break;
            }
            if (attempt == kWareAttempts)
                return false;
        } else {
            if (!items->CreateItem(ware, typeIndex, kCreateStandardPotion | kCreateNoCurse))
                return false;
            // A draw below 16384, half the range, adds attributes. Of those wares a second draw
            // below 24576, three quarters of the range, picks the magic kind and the rest the
            // greater kind.
            if (GameRand() * 2 / 32768 == 0) {
                const int kind = GameRand() * 4 / 32768 < 3 ? kRandomMagicAttributes : kRandomGreaterAttributes;
                items->AddRandomAttributes(ware, kind, true, true);
            }
        }
    }
    // The count is set last, once the attributes are final, so that the ware starts at the maximum
    // for the finished item. It is also marked identified whatever attributes it was given.
    ware.count = int32_t(items->GetMaxDurability(ware));
    ware.flags |= kItemIdentified;
    return GiveWare(levelSlot, trader, ware);
}

// Fills the bag until it has kTraderBagLimit entries or a ware cannot be made or given. The limit
// counts entries, not cells, and belt items do not count. The result is true in all cases, so it
// says nothing about how much was added.
bool RulesEngine::RestockTrader(int levelSlot, int being)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return true;
    // The bag count is read anew on each pass. A ware receiver must therefore add to this bag or
    // end by returning false, because the loop has no other exit.
    while (self->inventory.bag.count < uint32_t(kTraderBagLimit))
        if (!AddTraderWare(levelSlot, being, false))
            break;
    return true;
}
