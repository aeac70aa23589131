// Item moves by click: the one entry point for a player's click on an item
// area (bag pages, equipment, quick-weapon and belt slots, the other
// party's shop or chest pages) and for a click outside every area with an
// item held. The double-click rule, the routing of a client's click to the
// server, the checks of a remote player's request, and every plain move:
// picking up, putting down with merge or swap, throwing to the ground, a
// spell or skill into a belt slot and use by double click. The trade and
// item services are in trade/TradeServices.cpp.
#include <string>

#include "platform/core/Random.h"
#include "render/device/SpriteDraw.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/items/ItemAreaAdapters.h"
#include "rules/items/ItemClick.h"
#include "rules/items/ItemGrid.h"
#include "world/beings/Being.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace itemclick;
using namespace itemgrid;

namespace {

constexpr int kDropTries = 10;
constexpr int kFindSkipBeings = 4;
constexpr int kPlaceFlags = kPlacePartialMerge | kPlaceSwap;
// The room a dropped item needs around its point.
constexpr Rect kDropFootprint{-30, -20, 30, 20};

int ClassOf(ItemDatabase* npItems, const ItemRecord& item)
{
    const ItemType* type = npItems != nullptr && !item.IsEmpty() ? npItems->GetType(item.type) : nullptr;
    return type != nullptr ? type->itemClass : -1;
}

// The player's cursor may take an item now. A local player's cursor cannot
// while its mode may not change (a targeting mode, a conversation that may
// not be interrupted): an item must then stay where it lies, since nothing
// else would hold it. Another player's cursor follows this machine's word.
bool CursorMayTakeItem(RulesSession& session, int playerSlot)
{
    return playerSlot != session.GetLocalPlayerSlot() || session.SetMouseMode(kModeHeld, true);
}

bool IsOwnPlaceInRange(int place, int index)
{
    switch (place) {
    case kPlaceEquipment: return index >= 0 && index < kEquipmentSlots;
    case kPlaceStoredWeapons: return index >= 0 && index < kStoredWeaponRecords;
    case kPlaceBelt: return index >= 0 && index < kBeltSlots;
    default: return place >= 0 && place < kGridColumns && index >= 0 && index < kBagPages * kPageRows;
    }
}

} // namespace

