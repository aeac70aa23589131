// Items in a being's places: putting an item into a bag cell, an equipment
// slot, a quick-weapon slot or a belt slot and taking it out again, with the
// pictures of the local player's panels (and of its trade partner's shop
// pages), the item changes for the other players and the equipment rules;
// and the spells and skills a belt slot may hold instead of an item.
#include <cstdio>
#include <string>

#include "foundation/WorkCounts.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/items/ItemGrid.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"

using namespace itemgrid;

namespace {

constexpr int kChangeTaken = 1;
constexpr int kChangePlaced = 5;
constexpr uint8_t kPanelShop = 4;
const char* const kBeltPanel = "unislots_uic";
// Indexed by equipment slot, so the order must match the slot numbers below kSlotWeapon; the
// weapon and shield slots show on the quick panels.
const char* const kEquipmentAreas[] = {"#2_mapchar_quiver_ia", "#2_mapchar_ring1_ia", "#2_mapchar_ring2_ia",
                                       "#2_mapchar_feet_ia",   "#2_mapchar_neck_ia",  "#2_mapchar_belt_ia",
                                       "#2_mapchar_head_ia",   "#2_mapchar_body_ia",  "#2_mapchar_hands_ia"};
const char* const kQuickPanels[kQuickWeaponSets] = {"mapcharq1dt-left_uic", "mapcharq2dt-left_uic",
                                                    "mapcharq3dt-left_uic"};

// Where the picture of a place shows: a panel, an item area and, for bag
// cells, the cell rectangle within the page.
struct AreaLocation {
    std::string panel;
    std::string area;
    // First column, first row, last column, last row, with both ends included.
    int cells[4] = {};
    bool grid = false;
};

// The named places check their own slot counts. Other values of place are bag columns, and index
// is then the row counted on through the bag's pages, so the limit depends on bagPages.
bool IsInPlace(int place, int index, int bagPages)
{
    switch (place) {
    case kPlaceEquipment: return index >= 0 && index < kEquipmentSlots;
    case kPlaceStoredWeapons: return index >= 0 && index < kStoredWeaponRecords;
    case kPlaceBelt: return index >= 0 && index < kBeltSlots;
    default: return place >= 0 && place < kGridColumns && index >= 0 && index < bagPages * kPageRows;
    }
}

// False for a place outside its range or a quick-weapon set number that
// names no panel. shopPage: a bag cell shows on the trade partner's shop page.
bool GetAreaLocation(const Inventory& inventory, const ItemType* npType, int place, int index, bool shopPage,
                     AreaLocation* npOut)
{
    if (!IsInPlace(place, index, kBagPages))
        return false;
    // A set number is not the panel number: quickSets tells which panel shows the set. Set 0 is
    // the equipped pair, and the stored records follow from set 1 on.
    auto quickPanel = [&](int set) {
        const int page = inventory.quickSets[set];
        if (page < 0 || page >= kQuickWeaponSets)
            return false;
        npOut->panel = kQuickPanels[page];
        return true;
    };
    switch (place) {
    case kPlaceEquipment:
        if (index < kSlotWeapon) {
            npOut->panel = "mapchardt-left_uic";
            npOut->area = kEquipmentAreas[index];
            return true;
        }
        npOut->area = index == kSlotWeapon ? "#2_mapchar_weapons_ia" : "#2_mapchar_shield_ia";
        return quickPanel(0);
    case kPlaceStoredWeapons:
        // Stored records come in pairs, weapon first: index 3 is the shield of set 1 + 3 / 2 = 2.
        npOut->area = index % 2 == 0 ? "#2_mapchar_weapons_ia" : "#2_mapchar_shield_ia";
        return quickPanel(1 + index / 2);
    case kPlaceBelt:
        npOut->panel = kBeltPanel;
        npOut->area = "unislot" + std::to_string(index + 1) + "_ia";
        return true;
    default: break;
    }
    const int page = index / kPageRows, row = index % kPageRows;
    // Without a type the item counts as 1 by 1 cell. The last column and row belong to the
    // rectangle, so width 2 at column 3 gives columns 3 to 4.
    const int width = npType != nullptr ? npType->width : 1, height = npType != nullptr ? npType->height : 1;
    npOut->panel = (shopPage ? "shop" : "bag") + std::to_string(page + 1) + (shopPage ? "dt_uic" : "dt-left_uic");
    npOut->area = shopPage ? "#l_#2_bag_ia" : "#2_bag_ia";
    npOut->cells[0] = place;
    npOut->cells[1] = row;
    npOut->cells[2] = place + width - 1;
    npOut->cells[3] = row + height - 1;
    npOut->grid = true;
    return true;
}

} // namespace

