// The ambient sound driver: see GameAmbience.h.
//
// Sound states: 0 new (or reset by an area change), 1 waiting for its next
// time, 2 (looping sounds) playing until the start of its fade-out. Areas:
// current (exclusive, or area 0 as the default) -> previous for 2000 ms after
// the player leaves (its sounds keep running and its due sounds still play)
// -> stopped; non-exclusive areas play while the player is inside and for
// 2000 ms after leaving.
#include "app/game/GameAmbience.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "foundation/GameClock.h"
#include "foundation/StrUtil.h"
#include "media/Sound/SoundManager.h"
#include "platform/core/Random.h"
#include "render/device/D3DFramework.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/chartypes/CharType.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

constexpr int64_t kDay = kAmbientDayLength;
constexpr int64_t kMidday = kAmbientDayLength / 2;
constexpr int64_t kRunPeriod = 1000000;      // one second of game time
constexpr int64_t kNeverDue = INT64_MAX;     // a next time that never comes
constexpr int64_t kRunOnMs = 2000;           // how long a left area keeps playing
constexpr int kMusicFadeMs = 2000;
constexpr int kAreaMusicPause = 300000;
constexpr int kFightMusicPause = 10000;
constexpr int kBelowScreenAllowance = 150;   // a being below the player may be this much further away
constexpr uint32_t kPerceivedBit = 1u << 30; // relation bit: the player's being sees the other

// x modulo a day, never negative.
int64_t DayMod(int64_t x)
{
    x %= kDay;
    return x < 0 ? x + kDay : x;
}

bool IsStream(const AmbientSound& sound) { return sound.mode == AmbientSound::kLoopOgg; }

bool HasWindow(const AmbientSound& sound) { return sound.from != sound.to; }

// Whether the time of day lies in the sound's window (always without one).
bool InWindow(const AmbientSound& sound, int64_t tod)
{
    if (sound.from == sound.to)
        return true;
    if (sound.from < sound.to)
        return tod >= sound.from && tod <= sound.to;
    return tod >= sound.from || tod <= sound.to; // through midnight
}

int64_t WindowLength(const AmbientSound& sound)
{
    return sound.from <= sound.to ? sound.to - sound.from : kDay - sound.from + sound.to;
}

// The fade length, at most half the window.
int64_t EffectiveFade(const AmbientSound& sound) { return std::min(sound.fade, WindowLength(sound) / 2); }

// The stream name as a track slot keeps it (a file name of all 40 stored
// characters loses its last one).
void CopySlotName(char (&out)[AmbientSound::kFileSize], const char* npFile)
{
    size_t n = std::strlen(npFile);
    n = std::min(n, sizeof out - 1);
    std::memcpy(out, npFile, n);
    out[n] = 0;
}

bool SlotHolds(const AmbientTrackSlot& slot, const char* npFile)
{
    char name[AmbientSound::kFileSize];
    CopySlotName(name, npFile);
    return StrCmpI(slot.name, name) == 0;
}

bool IsExclusive(const SoundArea& area) { return (area.ambient.flags & AmbientInfo::kNotExclusive) == 0; }

// The default links: the application's sound manager, rules engine and beings.
class DefaultAmbienceLinks final : public GameAmbienceLinks {
public:
    explicit DefaultAmbienceLinks(Game& game) : _game(game) {}

    bool IsActive() override { return g_DeviceReady && g_WindowActive; }
    int64_t GetRulesTime() override { return _game.Services().GetRulesTime(); }
    void GetScreenSize(int* npWidth, int* npHeight) override
    {
        *npWidth = int(g_ScreenWidth);
        *npHeight = int(g_ScreenHeight);
    }
    bool GetBeing(Level& level, int index, AmbientBeingView* npOut) override
    {
        Being* being = level.GetBeing(index);
        if (!being)
            return false;
        npOut->fightMusic = being->charType ? being->charType->soundNames[kSoundMusicFight] : nullptr;
        npOut->health = being->GetAttribute(5);
        npOut->talking = being->behaviour.conversationPartner != -1;
        npOut->player = being->playerSlot;
        auto* link = dynamic_cast<CharacterGfxLink*>(being->gfx.get());
        CharacterGfx* character = link ? &link->Character() : nullptr;
        npOut->hasGfx = character != nullptr;
        if (!character)
            return true;
        const int death = GetFirstMove(character->GetCreatureType(), kActionDeath);
        npOut->dying = death >= 0 && GetMoveBlock(character->currentMove) == death;
        npOut->x = character->x;
        npOut->y = character->y;
        if (const Rect* rect = character->GetBaseRect()) {
            npOut->left = rect->left;
            npOut->top = rect->top;
            npOut->right = rect->right;
            npOut->bottom = rect->bottom;
        }
        return true;
    }
    bool IsHostile(Level& level, int being, int other) override
    {
        RulesEngine* rules = theApplication ? theApplication->rules : nullptr;
        return rules && rules->IsHostile(level.slot, being, other);
    }