bool RulesEngine::HandleItemMove(ItemMoveRequest request)
{
    if (_session == nullptr)
        return false;
    // 1. The player's controlled being.
    ItemClick click;
    click.playerSlot = request.playerSlot;
    click.player = _session->GetPlayer(request.playerSlot);
    if (click.player == nullptr || !_session->GetPlayerBeing(request.playerSlot, &click.levelSlot, &click.being) ||
        (click.self = FindBeing(click.levelSlot, click.being)) == nullptr)
        return false;
    click.mode = request.mouseMode;
    click.flags = request.inputFlags;
    click.place = request.cellX;
    click.index = request.cellY;
    std::string area = request.area;
    const bool local = request.playerSlot == _session->GetLocalPlayerSlot();

    // 2. The local player's click: translated, and held back for the
    // double-click rule. A client's double click comes marked in its flags.
    bool doubleClick = !local && (click.flags & kDoubleClickFlag) != 0 && click.mode == kModeNormal;
    click.flags &= ~kDoubleClickFlag;
    if (local && !request.useStoredTarget && !area.empty()) {
        ItemAreaNameToken token(area);
        SessionItemAreaUI ui(*_session);
        const bool translated =
            GetItemAreaLocation(token, &click.place, &click.index, true, &click.self->inventory, ui);
        area = token.name;
        if (translated && click.mode == kModeNormal) {
            if (_session->GetItemClickState() == 1) {
                doubleClick = true;
            } else {
                ItemMoveRequest stored = request;
                stored.area = area;
                stored.cellX = click.place;
                stored.cellY = click.index;
                _session->StoreItemClick(stored);
                return true;
            }
        }
    }

    click.noArea = area.empty();
    click.partner = area == kPartnerArea;
    const PlayerSlot& player = *click.player;
    click.shopOpen = player.panelMode == kPanelShop;
    click.chestOpen = player.panelMode == kPanelChest;
    if (click.shopOpen)
        click.trader = int(uint32_t(player.panelTarget) & objecthandle::kIndexMask);
    if (click.chestOpen)
        click.chest = player.panelTarget;
    const bool client = _session->IsNetworkGame() && !_session->IsServer();
    // A double click uses what lies there. A belt slot is used at once (the
    // active belt slot is this machine's; an item there asks the server
    // through its use); a client sends any other place as clicked, and
    // nothing changes here until the server answers.
    if (doubleClick && local && (!client || (!click.partner && click.place == kPlaceBelt)))
        return UseItemByDoubleClick(click);

    // 3. A network client asks the server.
    if (client) {
        _session->SendItemMoveRequest(click.flags | (doubleClick ? kDoubleClickFlag : 0) | kActionItemMove,
                                      click.mode, click.player->selectedSpellOrSkill, click.place, click.index,
                                      area.c_str());
        return true;
    }
    if (!local && !IsItemMoveInReach(click))
        return false;
    if (doubleClick) {
        // (A client uses its belt slots itself.)
        if (!click.partner && click.place == kPlaceBelt)
            return false;
        return UseItemByDoubleClick(click);
    }

    // 4. Outside every item area: the held item falls to the ground.
    if (click.noArea) {
        if (!player.heldItem.IsEmpty()) {
            const ItemRecord held = player.heldItem;
            _session->PlayItemSound(click.playerSlot, held.type);
            DropAtFeet(click, held);
            _session->SetHeldItem(click.playerSlot, nullptr);
        }
        return true;
    }
    // 5. The drop mode throws the clicked item to the ground.
    if ((click.flags & kModeMask) == kDropModeField) {
        ItemRecord taken;
        if (!click.partner && TakeItem(click.levelSlot, click.being, click.place, click.index, &taken, false)) {
            _session->PlayItemSound(click.playerSlot, taken.type);
            DropAtFeet(click, taken);
        }
        return true;
    }
    // 6 - 8.
    if (click.mode == kModeHeld)
        PlaceHeldItem(click);
    else if (click.mode == kModeSpell || click.mode == kModeSkill)
        AssignBeltByClick(click);
    else if (!(click.partner ? RunWareService(click) : RunOwnItemService(click)))
        TakeItemByClick(click);
    return true;
}

// A remote player reaches its own containers, the chest it has open and the
// wares of the trader it trades with, with places and cells in range.
bool RulesEngine::IsItemMoveInReach(const ItemClick& click)
{
    if (click.noArea)
        return true;
    if (!click.partner)
        return IsOwnPlaceInRange(click.place, click.index);
    if (click.place < 0 || click.place >= kGridColumns || click.index < 0)
        return false;
    if (click.chestOpen) {
        Level* level = FindLevel(click.levelSlot);
        return click.index < kChestPages * kPageRows && level != nullptr && level->map != nullptr &&
               click.chest >= 0 && uint32_t(click.chest) < level->map->objects.count;
    }
    if (click.shopOpen)
        return click.index < kBagPages * kPageRows && FindBeing(click.levelSlot, click.trader) != nullptr &&
               click.trader != click.being;
    return false;
}

// ---- use by double click

