// The session of play: the game state, the 18 level slots, the 16 player
// slots, the pause reasons, the user interface and the per-frame update and
// render of every state.
//
// Source files (app/game/): Game.cpp (construction, Init, the folders),
// GameFrame.cpp (Update, Render, the options pages), GamePlayers.cpp (player
// slots and the local player), GamePause.cpp (pause reasons and game time),
// GameSettings.cpp (player type, difficulty, loading page, display-mode
// follow-up, autosave timer), GameUIEvents.cpp (the UI's event handler,
// setting up the UI);
// levels/: GameLevels.cpp (level slots, level events, random spawning),
// GameLevelState.cpp (reading a level's state file);
// input/: GameKeyboard.cpp (the input step: keys, chat and console line,
// mouse buttons, walking), GameMouse.cpp (mouse modes, held item, chosen
// spell or skill, cursor), GamePanels.cpp (interaction panels, the inventory
// page), GameSounds.cpp (player sounds, volume sliders), GameBelt.cpp (belt
// slots, item use, holy ground);
// display/: GameTexts.cpp (text boxes, labels and floating numbers),
// GameTooltips.cpp (the tooltip and its texts), GameColours.cpp (name
// colours, negative effects, bar numbers and creature estimates),
// GameMaps.cpp (the world map and the level map), GameVideo.cpp (videos);
// travel/: GameTravel.cpp (level changes), GameTravelBeings.cpp (named
// beings moved or killed across levels, the being-blob readers),
// GameTravelRequests.cpp (level-change requests, the console line);
// newgame/: GameNewGame.cpp (starting a new game, level entry scripts),
// GameCreation.cpp (character creation);
// saves/: GameSaveFormat.cpp (the saved game's main record and info.dat),
// GameSave.cpp (saving), GameLoad.cpp (loading, ending a game, the
// current-game folder), GameMenus.cpp (menu states, the save and load pages,
// the question box, the act page).
//
// Level slots 0..16 hold the levels of the game; slot 17 holds the level
// with the empty name (character creation). Every level slot owns its Level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/game/GameAmbience.h"
#include "app/game/display/GameTextBox.h"
#include "foundation/Containers/DynArray.h"
#include "foundation/Ptr.h"
#include "platform/files/ShellFolder.h"
#include "render/device/SpriteDraw.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "ui/UI.h"

class Animation;
class Being;
class BufferedFile;
struct BeingEffect;
struct BeingSpawn;
class GameSaveLinks;
class GameServices;
class GameWorld;
class Level;
class Map;
class LevelGfx;
class LevelsInfo;
class NoteBook;
class QuestBook;
class Movable;
class SaveCommits;
class SaveRootLock;
class SettingsWriter;
class UINewGame;
struct DisplayModeEntry;
namespace levelstate {
struct LevelState;
}
namespace levelbeings {
struct Event;
}

// Whether the text ends with the suffix, byte by byte; an empty suffix
// always does, one longer than the text never.
bool StrEndsWith(const char* npText, const char* npSuffix);

// One saved game of the save and load pages.
struct SaveEntry {
    char folderName[260] = {}; // the save folder's name, which is the save name
    char description[1000] = {};
    uint32_t sortTimeLow = 0; // the save time (a file time) used for ordering
    uint32_t sortTimeHigh = 0;
};

// The pending level change (armed when pending is 1).
struct LevelChangeRequest {
    uint8_t pending = 0;
    int32_t sourceLevel = -1;
    int32_t being = -1;
    uint8_t allPlayers = 0;
    int32_t player = -1;
    char targetLevel[256] = {};
    int32_t x = 0;
    int32_t y = 0;
    uint8_t direction = 0;
    char video[103] = {};
};

// What the players of a game share.
struct GameShare {
    int32_t fame = 1;

    // The alignment of the local player's own character (-50..50); 0 without one.
    int16_t GetAlignment();
    // Stores the value clamped to -50..50 when the character exists and its
    // alignment differs.
    void SetAlignment(int value);
    void SetFame(int32_t value) { fame = value; }
};

class Game {
public:
    static constexpr int kLevelSlots = 18;
    static constexpr int kGameLevelSlots = 17; // slots 0..16
    static constexpr int kCreationLevelSlot = 17;
    static constexpr int kPlayerSlots = 16;
    static constexpr int kBeingSlots = 216;
    static constexpr int kFirstOtherBeing = 16;
    static constexpr int kPauseReasons = 6;

    // Game states.
    enum State : int32_t {
        kMainMenu = 0,
        kRunning = 2,
        kGameMenu = 3,
        kIntro = 4,
        kLoadSelected = 5,
        kSaveSelected = 6,
        kDeleteSelected = 7,
        kWorldMap = 8,
        kLevelMap = 9,
        kActScreen = 10,
    };

    // Pause reasons.
    enum PauseReason : int {
        kPauseMenu = 0,
        kPauseConversation = 1,
        kPauseInactiveWindow = 2,
        kPausePanel = 3,
        kPauseKey = 4,
        kPauseVideo = 5,
    };