    int LoadWave(const char* npName, int flags) override
    {
        SoundManager* sound = Sound();
        return sound ? sound->LoadWave(npName, flags) : 0;
    }
    void ReleaseWave(int waveId) override
    {
        if (SoundManager* sound = Sound())
            sound->ReleaseWave(waveId);
    }
    bool PlayWave(const SoundPlayRequest& request) override
    {
        SoundManager* sound = Sound();
        return sound && sound->PlayWave(request);
    }
    void StopWave(int waveId, bool fade, int fadeMs) override
    {
        if (SoundManager* sound = Sound())
            sound->StopWave(waveId, fade, fadeMs);
    }
    bool PlayTrack(int slot, const char* npName, SoundCategory category, int repeatPause, int fadeMs) override
    {
        SoundManager* sound = Sound();
        return sound && sound->PlayTrack(slot, npName, category, repeatPause, fadeMs);
    }

private:
    static SoundManager* Sound() { return theApplication ? theApplication->sound : nullptr; }

    Game& _game;
};

} // namespace

GameAmbienceLinks* CreateDefaultAmbienceLinks(Game& game) { return new DefaultAmbienceLinks(game); }

void Game::SetAmbienceLinks(GameAmbienceLinks* npLinks) { ambienceLinks.reset(npLinks); }

GameAmbienceLinks& Game::AmbienceLinks()
{
    if (!ambienceLinks)
        ambienceLinks.reset(CreateDefaultAmbienceLinks(*this));
    return *ambienceLinks;
}

Map* Game::AmbientMap()
{
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    return level ? level->map : nullptr;
}

int64_t Game::GetAmbientTime() const
{
    return (IsPaused() ? pauseTime : GameClock::gameTime.load()) + kMidday;
}

void Game::ResetAmbientTrackSlots()
{
    for (AmbientTrackSlot& slot : ambientSlots)
        if (slot.freeAfter != AmbientTrackSlot::kBusy)
            slot.freeAfter = AmbientTrackSlot::kFree;
}

// ---- the update ----------------------------------------------------------------------------------