// True if this machine's player sees the being's items: as its controlled being, which is tested
// first, or as the partner of a shop panel. The out flag is true in the second case alone, and
// callers use it to choose the shop pages or to leave the belt alone.
bool RulesEngine::IsBeingShownLocally(int levelSlot, int being, bool* npAsTradePartner)
{
    *npAsTradePartner = false;
    if (_session == nullptr)
        return false;
    const int local = _session->GetLocalPlayerSlot();
    int ownLevel = -1, own = -1;
    if (_session->GetPlayerBeing(local, &ownLevel, &own) && ownLevel == levelSlot && own == being)
        return true;
    const PlayerSlot* player = _session->GetPlayer(local);
    // panelTarget is a handle, so just its index bits are compared with the being's number.
    if (player != nullptr && player->active && player->levelSlot == levelSlot && player->panelMode == kPanelShop &&
        int32_t(uint32_t(player->panelTarget) & objecthandle::kIndexMask) == being) {
        *npAsTradePartner = true;
        return true;
    }
    return false;
}

// Works on a copy, so the caller's item stays as it is and a rest that did not fit is not
// reported.
bool RulesEngine::PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item)
{
    ItemRecord copy = item;
    return PlaceItem(levelSlot, being, place, index, &copy);
}

// Puts the item into the place or joins it to what MergeStack accepts there. On true npItem holds
// the rest that did not fit, or is empty; on false it is unchanged. The caller must have made sure
// that a bag item's cells are free, since just an entry with the same origin is looked at.
bool RulesEngine::PlaceItem(int levelSlot, int being, int place, int index, ItemRecord* npItem)
{
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (npItem == nullptr || npItem->IsEmpty() || self == nullptr || items == nullptr ||
        !IsInPlace(place, index, GetBagPageCount(levelSlot, being)))
        return false;
    ItemRecord copy = *npItem;
    AutoIdentify(levelSlot, being, copy);
    // Kept before merging, because copy afterwards holds just the rest, and taken after
    // AutoIdentify so that the other players get the record as it was placed.
    const ItemRecord offered = copy;
    Inventory& inventory = self->inventory;
    const ItemRecord* held = nullptr; // what the place holds afterwards
    bool wasEmpty = false;
    switch (place) {
    case kPlaceStoredWeapons:
        wasEmpty = inventory.stored[index].IsEmpty();
        if (!items->MergeStack(inventory.stored[index], copy))
            return false;
        held = &inventory.stored[index];
        break;
    case kPlaceBelt: {
        BeltEntry& entry = inventory.belt[index];
        // A spell or skill gives way to the item. For the local player's own being ClearBeltSlot
        // also removes the icon, and an active slot is switched off. The entry is then reset in
        // either case, so MergeStack starts from an empty item.
        if (entry.kind != kBeltItem) {
            bool partner = false;
            if (IsBeingShownLocally(levelSlot, being, &partner) && !partner) {
                ClearBeltSlot(self->playerSlot, index);
                if (_session->GetActiveBeltSlot() == index)
                    _session->DeactivateBeltSlot();
            }
            entry.kind = kBeltItem;
            entry.value = 0;
            entry.item.MakeEmpty();
        }
        wasEmpty = entry.item.IsEmpty();
        if (!items->MergeStack(entry.item, copy))
            return false;
        held = &entry.item;
        break;
    }
    case kPlaceEquipment: {
        ItemRecord& slot = inventory.equipment[index];
        wasEmpty = slot.IsEmpty();
        if (!items->MergeStack(slot, copy))
            return false;
        // The equip hook runs when the slot goes from empty to filled, so adding pieces to a stack
        // already there does not run it again.
        if (wasEmpty && items->IsIntact(slot))
            OnItemEquipped(*self, slot, index);
        held = &slot;
        break;
    }
    default: {
        DynArray<BagEntry>& bag = inventory.bag;
        // The bag is kept sorted by row, then column; this finds the first entry not before the
        // new one. With entries at (0,0), (3,0) and (0,2), given as column and row, an item for
        // (1,1) goes in at position 2.
        uint32_t at = 0;
        while (at < bag.count && (bag.data[at].y < index || (bag.data[at].y == index && bag.data[at].x < place)))
            ++at;
        if (at < bag.count && bag.data[at].x == place && bag.data[at].y == index) {
            if (!items->MergeStack(bag.data[at].item, copy))
                return false;
        } else {
            if (!bag.InsertRange(at, 1))
                return false;
            bag.data[at] = BagEntry{copy, place, index};
            copy.MakeEmpty();
            wasEmpty = true;
        }
        // Taken after the insertion, which may move the entries in memory.
        held = &bag.data[at].item;
        break;
    }
    }
    *npItem = copy;
    CountWork(Work::kItemMoved);

    // The other players learn what was put there: the pieces placed.
    ItemRecord placed = offered;
    // If 10 pieces were offered and 4 remain, placed.count becomes 6.
    if (!copy.IsEmpty())
        placed.count -= copy.count;
    QueueItemChange(levelSlot, -1, kChangePlaced, 0, 0, place, index, &placed, being, 0, 0, -1);

    bool partner = false;
    // A place that already held something has its picture, so a merge draws none.
    if (wasEmpty && IsBeingShownLocally(levelSlot, being, &partner))
        ShowItemInSlot(levelSlot, being, *held, place, index, partner);
    if (being >= 0 && being < kPlayerCharacters && IsLocalSimulation())
        _session->CheckNoteConditions(*self);
    return true;
}

