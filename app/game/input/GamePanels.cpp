// The interaction panels of the players (chest, dialogue, shop) with the
// trade state of both partners, and the rebuild of the local player's
// inventory page.
#include <cstdio>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Report.h"
#include "net/NetworkSession.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Both partners of an open trade carry these action flags: their actions
// may be interrupted, so mouse-mode changes stay allowed.
constexpr uint32_t kTradeFlags = 0xC0000000u;
// The low 28 bits of an object handle: the index.
constexpr int32_t kHandleIndexMask = 0x0FFFFFFF;

constexpr const char* kInventoryAreas[] = {"bag1dt-left_uic",      "bag2dt-left_uic",      "bag3dt-left_uic",
                                           "bag4dt-left_uic",      "mapchardt-left_uic",   "mapcharq1dt-left_uic",
                                           "mapcharq2dt-left_uic", "mapcharq3dt-left_uic", "unislots_uic"};
constexpr const char* kQuickWeaponButtons[] = {"lqweapon1_btn", "lqweapon2_btn", "lqweapon3_btn"};
// Every character carries four bags.
constexpr int kBagCount = 4;

NetworkSession* ActiveSession()
{
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    return session && session->running ? session : nullptr;
}

// Single player, or the server of a networked game.
bool DecidesPanels()
{
    NetworkSession* session = ActiveSession();
    return !session || session->server;
}

} // namespace

// ---- the inventory page -------------------------------------------------------------------------

void Game::RebuildInventoryPanel(int slot)
{
    // 1. Another player's page is rebuilt by its own machine.
    if (slot != localPlayerSlot) {
        if (slot >= 0 && slot < kPlayerSlots)
            players[slot].flags |= PlayerSlot::kRebuildInventoryPage;
        return;
    }
    // 2.
    Level* level = nullptr;
    int being = -1;
    if (!GetLocalPlayerBeing(&level, &being))
        return;
    const int levelSlot = GetLocalPlayerLevelIndex();
    Inventory* inventory = world->GetInventory(*level, being);
    if (!inventory)
        return;

    // 3. Items the being can identify now are identified in their cells.
    ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    std::vector<std::pair<int, int>> unidentified;
    for (const BagEntry& entry : inventory->bag)
        if (items && items->IsUnidentified(entry.item))
            unidentified.emplace_back(entry.x, entry.y);
    for (const auto& [x, y] : unidentified) {
        ItemRecord copy;
        if (!services->TakeItem(levelSlot, being, x, y, &copy, true) ||
            !services->AutoIdentify(levelSlot, being, copy))
            continue;
        services->TakeItem(levelSlot, being, x, y, nullptr, false);
        services->PlaceItem(levelSlot, being, x, y, copy);
    }

    // 4, 5. The bags' tabs only follow the bag count: choosing a tab would
    // show its page, and so open the inventory.
    for (const char* area : kInventoryAreas)
        services->ClearItemArea(area);
    services->SetBagCount(kBagCount);
    services->UpdateMoneyCounters(0);
    services->UpdateMoneyCounters(world->GetMoney(*level, being));

    // 6. The button of the current quick weapon.
    const int set = inventory->quickSets[0];
    services->SetButtonState(kQuickWeaponButtons[set == 0 ? 0 : set == 1 ? 1 : 2], "lock", 3, true);

    // 7. The items, belt icons and bag again.
    for (int i = 0; i < kEquipmentSlots; ++i)
        services->ShowItemInSlot(levelSlot, being, inventory->equipment[i], kPlaceEquipment, i, false);
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        services->ShowItemInSlot(levelSlot, being, inventory->stored[i], kPlaceStoredWeapons, i, false);
    for (int i = 0; i < kBeltSlots; ++i) {
        const BeltEntry& entry = inventory->belt[i];
        const bool active = i == activeBeltSlot;
        if (entry.kind == kBeltItem)
            services->ShowItemInSlot(levelSlot, being, entry.item, kPlaceBelt, i, false);
        else if (entry.kind == kBeltSpell)
            services->ShowBeltSpellIcon(levelSlot, being, i, active);
        else if (entry.kind == kBeltSkill)
            services->ShowBeltSkillIcon(levelSlot, being, i, active);
    }
    for (const BagEntry& entry : inventory->bag)
        services->ShowItemInSlot(levelSlot, being, entry.item, entry.x, entry.y, false);
}

// ---- panels -------------------------------------------------------------------------------------