    // Flags of LoadLevel.
    static constexpr int kLoadNoSpawning = 1; // no beings of the map's spawn list
    static constexpr int kLoadNoGraphics = 2; // no scene; the view size is not set
    static constexpr int kLoadNoMap = 4;      // kept only together with kLoadNoSpawning
    static constexpr int kLoadKeepChests = 8; // the chests are not filled with random items

    // A spawn time that never comes (low word -1, high word INT_MAX).
    static constexpr int64_t kNever = 0x7FFFFFFFFFFFFFFFLL;
    // The name field of a queued level event.
    static constexpr int kEventNameSize = 255;
    // The smallest level event: size, due time and kind.
    static constexpr int kEventHeaderSize = 14;
    // Autosaves come this often (game clock units).
    static constexpr int64_t kAutosavePeriod = 60000000;

    // Mouse modes: what a left click on the world or a panel means.
    enum MouseMode : uint8_t {
        kMouseNormal = 0,
        kMouseFight = 1,
        kMouseHeldItem = 2,
        kMouseDrop = 3,
        kMouseSpellFirst = 4, // 4..13: targeting a spell, by its target kind
        kMouseInsight = 8,
        kMouseSpellDefault = 13,
        kMouseShopBuy = 14,
        kMouseShopSell = 15,
        kMouseShopIdentify = 16,
        kMouseShopRepair = 17,
        kMouseShopSteal = 18,
        kMouseRepairSkill = 19,
        kMouseEstimation = 20,
        kMouseDivineStrike = 21,
        kMouseSteal = 22,
        kMouseThieving = 23,
        kMouseSpellChosen = 24,
        kMouseSkillChosen = 25,
    };
    // Interaction panels of a player slot.
    enum PanelKind : uint8_t { kPanelNone = 0, kPanelChest = 2, kPanelDialogue = 3, kPanelShop = 4 };
    static constexpr uint8_t kNoSpell = 255;
    static constexpr uint8_t kNoBeltSlot = 255;
    // itemUseState while an inventory item is chosen for use on a target.
    static constexpr uint8_t kItemChosenForUse = 254;
    // The HUD's toggle of the local player's run mode: lit ("lock") while
    // the player runs.
    static constexpr const char* kRunModeButton = "runmode_btd";

    // The callback of the audio sliders: it forwards rider moves to the game.
    class ForwardSliderCallback : public Ui::Slider::Callback {
    public:
        explicit ForwardSliderCallback(Game* npGame) : game(npGame) {}
        bool OnRiderPosChange(Ui::Slider* slider, float fraction) override;
        Game* game;
    };

    // Creates the user interface and the levels-information table.
    Game();
    // Unloads every level without saving and frees what the game made.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // ---- the session (Game.cpp, GameFrame.cpp)
    // False only without the world map.
    bool Init();
    // One pass; false ends the pass early.
    bool Update();
    void Render();
    // True while a level of the running game is shown.
    bool IsInGame();
    void ShowVideoOptions();
    void UpdateVideoModeButtons();
    // Puts the sliders at the sound manager's volumes; the number of sliders.
    int UpdateAudioSliders();
    void ResetVolumes();
    void SetPermanentTooltips(bool on);
    // The world step of state 2 (Update's step 7); false ends the pass.
    bool UpdateRunningGame();
    // In the other states of a networked game (its menu, the maps, a level
    // change): the session's steps without the world's; false ends the pass.
    bool UpdateNetworkBehindPages();
    // The HUD bars of the local player's own character, and the Run button
    // lit while the local player runs.
    void UpdateHudBars();
    // Outlines the detected traps' areas of the level.
    void DrawDetectedTraps(Level& level);

    // The folder of the running game's level states: a private folder of
    // the user (mode 0700) under $XDG_RUNTIME_DIR, else under the cache
    // folder ($XDG_CACHE_HOME or ~/.cache), else under the user's own folder
    // in the temporary folder (GetPrivateFolderA); a folder that is a
    // symbolic link or belongs to another user is refused. Ends with a
    // backslash; "?" when no such folder can be had, which start-up says
    // (saving is then off, and what to set). Each running game holds its own (`hold`):
    // a second game running at once (a server and a client on one machine)
    // gets "Tarrowmere_CurrentGame.2", and so on, so that neither empties or
    // overwrites the other's level states.
    static std::string MakeCurrentGameFolder(PrivateFolderHold& hold);

