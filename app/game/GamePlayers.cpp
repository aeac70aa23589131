// Player slots: adding and removing players, the local player, the level a
// player is in and the being it controls, and what the camera follows.
#include <cstdlib>
#include <cstring>

#include "app/Application.h"
#include "app/Input.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "foundation/WorkCounts.h"
#include "net/NetworkSession.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "world/level/Level.h"

namespace {

// Bits of a player slot's flags asked for by a new player and by a change of
// the controlled being.
constexpr uint32_t kNewPlayerFlags = 0x19;
constexpr uint32_t kNewBeingFlags = 0x13;
// Also contained in kNewBeingFlags (0x13 = 0x10 + 0x02 + 0x01). SetPlayerBeing sets it by itself
// on the slots of the other players.
constexpr uint32_t kBeingsChangedFlag = 0x02;
// The action of a being's target may be interrupted.
constexpr uint32_t kInterruptibleAction = 0x40000000u;
// The held-item mouse mode.
constexpr int kMouseModeHeldItem = 2;
// Effect kinds that reach the controls.
constexpr int kEffectBlindness = 2;
constexpr int kEffectFuzziness = 12;
constexpr int kEffectDisorientation = 15;

// Null without an application or its rules, so callers test the result before using it.
RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }

bool IsPlayerSlot(int slot) { return slot >= 0 && slot < Game::kPlayerSlots; }

} // namespace

// ---- accessors -----------------------------------------------------------------------------------

int32_t Game::GetLocalPlayerLevelIndex()
{
    // SetLocalPlayer stores any number, so the range has to be tested here before indexing.
    if (!IsPlayerSlot(localPlayerSlot))
        return -1;
    const int32_t slot = players[localPlayerSlot].levelSlot;
    // A stored slot whose level is not loaded counts as no level.
    return GetLevel(slot) ? slot : -1;
}

int32_t Game::GetLocalPlayerBeingIndex()
{
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    if (!level)
        return -1;
    // Indexing is in range here: a level was found, which needs a valid localPlayerSlot.
    const int32_t being = players[localPlayerSlot].beingIndex;
    // The stored index can outlast the being, so it counts only while the level still has a being
    // there.
    return being >= 0 && being < kBeingSlots && world->HasBeing(*level, being) ? being : -1;
}

bool Game::GetLocalPlayerBeing(Level** npLevel, int* npIndex)
{
    const int being = GetLocalPlayerBeingIndex();
    if (being < 0)
        return false;
    if (npLevel)
        *npLevel = levels[players[localPlayerSlot].levelSlot];
    if (npIndex)
        *npIndex = being;
    return true;
}

// A player's own character sits in the level at the index of the player's slot: slot 2 has being
// 2. The being the player controls, beingIndex, may be another one.
int32_t Game::GetLocalPlayerCharacterIndex()
{
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    return level && world->HasBeing(*level, localPlayerSlot) ? localPlayerSlot : -1;
}

// Unlike the local player's accessors, this one also demands that the slot is active.
bool Game::GetPlayerBeing(int slot, Level** npLevel, int* npIndex)
{
    if (!IsPlayerSlot(slot) || !players[slot].active)
        return false;
    Level* level = GetLevel(players[slot].levelSlot);
    const int being = players[slot].beingIndex;
    if (!level || being < 0 || being >= kBeingSlots || !world->HasBeing(*level, being))
        return false;
    // The outputs are written only once everything has been found, and either pointer may be null.
    if (npLevel)
        *npLevel = level;
    if (npIndex)
        *npIndex = being;
    return true;
}

bool Game::IsNear(int levelSlot, int being, int x, int y)
{
    Level* level = GetLevel(levelSlot);
    int cx = 0, cy = 0;
    if (!level || !world->GetBaseCentre(*level, being, &cx, &cy))
        return false;
    // A box around the base centre, edges included: with the centre at x 1000, 1900 is near and
    // 1901 is not. The 64-bit difference keeps far apart coordinates from overflowing.
    return std::llabs(int64_t(x) - cx) <= 900 && std::llabs(int64_t(y) - cy) <= 700;
}

// ---- adding and removing players -----------------------------------------------------------------