// Finds the item, reports it with its origin and, unless lookOnly is set, removes it and queues
// the change for the other players. For a bag item any covered cell will do, and npPlace and
// npIndex then give its top left cell. The three out pointers may be null.
bool RulesEngine::TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly,
                           int* npPlace, int* npIndex)
{
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (self == nullptr || !IsInPlace(place, index, GetBagPageCount(levelSlot, being)))
        return false;
    Inventory& inventory = self->inventory;
    ItemRecord* there = nullptr;
    int foundPlace = place, foundIndex = index;
    uint32_t bagEntry = 0;
    switch (place) {
    case kPlaceEquipment: there = &inventory.equipment[index]; break;
    case kPlaceStoredWeapons: there = &inventory.stored[index]; break;
    case kPlaceBelt:
        if (inventory.belt[index].kind == kBeltItem)
            there = &inventory.belt[index].item;
        break;
    default:
        // The break leaves bagEntry on the entry found, before the loop can step on; RemoveRange
        // below relies on that. An entry whose type is unknown has no size and is passed over.
        for (bagEntry = 0; bagEntry < inventory.bag.count && there == nullptr; ++bagEntry) {
            BagEntry& entry = inventory.bag.data[bagEntry];
            const ItemType* type = items != nullptr ? items->GetType(entry.item.type) : nullptr;
            if (type != nullptr && CellRect{entry.x, entry.y, type->width, type->height}.Contains(place, index)) {
                there = &entry.item;
                foundPlace = entry.x;
                foundIndex = entry.y;
                break;
            }
        }
        break;
    }
    if (there == nullptr || there->IsEmpty())
        return false;
    if (npOut != nullptr)
        *npOut = *there;
    if (npPlace != nullptr)
        *npPlace = foundPlace;
    if (npIndex != nullptr)
        *npIndex = foundIndex;
    if (lookOnly)
        return true;

    // A copy is needed because the record is emptied or removed next, while the unequip hook, the
    // picture and the queued change still need it.
    const ItemRecord removed = *there;
    CountWork(Work::kItemMoved);
    switch (place) {
    case kPlaceStoredWeapons: there->MakeEmpty(); break;
    case kPlaceBelt:
        there->MakeEmpty();
        inventory.belt[index].kind = kBeltEmpty;
        break;
    case kPlaceEquipment:
        there->MakeEmpty();
        // Called with the slot already empty, so the hook meets the being without the item.
        OnItemUnequipped(*self, removed, index);
        break;
    default: inventory.bag.RemoveRange(bagEntry, 1); break;
    }
    // Picture and queued change go by the item's origin, not by the cell that was asked for.
    RemoveItemPicture(levelSlot, being, foundPlace, foundIndex, removed);
    QueueItemChange(levelSlot, -1, kChangeTaken, 0, 0, foundPlace, foundIndex, &removed, being, 0, 0, -1);
    bool partner = false;
    if (place == kPlaceBelt && index == _session->GetActiveBeltSlot() &&
        IsBeingShownLocally(levelSlot, being, &partner) && !partner)
        _session->DeactivateBeltSlot();
    return true;
}

