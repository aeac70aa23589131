// The network session's links to the application's running game.
#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "net/NetworkLinks.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "world/level/Level.h"

namespace {

// Carries the network session's calls into the running game. Almost every method that needs the
// game looks it up anew through TheGame, so no pointer to it is kept between calls and the session
// may call while no game exists. Queries then answer null, -1, 0 or false and commands do nothing,
// except that the game time is still set on the clock. Clock reads, window events, error boxes and
// log lines need no game at all.
class GameNetworkLinks final : public NetworkLinks {
public:
    int64_t FrameTime() override { return GameClock::gameTime; }
    int64_t LiveTime() override { return GameClock::GetTime(); }
    void SetGameTime(int64_t time) override
    {
        // Going through the game moves the level scenes and the interface pages to the new time
        // along with the clock. Without a game there is nothing to move, so the clock is set
        // alone.
        if (Game* game = TheGame())
            game->SetGameTime(time);
        else
            GameClock::SetTime(time);
    }

    PlayerSlot* Player(int slot) override
    {
        Game* game = TheGame();
        // The range is checked before the address is formed. An inactive slot still gives a
        // pointer, so the caller has to look at its active field.
        return game && slot >= 0 && slot < Game::kPlayerSlots ? &game->players[slot] : nullptr;
    }
    int LocalPlayerSlot() override { return TheGame() ? TheGame()->localPlayerSlot : -1; }
    void SetLocalPlayer(int slot) override
    {
        if (Game* game = TheGame())
            game->SetLocalPlayer(slot);
    }
    int AddPlayer(int slot) override { return TheGame() ? TheGame()->AddPlayer(slot) : -1; }
    void RemovePlayer(int slot, int notify, int reason) override
    {
        if (Game* game = TheGame())
            game->RemovePlayer(slot, notify, reason);
    }
    void ResetPlayerView(int slot) override
    {
        if (Game* game = TheGame())
            game->ResetPlayerView(slot);
    }
    bool SetPlayerBeing(int slot, int being) override
    {
        Game* game = TheGame();
        return game && game->SetPlayerBeing(slot, being);
    }

    uint8_t GameType() override { return TheGame() ? TheGame()->gameType : 0; }
    void SetGameType(uint8_t type) override
    {
        if (Game* game = TheGame())
            game->gameType = type;
    }
    int32_t Fame() override { return TheGame() ? TheGame()->gameShare.fame : 0; }
    void SetFame(int32_t fame) override
    {
        if (Game* game = TheGame())
            game->gameShare.SetFame(fame);
    }
    void SetDeviceReady() override { g_DeviceReady = TRUE; }
    void ShowErrorBox(const char* npMessage) override { ErrorLog::ShowErrorBox(npMessage, true); }
    void PumpWindowEvents() override
    {
        MSG message;
        // Empties the queue without waiting: PeekMessageA answers 0 once nothing is left. The null
        // window takes in messages of any window of this thread.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The main loop still has to see it.
                PostQuitMessage(int(message.wParam));
                // Leaving at once matters: another turn of the loop would fetch the quit message
                // just posted, post it again and never end.
                return;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    void Log(const char* npLine) override { ErrorLog::WriteLine(npLine); }

    const char* LevelName(int levelSlot) override
    {
        Game* game = TheGame();
        Level* level = game ? game->GetLevel(levelSlot) : nullptr;
        // The name is handed out uncopied, so it should not be kept beyond the level's unloading.
        return level ? level->name : nullptr;
    }
    void UnloadLevel(int levelSlot, int flags) override
    {
        if (Game* game = TheGame())
            game->UnloadLevel(levelSlot, flags);
    }
    int LoadLevel(const char* npName, int flags) override
    {
        Game* game = TheGame();
        return game ? game->LoadLevel(npName, flags, -1) : -1;
    }
    void SetCurrentLevel(int levelSlot) override
    {
        if (Game* game = TheGame())
            game->SetCurrentLevel(levelSlot);
    }
    bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) override
    {
        Game* game = TheGame();
        if (!game)
            return false;
        // This is the player's own character, not the being it controls at the moment; the two can
        // differ.
        const int being = game->GetLocalPlayerCharacterIndex();
        const int levelSlot = game->GetLocalPlayerLevelIndex();
        Level* level = game->GetLevel(levelSlot);
        // The tests run left to right, so the level is known to exist before it is dereferenced.
        // On failure the level slot is left unwritten.
        if (being < 0 || !level || !game->World().GetBaseCentre(*level, being, npX, npY))
            return false;
        *npLevelSlot = levelSlot;
        return true;
    }
    void PlaceBeing(int levelSlot, int being, int x, int y) override
    {
        Game* game = TheGame();
        Level* level = game ? game->GetLevel(levelSlot) : nullptr;
        if (!level)
            return;
        // The position comes first, so that the respawn and then the overlap check work on the
        // being at its new place.
        game->Services().SetBeingPosition(levelSlot, being, x, y, false, false);
        game->World().RespawnCharacter(*level, being, -1);
        game->Services().ResolveBeingOverlaps(levelSlot, being, false);
    }

private:
    static Game* TheGame() { return theApplication ? theApplication->game : nullptr; }
};

} // namespace

// Each call allocates an object that passes to the caller. It holds no state of its own, so a
// second one would act on the same game.
NetworkLinks* CreateGameNetworkLinks() { return new GameNetworkLinks; }