    // ---- level slots (GameLevels.cpp)
    // Loads a level by name into a slot (-1: the first empty one of 0..16);
    // *npFresh tells whether it loaded without a state file. The slot used,
    // or -1. A caller that places `characters` companions in the level
    // after it loads has it refused, before any of its beings is made, when
    // they would find no room beside the beings its load makes (counted with
    // levelbeings::Count, as a saved game's load counts them beforehand).
    int LoadLevel(const char* npName, int flags, int slot = -1, bool* npFresh = nullptr, int characters = 0);
    // Bit 0 of flags writes the level's state file first.
    void UnloadLevel(int slot, int flags);
    // Takes ownership of a record made with new[]: the 255-byte destination
    // level name (empty: slot 17), then a level event (32-bit total size,
    // 64-bit due time, 16-bit kind, payload); the block holds at least the
    // total size after the name. False (the record freed) for a null record,
    // a name that is not zero-terminated or not a plain name, a size below
    // the event header, or when the queue cannot grow.
    bool QueueLevelEvent(uint8_t* npRecord);
    // Hands the queued events of loaded levels to their levels.
    bool DeliverLevelEvents();
    // The random spawning of the running game; always true.
    bool SpawnRandomBeings();
    // The slot of a loaded level (0..16) of that name; -1 when none.
    int FindLoadedLevel(const char* npName);
    // Whether a level that loads without a state makes the being of the
    // spawn record as it loads (the others come later through their respawn
    // areas, or not at all while only characters with a dialogue spawn).
    static bool SpawnsWithLevel(const BeingSpawn& spawn);
    // The beings a level with that map makes as it loads without a state:
    // its records that spawn with the level, of character types the game has.
    static int CountSpawnsWithLevel(const Map& map);
    // The queued level events for the level of that name ("" the creation
    // level), as a level's being count takes them.
    std::vector<levelbeings::Event> QueuedEventsFor(const char* npLevelName) const;

    // ---- player slots (GamePlayers.cpp)
    int32_t GetLocalPlayerLevelIndex();
    int32_t GetLocalPlayerBeingIndex();
    // The local player's own character's level and index (-1 when it is not
    // in the level).
    int32_t GetLocalPlayerCharacterIndex();
    // The slot the local player is in and the being it controls; false when
    // it has none.
    bool GetLocalPlayerBeing(Level** npLevel, int* npIndex);
    bool GetPlayerBeing(int slot, Level** npLevel, int* npIndex);
    int AddPlayer(int slot);
    void RemovePlayer(int slot, int notify, int reason);
    bool SetPlayerRunMode(int slot, bool on);
    bool SetPlayerAttackMode(int slot, bool on);
    void ResetPlayerView(int slot);
    void ApplyLocalPlayerEffects();
    void SetLocalPlayer(int slot);
    void SetCurrentLevel(int levelSlot);
    bool SetPlayerBeing(int slot, int being);
    void UpdateCameraTarget(int oldLevelSlot);
    bool IsNear(int levelSlot, int being, int x, int y);
    // The graphics of a ground item of a level; false for a bad index or
    // when no picture loads.
    bool CreateItemOnGroundGfx(int levelSlot, int index);
    // Which file of a ground-item picture exists (0 ".chr", 1 ".ani", 2
    // ".tga", -1 none), by picture path, as found during this frame: a frame
    // that shows thousands of items looks for each name's files once.
    std::unordered_map<std::string, int> groundPictureFiles;
    // The level in a slot (null for an empty slot or a slot out of range).
    Level* GetLevel(int slot) const;

    // ---- pause and game time (GamePause.cpp)
    void Pause(int reason);
    void Resume(int reason);
    bool IsPaused() const;
    void SetGameTime(int64_t time);

    // ---- settings (GameSettings.cpp)
    void SetPlayerType(int type);
    void SetDifficulty(int difficulty);
    bool ShowLoadingScreen(const char* npLevelName);
    // Update's first step: the mode chosen in the video options becomes the
    // device's (in a window, the window's client area takes its size), then
    // the view, the interface and the cursor follow and the mode is written
    // into "d3dparams.ini". A mode the device refuses leaves the old one.
    void ApplyChosenDisplayMode();
    // Hands the applied mode to the settings' writer (its thread writes it).
    void SaveDisplayMode();
    // Returns once the settings handed to the writer are on the disk.
    void WaitForSettingsWrites();
    void AdaptToScreenSize();
    void ReloadAmbientAudioInfo();
    void UpdateAutosaveTimer();
    void ScreenToMenuCoords(int* x, int* y);

    // ---- videos (GameVideo.cpp)
    // Plays a video of the "Video\" folder with the game paused, the music
    // and the ambient sounds stopped (the caller starts the next music);
    // true when the player ran and returned normally. Failures are reported
    // and the game goes on.
    bool PlayVideo(const char* npFileName);

    // ---- text boxes, labels and floating numbers (GameTexts.cpp)
    // The list holds at most this many boxes: more than a screen can show
    // side by side. Each box is placed clear of all those before it every
    // frame, so a level with tens of thousands of labelled items (a world
    // state may put that many) would otherwise cost minutes per frame.
    static constexpr uint32_t kMaxTextBoxes = 1024;
    // Ground-item labels leave this many places for messages and numbers.
    static constexpr uint32_t kBoxesKeptFromLabels = 64;
    // A text box at a screen point; its index, or -1 when no window could
    // be made or the list cannot grow (it is full).
    int AddTextBox(int x, int y, int offset, const char16_t* npText, int kind, uint32_t colour, bool layoutFlag,
                   bool keepPlace, int layoutA, int layoutB);
    void RemoveTextBox(int index, bool erase);
    // Mode 0 the frame pass; 1 removes the messages and labels, 2 every box,
    // 3 the estimate, 4 the permanent labels.
    void UpdateTextBoxes(int mode);
    // Moves the box clear of the boxes before it in the list.
    void PlaceTextBoxClear(int index);
    // Where the level's labels stand: in the running game the level's view
    // above the HUD's bar along the bottom edge, the HUD's other parts (the
    // belt, the portraits) kept clear of; elsewhere the page. Taken from the
    // HUD at each frame pass and when labels are made.
    void UpdateLabelArea(int pageWidth, int pageHeight);
    // False when the item is not in the local player's level, has no name,
    // or a box follows it already.
    bool ShowGroundItemLabel(int index, int kind);
    void ShowGroundItemLabels(int kind);
    void ShowBeingLabel(int being, int kind);
    void ShowBeingLabels();
    // Whether the label (or the box of that index, -1 none) of a being of
    // the local player's level may be shown.
    bool IsBeingLabelShown(int being, int box);
    void ShowWorldMapLabels();
    // A rising number (text null) or text over a being or map object.
    void ShowFloatingNumber(int levelSlot, int32_t target, int value, const char16_t* npText);