int Game::AddPlayer(int slot)
{
    // -1 asks for the first free slot; the loop stops as soon as slot is set. If all are taken the
    // answer is -1.
    if (slot == -1) {
        for (int i = 0; i < kPlayerSlots && slot == -1; ++i)
            if (!players[i].active)
                slot = i;
        if (slot == -1)
            return -1;
    } else if (!IsPlayerSlot(slot)) {
        return -1;
    } else {
        // A named slot is taken over. Its present player is removed without notice, since notify 0
        // sets neither bit; an inactive slot passes through unchanged.
        RemovePlayer(slot, 0, 0);
    }
    PlayerSlot& player = players[slot];
    // Must be set before ResetPlayerView below, which leaves inactive slots alone.
    player.active = 1;
    // With no level yet, the reset below clears the slot but has no level state to send.
    player.levelSlot = -1;
    player.runMode = 1;
    player.attackMode = 0;
    player.name[0] = 0;
    player.highlightedObject = -1;
    player.flags |= kNewPlayerFlags;
    player.beingIndex = -1;
    player.panelMode = 0;
    player.healthBar = player.manaBar = player.staminaBar = -1.0f;
    player.heldItem.MakeEmpty();
    player.cursorPicture = nullptr;
    player.newPlayerFlag = 1;
    player.soundFlag = 0;
    ResetPlayerView(slot);
    return slot;
}

void Game::RemovePlayer(int slot, int notify, int reason)
{
    if (!IsPlayerSlot(slot) || !players[slot].active)
        return;
    PlayerSlot& player = players[slot];
    player.itemChanges.RemoveRange(0, player.itemChanges.count);
    RulesEngine* rules = Rules();

    // A client's player of a server.
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    // Only a running server does this, and only for players other than its own local one.
    if (session && session->running && session->server && slot != localPlayerSlot) {
        Level* level = nullptr;
        int being = -1;
        int x = 0, y = 0;
        // The held item is laid down where the controlled being stands. This has to precede the
        // removal below, after which that being may be gone.
        if (!player.heldItem.IsEmpty() && GetPlayerBeing(slot, &level, &being) &&
            world->GetPosition(*level, being, &x, &y) && rules)
            rules->AddGroundItem(player.levelSlot, x, y, -1, player.heldItem, 0, kNever, 0, false);
        // The bits of notify are independent: 1 drops the client's connection entry, 2 sends word
        // of the removal with its reason, 3 does both.
        if (notify & 1)
            session->DestroyClient(player.networkId);
        if (notify & 2)
            session->SendPlayerRemoved(player.networkId, reason);
    }

    // Its character leaves the level; beings it controlled are free.
    if (Level* level = GetLevel(player.levelSlot)) {
        if (world->HasBeing(*level, slot)) {
            uint32_t flags = 0;
            const int32_t target = world->GetActionTarget(*level, slot, &flags);
            // The conversation is ended while the character still exists, as the call names it by
            // its index.
            if (target != -1 && !(flags & kInterruptibleAction) && rules)
                rules->EndConversation(player.levelSlot, slot, target);
            world->RemoveBeing(*level, slot);
        }
        // Starting at kFirstOtherBeing passes over the players' own characters; the other beings
        // go back to -1, no player.
        for (int i = kFirstOtherBeing; i < kBeingSlots; ++i)
            if (world->HasBeing(*level, i) && world->GetPlayer(*level, i) == slot)
                world->SetPlayer(*level, i, -1);
    }
    // Cleared last, because GetPlayerBeing above refuses an inactive slot.
    player.active = 0;
}

bool Game::SetPlayerRunMode(int slot, bool on)
{
    if (!IsPlayerSlot(slot))
        return false;
    players[slot].runMode = on ? 1 : 0;
    return true;
}

bool Game::SetPlayerAttackMode(int slot, bool on)
{
    if (!IsPlayerSlot(slot))
        return false;
    // The hover target is worked out again only on a real change, and only for the local player,
    // whose mouse it concerns.
    if (players[slot].attackMode != (on ? 1 : 0)) {
        players[slot].attackMode = on ? 1 : 0;
        if (slot == localPlayerSlot)
            if (RulesEngine* rules = Rules())
                rules->UpdateHoverTarget(-1, -1, 0, true, 0);
    }
    return true;
}

// ---- the player's view -----------------------------------------------------------------------------