void RulesEngine::RemoveItemPicture(int levelSlot, int being, int place, int index, const ItemRecord& item)
{
    bool partner = false;
    if (!IsBeingShownLocally(levelSlot, being, &partner))
        return;
    // Only the bag of a trade partner shows here (on the shop pages).
    if (partner && place < 0)
        return;
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = _session->GetItemDatabase();
    AreaLocation location;
    if (self == nullptr ||
        !GetAreaLocation(self->inventory, items != nullptr ? items->GetType(item.type) : nullptr, place, index,
                         partner, &location))
        return;
    _session->RemoveItemFromArea(location.panel.c_str(), location.area.c_str(),
                                 location.grid ? location.cells : nullptr);
}

// For a trade partner's bag the picture goes onto the shop page, and with shop false a second one
// goes into the normal area too. The two areas get separate pictures from LoadItemIcon. With shop
// true the result is that of the shop page, so a being that is not the partner yields false.
bool RulesEngine::ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index, bool shop)
{
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (item.IsEmpty() || self == nullptr || items == nullptr)
        return false;
    const ItemType* type = items->GetType(item.type);
    AreaLocation own;
    if (!GetAreaLocation(self->inventory, type, place, index, false, &own))
        return false;
    bool partner = false;
    const bool local = IsBeingShownLocally(levelSlot, being, &partner);
    bool shown = false;
    if (local && partner && place >= 0) {
        AreaLocation shopPage;
        GetAreaLocation(self->inventory, type, place, index, true, &shopPage);
        if (UIItemGfx* picture = LoadItemIcon(item, false))
            shown = _session->PutItemIntoArea(shopPage.panel.c_str(), shopPage.area.c_str(), picture,
                                              shopPage.cells);
    }
    if (shop)
        return shown;
    const bool active = local && !partner && place == kPlaceBelt && index == _session->GetActiveBeltSlot();
    UIItemGfx* picture = LoadItemIcon(item, active);
    if (picture == nullptr)
        return false;
    return _session->PutItemIntoArea(own.panel.c_str(), own.area.c_str(), picture, own.grid ? own.cells : nullptr);
}

// ---- belt entries