    // The localized text of a key; with orEmpty an empty text, else null,
    // when the key has none. LocalTextOf builds the key from a format and a
    // number ("SkillName_%d").
    static const char16_t* LocalText(const char* npKey, bool orEmpty = true);
    static const char16_t* LocalTextOf(const char* npKeyFormat, int number);

    // ---- the tooltip (GameTooltips.cpp)
    // True when a window exists.
    bool ShowTooltip(int x, int y, const char16_t* npText, bool offset, uint32_t colour, bool refresh);
    // Builds the text for the point and shows it.
    void ShowTooltipAt(int x, int y, bool refresh);
    // Every frame with false; with true hides the tooltip.
    void UpdateTooltip(bool hide);

    // ---- name colours, negative effects, bar numbers, estimates (GameColours.cpp)
    uint32_t GetItemNameColour(const ItemRecord* npItem, int attribute);
    uint32_t GetBeingNameColour(int levelSlot, int being);
    void WriteNegativeEffects(std::u16string& out, int levelSlot, int being);
    // Bar 1 mana, 2 stamina, 3 health of the local player's being.
    void WriteBarNumbers(std::u16string& out, int bar);
    bool ShowEstimate(int levelSlot, int estimator, int target);
    void WriteEstimate(int levelSlot, int estimator, int target, std::u16string& out);

    // ---- the world map and the level map (GameMaps.cpp)
    void ShowWorldMap();
    // The location under the mouse: a label's location, else the index of
    // the world-map part hit; -1 none.
    int32_t HitTestWorldMap();
    // The level name of a world-map place (an index HitTestWorldMap gives);
    // null when there is no such place.
    const char* GetWorldMapPlaceName(int32_t place);
    // True when the world map has a place of that level and shows it (its
    // "_vislevel_" variable is 1, or the test mode shows every place).
    bool IsWorldMapPlaceShown(const char* npLevelName);
    // False when the local player has no level, the map picture cannot be
    // loaded or a marker cannot be made.
    bool ShowLevelMap();
    void ClearLevelMapMarkers();

    // ---- the input step (GameKeyboard.cpp)
    // Reads the devices and turns every queued input event into its action.
    void HandleKeyboard();
    // A name a game may be saved under: not empty, not "." or "..", no
    // control characters or characters a file name may not hold, and
    // neither starting nor ending with "." or a blank.
    static bool IsValidSaveName(const char* npName);

    // ---- mouse modes, held item, spells and skills (GameMouse.cpp)
    // Whether the change is allowed and, unless testOnly, made.
    bool SetMouseMode(uint8_t newMode, bool testOnly = false);
    // 0 none, 1 chat or console line, 2 menu text entry; always true.
    bool SetTextEntryMode(uint8_t mode);
    // Null or an empty record lets go of the held item.
    bool SetHeldItem(uint32_t slot, const ItemRecord* npItem);
    // kNoSpell clears the choice.
    bool SelectSpell(uint32_t slot, uint8_t spell);
    bool SelectSkill(uint32_t slot, uint8_t skill);
    // True when it set a cursor that the hover logic must leave in place.
    bool UpdateMouseCursor(bool useDefault, bool keepHover);

    // ---- interaction panels and the inventory page (GamePanels.cpp)
    void RebuildInventoryPanel(int slot);
    // Opens (kind 2 chest, 3 dialogue, 4 shop) or closes (kind 0) a
    // player's panel; false when refused.
    bool SetPlayerPanel(int slot, uint8_t kind, int32_t target, int32_t param);
    // The same for the local player; a client asks the server.
    bool RequestPanel(uint8_t kind, int32_t target);
    // A server's answer to a remote player's panel request: closing is
    // accepted; anything else is refused.
    bool HandlePanelRequest(int slot, uint8_t kind, int32_t target);

    // ---- the user interface's events (GameUIEvents.cpp)
    // Loads the HUD of the player's class and installs OnUIEvent as the
    // UI's event callback; fills the menu texts and pages.
    void InitUI();
    // The UI's event callback: the game's side of every requested state
    // change of a named UI object; true lets the change go ahead.
    static bool OnUIEvent(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags,
                          bool* cancel);
    // The reactions of the menu pages (states 0 and 3) and of the running
    // game; false in *npMatched when no reaction knows the name.
    bool OnMenuUIEvent(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags,
                       bool* npMatched);
    bool OnGameUIEvent(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags,
                       bool* npMatched);

