// What the network session uses of the game: the player slots, the clock, the
// levels and the beings. The application's links go to the running Game;
// tests install their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlayerSlot;
class WorldStateLinks;

class NetworkLinks {
public:
    virtual ~NetworkLinks() = default;

    // ---- clocks (microseconds)
    // The game time of the current pass (the stamps of messages).
    virtual int64_t FrameTime() = 0;
    // The live game clock (pings and pongs).
    virtual int64_t LiveTime() = 0;
    // A clock that runs whatever the game does (a menu, a paused game, a
    // scripted run): the keep-alives and the time-outs of silent players.
    virtual int64_t RealTime() = 0;
    virtual void SetGameTime(int64_t time) = 0;
    // The game time starts again at 0: a client given its player slot
    // counts from there until the clock sync sets the server's time. What
    // keeps time by the game clock starts again with it (a new start, not
    // time running back).
    virtual void RestartGameTime() { SetGameTime(0); }

    // ---- players
    // Slot 0..15; null outside or without a game.
    virtual PlayerSlot* Player(int slot) = 0;
    virtual int LocalPlayerSlot() = 0;
    virtual void SetLocalPlayer(int slot) = 0;
    // The slot used (-1: the first free one), or -1.
    virtual int AddPlayer(int slot) = 0;
    virtual void RemovePlayer(int slot, int notify, int reason) = 0;
    virtual void ResetPlayerView(int slot) = 0;
    virtual bool SetPlayerBeing(int slot, int being) = 0;

    // ---- the game
    virtual uint8_t GameType() = 0;
    virtual void SetGameType(uint8_t type) = 0;
    virtual int32_t Fame() = 0;
    virtual void SetFame(int32_t fame) = 0;
    // The main loop may present frames from now on.
    virtual void SetDeviceReady() = 0;
    virtual void ShowErrorBox(const char* npMessage) = 0;
    // A client's session ended without the player leaving (the server ended
    // it, dropped the player or cannot be reached, or its level cannot be
    // loaded): the player is told and taken back to the main menu.
    virtual void SessionEnded() {}
    // Lets the window system run while the session waits; false when the
    // process is asked to end (the request stays for the main loop).
    virtual bool PumpWindowEvents() = 0;
    virtual void Log(const char* npLine) = 0;
    // The line that says why the session ended: logged whatever else the log
    // is taking in.
    virtual void LogEnding(const char* npLine) { Log(npLine); }

    // ---- levels and beings
    // The name of the level loaded in the slot; null when the slot is empty.
    virtual const char* LevelName(int levelSlot) = 0;
    virtual void UnloadLevel(int levelSlot, int flags) = 0;
    // The slot the level loaded into, or -1.
    virtual int LoadLevel(const char* npName, int flags) = 0;
    virtual void SetCurrentLevel(int levelSlot) = 0;
    // The centre of the server player's own character's base; false when it
    // has none.
    virtual bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) = 0;
    // Puts the being at the point, starts its character graphics anew and
    // moves the beings it overlaps.
    virtual void PlaceBeing(int levelSlot, int being, int x, int y) = 0;
    // A client starts (true) or ends handling a message of the server: what
    // the message sets off in the game is a peer's (its sounds keep a few
    // copies however often the server repeats them).
    virtual void HandlingServerMessage(bool started) {}
    // What the world-state message describes and changes; null: no world
    // behind the session, no snapshot is built or applied.
    virtual WorldStateLinks* WorldState() { return nullptr; }

    // ---- a player's requests on the server and the server's notices on a
    // client. The session has checked the sender and the ranges of the
    // fields; each operation checks that what it names exists. The bodies
    // here do nothing, for links that have no game behind them.
    // The being the player controls and the loaded level it is in; false
    // when it has none.
    virtual bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) { return false; }
    // Makes a joining player's being at index slot of the level; false when
    // it could not be made.
    virtual bool CreatePlayerBeing(int levelSlot, const char* npCharType, int slot) { return false; }
    virtual void SetPlayerRunMode(int slot, bool on) {}
    virtual void SetBeingRunning(int levelSlot, int being, bool on) {}
    virtual bool IsBeingRunning(int levelSlot, int being) { return false; }
    // The rules' action of a being with a value and a point (movement requests).
    virtual void SetAction(int levelSlot, int being, int kind, int value, int x, int y) {}
    // The click requests of a player (action request kinds 0..7).
    virtual void RequestWalkTo(int levelSlot, int slot, int x, int y, uint32_t flags) {}
    virtual void RequestBeingAction(int levelSlot, int slot, int mouseMode, int being, uint32_t flags) {}
    virtual void RequestUseObject(int levelSlot, int slot, int mouseMode, int object, int useMode, uint32_t flags) {}
    // Picks up the ground item with the unique id; nothing when none has it.
    virtual void RequestPickUp(int levelSlot, int slot, int64_t itemId, uint32_t flags) {}
    virtual void RequestDisarmTrap(int levelSlot, int slot, int mouseMode, int trapArea, uint32_t flags) {}
    virtual void RequestDropHeldItem(int levelSlot, int slot, int x, int y, uint32_t flags) {}
    // Chooses the answer when the player's conversation partner shows the
    // answer list of that id.
    virtual void ChooseDialogueAnswer(int levelSlot, int slot, int answer, int listId, uint32_t flags) {}
    virtual void HandleItemMove(int levelSlot, int slot, int mouseMode, const char* npArea, int cellX, int cellY,
                                uint32_t flags)
    {
    }
    // The player travels to the level it picked on the world map the server
    // showed it; null when it does, else why the pick was refused.
    virtual const char* TravelByWorldMap(int slot, const char* npLevelName) { return "no game to travel in"; }
    virtual void IssuePartyCommand(int command, int32_t target, int slot) {}
    virtual void RequestCastSpell(int levelSlot, int being, int spell, int32_t target, int x, int y) {}
    virtual void RequestShoot(int levelSlot, int being, int32_t target, int x, int y) {}
    // Shows a player's chat line (never runs it) and, on a server, passes it on.
    virtual void ProcessChatLine(int author, const char16_t* npText) {}
    virtual void SelectQuickWeapons(int slot, int set) {}
    virtual void SetPlayerPanel(int slot, int kind, int32_t target, int32_t param) {}
    virtual void PlaySound(const char* npName, double gain, double dx, double dy) {}
    virtual void UseItem(int levelSlot, int being, int place, int index) {}
    virtual void ShowConsoleMessage(int slot, int colourKind, const char16_t* npText) {}
    virtual void SetEstimateTarget(int levelSlot, int being, int32_t target) {}
    virtual void DestroyItem(int slot, int sourceKind, int place, int index) {}
    virtual void AssignSpellToBelt(int slot, int beltSlot, int spell) {}
    virtual void AssignSkillToBelt(int slot, int beltSlot, int skill) {}
    virtual void SpendPoints(int slot, int attribute, int skill, int amount) {}
    virtual void ConfirmPointSpending(int slot) {}
    // The conversation of the local player's being: started with a partner,
    // its answers (the list id kept for the reply), ended.
    virtual void LinkConversationPartners(int slot, int32_t partner) {}
    virtual void ShowDialogueAnswers(int slot, int listId, const std::vector<uint8_t>& ids,
                                     const std::vector<std::u16string>& texts, int visible)
    {
    }
    virtual void EndConversation(int slot) {}
};

// The links to the application's running game.
NetworkLinks* CreateGameNetworkLinks();