bool Game::SetPlayerPanel(int slot, uint8_t kind, int32_t target, int32_t param)
{
    if (slot < 0 || slot >= kPlayerSlots)
        return false;
    PlayerSlot& player = players[slot];
    // 1.
    if (kind != kPanelNone && player.panelMode != kPanelNone)
        return false;
    // 2.
    const uint8_t oldKind = player.panelMode;
    const int32_t oldTarget = player.panelTarget;
    player.panelMode = kind;
    player.panelTarget = target;
    const int32_t partner = target & kHandleIndexMask;

    // 3. A trader opened here: its opinion of the player and fresh wares.
    if (kind == kPanelShop && DecidesPanels()) {
        param = services->GetPopularity(player.levelSlot, partner);
        services->RestockTrader(player.levelSlot, partner);
    }
    // 4, 5.
    player.panelParam = param;
    NetworkSession* session = ActiveSession();
    if (session && session->server && slot != localPlayerSlot)
        return services->SendPlayerPanel(slot, kind, target, param);

    // 6.
    UpdateTooltip(true);
    UpdateTextBoxes(2);
    if (mouseMode == kMouseDrop)
        SetMouseMode(kMouseNormal);
    UpdateMouseCursor(true, false);

    // 7. The end of a trade.
    Level* playerLevel = nullptr;
    int playerBeing = -1;
    const bool hasBeing = GetPlayerBeing(slot, &playerLevel, &playerBeing);
    const int32_t oldPartner = oldTarget == -1 ? -1 : (oldTarget & kHandleIndexMask);
    if (oldKind == kPanelShop) {
        if (oldPartner != -1 && hasBeing && oldPartner < kBeingSlots && world->HasBeing(*playerLevel, oldPartner)) {
            uint32_t flags = 0;
            world->GetActionTarget(*playerLevel, oldPartner, &flags);
            world->SetActionTarget(*playerLevel, oldPartner, -1, flags);
        }
        Resume(kPauseConversation);
    }

    // 8. The local player's interface. A networked game goes on behind the
    // game menu and the maps: a panel the server opens or closes meanwhile
    // shows when the player is back in the game (ShowStateUI).
    if (slot == localPlayerSlot) {
        Level* level = nullptr;
        int being = -1;
        const bool localBeing = GetLocalPlayerBeing(&level, &being);
        const int levelSlot = player.levelSlot;
        const bool behindPage = state == kGameMenu || state == kLevelMap || state == kWorldMap;
        auto showPanel = [&](const char* npPanel) {
            if (!behindPage)
                services->ShowPanel(npPanel);
        };
        switch (oldKind) {
        case kPanelChest:
            services->ClearChestItemAreas();
            showPanel("main_uic");
            break;
        case kPanelDialogue:
            showPanel("main_uic");
            break;
        case kPanelShop:
            if (mouseMode >= kMouseShopBuy && mouseMode <= kMouseShopSteal)
                SetMouseMode(kMouseNormal);
            services->ClearShopItemAreas();
            showPanel("main_uic");
            if (localBeing) {
                world->SetActionTarget(*level, being, -1, 0);
                if (oldPartner >= 0 && oldPartner < kBeingSlots && world->HasBeing(*level, oldPartner))
                    world->SetActionTarget(*level, oldPartner, -1, 0);
            }
            break;
        default:
            break;
        }
        switch (kind) {
        case kPanelChest:
            services->ClearChestItemAreas();
            showPanel("chestbg_uic");
            services->SetButtonStateByName("chest1_btn", "lock", 3, true);
            if (localBeing) {
                const int count = world->GetStoredItemCount(*level);
                for (int i = 0; i < count; ++i) {
                    int32_t container = -1;
                    ItemRecord* item = world->GetStoredItem(*level, i, &container);
                    if (!item || container != target)
                        continue;
                    services->AutoIdentify(levelSlot, being, *item);
                    services->ShowChestItem(levelSlot, i);
                }
            }
            break;
        case kPanelDialogue:
            showPanel("dialogbox_uic");
            break;
        case kPanelShop: {
            showPanel("shoppingbg_uic");
            services->ClearShopItemAreas();
            ResetShopButtons("");
            const bool partnerExists = localBeing && partner < kBeingSlots && world->HasBeing(*level, partner);
            if (localBeing)
                world->SetActionTarget(*level, being, partner, kTradeFlags);
            if (partnerExists) {
                world->SetActionTarget(*level, partner, being, kTradeFlags);
                if (Inventory* wares = world->GetInventory(*level, partner))
                    for (const BagEntry& entry : wares->bag)
                        services->ShowItemInSlot(levelSlot, partner, entry.item, entry.x, entry.y, true);
            }
            services->SetButtonStateByName("shop1_btn", "lock", 3, true);
            break;
        }
        default:
            break;
        }
    }

    // 9.
    services->UpdateHoverTarget();
    return true;
}

bool Game::RequestPanel(uint8_t kind, int32_t target)
{
    if (DecidesPanels())
        return SetPlayerPanel(localPlayerSlot, kind, target, 0);
    return services->SendPanelRequest(kind, target);
}

bool Game::HandlePanelRequest(int slot, uint8_t kind, int32_t target)
{
    NetworkSession* session = ActiveSession();
    if (!session || !session->server || slot < 0 || slot >= kPlayerSlots || slot == localPlayerSlot ||
        !players[slot].active)
        return false;
    // Shops and chests are opened by the server itself (a conversation's
    // trade ending, the opening of a chest); a player may only close.
    if (kind == kPanelNone)
        return SetPlayerPanel(slot, kPanelNone, 0, 0);
    char line[128];
    std::snprintf(line, sizeof line, "WARNING: a panel request of player %d was refused (kind %d, target %d)", slot,
                  int(kind), int(target));
    Report(line);
    return false;
}