void Game::ResetPlayerView(int slot)
{
    RulesEngine* rules = Rules();
    // 1. The local view.
    if (slot == -1 || slot == localPlayerSlot) {
        // Slot -1 resets this local part alone, as the slot test after it then returns.
        ambientRefresh = 1;
        StopAmbientSounds(-1);
        ambientTrack = -1;
        ambientLastRun = 0;
        lastPressTime = 0;
        lastPressX = lastPressY = -1000;
        if (rules)
            rules->ResetLevelState();
        itemUseState = 255;
        mouseMode = 0;
        textEntryMode = 0;
        worldMapFromServer = 0;
        ClearLevelMapMarkers();
    }
    // 2.
    if (!IsPlayerSlot(slot) || !players[slot].active)
        return;

    // 3. What the player knew of its level.
    PlayerSlot& player = players[slot];
    // The item is discarded here, not laid on the ground. Whoever wants it dropped has to do so
    // before the reset, as SetPlayerBeing does on its own path.
    player.heldItem.MakeEmpty();
    player.highlightedObject = -1;
    player.worldMapShown = 0;
    for (int i = 0; i < PlayerSlot::kBeings; ++i)
        player.perBeingA[i] = player.perBeingB[i] = PlayerBeingView();
    std::memset(player.levelMarks, 1, sizeof player.levelMarks);
    player.itemChanges.RemoveRange(0, player.itemChanges.count);

    // 4. The level brings the player up to date.
    if (Level* level = GetLevel(player.levelSlot)) {
        // Areas and traps come from the map and are skipped without one; the ground items further
        // down belong to the level and are sent regardless.
        if (rules && level->map) {
            for (uint32_t a = 0; a < level->map->polyAreas.count; ++a)
                rules->SendPolyArea(player.levelSlot, int(a), slot);
            for (uint32_t t = 0; t < level->map->traps.count; ++t)
                rules->SendAreaState(player.levelSlot, int(t), slot);
        }
        // Every ground item, as the record that adds it, for this player only.
        if (rules)
            for (uint32_t i = 0; i < level->groundItems.count; ++i) {
                // A copy local to this turn of the loop: the item pointer passed below is good
                // only for the length of the call.
                const ItemOnGround entry = level->groundItems.data[i];
                // The 64-bit id travels as two 32-bit halves, low one first: 0x0000000500000007
                // goes out as 7 and then 5.
                rules->QueueItemChange(player.levelSlot, slot, 4, int32_t(uint32_t(entry.uniqueId)),
                                       int32_t(uint32_t(entry.uniqueId >> 32)), entry.x, entry.y, &entry.item,
                                       entry.container, entry.hiddenThreshold, entry.value, slot);
            }
        if (level->scene)
            level->scene->ResetCameraHistory();
        if (theApplication)
            theApplication->ReleaseFrameTargets();
    }
    // 5.
    UpdateTextBoxes(2);
}

void Game::ApplyLocalPlayerEffects()
{
    Input* input = theApplication ? theApplication->input : nullptr;
    if (!input)
        return;
    // These stay false when the game is not running or the player has no being, so the assignments
    // below also lift effects left from before.
    bool jitter = false, inverted = false, blind = false;
    Level* level = nullptr;
    int being = -1;
    if (state == kRunning && GetLocalPlayerBeing(&level, &being)) {
        jitter = world->HasEffect(*level, being, kEffectFuzziness);
        inverted = world->HasEffect(*level, being, kEffectDisorientation);
        blind = world->HasEffect(*level, being, kEffectBlindness);
    }
    input->mouseJitter = jitter;
    input->mouseInverted = inverted;
    // A blind player sees no cursor; it goes on following the mouse.
    ui->cursors.shown = !blind;
}

void Game::SetLocalPlayer(int slot)
{
    if (slot == localPlayerSlot)
        return;
    // Stored without a range check, so a value such as -1 means no local player; the accessors
    // above then answer -1.
    localPlayerSlot = slot;
    UpdateCameraTarget(IsPlayerSlot(slot) ? players[slot].levelSlot : -1);
}

void Game::SetCurrentLevel(int levelSlot)
{
    if (!IsPlayerSlot(localPlayerSlot))
        return;
    PlayerSlot& local = players[localPlayerSlot];
    UpdateTextBoxes(2);
    const int32_t old = local.levelSlot;
    ResetPlayerView(localPlayerSlot);
    if (levelSlot >= 0 && levelSlot < kGameLevelSlots && levels[levelSlot])
        DeliverLevelEvents();
    // Choosing the level the player is already in ends here, having served as a refresh of the
    // view.
    if (levelSlot == old)
        return;
    // The being is let go while levelSlot still names the old level, since SetPlayerBeing finds
    // the level through it. After the assignment below it would look for the old being in the new
    // level.
    SetPlayerBeing(localPlayerSlot, -1);
    local.levelSlot = levelSlot;
    // The reset above worked on the old level; this one sends the player the state of the new one.
    ResetPlayerView(localPlayerSlot);
    // The old slot is passed along because levelSlot no longer holds it, and the old scene must
    // stop following its being.
    UpdateCameraTarget(old);
}

