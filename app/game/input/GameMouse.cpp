// What a left click means: the mouse modes and the rules for switching
// between them, the item carried on the cursor, the spell or skill chosen
// for casting, the cursor of each mode and the text-entry mode.
#include <cstdio>

#include "app/Application.h"
#include "app/Input.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "net/NetworkSession.h"
#include "world/beings/SkillDefinitions.h"
#include "world/level/Level.h"

namespace {

// The action of a being's target may be interrupted.
constexpr uint32_t kInterruptibleAction = 0x40000000u;
// Item-change kinds for a player's clients.
constexpr int kChangeClear = 2;
constexpr int kChangeHeldItem = 6;

constexpr const char* kShopButtons[] = {"shopbuy_bt2", "shopsell_bt2", "shopidentify_bt2", "shoprepair_bt2",
                                        "shopsteal_bt2"};
constexpr const char* kDropButtons[] = {"rdropitem_bt2", "ldropitem_bt2"};

bool IsShopMode(int mode) { return mode >= Game::kMouseShopBuy && mode <= Game::kMouseShopSteal; }

// The skill that keeps a targeting mode: divine strike, steal, thieving.
int SkillOfMode(int mode)
{
    switch (mode) {
    case Game::kMouseDivineStrike:
        return kSkillDivineStrike;
    case Game::kMouseSteal:
        return kSkillSteal;
    case Game::kMouseThieving:
        return kSkillThieving;
    default:
        return -1;
    }
}

// The cursor of a mode with its own cursor; -1 for the others.
int CursorOfMode(int mode)
{
    switch (mode) {
    case Game::kMouseFight:
        return UICursors::kFight;
    case Game::kMouseDrop:
        return UICursors::kDrop;
    case Game::kMouseInsight:
        return UICursors::kInsight;
    case Game::kMouseShopIdentify:
    case Game::kMouseEstimation:
        return UICursors::kIdentify;
    case Game::kMouseShopRepair:
    case Game::kMouseRepairSkill:
        return UICursors::kRepair;
    case Game::kMouseShopSteal:
    case Game::kMouseSteal:
        return UICursors::kSteal;
    case Game::kMouseDivineStrike:
        return UICursors::kStrike;
    case Game::kMouseThieving:
        return UICursors::kThievery;
    default:
        return -1;
    }
}

// Lets the local player's cursor picture (a held item, a chosen spell or
// skill) go. The interface keeps a picture that is still the cursor, so the
// default cursor comes back first; the mode's own cursor follows.
void DropCursorPicture(GameServices& services, PlayerSlot& player)
{
    if (!player.cursorPicture)
        return;
    services.SetCursor(UICursors::kDefault);
    services.DeleteItemGfx(player.cursorPicture);
    player.cursorPicture = nullptr;
}

NetworkSession* ActiveServer()
{
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    return session && session->running && session->server ? session : nullptr;
}

} // namespace

bool Game::SetTextEntryMode(uint8_t mode)
{
    textEntryMode = mode;
    if (Input* input = theApplication ? theApplication->input : nullptr)
        input->SetCharMode(mode == 1 || mode == 2);
    return true;
}

bool Game::SetMouseMode(uint8_t newMode, bool testOnly)
{
    const bool localSlot = localPlayerSlot >= 0 && localPlayerSlot < kPlayerSlots;

    // 1. Putting an item down in a shop returns to the shop operation.
    if (newMode == kMouseNormal && mouseMode == kMouseHeldItem && IsShopMode(previousMouseMode) && localSlot &&
        players[localPlayerSlot].panelMode == kPanelShop)
        newMode = previousMouseMode;
    // 2.
    if (newMode == mouseMode)
        return true;

    // 3. An action on a target that may not be interrupted. Leaving the
    // held item's mode once the hand is empty interrupts nothing: the item
    // has gone already, and the mode must follow it.
    Level* level = nullptr;
    int being = -1;
    const bool hasBeing = GetLocalPlayerBeing(&level, &being);
    const bool handEmptied =
        mouseMode == kMouseHeldItem && localSlot && players[localPlayerSlot].heldItem.IsEmpty();
    if (hasBeing && !handEmptied) {
        uint32_t flags = 0;
        if (world->GetActionTarget(*level, being, &flags) != -1 && !(flags & kInterruptibleAction))
            return false;
    }

    // 4. One targeting mode does not replace another, except out of a chosen
    // spell or skill and into or out of a shop operation.
    if (mouseMode != kMouseNormal && newMode != kMouseNormal && mouseMode != kMouseSpellChosen &&
        mouseMode != kMouseSkillChosen && !IsShopMode(mouseMode) && !IsShopMode(newMode))
        return false;

    // 5, 6.
    if (testOnly)
        return true;
    previousMouseMode = mouseMode;
    mouseMode = newMode;

    // 7. Leaving the previous mode.
    const uint8_t left = previousMouseMode;
    if (left == kMouseHeldItem) {
        if (localSlot) {
            PlayerSlot& local = players[localPlayerSlot];
            local.heldItem.type = -1;
            DropCursorPicture(*services, local);
        }
    } else if (left == kMouseDrop) {
        for (const char* button : kDropButtons)
            services->SetButtonState(button, "normal", 0, true);
    } else if (IsShopMode(left)) {
        services->SetButtonState(kShopButtons[left - kMouseShopBuy], "normal", 0, true);
    } else if (const int skill = SkillOfMode(left); skill != -1 && hasBeing) {
        if (world->IsSkillActive(*level, being, skill))
            world->DeactivateSkill(*level, being, skill);
    }

    // 8. Entering the new one. Steal activates nothing here: its skill is
    // what sets the mode.
    if (newMode == kMouseDrop) {
        for (const char* button : kDropButtons)
            services->SetButtonState(button, "lock", 0, true);
    } else if (IsShopMode(newMode)) {
        services->SetButtonState(kShopButtons[newMode - kMouseShopBuy], "lock", 0, true);
    } else if ((newMode == kMouseDivineStrike || newMode == kMouseThieving) && hasBeing) {
        const int skill = SkillOfMode(newMode);
        if (!world->IsSkillActive(*level, being, skill))
            world->ActivateSkill(*level, being, skill);
    }

    // 9 - 12.
    UpdateMouseCursor(true, false);
    if (left == kMouseEstimation && GetLocalPlayerBeing(&level, &being))
        world->DeactivateSkill(*level, being, kSkillEstimation);
    services->UpdateHoverTarget();
    return true;
}