    // ---- player sounds and volume sliders (GameSounds.cpp)
    // Slot -1: this machine. Without force only the one sound a click allows.
    void PlayPlayerSound(int slot, const char* npSound, bool force);
    // The sound of putting an item of the type down.
    void PlayItemSound(int slot, int type);
    bool OnVolumeSliderChange(Ui::Slider* slider, float fraction);

    // ---- belt slots, item use and holy ground (GameBelt.cpp)
    void ActivateBeltSlot(uint8_t beltSlot);
    // kNoBeltSlot: the active one.
    void DeactivateBeltSlot(uint8_t beltSlot);
    // True when the item at the place may be used on a target.
    bool SelectItemForUse(int32_t place, int32_t index);
    bool IsMouseModeInterruptible();
    // Sets every shop button but the named one to "normal"; true.
    bool ResetShopButtons(const char* npName);
    bool CreateHolyGround(int levelSlot, int being);
    bool QueueHolyGroundEvent(int levelSlot, int being);

    // ---- level changes, beings across levels, the console line (GameTravel*.cpp)
    // Arms the stored request; false when its destination is empty.
    bool CommitLevelChange();
    // Moves (or kills, then moves) the first other being of that name: source
    // "-" any loaded level, "" slot 17; destination "-" or the source itself
    // the same level; negative x or y the local player's being. Work that
    // cannot be done now waits as a level event.
    bool MoveBeingAcrossLevels(const char* npSource, const char* npBeing, const char* npDestination, int x, int y,
                               bool kill);
    // Kills every being of that name in the level ("-": the local player's);
    // true when one died and every kill succeeded.
    bool KillBeingInLevel(const char* npLevel, const char* npBeing);
    // Both centres at most 1200 pixels apart across and 900 down.
    bool IsBeingNearPlayer(int slot, int being);
    // Dead, dying (the type's state), acting on a target or just arrived
    // with a level change.
    bool IsBeingBusy(Level& level, int being);
    // Being blobs, through the world's codec.
    static bool ReadBeingBlob(Being& being, const uint8_t* npBlob, size_t size);
    static bool ReadBeingBlobVersion(const uint8_t* npBlob, size_t size, size_t& position, int* npVersion);
    static bool SkipBeingBlobField(const uint8_t* npBlob, size_t size, size_t& position, int version);
    static int64_t FindBeingBlobField(const uint8_t* npBlob, size_t size, size_t start, int tag, int version);
    // Moves the set times of the effects on by the delay; times that never
    // come stay so, and so do unset tick times (0).
    static void DelayEffectTimes(BeingEffect* npEffects, int count, int64_t delay);

    // ---- states, ending, loading and saving a game (GameMenus.cpp, GameLoad.cpp, GameSave.cpp)
    // Every change of state goes through here; resetPage shows the state's
    // page again.
    bool SetState(int32_t newState, bool resetPage);
    void ShowStateUI();
    bool EndGame();
    // A client's network session ended without the player leaving: at the
    // end of the pass the game ends and the main menu tells the player so.
    void NetworkGameEnded();
    // A save that is there and is refused is said to the player (the log
    // tells why); *npMissing, when given, tells whether there was none.
    bool LoadGame(const char* npSaveName, bool* npMissing = nullptr);
    // True once the save is complete in a temporary folder: its commit (the
    // waiting for the disk and the exchange with the old save) runs on the
    // save commits' thread, and the player is told when it is done.
    bool SaveGame(const char* npSaveName);
    // Waits for the commits of the saves made so far and tells their
    // results; false when the named save's last commit failed (without a
    // name: when any failed).
    bool FinishSaves(const char* npSaveName = nullptr);
    void ClearCurrentGameFolder();
    void RefreshSaveLoadMenu();
    void ShowControlsPage();
    bool ChangeLevel();
    bool IsLevelChangeReady();
    bool RequestLevelChange(int sourceLevel, int being, const char* npLevelName, int x, int y, int direction,
                            int player, bool armNow, bool allPlayers, const char* npVideo);
    bool HandleConsoleLine(uint8_t slot, const char16_t* npLine);
    // A server: a remote player picked the level on the world map its client
    // was shown, and travels there as a local player's pick would take it;
    // null when it does, else why the pick was refused (nothing changes).
    const char* TravelByWorldMap(int slot, const char* npLevelName);
    // A client: the server had the world map opened for the local player; it
    // opens at the end of the running game's pass.
    void OpenWorldMapForServer();
    // Shows a player's chat line in the local console (never runs it) and,
    // on a server, passes it on to the other clients; false when that failed.
    bool ProcessChatLine(int author, const char16_t* npLine);
    // The save page's save action; false when no name is available. A name
    // that cannot be a save's is refused, with the reason shown in the
    // question box when tellRefusal is set.
    bool RequestSave(bool tellRefusal = true);
    // Open the game menu (state 3) or the level map (state 9) from the
    // running game; false while an item is held or a panel is open.
    bool OpenGameMenu();
    bool OpenLevelMap();

