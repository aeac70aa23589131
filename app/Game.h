// The session of play: the game state, the level and player slots, the user
// interface and the per-frame update and render of the running game.
//
// Only what the application object and the main window use is declared so
// far; the bodies that are not built yet go through TM_PLACEHOLDER.
#pragma once

#include <cstdint>

class Level;
class UI;

class Game {
public:
    static constexpr int kLevelSlots = 18;

    // Creates the user interface.
    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool Init();
    // One pass; false ends the pass early.
    bool Update();
    void Render();
    // True while a level of the running game is shown.
    bool IsInGame();

    // Every change of state goes through here; resetPage shows the state's
    // page again.
    bool SetState(int32_t newState, bool resetPage);
    void ShowStateUI();
    // Starts the game the start configuration names; true when it runs.
    bool NewGame();
    // Plays a video of the "Video\" folder with the game paused, the music
    // and the ambient sounds stopped (the caller starts the next music);
    // true when the player ran and returned normally. Failures are reported
    // and the game goes on.
    bool PlayVideo(const char* npFileName);
    // Stops the ambient sounds of a sound area (-1: of all areas).
    void StopAmbientSounds(int32_t area);
    // Pause reasons 0 to 5 (menu, conversation, inactive window, panel,
    // pause key, video).
    void Pause(int reason);
    void Resume(int reason);
    // The level slot of the local player's being; -1 when none.
    int32_t GetLocalPlayerLevelIndex();

    int32_t localPlayerSlot = -1;
    uint8_t textEntryMode = 0; // 0 none, 1 chat or console line, 2 menu text entry
    int32_t state = 0;
    Level* levels[kLevelSlots] = {};
    UI* ui = nullptr;
    char chatLine[1000] = {};
    int64_t ambientLastRun = 0; // ambient time of the ambient sounds' last update
};