void Game::UpdateCameraTarget(int oldLevelSlot)
{
    // Letting go comes before following, so the call also works when the old and the current level
    // are the same: the later setting wins.
    if (Level* old = GetLevel(oldLevelSlot); old && old->scene)
        old->scene->SetFollowedInteractive(nullptr);
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    if (level && level->scene) {
        const int being = GetLocalPlayerBeingIndex();
        // Without a controlled being the scene is told to follow nothing.
        level->scene->SetFollowedInteractive(being >= 0 ? world->GetGfxObject(*level, being) : nullptr);
    }
    ambientRefresh = 1;
    ambientTrack = -1;
}

bool Game::SetPlayerBeing(int slot, int being)
{
    // 1.
    if (!IsPlayerSlot(slot) || !players[slot].active)
        return false;
    PlayerSlot& player = players[slot];
    Level* level = GetLevel(player.levelSlot);
    if (!level)
        return false;
    // 2. A deferred rebuild of the local player's being's graphics.
    Level* localLevel = nullptr;
    int localBeing = -1;
    // Done ahead of the early return below, so a pending rebuild is carried out even when the
    // controlled being does not change.
    if (GetLocalPlayerBeing(&localLevel, &localBeing))
        world->RebuildGfxIfPending(*localLevel, localBeing);
    // 3, 4.
    if (being == player.beingIndex)
        return true;
    if (being != -1) {
        if (being < 0 || being >= kBeingSlots || !world->HasBeing(*level, being))
            return false;
        // Only another player's slot blocks the change. Markers such as -1 and -2 are not slots,
        // so those beings may be taken; a being owned by slot 0 is refused to slot 1.
        const int owner = world->GetPlayer(*level, being);
        if (IsPlayerSlot(owner) && owner != slot)
            return false;
    }
    // All refusals lie above this point, so a false result leaves the control of beings as it was.
    CountWork(Work::kControlChanged);
    const int old = player.beingIndex;
    // The old being may have left the level meanwhile; then there is no place to drop an item and
    // nothing to free.
    const bool oldExists = old >= 0 && old < kBeingSlots && world->HasBeing(*level, old);

    // 5. A held item drops where the old being stands.
    if (mouseMode == kMouseModeHeldItem && !player.heldItem.IsEmpty()) {
        int x = 0, y = 0;
        if (oldExists && world->GetBaseCentre(*level, old, &x, &y)) {
            if (RulesEngine* rules = Rules())
                rules->AddGroundItem(player.levelSlot, x, y, -1, player.heldItem, 0, kNever, 0, false);
            // Emptied after the ground has received it, so that the item does not end up in both
            // places.
            player.heldItem.MakeEmpty();
            SetMouseMode(0, 0);
        } else {
            player.heldItem.MakeEmpty();
        }
    }
    // 6. The old being is free.
    if (oldExists) {
        // Beings below kFirstOtherBeing, the players' characters, are marked -2 when let go, the
        // others -1, as in RemovePlayer.
        world->SetPlayer(*level, old, old < kFirstOtherBeing ? -2 : -1);
        world->UpdateLight(*level, old);
    }
    // 7, 8.
    player.beingIndex = being;
    player.flags |= kNewBeingFlags;
    // Every slot is marked, active or not, because a change of control concerns what the other
    // players see too.
    for (PlayerSlot& other : players)
        other.flags |= kBeingsChangedFlag;
    if (being != -1) {
        world->SetPlayer(*level, being, slot);
        world->UpdateLight(*level, being);
    }
    // 9.
    if (slot == localPlayerSlot) {
        ambientRefresh = 1;
        ambientTrack = -1;
        // Reads the new being through beingIndex, which therefore has to be set by now. With -1 it
        // finds none and clears the effects.
        ApplyLocalPlayerEffects();
        if (being != -1)
            world->UpdateSpeedRatio(*level, being);
        // The level has not changed, so its scene drops the old being and then takes up the new
        // one.
        UpdateCameraTarget(GetLocalPlayerLevelIndex());
    }
    // 10.
    RebuildInventoryPanel(slot);
    if (RulesEngine* rules = Rules())
        rules->UpdateAreaOverlays();
    return true;
}
