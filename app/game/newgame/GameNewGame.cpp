// Starting a new game from the start configuration, and the entry script and
// act screen of a level.
#include <string>
#include <utility>
#include <vector>

#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "platform/core/CodePage.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

bool Game::NewGame()
{
    // The new game owns the blob of a created character from here on, and
    // frees it however the start ends: a blob left over would otherwise
    // become the character of a later game.
    const std::vector<uint8_t> blob = std::move(creationBlob);
    creationBlob.clear();
    creationBlob.shrink_to_fit();

    // 1, 2.
    EndGame();
    ResetSessionTimers();
    endGameRequested = 0;
    ErrorLog::WriteLine("INFO: Starting new game");

    // 3. Both client types count as cooperative.
    const uint8_t type = StartConfig::gametype;
    gameType = type == StartConfig::kSingle ? 0 : type == StartConfig::kServerDM ? 2 : 1;

    // 4. The game clock restarts at 0 when the running state ends the menu pause.
    pauseTime = 0;

    // 5. The levels shown on the world map from the start.
    world->ClearScriptVariables();
    if (levelsInfo) {
        for (const LevelsInfoEntry& entry : levelsInfo->entries)
            if (entry.flags & LevelsInfoEntry::kStartVisibleMap)
                world->SetScriptVariable((u"_vislevel_" + CodePageToWide(entry.name)).c_str(), 1);
    }

    // 6, 7. A difficulty outside 0..2 (255: never given) keeps the one of the menus.
    SetPlayerType(StartConfig::player_maintype);
    InitUI();
    if (StartConfig::gamedifficulty <= 2)
        SetDifficulty(StartConfig::gamedifficulty);

    // 8.
    const int slot = AddPlayer(-1);
    if (slot < 0)
        return false;
    SetLocalPlayer(slot);

    // 9. The network session reports its own failures.
    if (type >= StartConfig::kServerCoop && type <= StartConfig::kClientRemote) {
        const bool server = type == StartConfig::kServerCoop || type == StartConfig::kServerDM;
        if (!services->StartNetworkSession(server, type == StartConfig::kClientLocal))
            return false;
    }

    // 10. Single player and servers load the start level and make the
    // player's character; clients get both from the server.
    if (type <= StartConfig::kServerDM) {
        ShowLoadingScreen(StartConfig::level_name);
        const int flags = StartConfig::spawn_beings == StartConfig::kSpawnNone ? kLoadNoSpawning : 0;
        const int levelSlot = LoadLevel(StartConfig::level_name, flags, -1);
        if (levelSlot == -1)
            return false;
        ErrorLog::RestoreFlags();
        SetCurrentLevel(levelSlot);

        Level& level = *levels[levelSlot];
        const int being = world->AddBeing(level, StartConfig::player_chartype, true, slot,
                                          blob.empty() ? nullptr : blob.data(), blob.size());
        if (being == -1) {
            const char* message = "Error creating player character";
            Report(message, true);
            // The box is shown even while the reports go only to the log.
            if (!(ErrorLog::GetFlags() & ErrorLog::kShowBoxes))
                ErrorLog::ShowErrorBox(message, true);
            return false;
        }
        // The character is known by its visible name where it has no own one.
        world->NameAfterVisibleName(level, being);
        services->SetBeingPosition(levelSlot, being, StartConfig::player_x, StartConfig::player_y, false, false);
        services->ResolveBeingOverlaps(levelSlot, being, false);
        players[slot].connectionState = 9;
        SetPlayerBeing(slot, being);
        services->UpdatePerception(false);
        services->FreeUnusedMoves();
    }

    // 11-13. The menu opened in the game starts afresh, not on the pages
    // that began it.
    if (ui)
        ui->ClearMenuChoice();
    SetState(kRunning, false);
    autosaveTime = int64_t(GameClock::gameTime);
    RunLevelEntryScript(StartConfig::level_name);
    return true;
}

int32_t Game::RunLevelEntryScript(const char* npLevelName)
{
    // 1.
    const int index = levelsInfo && npLevelName ? levelsInfo->FindLevel(npLevelName, false) : -1;
    if (index < 0 || size_t(index) >= levelsInfo->entries.size())
        return -1;
    // Copies: the script may change the table.
    const LevelsInfoEntry entry = levelsInfo->entries[size_t(index)];
    const std::string levelName = npLevelName;

    // 2. A fresh context bound to no level, player or partner.
    if (!entry.firstScript.empty())
        services->RunScript(-1, -1, -1, entry.firstScript.c_str());

    // 3. The act screen leads into the level where the character stands.
    Level* level = nullptr;
    int being = -1;
    if (entry.startAct != 0 && GetLocalPlayerBeing(&level, &being)) {
        int x = 0, y = 0;
        world->GetPosition(*level, being, &x, &y);
        ShowActIntro(entry.startAct, levelName.c_str(), x, y);
    }
    return 0;
}