bool Game::UpdateAmbience()
{
    GameAmbienceLinks& links = AmbienceLinks();
    // 1. Once per second of ambient time, at once when asked to.
    if (!links.IsActive())
        return true;
    const int64_t now = GetAmbientTime();
    if (!ambientRefresh && ambientLastRun + kRunPeriod >= now)
        return true;
    ambientLastRun = now;
    const bool forced = ambientRefresh != 0;
    ambientRefresh = 0;
    const int32_t oldArea = ambientArea;
    const int32_t oldFight = ambientTrack;

    // 2. The player's position: the centre of its being's graphics. A
    //    refresh request waits for a run that finds the player.
    Level* level = nullptr;
    int player = -1;
    AmbientBeingView self;
    if (!GetLocalPlayerBeing(&level, &player) || !level || !level->map || !links.GetBeing(*level, player, &self) ||
        !self.hasGfx) {
        ambientRefresh = forced ? 1 : 0;
        return true;
    }
    const int px = self.x + (self.left + self.right) / 2;
    const int py = self.y + (self.top + self.bottom) / 2;
    Map& map = *level->map;
    const int32_t count = int32_t(map.soundAreas.count);

    // 3.
    if (count == 0) {
        links.PlayTrack(0, "", SoundCategory::Music, kAreaMusicPause, kMusicFadeMs);
        return true;
    }

    // 4. The fight scan: the first hostile being on screen with fight music.
    int32_t fight = -1;
    int screenWidth = 0, screenHeight = 0;
    links.GetScreenSize(&screenWidth, &screenHeight);
    const int64_t halfWidth = screenWidth / 2, halfHeight = screenHeight / 2;
    for (int i = 0; i < kBeingSlots && fight == -1; ++i) {
        if (i == player)
            continue;
        AmbientBeingView other;
        if (!links.GetBeing(*level, i, &other) || !other.fightMusic || !other.fightMusic[0] || other.health == 0)
            continue;
        if (other.hasGfx && (other.dying || other.talking || other.player == -3))
            continue;
        if (!other.hasGfx) // without graphics it is nowhere on screen
            continue;
        if ((level->relations[player][i] & kPerceivedBit) == 0 || !links.IsHostile(*level, player, i))
            continue;
        const int64_t left = int64_t(other.x) + other.left, right = int64_t(other.x) + other.right;
        const int64_t top = int64_t(other.y) + other.top, bottom = int64_t(other.y) + other.bottom;
        if (right < px - halfWidth || left > px + halfWidth)
            continue;
        if (bottom < py - halfHeight || top > py + halfHeight + kBelowScreenAllowance)
            continue;
        fight = i;
    }

    // 5. Area distances: an area further away than the player moved only
    //    comes nearer by that much.
    const int64_t moved = forced ? INT64_MAX
                                 : std::max(std::abs(int64_t(px) - ambientPlayerX),
                                            std::abs(int64_t(py) - ambientPlayerY));
    ambientPlayerX = px;
    ambientPlayerY = py;
    for (int32_t k = 1; k < count; ++k) {
        SoundArea& area = map.soundAreas.data[k];
        if (area.distance > 0 && moved < area.distance)
            area.distance -= int32_t(moved);
        else
            map.UpdateSoundAreaDistance(uint32_t(k), px, py);
    }

    // 6. The area the player stands in.
    int32_t e = -1;
    if (ambientArea > 0 && ambientArea < count) {
        map.UpdateSoundAreaDistance(uint32_t(ambientArea), px, py);
        if (map.soundAreas.data[ambientArea].distance == 0)
            e = ambientArea;
    }
    if (e == -1) {
        e = 0;
        for (int32_t k = 1; k < count; ++k)
            if (IsExclusive(map.soundAreas.data[k]) && map.soundAreas.data[k].distance == 0)
                e = k;
    }
    uint32_t cell = map.GetCellAt(px, py);
    if (cell == Map::kOutsideGrid)
        cell = 0;
    const uint32_t object = (cell & Map::kAreaMask) >> Map::kAreaShift;
    if (object != 0 && object < map.objects.count) {
        const IAObj& areaObject = map.objects.data[object];
        if (areaObject.GetKind() == IAObj::kAreaObject && areaObject.sounds[0][0])
            for (int32_t k = 0; k < count; ++k)
                if (StrCmpI(map.soundAreas.data[k].name, areaObject.sounds[0]) == 0) {
                    if (IsExclusive(map.soundAreas.data[k]))
                        e = k;
                    break;
                }
    }

    // 7.
    UpdateNonExclusiveAreas();

    // 8.
    const int32_t previous = ambientArea;
    ambientArea = e;
    ambientTrack = fight;
    const int64_t rulesNow = links.GetRulesTime();

    // 9. An area change: the area left runs on, the one left before it stops.
    if (previous != e) {
        if (ambientPrevious.area == e || ambientPrevious.area == previous)
            ambientPrevious = AmbientPreviousArea();
        int32_t older = -1;
        if (previous != -1) {
            older = ambientPrevious.area;
            ambientPrevious.area = previous;
            ambientPrevious.switchTime = std::max<int64_t>(rulesNow, 1);
        }
        TransferAmbientSounds(e, ambientPrevious.area);
        if (older != -1) {
            TransferAmbientSounds(e, older);
            StopAmbientSounds(older);
        }
        // The looping sounds of the new area are looked at again now (a
        // stream asked for again goes on in its slot); a looping wave that is
        // playing keeps its instance and its fade-out time, so that it is not
        // started a second time. The area left keeps its sounds as they are:
        // those handed over wait in it (TransferAmbientSounds) and must not
        // start again beside their new owners.
        if (e >= 0 && e < count)
            for (AmbientSound& sound : map.soundAreas.data[e].ambient.sounds)
                if (sound.IsLoop() && !(sound.state == 2 && !IsStream(sound))) {
                    sound.state = 0;
                    sound.nextTime = 0;
                }
    }

    // 10. The area left stops 2000 ms after the change.
    if (ambientPrevious.switchTime != 0 && ambientPrevious.switchTime + kRunOnMs < rulesNow) {
        const int32_t left = ambientPrevious.area;
        ambientPrevious = AmbientPreviousArea();
        if (left != -1)
            StopAmbientSounds(left);
    }

    // 11. The due sounds of the current area and of the area left.
    auto updateDue = [&](int32_t a, uint32_t tag) {
        if (a < 0 || a >= int32_t(map.soundAreas.count))
            return;
        for (AmbientSound& sound : map.soundAreas.data[a].ambient.sounds)
            if (sound.nextTime < ambientLastRun)
                UpdateAmbientSound(sound, tag);
    };
    updateDue(ambientArea, 0);
    updateDue(ambientPrevious.area, 1);

    // 12. The music of slot 0, chosen again when the area or the fight being
    //     changed or the update was asked for.
    if (!forced && ambientArea == oldArea && ambientTrack == oldFight)
        return true;
    if (ambientTrack != -1) {
        AmbientBeingView fighter;
        if (links.GetBeing(*level, ambientTrack, &fighter) && fighter.fightMusic)
            links.PlayTrack(0, fighter.fightMusic, SoundCategory::Music, kFightMusicPause, kMusicFadeMs);
    } else if (ambientArea == -1) {
        links.PlayTrack(0, "", SoundCategory::Music, kAreaMusicPause, kMusicFadeMs);
    } else {
        const char* music = map.soundAreas.data[ambientArea].ambient.music;
        if (!music[0])
            music = map.soundAreas.data[0].ambient.music;
        links.PlayTrack(0, music, SoundCategory::Music, kAreaMusicPause, kMusicFadeMs);
    }
    return true;
}

