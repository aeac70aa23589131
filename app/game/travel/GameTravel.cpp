// Level changes: an armed request moves the travelling player and its
// companions to the world map, to another place of their level, or as being
// blobs to another level, which is loaded or reused, with an autosave first.
// When the destination cannot be loaded or a traveller cannot be made there,
// the travellers go back into the source level where they stood.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/threads/Time.h"
#include "scene/level/LevelGfx.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

// Companions farther than this from the travelling being on either axis
// keep the party from leaving.
constexpr int kCompanionReach = 800;
// Beings of a side at or above this follow no player.
constexpr int kNoPlayerSide = 240;
constexpr int kArriving = -3;

bool IsPlayerSlot(int slot) { return slot >= 0 && slot < Game::kPlayerSlots; }

struct Traveller {
    int index = -1;      // in the source level
    int player = -1;     // its player field before it left
    int x = 0, y = 0;    // where it stood
    bool removed = false;
    int arrived = -1;    // its index in the destination
    std::vector<uint8_t> blob;
};

// A travelling player slot and what it held before.
struct TravellingPlayer {
    int slot;
    int levelSlot;
    int beingIndex;
};

} // namespace

bool Game::IsLevelChangeReady()
{
    const LevelChangeRequest& request = levelChangeRequest;
    if (!request.pending || !request.targetLevel[0])
        return false;
    Level* level = GetLevel(request.sourceLevel);
    if (!level || !IsPlayerSlot(request.player) || !world->HasBeing(*level, request.player))
        return false;
    return world->GetActionTarget(*level, request.player, nullptr) == -1;
}

void Game::DelayEffectTimes(BeingEffect* npEffects, int count, int64_t delay)
{
    for (int i = 0; npEffects && i < count; ++i) {
        BeingEffect& effect = npEffects[i];
        if (effect.endTime != RulesEngine::kNeverExpires)
            effect.endTime += delay;
        for (int64_t* time : {&effect.tickEnd, &effect.nextTick})
            if (*time != 0 && *time != RulesEngine::kNeverExpires)
                *time += delay;
    }
}

