// Character sounds of a being's events, of its weapon moves and its spells.
#include <string>

#include "chargfx/types/AnimationTypes.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/map/Map.h"

namespace {

// How far each event carries; an event replaces the recorded one when it
// carries at least as far, or when the recorded one is over.
constexpr int32_t kSoundPriorities[kSoundEventCount] = {0, 200, 1000, 1500, 700, 400, 600, 400, 400, 100, 800};
// How long (ms of the rules clock) a recorded event lasts; the AI counts it
// for as long.
constexpr int64_t kSoundRecordLifetime = 500;
constexpr int kCreationLevel = 17; // its beings make no sounds
constexpr int kVolumeOwn = 2;
constexpr int kVolumeOthers = 3;
constexpr char kWeaponSoundFolder[] = "Weapons\\";

} // namespace

bool Being::PlaySound(int event)
{
    if (levelSlot == kCreationLevel)
        return true;
    if (event >= 0 && event < kSoundEventCount) {
        const int64_t now = Now();
        const bool over = now - lastSoundTime > kSoundRecordLifetime;
        if (event == kSoundEventReset || over || kSoundPriorities[event] >= lastSoundPriority) {
            lastSoundKind = static_cast<uint8_t>(event);
            lastSoundPriority = kSoundPriorities[event];
            lastSoundTime = now;
        }
    }
    // Sounds are heard only where the game has a player's being.
    if (_links->session->GetLocalPlayerBeing() == nullptr)
        return true;

    int kind = -1;
    switch (event) {
    case kSoundEventStep: {
        const Map* map = _links->session->GetMap(levelSlot);
        if (map == nullptr || gfx == nullptr)
            return true;
        int x = 0, y = 0;
        gfx->GetCentre(&x, &y);
        const uint32_t cell = map->GetCellAt(x, y);
        const int ground = cell == Map::kOutsideGrid ? 0 : static_cast<int>(cell & Map::kGroundMask);
        if (!IsFootstepSound(ground))
            return true;
        kind = ground;
        break;
    }
    case kSoundEventCallHelp: kind = kSoundCallHelp; break;
    case kSoundEventCallTrap: kind = kSoundCallTrap; break;
    case kSoundEventHit: kind = kSoundHit; break;
    case kSoundEventDying:
    case kSoundEventDeath: kind = kSoundDeath; break;
    case kSoundEventActionFinished: {
        if (PlayWeaponSound())
            return true;
        const int creature = gfx != nullptr ? gfx->GetCreatureType() : -1;
        const int32_t block = gfx != nullptr ? GetMoveBlock(gfx->GetCurrentMove()) : -1;
        // The second attack moves (rows 12 and 16 of the type table) have their own sound.
        const bool second = block >= 0 && (block == GetFirstMove(creature, 11) || block == GetFirstMove(creature, 15));
        kind = second ? kSoundAttack2 : kSoundAttack;
        break;
    }
    case kSoundEventCast:
        PlaySpellSound();
        return true;
    case kSoundEventIdle: kind = kSoundDefault; break;
    case kSoundEventEnemySeen: kind = kSoundEnemySeen; break;
    default:
        return true;
    }
    return PlayCharacterSound(kind);
}

bool Being::PlayCharacterSound(int kind)
{
    if (gfx == nullptr)
        return true;
    int x = 0, y = 0;
    gfx->GetCentre(&x, &y);
    return _links->charTypes->PlaySound(levelSlot, index, charType, kind, x, y);
}

bool Being::PlayWeaponSound()
{
    if (gfx == nullptr || weaponMoves == nullptr || charType == nullptr)
        return false;
    BeingMoves* moves = _links->gfx->GetMoves(*charType);
    const int entry = _links->rules->FindWeaponActionIndex(*this);
    if (moves == nullptr || entry < 0 || entry >= moves->GetMoveCount(weaponMoves))
        return false;
    const std::string sound = moves->GetMoveSound(weaponMoves, entry);
    if (sound.empty())
        return false;
    int x = 0, y = 0;
    gfx->GetCentre(&x, &y);
    _links->rules->PlaySoundForAllPlayers(levelSlot, (kWeaponSoundFolder + sound).c_str(), x, y,
                                          IsLocalPlayerBeing() ? kVolumeOwn : kVolumeOthers);
    return true;
}

bool Being::PlaySpellSound()
{
    if (gfx == nullptr || charType == nullptr)
        return false;
    BeingMoves* moves = _links->gfx->GetMoves(*charType);
    if (moves == nullptr)
        return false;
    const ActionRecord* action = gfx->GetCurrentAction();
    const int spell = action != nullptr ? action->spell : behaviour.selectedSpell;
    const int moveIndex = action != nullptr ? action->moveIndex : 0;
    const std::string sound = moves->GetSpellSound(spell, nullptr, gfx.get(), builder.get(), moveIndex);
    if (sound.empty())
        return false;
    int x = 0, y = 0;
    gfx->GetCentre(&x, &y);
    _links->rules->PlaySoundForAllPlayers(levelSlot, sound.c_str(), x, y,
                                          IsLocalPlayerBeing() ? kVolumeOwn : kVolumeOthers);
    return true;
}