void Game::UpdateNonExclusiveAreas()
{
    Map* map = AmbientMap();
    if (!map)
        return;
    const int64_t rulesNow = AmbienceLinks().GetRulesTime();
    const int32_t count = int32_t(map->soundAreas.count);
    for (int32_t j = 1; j < count; ++j) {
        const SoundArea& area = map->soundAreas.data[j];
        if (IsExclusive(area))
            continue;
        uint32_t at = 0;
        while (at < ambientVisits.count && ambientVisits.data[at].area < j)
            ++at;
        const bool listed = at < ambientVisits.count && ambientVisits.data[at].area == j;
        if (area.distance == 0) {
            if (!listed) {
                if (!ambientVisits.InsertRange(at, 1))
                    continue;
                ambientVisits.data[at] = AmbientAreaVisit{j, 0};
            } else {
                ambientVisits.data[at].leaveTime = 0; // back inside
            }
        } else if (listed && ambientVisits.data[at].leaveTime == 0) {
            ambientVisits.data[at].leaveTime = std::max<int64_t>(rulesNow, 1);
        }
    }
    for (uint32_t i = 0; i < ambientVisits.count;) {
        const AmbientAreaVisit visit = ambientVisits.data[i];
        if (visit.area < 0 || visit.area >= count) {
            ambientVisits.RemoveRange(i, 1);
            continue;
        }
        if (visit.leaveTime != 0 && visit.leaveTime + kRunOnMs < rulesNow) {
            StopAmbientSounds(visit.area); // removes the entry
            continue;
        }
        const uint32_t tag = visit.leaveTime == 0 ? 0 : kAmbientVisitTag + i;
        for (AmbientSound& sound : map->soundAreas.data[visit.area].ambient.sounds)
            if (sound.nextTime < ambientLastRun)
                UpdateAmbientSound(sound, tag);
        ++i;
    }
}

void Game::TransferAmbientSounds(int32_t target, int32_t source)
{
    Map* map = AmbientMap();
    if (!map || target < 0 || source < 0 || target == source)
        return;
    const int32_t count = int32_t(map->soundAreas.count);
    if (target >= count || source >= count)
        return;
    const int64_t tod = DayMod(GetAmbientTime());
    for (AmbientSound& from : map->soundAreas.data[source].ambient.sounds) {
        if (from.handle == 0)
            continue;
        for (AmbientSound& to : map->soundAreas.data[target].ambient.sounds) {
            if (to.handle != 0 || StrCmpI(to.file, from.file) != 0 || to.IsLoop() != from.IsLoop() ||
                IsStream(to) != IsStream(from))
                continue;
            if (to.from <= to.to && !InWindow(to, tod))
                continue; // a window through midnight always counts
            to.handle = from.handle;
            to.state = from.state;
            to.nextTime = from.nextTime;
            // The source waits until its area is stopped or becomes the
            // current one again.
            from.handle = 0;
            from.state = 0;
            from.nextTime = kNeverDue;
            break;
        }
    }
}