bool RulesEngine::UseItemByDoubleClick(const ItemClick& click)
{
    ItemDatabase* items = _session->GetItemDatabase();
    Being& self = *click.self;
    if (!click.partner) {
        if (click.place == kPlaceBelt)
            return UseBeltSlot(click.playerSlot, click.index, true);
        ItemRecord item;
        int place = click.place, index = click.index;
        const bool found = TakeItem(click.levelSlot, click.being, click.place, click.index, &item, true, &place, &index);
        if (found && ClassOf(items, item) == kItemSeal) {
            const int belt = self.inventory.FindFreeBeltSlot();
            if (belt != kNoFreeBeltSlot && CanUseItem(click.levelSlot, click.being, item, nullptr) &&
                TakeItem(click.levelSlot, click.being, place, index, &item, false))
                PlaceItem(click.levelSlot, click.being, kPlaceBelt, belt, item);
            return true;
        }
        return UseItem(self, click.place, click.index, nullptr, objecthandle::kNone, 0, 0);
    }

    if (!click.chestOpen)
        return false;
    const int stored = FindChestItemAt(click.levelSlot, click.chest, click.place, click.index);
    Level* level = FindLevel(click.levelSlot);
    if (stored < 0 || level == nullptr)
        return false;
    const ItemOnGround entry = level->groundItems.data[stored];
    ItemRecord item;
    if (!RemoveGroundItem(click.levelSlot, stored, &item))
        return false;
    auto putBack = [&](const ItemRecord& rest) {
        AddGroundItem(click.levelSlot, entry.x, entry.y, click.chest, rest, entry.hiddenThreshold, kNeverExpires,
                      entry.value, 0);
    };
    if (ClassOf(items, item) == kItemSeal) {
        const int belt = self.inventory.FindFreeBeltSlot();
        if (belt == kNoFreeBeltSlot || !CanUseItem(click.levelSlot, click.being, item, nullptr) ||
            !PlaceItem(click.levelSlot, click.being, kPlaceBelt, belt, item))
            putBack(item);
        return true;
    }
    const bool used = UseItem(self, 0, 0, &item, objecthandle::kNone, 0, 0);
    if (!item.IsEmpty())
        putBack(item);
    return used;
}

// ---- throwing to the ground

void RulesEngine::DropAtFeet(const ItemClick& click, const ItemRecord& item)
{
    int cx = 0, cy = 0;
    GetBeingCentre(*click.self, &cx, &cy);
    int x = cx, y = cy;
    bool found = false;
    for (int t = 0; t < kDropTries && !found; ++t) {
        const int tx = cx + GameRand() * 101 / 32768 - 50;
        const int ty = cy + GameRand() * 51 / 32768 - 25;
        if (FindObstacle(click.levelSlot, -1, &kDropFootprint, tx, ty, kFindSkipBeings, -1) == -1) {
            x = tx;
            y = ty;
            found = true;
        }
    }
    AddGroundItem(click.levelSlot, x, y, -1, item, -1, kNeverExpires, 0, GroundItemPlacement::kScatter);
}

// ---- putting the held item down

void RulesEngine::PlaceHeldItem(const ItemClick& click)
{
    ItemDatabase* items = _session->GetItemDatabase();
    ItemRecord held = click.player->heldItem;
    if (held.IsEmpty() || items == nullptr)
        return;
    const int heldType = held.type;

    if (click.partner) {
        if (click.shopOpen) {
            SellHeldItem(click);
            return;
        }
        if (!click.chestOpen)
            return;
        bool merge = false, swap = false;
        int stored = -1;
        if (!CanPlaceInChest(click.levelSlot, click.chest, held, click.place, click.index, kPlaceFlags, &merge, &swap,
                             &stored))
            return;
        ItemRecord cursor;
        int column = click.place, row = click.index;
        if (merge || swap) {
            Level* level = FindLevel(click.levelSlot);
            if (level == nullptr || stored < 0 || uint32_t(stored) >= level->groundItems.count)
                return;
            const ItemOnGround entry = level->groundItems.data[stored];
            ItemRecord there;
            if (!RemoveGroundItem(click.levelSlot, stored, &there))
                return;
            if (merge) {
                items->MergeStack(there, held);
                cursor = held; // what did not fit
                held = there;
                // The grown stack stays where the stack lay, whichever of
                // its cells was clicked.
                column = entry.x;
                row = entry.y;
            } else {
                cursor = there;
            }
        }
        AddGroundItem(click.levelSlot, column, row, click.chest, held, -1, kNeverExpires, -1, 0);
        FinishPlacement(click, heldType, cursor);
        return;
    }

    if ((click.flags & kButtonMask) == kSecondaryButton && ClassOf(items, held) == kItemPotion && MixHeldPotion(click))
        return;

    bool merge = false, swap = false;
    int targetPlace = click.place, targetIndex = click.index;
    if (!CanPlaceItem(click.levelSlot, click.being, click.place, click.index, held, kPlaceFlags, &merge, &swap,
                      &targetPlace, &targetIndex)) {
        const char* reason = nullptr;
        if ((click.place == kPlaceEquipment || click.place == kPlaceBelt) &&
            !CanUseItem(click.levelSlot, click.being, held, &reason) && reason != nullptr)
            MessageToPlayer(click.playerSlot, 1, reason);
        return;
    }

    if (click.place == kPlaceBelt) {
        const BeltEntry entry = click.self->inventory.belt[click.index];
        if (entry.kind == kBeltSpell || entry.kind == kBeltSkill) {
            if (!PlaceItem(click.levelSlot, click.being, kPlaceBelt, click.index, held))
                return;
            _session->SetHeldItem(click.playerSlot, nullptr);
            if (entry.kind == kBeltSpell)
                _session->SelectSpell(click.playerSlot, entry.value);
            else
                _session->SelectSkill(click.playerSlot, entry.value);
            _session->PlayItemSound(click.playerSlot, heldType);
            return;
        }
    }

    ItemRecord cursor;
    if (swap) {
        if (!TakeItem(click.levelSlot, click.being, targetPlace, targetIndex, &cursor, false))
            return;
        if (!PlaceItem(click.levelSlot, click.being, click.place, click.index, held)) {
            // Nothing is lost: the swapped item goes back.
            PlaceItem(click.levelSlot, click.being, targetPlace, targetIndex, cursor);
            return;
        }
    } else {
        if (!PlaceItem(click.levelSlot, click.being, targetPlace, targetIndex, &held))
            return;
        cursor = held;
    }
    FinishPlacement(click, heldType, cursor);
}

