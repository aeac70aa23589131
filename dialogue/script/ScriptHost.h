// What the game script language and the journal reach of the rest of the
// game: the level table, the rules engine's verdicts and rewards, messages
// and sounds to the players, the shared player values, the quit request, and
// the game's services the world statements use (level changes, moves across
// levels, game events, acts and videos).
//
// The game installs nothing: the default host talks to the application's
// game and rules engine (GameScriptHost.cpp). Tests and tools install their
// own with SetScriptHost and put the previous one back afterwards.
#pragma once

#include <cstdint>

class ItemDatabase;
class Level;
class NoteBook;
class QuestBook;
class RulesEngine;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // ---- the game
    // The level of a slot 0..17; null when the slot is empty or out of range.
    virtual Level* GetLevel(int levelSlot) = 0;
    // The journal of the running program; null while there is none.
    virtual NoteBook* GetNoteBook() = 0;
    virtual QuestBook* GetQuestBook() = 0;
    // Whether this machine is a client of a networked game (the journal's
    // conditions are then never evaluated).
    virtual bool IsNetworkClient() = 0;
    // A player slot 0..15: false when it is not active; else the level slot
    // and being index it plays (-1 when it is in no level).
    virtual bool GetPlayerBeing(int playerSlot, int* npLevelSlot, int* npBeing) = 0;
    // The local player's alignment -50..50 (clamped by the setter) and the
    // game's fame.
    virtual int GetAlignment() = 0;
    virtual void SetAlignment(int alignment) = 0;
    virtual int GetFame() = 0;
    virtual void SetFame(int fame) = 0;
    // Sets the game's quit request.
    virtual void RequestQuit() = 0;
    // Plays an interface sound for the local player, forced.
    virtual void PlayLocalPlayerSound(const char* npSound) = 0;
    // The type index of an item type name; -1 when none has it.
    virtual int FindItemType(const char* npName) = 0;

    // ---- the rules engine
    // Milliseconds of the rules clock.
    virtual int64_t GetRulesClock() = 0;
    virtual bool IsHostile(int levelSlot, int being, int other) = 0;
    virtual int GetPopularity(int levelSlot, int being) = 0;
    virtual int GetPersuasionChance(int levelSlot, int persuader, int persuaded, int kind) = 0;
    // Experience for a being; with no victim (-1) it is shared with its party.
    virtual void AwardExperience(int levelSlot, int being, int victim, int amount) = 0;
    // A localized text in every active player's console box.
    virtual void MessageToAllPlayers(int colourKind, const char* npTextId) = 0;

    // ---- what the world statements and dialogue events reach; without a
    // game (the defaults) they read their arguments and do nothing.
    virtual int GetLocalPlayerSlot() { return 0; }
    virtual RulesEngine* GetRules() { return nullptr; }
    virtual ItemDatabase* GetItemDatabase() { return nullptr; }
    // 0 easy, 1 normal, 2 hard.
    virtual int GetDifficulty() { return 1; }
    // Moves (or kills, then moves) a being of that name between levels:
    // source "-" any loaded level, "" the companion store.
    virtual bool MoveBeingAcrossLevels(const char* npFrom, const char* npName, const char* npTo, int x, int y,
                                       bool kill)
    {
        return false;
    }
    // Kills the beings of that name in the level ("-": the local player's).
    virtual bool KillBeingInLevel(const char* npLevel, const char* npName) { return false; }
    // The local player goes to the level at (x, y), at once, without video.
    virtual bool RequestLocalLevelChange(int sourceLevel, const char* npLevel, int x, int y) { return false; }
    // Takes a game event record made with new[] (a 255-byte level name,
    // then a level event); false (the record freed) when refused.
    virtual bool QueueGameEvent(uint8_t* npRecord)
    {
        delete[] npRecord;
        return false;
    }
    // The act's intro screen and the level change it starts.
    virtual bool StartAct(int act, const char* npLevel, int x, int y) { return false; }
    virtual bool PlayVideo(const char* npName) { return false; }
};

// The host the scripts use now (never null).
ScriptHost& GetScriptHost();
// Installs a host (null: the default) and returns the one it replaces.
ScriptHost* SetScriptHost(ScriptHost* npHost);