void Game::StopAmbientSounds(int32_t area)
{
    Map* map = AmbientMap();
    if (!map || area < -1 || (area != -1 && area >= int32_t(map->soundAreas.count)))
        return;
    for (int32_t k = 0; k < int32_t(map->soundAreas.count); ++k) {
        if (area != -1 && k != area)
            continue;
        for (AmbientSound& sound : map->soundAreas.data[k].ambient.sounds) {
            if (sound.handle != 0) {
                StopAmbientSound(sound, 0, true);
                ReleaseAmbientWave(sound);
            }
            sound.state = 0;
            sound.nextTime = 0;
        }
    }
    if (area == -1 || ambientPrevious.area == area)
        ambientPrevious = AmbientPreviousArea();
    for (uint32_t i = 0; i < ambientVisits.count;)
        if (area == -1 || ambientVisits.data[i].area == area)
            ambientVisits.RemoveRange(i, 1);
        else
            ++i;
}

// ---- one sound -----------------------------------------------------------------------------------

void Game::UpdateAmbientSound(AmbientSound& sound, uint32_t leaveTag)
{
    const int64_t base = GetAmbientTime();
    const int64_t tod = DayMod(base);
    if (!sound.IsLoop()) {
        if (sound.state == 0) {
            sound.nextTime = GetNextRepeatTime(sound);
            sound.state = 1;
            return;
        }
        if (!LoadAmbientWave(sound))
            return;
        const int x = GameRand() * 601 / 32768 - 300;
        const int y = GameRand() * 601 / 32768 - 300;
        SoundPosition position{};
        SoundManager::GetDistanceGain(0, 0, x, y, &position.dx, &position.dy, &position.gain);
        position.gain = position.gain * GetAmbientVolume(sound, leaveTag) / 100;
        StartAmbientSound(sound, position, 0);
        sound.nextTime = GetNextRepeatTime(sound);
        sound.state = 1;
        return;
    }

    if (sound.state == 2) {
        // Due at the start of its fade-out.
        if (!LoadAmbientWave(sound))
            return;
        int fadeMs = 2000;
        if (sound.fade != 0 && InWindow(sound, tod))
            fadeMs = int(std::max<int64_t>(DayMod(sound.to - tod) / 1000, 2000));
        StopAmbientSound(sound, fadeMs, false);
        sound.nextTime = base + DayMod(sound.from - tod);
        sound.state = 1;
        return;
    }

    if (!InWindow(sound, tod)) {
        sound.nextTime = base + DayMod(sound.from - tod);
        if (sound.handle != 0)
            StopAmbientSound(sound, 0, sound.from <= sound.to);
        sound.state = 1;
        return;
    }
    int64_t fade = EffectiveFade(sound);
    const int64_t elapsed = DayMod(tod - sound.from);
    if (elapsed > 0)
        fade = std::max<int64_t>(fade - elapsed, 1);
    SoundPosition position{0, 0, 1000.0 * GetAmbientVolume(sound, leaveTag) / 100};
    if (!LoadAmbientWave(sound))
        return;
    StartAmbientSound(sound, position, int(std::min<int64_t>(std::max<int64_t>(fade / 1000, 2000), INT_MAX)));
    if (HasWindow(sound))
        sound.nextTime = std::max(base + DayMod(sound.to - fade - tod), base + 2000000);
    else
        sound.nextTime = kNeverDue; // a sound without window plays on until its area stops
    sound.state = 2;
}

int Game::GetAmbientVolume(const AmbientSound& sound, uint32_t leaveTag)
{
    // 1. The time of day: fading in after the window opens, fading out
    //    over the same length before it closes.
    int64_t a = 100;
    if (HasWindow(sound)) {
        const int64_t tod = DayMod(GetAmbientTime());
        if (!InWindow(sound, tod))
            return 0;
        const int64_t fade = EffectiveFade(sound);
        if (fade > 0) {
            const int64_t elapsed = DayMod(tod - sound.from);
            const int64_t remaining = DayMod(sound.to - tod);
            if (elapsed < fade)
                a = elapsed * 100 / fade;
            else if (remaining < fade)
                a = remaining * 100 / fade;
        }
    }
    // 2. The sound's own volume, at most 255 %.
    a = std::clamp<int64_t>(a * sound.volume / 100, 0, 255);
    // 3. Leaving: the sounds of an area left fade linearly to nothing over
    //    the 2000 ms it runs on.
    int64_t b = 100;
    int64_t leftAt = 0;
    if (leaveTag == 1)
        leftAt = ambientPrevious.switchTime;
    else if (leaveTag >= kAmbientVisitTag && leaveTag - kAmbientVisitTag < ambientVisits.count)
        leftAt = ambientVisits.data[leaveTag - kAmbientVisitTag].leaveTime;
    if (leftAt != 0) {
        const int64_t since = std::max<int64_t>(AmbienceLinks().GetRulesTime() - leftAt, 0);
        b = std::clamp<int64_t>(100 - since * 100 / kRunOnMs, 0, 100);
    }
    // 4.
    return int(std::max<int64_t>(a * b / 100, 1));
}