void RulesEngine::ClearBeltSlot(int playerSlot, int beltSlot)
{
    // Leaves the slot empty whatever it held. An item goes through TakeItem, which handles
    // picture, queued change and active slot; it is handed to nobody, so a caller who wants to
    // keep it must take it out first. A spell or skill merely loses its icon.
    int levelSlot = -1, being = -1;
    if (_session == nullptr || beltSlot < 0 || beltSlot >= kBeltSlots ||
        !_session->GetPlayerBeing(playerSlot, &levelSlot, &being))
        return;
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return;
    BeltEntry& entry = self->inventory.belt[beltSlot];
    if (entry.kind == kBeltItem) {
        TakeItem(levelSlot, being, kPlaceBelt, beltSlot, nullptr, false);
    } else if (entry.kind == kBeltSpell || entry.kind == kBeltSkill) {
        // Only this machine's player sees its belt here.
        if (playerSlot == _session->GetLocalPlayerSlot()) {
            const std::string area = "unislot" + std::to_string(beltSlot + 1) + "_ia";
            _session->RemoveItemFromArea(kBeltPanel, area.c_str(), nullptr);
        }
    }
    entry.kind = kBeltEmpty;
    entry.value = 0;
}

namespace {

// The old entry is cleared first, since ClearBeltSlot reads the old kind and resets the slot;
// called later it would wipe the new entry. True means that the entry is set, even if its icon
// could not be shown.
bool AssignToBelt(RulesEngine& engine, RulesSession* npSession, int playerSlot, int beltSlot, uint8_t kind,
                  int number, bool active)
{
    int levelSlot = -1, being = -1;
    if (npSession == nullptr || beltSlot < 0 || beltSlot >= kBeltSlots ||
        !npSession->GetPlayerBeing(playerSlot, &levelSlot, &being))
        return false;
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    engine.ClearBeltSlot(playerSlot, beltSlot);
    BeltEntry& entry = self->inventory.belt[beltSlot];
    entry.kind = kind;
    entry.value = number;
    // The entry must be written before this, because the icon methods read kind and value from it.
    // For a remote player the server sends the new entry instead of drawing it.
    if (playerSlot == npSession->GetLocalPlayerSlot()) {
        if (kind == kBeltSpell)
            engine.ShowBeltSpellIcon(levelSlot, being, beltSlot, active);
        else
            engine.ShowBeltSkillIcon(levelSlot, being, beltSlot, active);
    } else if (npSession->IsNetworkGame() && npSession->IsServer()) {
        npSession->SendBeltSlot(playerSlot, beltSlot, kind, number);
    }
    return true;
}

} // namespace

bool RulesEngine::AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active)
{
    return AssignToBelt(*this, _session, playerSlot, beltSlot, kBeltSpell, spell, active);
}

bool RulesEngine::AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active)
{
    return AssignToBelt(*this, _session, playerSlot, beltSlot, kBeltSkill, skill, active);
}

namespace {

bool ShowBeltIcon(RulesSession* npSession, int beltSlot, const char* npIcon, bool active)
{
    if (npSession == nullptr || npIcon == nullptr)
        return false;
    const std::string path = std::string("Graphics\\icons\\") + npIcon + (active ? "_a.tga" : "_n.tga");
    UIItemGfx* picture = npSession->CreateItemGfx(path.c_str());
    if (picture == nullptr)
        return false;
    // Area names count from 1, so belt slot 0 is unislot1_ia.
    const std::string area = "unislot" + std::to_string(beltSlot + 1) + "_ia";
    return npSession->PutItemIntoArea(kBeltPanel, area.c_str(), picture, nullptr);
}

} // namespace

// The slot must hold a spell already; the number stored there picks the icon.
bool RulesEngine::ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || beltSlot < 0 || beltSlot >= kBeltSlots || self->inventory.belt[beltSlot].kind != kBeltSpell)
        return false;
    return ShowBeltIcon(_session, beltSlot, GetSpellIconName(self->inventory.belt[beltSlot].value), active);
}

bool RulesEngine::ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || beltSlot < 0 || beltSlot >= kBeltSlots || self->inventory.belt[beltSlot].kind != kBeltSkill)
        return false;
    // An unknown skill passes a null icon name, which ShowBeltIcon turns into false.
    const SkillDefinition* skill = GetSkillDefinition(self->inventory.belt[beltSlot].value);
    return ShowBeltIcon(_session, beltSlot, skill != nullptr ? skill->icon : nullptr, active);
}