void RulesEngine::FinishPlacement(const ItemClick& click, int heldType, const ItemRecord& cursor)
{
    // What comes onto the cursor now was not picked up from a place.
    if (click.playerSlot >= 0 && click.playerSlot < kRulesPlayerSlots)
        _heldOrigins[click.playerSlot] = HeldItemOrigin();
    ItemDatabase* items = _session->GetItemDatabase();
    const bool money = ClassOf(items, cursor) == kItemMoney;
    if (money)
        click.self->ChangeMoney(cursor.count, false);
    _session->PlayItemSound(click.playerSlot, heldType);
    _session->SetHeldItem(click.playerSlot, cursor.IsEmpty() || money ? nullptr : &cursor);
}

// ---- a spell or skill into a belt slot

void RulesEngine::AssignBeltByClick(const ItemClick& click)
{
    if (click.partner || click.place != kPlaceBelt || click.index < 0 || click.index >= kBeltSlots ||
        !CursorMayTakeItem(*_session, click.playerSlot))
        return;
    const BeltEntry former = click.self->inventory.belt[click.index];
    const bool wasActive = _session->GetActiveBeltSlot() == click.index;
    const int selected = click.player->selectedSpellOrSkill;
    ItemRecord formerItem;
    if (former.kind == kBeltItem)
        TakeItem(click.levelSlot, click.being, kPlaceBelt, click.index, &formerItem, false);
    if (click.mode == kModeSpell)
        AssignSpellToBelt(click.playerSlot, click.index, selected, false);
    else
        AssignSkillToBelt(click.playerSlot, click.index, selected, false);
    if (wasActive && _session->GetActiveBeltSlot() == click.index)
        _session->DeactivateBeltSlot();
    if (former.kind == kBeltSkill)
        _session->SelectSkill(click.playerSlot, former.value);
    else if (former.kind == kBeltSpell)
        _session->SelectSpell(click.playerSlot, former.value);
    else
        _session->SetHeldItem(click.playerSlot, formerItem.IsEmpty() ? nullptr : &formerItem);
    _session->PlayPlayerSound(click.playerSlot, "UI\\put_icon", false);
}

// ---- picking up

void RulesEngine::ReceiveItem(const ItemClick& click, ItemRecord& item, bool intoBag)
{
    if (ClassOf(_session->GetItemDatabase(), item) == kItemMoney) {
        click.self->ChangeMoney(item.count, false);
        _session->PlayPlayerSound(click.playerSlot, "UI\\getitem_gold", false);
        return;
    }
    _session->PlayPlayerSound(click.playerSlot, "UI\\getitem", false);
    if (intoBag && GiveItem(click.levelSlot, click.being, item, kGiveBagOnly))
        return;
    _session->SetHeldItem(click.playerSlot, &item);
}