int64_t Game::GetNextRepeatTime(const AmbientSound& sound)
{
    const int64_t base = GetAmbientTime();
    int64_t lo = int64_t(sound.mode) - sound.repeatRange;
    int64_t hi = int64_t(sound.mode) + sound.repeatRange;
    if (sound.state == 0) {
        lo = 0;
        hi /= 2;
    } else {
        lo = std::max<int64_t>(lo, 0);
    }
    hi = std::max(hi, lo);
    const int64_t delay = lo + int64_t(GameRand()) * (hi - lo + 1) / 32768; // ms
    const int64_t next = base + delay * 1000;
    if (!HasWindow(sound) || InWindow(sound, DayMod(next)))
        return next;
    // The same delay after the window opens; when that passes the window's
    // end too, the delay wraps round within the window's length.
    const int64_t untilOpen = DayMod(sound.from - DayMod(base));
    const int64_t afterOpening = next + untilOpen;
    if (InWindow(sound, DayMod(afterOpening)))
        return afterOpening;
    return base + untilOpen + (delay * 1000) % (WindowLength(sound) + 1);
}

bool Game::LoadAmbientWave(AmbientSound& sound)
{
    if (sound.handle != 0 || IsStream(sound))
        return true;
    const int flags = sound.mode == AmbientSound::kLoopSimple ? 1 : (sound.mode == AmbientSound::kLoopBidi ? 2 : 0);
    const std::string name = std::string("Environment\\") + sound.file;
    sound.handle = AmbienceLinks().LoadWave(name.c_str(), flags);
    if (sound.handle != 0)
        return true;
    sound.nextTime = kNeverDue;
    return false;
}

bool Game::StartAmbientSound(AmbientSound& sound, SoundPosition& position, int fadeMs)
{
    GameAmbienceLinks& links = AmbienceLinks();
    if (!IsStream(sound)) {
        SoundPlayRequest request;
        request.waveId = sound.handle;
        request.category = SoundCategory::Ambient;
        request.position = &position;
        if (sound.IsLoop()) {
            request.flags = SoundPlayRequest::kFadeIn;
            request.fadeTime = fadeMs;
        }
        return links.PlayWave(request);
    }
    const int64_t rulesNow = links.GetRulesTime();
    if (sound.handle < 1 || sound.handle > kAmbientTrackSlots) {
        sound.handle = 0;
        for (int slot = 1; slot <= kAmbientTrackSlots && sound.handle == 0; ++slot) {
            const AmbientTrackSlot& record = ambientSlots[slot - 1];
            if (record.freeAfter < rulesNow || (record.released && SlotHolds(record, sound.file)))
                sound.handle = slot;
        }
        if (sound.handle == 0)
            return false;
    }
    AmbientTrackSlot& record = ambientSlots[sound.handle - 1];
    CopySlotName(record.name, sound.file);
    record.freeAfter = AmbientTrackSlot::kBusy;
    record.released = false;
    const std::string path = std::string("\\Environment\\") + sound.file;
    links.PlayTrack(sound.handle, path.c_str(), SoundCategory::AmbientTrack, 0, fadeMs);
    return true;
}

bool Game::StopAmbientSound(AmbientSound& sound, int fadeMs, bool released)
{
    GameAmbienceLinks& links = AmbienceLinks();
    if (!IsStream(sound)) {
        links.StopWave(sound.handle, true, fadeMs);
        return true;
    }
    if (sound.handle < 1 || sound.handle > kAmbientTrackSlots)
        return true;
    links.PlayTrack(sound.handle, "", SoundCategory::AmbientTrack, -1, fadeMs);
    AmbientTrackSlot& record = ambientSlots[sound.handle - 1];
    record.freeAfter = links.GetRulesTime() + fadeMs + 100;
    record.released = released;
    sound.handle = 0;
    return true;
}

void Game::ReleaseAmbientWave(AmbientSound& sound)
{
    if (IsStream(sound))
        return;
    AmbienceLinks().ReleaseWave(sound.handle);
    sound.handle = 0;
}
