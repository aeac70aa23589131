// Character sounds, projectile definitions and moves housekeeping of the
// character types.
//
// A sound kind's name text lists up to five wave names (separated by commas,
// semicolons or blanks) under "Characters\"; the kind is loaded on first use
// and played in variants: footsteps in turn per being, other kinds at random.
// The local player hears it through the sound manager, remote players get a
// play-sound message with the gain and offset of their own listening point.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "media/Sound/SoundManager.h"
#include "platform/core/Random.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

constexpr int kPlayerSlots = 16;
constexpr int64_t kHousekeepingPeriod = 20000000; // µs between two sound housekeeping passes
constexpr int64_t kSoundIdleTime = 60000000;      // µs without use after which a kind is released
constexpr char kSoundFolder[] = "Characters\\";

bool IsSoundSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first five names of a kind's name text.
std::vector<std::string> SplitSoundNames(const char* text)
{
    std::vector<std::string> names;
    std::string current;
    // The closing zero is handled like a separator, so the last name is stored too. Separators in
    // a row leave `current` empty and add nothing: "a.wav, b.wav" gives two names. Names after the
    // fifth are read but dropped.
    for (const char* p = text;; ++p) {
        if (*p == 0 || IsSoundSeparator(*p)) {
            if (!current.empty() && names.size() < static_cast<size_t>(kSoundVariants))
                names.push_back(current);
            current.clear();
            if (*p == 0)
                return names;
        } else {
            current += *p;
        }
    }
}

} // namespace

// ---- the sound manager behind the character sounds -----------------------------------------

int SoundManagerCharOutput::LoadWave(const char* npName, int flags)
{
    // Without a sound manager the result is 0, which PlaySound takes as a wave that did not load.
    return _sound != nullptr ? _sound->LoadWave(npName, flags) : 0;
}

bool SoundManagerCharOutput::PlayWave(const SoundPlayRequest& request)
{
    return _sound != nullptr && _sound->PlayWave(request);
}

void SoundManagerCharOutput::ReleaseWave(int waveId)
{
    if (_sound != nullptr)
        _sound->ReleaseWave(waveId);
}

int64_t SoundManagerCharOutput::GetLastUseTime(int waveId)
{
    const int64_t realTime = _sound != nullptr ? _sound->GetWaveEndTime(waveId) : 0;
    // Zero is passed on as it is, since the shift below would turn it into a false, possibly
    // negative, time.
    if (realTime == 0)
        return 0;
    // The game clock runs behind the real time by its base and its pauses.
    return realTime - (GameClock::realTime - GameClock::gameTime);
}

// ---- sounds ------------------------------------------------------------------------------------

bool CharTypeTable::PlaySound(int levelIndex, int beingIndex, CharType* npType, int kind, int x, int y)
{
    if (npType == nullptr || kind < 0 || kind >= kSoundKindCount)
        return false;
    int32_t* handles = npType->soundHandles[kind];
    const std::vector<std::string> names = SplitSoundNames(npType->soundNames[kind]);
    // An empty first handle marks the whole kind as not loaded. ReleaseKind brings it back to this
    // state, and the next play then loads the waves again.
    if (handles[0] == 0) {
        if (names.empty())
            return true; // a kind without sounds
        if (_links.sound == nullptr)
            return false;
        for (size_t i = 0; i < names.size(); ++i) {
            handles[i] = _links.sound->LoadWave((kSoundFolder + names[i]).c_str(), 0);
            if (handles[i] == 0)
                return false;
        }
    }
    // Handles are filled from the front, so the first zero ends the count. At least one is set
    // here, which keeps the choice of a variant below within range.
    int variants = 0;
    while (variants < kSoundVariants && handles[variants] != 0)
        ++variants;

    const bool footstep = IsFootstepSound(kind);
    int variant = 0;
    if (footstep) {
        // Each step of a being plays the next variant.
        uint8_t* counter = _links.game != nullptr ? _links.game->GetFootstepCounter(levelIndex, beingIndex) : nullptr;
        // The counter belongs to the being and not to the sound kind, so it may come from a
        // surface with more variants; the >= test wraps that case as well. With three variants, a
        // counter of 2 becomes 3 and wraps to 0. Without a counter the variant is 1, or 0 when
        // there is just one.
        variant = (counter != nullptr ? *counter : 0) + 1;
        if (variant >= variants)
            variant = 0;
        if (counter != nullptr)
            *counter = static_cast<uint8_t>(variant);
    } else {
        // Scales the draw to 0 .. variants - 1. Dividing by the maximum plus one keeps even the
        // highest draw below `variants`; with five variants, a draw at half the range gives 2.
        variant = GameRand() * variants / (GAME_RAND_MAX + 1);
    }

    if (_links.game == nullptr)
        return true;
    const int localSlot = _links.game->GetLocalPlayerSlot();
    for (int slot = 0; slot < kPlayerSlots; ++slot) {
        int playerLevel = -1, playerBeing = -1, listenerX = 0, listenerY = 0;
        // Slots without a being and players on another level do not hear the sound.
        if (!_links.game->GetPlayerBeing(slot, &playerLevel, &playerBeing, &listenerX, &listenerY) ||
            playerLevel != levelIndex)
            continue;
        if (slot == localSlot) {
            if (_links.sound == nullptr)
                continue;
            SoundPlayRequest request;
            request.waveId = handles[variant];
            // The category depends on whose being makes the sound, so the same step is Player for
            // the one who controls it and OtherChar for the rest.
            request.category = beingIndex == playerBeing ? SoundCategory::Player : SoundCategory::OtherChar;
            request.position = nullptr;
            request.sourceX = x;
            request.sourceY = y;
            request.flags = 0;
            request.owner[0] = beingIndex < 0 ? -1 : beingIndex;
            request.owner[1] = footstep ? 1 : 0;
            // Footsteps and the death sound ask to replace; the other kinds do not.
            request.replace = (footstep || kind == kSoundDeath) ? 1 : 0;
            request.fadeTime = 0;
            _links.sound->PlayWave(request);
        } else if (static_cast<size_t>(variant) < names.size()) {
            double dx = 0, dy = 0, gain = 0;
            // Worked out from this player's listening point, so each remote player gets a gain and
            // offset of their own.
            SoundManager::GetDistanceGain(x, y, listenerX, listenerY, &dx, &dy, &gain);
            _links.game->SendPlaySound(slot, (kSoundFolder + names[variant]).c_str(), gain, dx, dy, 0.0);
        }
    }
    return true;
}