    // ---- the ambient sound driver (GameAmbience.cpp)
    // The per-pass update: at most once per second of ambient time (at once
    // after a refresh request) it finds the player's sound area, starts and
    // stops the area sounds and chooses the music of track slot 0. Always
    // true.
    bool UpdateAmbience();
    // Stops and releases the sounds of a sound area of the local player's
    // level (-1: of every area).
    void StopAmbientSounds(int32_t area);
    // The per-sound state machine; leaveTag 0 for the current area, 1 for
    // the area just left, kAmbientVisitTag + i for the non-exclusive area
    // entry i the player has left.
    void UpdateAmbientSound(AmbientSound& sound, uint32_t leaveTag);
    // The sound's volume in percent now (0 outside its window).
    int GetAmbientVolume(const AmbientSound& sound, uint32_t leaveTag);
    // The ambient time at which a repeated wave plays next.
    int64_t GetNextRepeatTime(const AmbientSound& sound);
    // Loads the wave of a sound that is not a stream; false (the sound never
    // comes due again) when it cannot be loaded.
    bool LoadAmbientWave(AmbientSound& sound);
    // False when a stream finds no free ambient track slot.
    bool StartAmbientSound(AmbientSound& sound, SoundPosition& position, int fadeMs);
    bool StopAmbientSound(AmbientSound& sound, int fadeMs, bool released);
    void ReleaseAmbientWave(AmbientSound& sound);
    // Hands the playing sounds of the source area to the same sounds of the
    // target area, so that they go on without a restart.
    void TransferAmbientSounds(int32_t target, int32_t source);
    void UpdateNonExclusiveAreas();
    // The game time (frozen while paused) moved so that game time 0 is midday.
    int64_t GetAmbientTime() const;
    // Every ambient track slot that no stream holds counts as free (the
    // rules clock starts again with a new or loaded game).
    void ResetAmbientTrackSlots();
    // Installs other links of the driver (tests); the game owns them.
    void SetAmbienceLinks(GameAmbienceLinks* npLinks);
    GameAmbienceLinks& AmbienceLinks();

    // ---- a new game (GameNewGame.cpp)
    // Starts the game the start configuration (and a character made on the
    // new-game pages, creationBlob) names; true when it runs.
    bool NewGame();
    // Runs the level's entry script and shows its act screen; -1 when the
    // level is not in the levels table.
    int32_t RunLevelEntryScript(const char* npLevelName);

    // ---- character creation (GameCreation.cpp)
    // The new-game entry from the main menu's difficulty buttons.
    void OpenNewGameScreen();
    // Makes the creation being of the chosen class in slot 17; false when
    // it cannot be made.
    bool CreateNewGameCharacter();
    // Attribute 0..4; refused below the base value, above base + 10 or
    // beyond the free points.
    void ChangeNewCharacterAttribute(int attribute, int delta, bool quiet);
    // A magic-book button; bit 0 of flags is the press. Always false: the
    // button's state is set here.
    bool ToggleMagicBook(const char* npButton, uint32_t flags, bool quiet);
    // Bit 0 of flags: only check that every point and book is spent (true
    // when so, else the question is asked); clear: start the game.
    bool ConfirmNewCharacter(uint32_t flags);
    void DistributeRemainingPoints();
    void ChooseRemainingMagicBooks();
    void UpdateNewCharacterSheet();
    // The class's base value of attribute 0..4; 0 for any other.
    uint32_t GetBaseAttribute(int attribute);
    void GetMagicBookAllowance(int* npWhite, int* npBlack);
    void CountChosenMagicBooks(int* npWhite, int* npBlack);

    // ---- saved games (GameSaveFormat.cpp, GameSave.cpp, GameLoad.cpp)
    // The bytes as upper-case hexadecimal digit pairs, high nibble first.
    static void EncodeHex(std::u16string& out, const void* npData, size_t size);
    // Fills the buffer with zeros, then with the digits of the text (blanks
    // skipped); false for another character or more digits than fit.
    static bool DecodeHex(void* npBuffer, size_t bufferSize, size_t textLength, const char16_t* npText);
    // Reads the main record of a save into the game after ending the
    // running one; *npTime the saved game time, *npPlayerBeing the restored
    // player character.
    bool ReadSaveGame(const char* npSaveName, int64_t* npTime, int* npPlayerBeing);
    // The ambient-sound timers and the rules engine's clocks back to start.
    void ResetSessionTimers();
    // Finishes or undoes a save interrupted while it took the old one's place
    // and removes the temporary folders interrupted saves left in the save
    // root: real folders only, and only those no running game (another may
    // share the root) is at work on. The game holds the root from here on.
    void RemoveLeftoverSaveFolders();
    // Tells the player of the saves whose commits are done (each frame);
    // false as FinishSaves.
    bool AnnounceSaves(const char* npSaveName = nullptr);
    // A save that was not made: the log names the cause, and the player is
    // told the game was not saved.
    void SaveNotMade(const char* npSaveName, const std::string& cause);
    // When the game goes: waits for the queued commits and logs those that
    // failed (nobody is left to tell).
    void ReportUnannouncedSaves();
    bool IsSavePending(const char* npSaveName) const;
    // Installs other links of the saves (tests); the game owns them.
    void SetSaveLinks(GameSaveLinks* npLinks);
    GameSaveLinks& SaveLinks();