bool Game::UpdateMouseCursor(bool useDefault, bool keepHover)
{
    if (state == kRunning) {
        const int cursor = CursorOfMode(mouseMode);
        if (cursor != -1) {
            services->SetCursor(cursor);
            return true;
        }
        if (mouseMode == kMouseHeldItem || mouseMode == kMouseSpellChosen || mouseMode == kMouseSkillChosen) {
            // The picture is the cursor, also after a menu, a map or the
            // attack mode showed their own.
            if (localPlayerSlot >= 0 && localPlayerSlot < kPlayerSlots && players[localPlayerSlot].cursorPicture)
                services->SetItemCursor(players[localPlayerSlot].cursorPicture);
            return false;
        }
        if (mouseMode == kMouseSpellDefault) {
            services->SetCursor(UICursors::kDefault);
            return false;
        }
        if (keepHover && services->GetHoverHandle() != -1)
            return false;
    }
    if (!useDefault)
        return false;
    services->SetCursor(UICursors::kDefault);
    return true;
}

bool Game::SetHeldItem(uint32_t slot, const ItemRecord* npItem)
{
    // 1, 2. A local player's cursor that may not take an item changes
    // nothing: the caller keeps the item where it is.
    if (slot >= uint32_t(kPlayerSlots))
        return false;
    PlayerSlot& player = players[slot];
    const bool local = int32_t(slot) == localPlayerSlot;
    const bool holding = npItem && npItem->type != -1;
    if (local && holding && !SetMouseMode(kMouseHeldItem, true))
        return false;
    if (local)
        DropCursorPicture(*services, player);

    // 3. Letting go: the item has gone where the caller put it, so the hand
    // empties first, whatever the mode does.
    if (!holding) {
        player.heldItem.type = -1;
        if (local)
            return SetMouseMode(kMouseNormal);
        if (ActiveServer())
            services->QueueItemChange(player.levelSlot, int(slot), kChangeClear, nullptr);
        return true;
    }

    // 4. Holding.
    player.heldItem = *npItem;
    if (GetLocalPlayerCharacterIndex() != -1)
        services->AutoIdentify(GetLocalPlayerLevelIndex(), GetLocalPlayerCharacterIndex(), player.heldItem);
    if (local) {
        if (!SetMouseMode(kMouseHeldItem))
            return false;
        player.cursorPicture = services->LoadItemIcon(player.heldItem, false);
        services->SetItemCursor(player.cursorPicture);
    } else if (ActiveServer()) {
        services->QueueItemChange(player.levelSlot, int(slot), kChangeHeldItem, &player.heldItem);
    }
    return true;
}

namespace {

// The icon name of a spell or skill; null when it has none.
const char* IconName(GameServices& services, bool skill, int id)
{
    if (!skill)
        return services.GetSpellIconName(id);
    const SkillDefinition* definition = GetSkillDefinition(id);
    return definition ? definition->icon : nullptr;
}

// The one routine of SelectSpell and SelectSkill.
bool SelectSpellOrSkill(Game& game, uint32_t slot, uint8_t id, bool skill)
{
    const uint8_t mode = skill ? Game::kMouseSkillChosen : Game::kMouseSpellChosen;
    const bool clearing = id == Game::kNoSpell;
    // 1.
    if (!clearing && !game.SetMouseMode(mode, true))
        return false;
    if (slot >= uint32_t(Game::kPlayerSlots))
        return false;
    PlayerSlot& player = game.players[slot];
    const bool local = int32_t(slot) == game.localPlayerSlot;
    GameServices& services = game.Services();
    // 2.
    if (local)
        DropCursorPicture(services, player);
    // 3. Choosing.
    if (!clearing) {
        player.selectedSpellOrSkill = id;
        const char* icon = IconName(services, skill, id);
        char path[260];
        std::snprintf(path, sizeof path, "Graphics\\icons\\%s_n.tga", icon ? icon : "");
        game.SetMouseMode(mode);
        player.cursorPicture = services.CreateItemGfx(path);
        services.SetItemCursor(player.cursorPicture);
        return true;
    }
    // 4. Clearing.
    if (local)
        return game.SetMouseMode(Game::kMouseNormal);
    if (ActiveServer())
        services.QueueItemChange(player.levelSlot, int(slot), kChangeClear, nullptr);
    return true;
}

} // namespace

bool Game::SelectSpell(uint32_t slot, uint8_t spell) { return SelectSpellOrSkill(*this, slot, spell, false); }

bool Game::SelectSkill(uint32_t slot, uint8_t skill) { return SelectSpellOrSkill(*this, slot, skill, true); }