bool Game::ChangeLevel()
{
    LevelChangeRequest& request = levelChangeRequest;
    // 1.
    if (!request.pending || !request.targetLevel[0])
        return true;
    auto cancel = [&request] {
        request.pending = 0;
        request.targetLevel[0] = 0;
        return true;
    };
    // 2.
    const int source = request.sourceLevel;
    const int player = request.player;
    Level* level = GetLevel(source);
    if (!level || !IsPlayerSlot(player) || !world->HasBeing(*level, player) ||
        world->GetPlayer(*level, player) != player)
        return cancel();
    // 3.
    if (!IsLevelChangeReady())
        return true;

    // 4.
    const std::string target = request.targetLevel;
    const int arrivalX = request.x, arrivalY = request.y;
    const int direction = request.direction > 7 ? 0 : request.direction;
    const bool allPlayers = request.allPlayers != 0;
    int centreX = 0, centreY = 0;
    world->GetBaseCentre(*level, player, &centreX, &centreY);

    // 5. Every companion must be free and near.
    if (!allPlayers) {
        for (int i = 0; i < kBeingSlots; ++i) {
            if (!world->HasBeing(*level, i) || world->GetSide(*level, i) != player ||
                world->GetAttribute(*level, i, 5) == 0)
                continue;
            int x = centreX, y = centreY;
            world->GetBaseCentre(*level, i, &x, &y);
            if (IsBeingBusy(*level, i) || std::llabs(int64_t(x) - centreX) > kCompanionReach ||
                std::llabs(int64_t(y) - centreY) > kCompanionReach) {
                services->MessageToPlayer(player, 1, "LevelChange_CompErr");
                return cancel();
            }
        }
    }
    std::vector<Traveller> travellers;
    for (int i = 0; i < kBeingSlots; ++i) {
        if (!world->HasBeing(*level, i) || world->GetAttribute(*level, i, 5) == 0)
            continue;
        const int side = world->GetSide(*level, i);
        if (allPlayers ? side < kNoPlayerSide : side == player) {
            Traveller traveller;
            traveller.index = i;
            traveller.player = world->GetPlayer(*level, i);
            world->GetPosition(*level, i, &traveller.x, &traveller.y);
            travellers.push_back(std::move(traveller));
        }
    }

    // 6. The pages and the video are the local player's: another player's
    // travel alone leaves them as they are.
    const bool localTravels = player == localPlayerSlot;
    const bool localPages = allPlayers || localTravels;
    if (localPages) {
        if (request.video[0])
            PlayVideo(request.video);
        SetState(kRunning, true);
    }

    // 7. The world map: everybody stays where they are. Another player's
    // client opens its own, and the server takes one pick there from it.
    if (StrCmpI(target.c_str(), "map") == 0) {
        cancel();
        if (localPages) {
            SetState(kWorldMap, true);
        } else {
            players[player].worldMapShown = 1;
            services->SendWorldMap(player);
        }
        return true;
    }

    // 8. Another place of the same level.
    if (StrCmpI(target.c_str(), level->name) == 0) {
        for (const Traveller& traveller : travellers) {
            services->SetAction(source, traveller.index, -2);
            services->SetBeingPosition(source, traveller.index, arrivalX, arrivalY, false, true);
            if (level->scene)
                level->scene->ResetCameraHistory();
            if (theApplication)
                theApplication->ReleaseFrameTargets();
        }
        services->ResolveBeingOverlaps(source, player, true);
        return cancel();
    }

    // 9. Another level.
    std::vector<TravellingPlayer> movingPlayers;
    for (int slot = 0; slot < kPlayerSlots; ++slot)
        if (players[slot].active && (allPlayers || slot == player))
            movingPlayers.push_back({slot, players[slot].levelSlot, players[slot].beingIndex});

    // 9.1, 9.2
    SaveGame("AutoSave-Level");
    if (localTravels) {
        StopAmbientSounds(-1);
        ShowLoadingScreen(target.c_str());
        SetCurrentLevel(-1);
    } else {
        ResetPlayerView(player);
    }

    int destination = -1;
    // Puts the travellers back where they stood and gives the players their
    // level and beings again.
    auto fail = [&]() {
        Level* arrival = GetLevel(destination);
        for (Traveller& traveller : travellers) {
            if (arrival && traveller.arrived >= 0)
                world->RemoveBeing(*arrival, traveller.arrived);
            traveller.arrived = -1;
        }
        for (Traveller& traveller : travellers) {
            if (!traveller.removed)
                continue;
            const bool asPlayer = traveller.index < kFirstOtherBeing;
            const int index = world->AddBeing(*level, nullptr, asPlayer, asPlayer ? traveller.index : -1,
                                              traveller.blob.data(), traveller.blob.size());
            if (index < 0) {
                Report("ERROR: ChangeLevel: a traveller could not be put back into its level");
                continue;
            }
            for (TravellingPlayer& moving : movingPlayers)
                if (moving.beingIndex == traveller.index)
                    moving.beingIndex = index;
            world->SetPlayer(*level, index, traveller.player);
            services->SetBeingPosition(source, index, traveller.x, traveller.y, false, false);
        }
        for (const TravellingPlayer& moving : movingPlayers) {
            if (moving.slot == localPlayerSlot) {
                SetCurrentLevel(moving.levelSlot);
                SetPlayerBeing(moving.slot, moving.beingIndex);
            } else {
                players[moving.slot].levelSlot = moving.levelSlot;
                if (players[moving.slot].beingIndex != moving.beingIndex)
                    SetPlayerBeing(moving.slot, moving.beingIndex);
            }
        }
        if (localPages) {
            ui->loadingScreen->Stop();
            services->ShowPanel("main_uic");
        }
        request.pending = 0;
        request.targetLevel[0] = 0;
        return false;
    };

    // 9.3
    for (Traveller& traveller : travellers) {
        if (!world->SerializeBeing(*level, traveller.index, 0, traveller.blob)) {
            Report("ERROR: ChangeLevel: a traveller could not be written");
            return fail();
        }
        world->RemoveBeing(*level, traveller.index);
        traveller.removed = true;
    }

    // 9.4
    const DWORD started = GetTickCount();

    // 9.5 One level left from before makes room, unless it is the
    // destination. A level another player is in is not left: it stays.
    auto anotherPlayerIn = [&](int levelSlot) {
        for (int slot = 0; slot < kPlayerSlots; ++slot) {
            const bool moving = std::any_of(movingPlayers.begin(), movingPlayers.end(),
                                            [slot](const TravellingPlayer& m) { return m.slot == slot; });
            if (players[slot].active && !moving && players[slot].levelSlot == levelSlot)
                return true;
        }
        return false;
    };
    for (int slot = 0; slot < kGameLevelSlots; ++slot) {
        if (slot == source || !levels[slot] || anotherPlayerIn(slot))
            continue;
        if (StrCmpI(levels[slot]->name, target.c_str()) != 0)
            UnloadLevel(slot, 1);
        break;
    }

    // 9.7
    bool fresh = false;
    destination = FindLoadedLevel(target.c_str());
    if (destination == -1) {
        char line[2 * Level::kNameSize + 32];
        std::snprintf(line, sizeof line, "INFO: Level change %s -> %s", level->name, target.c_str());
        Report(line);
        destination = LoadLevel(target.c_str(), 0, -1, &fresh);
        if (destination == -1)
            return fail();
    }
    Level* arrival = levels[destination];

    // 9.8 - 9.10
    if (allPlayers) {
        for (int slot = 0; slot < kPlayerSlots; ++slot)
            ResetPlayerView(slot);
    } else {
        ResetPlayerView(player);
    }
    for (const TravellingPlayer& moving : movingPlayers) {
        SetPlayerPanel(moving.slot, kPanelNone, 0, 0);
        players[moving.slot].levelSlot = destination;
    }
    if (allPlayers || localTravels)
        SetCurrentLevel(destination);

    // 9.11
    const int64_t loadingTime = int64_t(DWORD(GetTickCount() - started));

    // 9.12 Every traveller is made in the destination before any of them
    // takes part, so that a failure can still take them all back.
    for (Traveller& traveller : travellers) {
        const bool asPlayer = traveller.index < kFirstOtherBeing;
        traveller.arrived = world->AddBeing(*arrival, nullptr, asPlayer, asPlayer ? traveller.index : -1,
                                            traveller.blob.data(), traveller.blob.size());
        if (traveller.arrived < 0) {
            Report("ERROR: ChangeLevel: a traveller could not be made in the new level");
            return fail();
        }
        if (asPlayer)
            world->SetPlayer(*arrival, traveller.arrived, kArriving);
    }
    for (Traveller& traveller : travellers) {
        traveller.blob.clear();
        traveller.blob.shrink_to_fit();
        const int index = traveller.arrived;
        world->RespawnCharacter(*arrival, index, direction);
        services->SetBeingPosition(destination, index, arrivalX, arrivalY, false, true);
        if (traveller.index < kFirstOtherBeing) {
            const int slot = traveller.index;
            // The slot must see a change of being to take the new one.
            if (IsPlayerSlot(slot) && players[slot].beingIndex == index)
                SetPlayerBeing(slot, -1);
            SetPlayerBeing(slot, index);
        }
        int count = 0;
        BeingEffect* effects = world->GetEffects(*arrival, index, &count);
        DelayEffectTimes(effects, count, loadingTime);
        const int owner = world->GetPlayer(*arrival, index);
        if (IsPlayerSlot(owner))
            players[owner].flags |= 1;
    }

    // 9.6 The clients of the travelling players follow, once their beings
    // are there: a change that failed has left them where they were.
    for (const TravellingPlayer& moving : movingPlayers) {
        if (moving.slot == localPlayerSlot)
            continue;
        services->SendLevelChange(moving.slot, target.c_str());
        players[moving.slot].connectionState = 2;
    }

    // 9.13
    services->ResolveBeingOverlaps(destination, player, true);
    if (localPages) {
        ui->loadingScreen->Stop();
        services->ShowPanel("main_uic");
    }
    if (fresh)
        RunLevelEntryScript(target.c_str());
    services->UpdatePerception(true);
    return true;
}