    // ---- menu states, the save and load pages, the question box (GameMenus.cpp)
    void UpdateSaveSlotButtons();
    // Fills saveList from the save root's folders, newest first.
    void ReadSaveList();
    static int CompareSaveEntries(const SaveEntry* a, const SaveEntry* b);
    // False when the text key has no localized text (nothing is shown).
    // Question 0 asks nothing: the box only tells, and one button closes it.
    bool ShowQuestionBox(int32_t question, const char* npTextKey);
    bool PlaceQuestionBox(const Rect& reference, int pointX, int edgeX, int pointY, int edgeY, int offsetX,
                          int offsetY);
    // The act page (act 1..3) with a pending level change to the place.
    bool ShowActIntro(int act, const char* npLevelName, int x, int y);

    // Installs another world (tests); the game owns it.
    void SetWorld(GameWorld* npWorld);
    GameWorld& World() { return *world; }
    // Installs other services (tests); the game owns them.
    void SetServices(GameServices* npServices);
    GameServices& Services() { return *services; }

    // ---- fields
    int32_t localPlayerSlot = -1;
    uint8_t textEntryMode = 0; // 0 none, 1 chat or console line, 2 menu text entry
    uint8_t mouseMode = 0;
    uint8_t previousMouseMode = 0;
    uint8_t itemUseState = 255; // 255 none
    uint8_t playerMainType = 0; // 0 priest, 1 paladin, 2 thief
    uint8_t gameType = 0;       // 0 single player, 1 cooperative, 2 deathmatch
    uint8_t gameDifficulty = 1;
    int32_t state = kMainMenu;
    int32_t pendingQuestion = 0;
    Level* levels[kLevelSlots] = {};
    UI* ui = nullptr;
    PlayerSlot players[kPlayerSlots];
    LevelsInfo* levelsInfo = nullptr;
    // The journal, created and loaded with the game.
    NoteBook* noteBook = nullptr;
    QuestBook* questBook = nullptr;
    DynArray<SaveEntry> saveList;
    int32_t selectedSave = -1;
    GameShare gameShare;
    LevelChangeRequest levelChangeRequest;
    // The ambient sound driver: a refresh request (the next update runs at
    // once and measures every area again), the being whose fight music plays
    // (-1 none), the current sound area (-1 none), the ambient time of the
    // last update, the area just left, the non-exclusive areas the player is
    // in or has just left (by area index), ambient track slots 1 to 6 and
    // the player's position at the last update.
    uint8_t ambientRefresh = 0;
    int32_t ambientTrack = -1;
    int32_t ambientArea = -1;
    int64_t ambientLastRun = 0;
    AmbientPreviousArea ambientPrevious;
    DynArray<AmbientAreaVisit> ambientVisits;
    AmbientTrackSlot ambientSlots[kAmbientTrackSlots];
    int32_t ambientPlayerX = 0, ambientPlayerY = 0;
    // Queued level events (records made with new[], see QueueLevelEvent).
    DynArray<uint8_t*> levelEvents;
    char chatLine[1000] = {};
    char saveName[50] = {};
    Animation* enemyCircle = nullptr;
    Animation* friendCircle = nullptr;
    Animation* partyCircle = nullptr;
    // The last mouse press of the world (time 0: none).
    int64_t lastPressTime = 0;
    int32_t lastPressX = -1000;
    int32_t lastPressY = -1000;
    // The run mode the HUD's Run button shows (-1: its page is new).
    int32_t hudRunMode = -1;
    // A display mode chosen in the video options waits to be applied.
    uint8_t displayModeChangeRequested = 0;
    // The mode chosen in the video options (an index of the current device's modes).
    uint32_t chosenDisplayMode = 0;
    uint8_t activeBeltSlot = 255;
    // The spell and the skill of the active belt slot (255 none).
    uint8_t activeBeltSpell = 255;
    uint8_t activeBeltSkill = 255;
    int32_t loadingScreenValue = -1;
    std::string currentGameFolder;
    PrivateFolderHold currentGameHold; // keeps currentGameFolder this game's own
    std::string saveGamesFolder;
    // Pause: 1 while the reason holds.
    uint8_t pauseReasons[kPauseReasons] = {};
    uint8_t paused = 0;
    uint8_t pausedByMenu = 0;
    int64_t pauseTime = 0;
    uint8_t permanentTooltips = 0;
    int32_t tipCount = -1;
    int64_t autosaveTime = 0;
    uint8_t uiClickHandled = 0;
    // The text boxes and the tooltip.
    DynArray<GameTextBox> textBoxes;
    DialogWindow* tooltipWindow = nullptr;
    int32_t tooltipX = -1000, tooltipY = -1000; // where it was asked for; -1000 after a move
    int64_t tooltipExpiry = 0;
    int32_t tooltipBar = 0; // the HUD bar it describes: 0 none, 1 mana, 2 stamina, 3 health
    int32_t lastMouseX = -1, lastMouseY = -1;
    uint64_t lastMouseTick = 0; // when the mouse last moved
    int32_t textBoxViewOriginX = 0, textBoxViewOriginY = 0; // the view origin of the last pass
    Rect labelArea{0, 0, 1024, 768};    // see UpdateLabelArea
    std::vector<Rect> labelObstacles;
    LevelGfx* worldMapGfx = nullptr;
    // Where the level's corners fall on the level-map picture.
    Rect levelMapTransform = Rect::Empty();
    uint8_t levelMapLoaded = 0;
    DynArray<Movable*> levelMapMarkers; // owned
    uint8_t endGameRequested = 0;
    uint8_t networkGameEnded = 0; // the main menu the ended game goes to says the session ended
    uint8_t worldMapFromServer = 0; // a client's world map waits to open (OpenWorldMapForServer)
    Ptr<ForwardSliderCallback> sliderCallback;