void CharTypeTable::ReleaseKind(CharType& type, int kind)
{
    // The handles are zeroed even when there is no sound manager, so the kind counts as not loaded
    // in either case.
    for (int32_t& handle : type.soundHandles[kind]) {
        if (handle != 0 && _links.sound != nullptr)
            _links.sound->ReleaseWave(handle);
        handle = 0;
    }
}

void CharTypeTable::ReleaseUnusedSounds()
{
    const int64_t now = GameClock::gameTime;
    if (now < _lastSoundHousekeeping + kHousekeepingPeriod)
        return;
    // Noted before the check for a sound manager, so a call without one also uses up the period.
    _lastSoundHousekeeping = now;
    if (_links.sound == nullptr)
        return;
    for (CharType& type : _types) {
        for (int kind = 0; kind < kSoundKindCount; ++kind) {
            if (type.soundHandles[kind][0] == 0)
                continue;
            bool idle = true;
            // One recently used variant keeps the whole kind loaded, because a kind is loaded and
            // released as a unit. A wave last used at 30 s is kept until the game clock reaches 90
            // s.
            for (int32_t handle : type.soundHandles[kind])
                if (handle != 0 && _links.sound->GetLastUseTime(handle) + kSoundIdleTime > now)
                    idle = false;
            if (idle)
                ReleaseKind(type, kind);
        }
    }
}

bool CharTypeTable::ReloadSounds(int typeIndex, const char* npFileName)
{
    CharType* type = GetType(typeIndex);
    if (type == nullptr)
        return false;
    CharTypeTable other;
    CharTypeLinks links;
    // The temporary table gets the item link alone, which it needs to look up the item names in
    // the file. It has no sound link, so it holds no waves that would have to be released.
    links.items = _links.items;
    other.SetLinks(links);
    // The file is read in full before the type is touched, so a failed load leaves its names and
    // handles alone. The types are matched by index and not by name.
    if (!other.Load(npFileName) || typeIndex >= other.GetCount())
        return false;
    const CharType& source = *other.GetType(typeIndex);
    for (int kind = 0; kind < kSoundKindCount; ++kind) {
        // The old waves are released together with their names; otherwise the handles would go on
        // playing the old sounds under the new names.
        ReleaseKind(*type, kind);
        std::memcpy(type->soundNames[kind], source.soundNames[kind], kSoundNameSize);
    }
    return true;
}

// ---- projectile definitions --------------------------------------------------------------------

bool CharTypeTable::LoadProjectileFile(const char* npLayerName, uint8_t& tried)
{
    // Also true after an attempt that failed, so a missing file is reported as a failure once and
    // not searched for again.
    if (tried)
        return true;
    ProjectileTable* table = _links.projectiles;
    // Definitions found in the table need no loading, and `tried` stays clear, so a later call
    // looks them up again.
    if (table != nullptr && table->FindCharEntry(npLayerName, false) >= 0)
        return true;
    const bool loaded = table != nullptr && table->LoadPrj(npLayerName, true, true);
    tried = 1;
    if (!loaded) {
        char message[160];
        std::snprintf(message, sizeof(message), "WARNING: Can't load projectiles definitions (Animations\\%s.prj)",
                      npLayerName);
        Report(message, false);
    }
    return loaded;
}

bool CharTypeTable::LoadProjectileDefs(CharType& type)
{
    return LoadProjectileFile(type.MainLayer, type.projectilesTried);
}

bool CharTypeTable::LoadProjectileDefsByName(const char* npLayerName, uint8_t& tried)
{
    // A missing name counts as done and not as a failure. Once `tried` is set, a null name may go
    // on to LoadProjectileFile, which returns before it uses the name.
    if (!tried && (npLayerName == nullptr || npLayerName[0] == 0)) {
        tried = 1;
        return true;
    }
    return LoadProjectileFile(npLayerName, tried);
}

// ---- moves -------------------------------------------------------------------------------------

void CharTypeTable::TrimMoves()
{
    // Each type has its own moves database, so the trimming is passed on type by type; a type
    // without one is skipped.
    for (CharType& type : _types)
        if (type.moves != nullptr)
            type.moves->FreeOldMoveSets();
}

void CharTypeTable::FreeUnusedMoves()
{
    for (CharType& type : _types)
        if (type.moves != nullptr)
            type.moves->FreeUnusedMoveSets();
}