void RulesEngine::TakeItemByClick(const ItemClick& click)
{
    if (!CursorMayTakeItem(*_session, click.playerSlot))
        return;
    ItemRecord item;
    if (click.partner) {
        if (!click.chestOpen)
            return;
        const int stored = FindChestItemAt(click.levelSlot, click.chest, click.place, click.index);
        Level* level = FindLevel(click.levelSlot);
        if (stored < 0 || level == nullptr)
            return;
        const ItemOnGround entry = level->groundItems.data[stored];
        if (!RemoveGroundItem(click.levelSlot, stored, &item))
            return;
        ReceiveItem(click, item, true);
        NoteHeldItemOrigin(click, click.chest, entry.x, entry.y);
        return;
    }
    int place = click.place, index = click.index;
    if (TakeItem(click.levelSlot, click.being, click.place, click.index, &item, false, &place, &index)) {
        ReceiveItem(click, item, false);
        NoteHeldItemOrigin(click, -1, place, index);
        return;
    }
    if (click.place != kPlaceBelt || click.index < 0 || click.index >= kBeltSlots)
        return;
    const BeltEntry entry = click.self->inventory.belt[click.index];
    if (entry.kind != kBeltSpell && entry.kind != kBeltSkill)
        return;
    if (entry.kind == kBeltSpell)
        _session->SelectSpell(click.playerSlot, entry.value);
    else
        _session->SelectSkill(click.playerSlot, entry.value);
    ClearBeltSlot(click.playerSlot, click.index);
}

// ---- the held item before a save

void RulesEngine::NoteHeldItemOrigin(const ItemClick& click, int32_t chest, int place, int index)
{
    if (click.playerSlot < 0 || click.playerSlot >= kRulesPlayerSlots)
        return;
    HeldItemOrigin& origin = _heldOrigins[click.playerSlot];
    origin = HeldItemOrigin();
    if (click.player->heldItem.IsEmpty())
        return;
    origin.known = true;
    origin.levelSlot = click.levelSlot;
    origin.chest = chest;
    origin.place = place;
    origin.index = index;
    origin.item = click.player->heldItem;
}

bool RulesEngine::ReturnHeldItem(int playerSlot)
{
    if (_session == nullptr || playerSlot < 0 || playerSlot >= kRulesPlayerSlots)
        return false;
    ItemClick click;
    click.playerSlot = playerSlot;
    click.player = _session->GetPlayer(playerSlot);
    if (click.player == nullptr || click.player->heldItem.IsEmpty() ||
        !_session->GetPlayerBeing(playerSlot, &click.levelSlot, &click.being) ||
        (click.self = FindBeing(click.levelSlot, click.being)) == nullptr)
        return false;
    // A client's cursor follows the server's: the server puts it back.
    if (_session->IsNetworkGame() && !_session->IsServer())
        return false;
    ItemRecord item = click.player->heldItem;
    const HeldItemOrigin origin = _heldOrigins[playerSlot];
    _heldOrigins[playerSlot] = HeldItemOrigin();
    bool placed = false;
    if (origin.known && origin.item == item && origin.levelSlot == click.levelSlot) {
        bool merge = false, swap = false;
        if (origin.chest >= 0)
            placed = CanPlaceInChest(click.levelSlot, origin.chest, item, origin.place, origin.index, 0, &merge,
                                     &swap) &&
                     !merge &&
                     AddGroundItem(click.levelSlot, origin.place, origin.index, origin.chest, item, -1,
                                   kNeverExpires, -1, 0);
        else
            placed = CanPlaceItem(click.levelSlot, click.being, origin.place, origin.index, item, 0, &merge, &swap) &&
                     !merge && !swap && PlaceItem(click.levelSlot, click.being, origin.place, origin.index, item);
    }
    if (!placed)
        placed = GiveItem(click.levelSlot, click.being, item, kGiveBagOnly);
    if (!placed)
        DropAtFeet(click, item);
    _session->SetHeldItem(playerSlot, nullptr);
    return true;
}