    // The player's interaction.
    int32_t itemUsePlace = 0; // the container place and cell of the item chosen for use
    int32_t itemUseIndex = 0;
    ItemRecord itemUseRecord;
    // 1 while a drop of the held item waits 250 ms after its press (the
    // rules engine uses 3 for its own click tracking).
    uint8_t itemMovePending = 0;
    ItemMoveRequest pendingItemMove;
    // The cursor of the previous input step; x -1 before the first.
    int32_t prevCursorX = -1;
    int32_t prevCursorY = -1;
    // The character-creation screen while the interface shows the new-game
    // pages (created and closed by the interface's screens); null otherwise.
    UINewGame* NewGameScreen() const { return ui ? ui->newGame : nullptr; }
    // Character creation: the difficulty and portrait (0..31) chosen on the
    // new-game pages, and the blob of the created character that the next
    // new game takes over (empty: none).
    uint8_t newGameDifficulty = 1;
    uint8_t newCharacterPortrait = 0;
    std::vector<uint8_t> creationBlob;

private:
    // Opens the level's state file of the current-game folder; false when
    // there is none (the level then loads fresh).
    bool OpenLevelState(const char* npName, int slot, BufferedFile& file);
    // The names a level's state file may have, in the order tried: after
    // the graphics base it loads from for the player class, then the names
    // used before (the level name with the class suffix, then the priest's).
    static std::vector<std::string> LevelStateNames(const char* npName, int slot, int playerClass);
    // Reads and decodes a loaded level's state file; false (reported)
    // fails the load.
    bool ReadLevelState(int slot, BufferedFile& file, levelstate::LevelState& state);

    // The local player's level with its scene; null without.
    Level* LocalSceneLevel();
    // The view rectangle of the local player's level (all 0 without one).
    Rect LocalView();
    // The level position a box follows; false when the target is gone, not
    // in the view, or (a being) without its label.
    bool GetTextBoxTargetPoint(int index, int* npX, int* npY);
    // The text of a kind-4 box written again.
    void ReplaceTextBoxText(GameTextBox& box, const char16_t* npText);
    // The tooltip's texts (GameTooltips.cpp); false when the source has none.
    bool WriteItemAreaTooltip(int x, int y, std::u16string& text, uint32_t* npColour);
    bool WriteHoverTooltip(std::u16string& text, uint32_t* npColour);
    bool WritePortraitTooltip(int x, int y, std::u16string& text);
    bool WriteStatsTooltip(int x, int y, std::u16string& text);
    bool WriteCreationTooltip(int x, int y, std::u16string& text);

    // The map of the local player's level; null without one.
    Map* AmbientMap();

    std::unique_ptr<GameWorld> world;
    std::unique_ptr<GameServices> services;
    std::unique_ptr<GameAmbienceLinks> ambienceLinks;
    std::shared_ptr<GameSaveLinks> saveLinks;
    // Made with the first save; when the game goes, its thread finishes the
    // queued commits and is joined.
    std::unique_ptr<SaveCommits> saveCommits;
    uint32_t writingFolders = 0; // the folders saves were written into
    // This game's hold on the save root it uses, shared with other games.
    std::unique_ptr<SaveRootLock> saveRootLock;
    // Writes the display settings off the game's thread; its end (with the
    // game's) waits for the newest.
    std::unique_ptr<SettingsWriter> settingsWriter;

};

// The mode the video options' default button chooses: the first 768-high
// mode, replaced by a later 768-high one that is 1024 wide when the chosen
// one is not, or else has the greater refresh rate; -1 when no mode is 768
// high.
int ChooseDefaultDisplayMode(const DisplayModeEntry* npModes, uint32_t count);

// Converts a world-map scene point to the screen: the view rectangle fills
// the screen.
void WorldMapToScreen(int* x, int* y, const Rect& view);
// The union of the bounding rectangles of the map scene's layers (the root's
// sprites after the first); false, with out untouched, when the scene has
// fewer than two.
bool GetMapContentBounds(LevelGfx& scene, Rect* out);
// Where a level of width x height falls on its map picture, from two
// reference pairs {level x, level y, map x, map y}; false (out untouched)
// when the first level x is -1 or the two level points share an x or a y.
bool ComputeLevelMapBounds(const int32_t first[4], const int32_t second[4], int width, int height, Rect* out);
