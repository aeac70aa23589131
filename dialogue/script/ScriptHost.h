// What the game script language and the journal reach of the rest of the
// game: the level table, the rules engine's verdicts and rewards, messages
// and sounds to the players, the shared player values and the quit request.
//
// The game installs nothing: the default host talks to the application's
// game and rules engine (GameScriptHost.cpp). Tests and tools install their
// own with SetScriptHost and put the previous one back afterwards.
#pragma once

#include <cstdint>

class Level;
class NoteBook;
class QuestBook;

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
};

// The host the scripts use now (never null).
ScriptHost& GetScriptHost();
// Installs a host (null: the default) and returns the one it replaces.
ScriptHost* SetScriptHost(ScriptHost* npHost);
