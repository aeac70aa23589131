// What the map reads of the running game: the rules engine's clock, the
// local player, the dialogues of talking objects and the ambient table.
//
// The application installs one link for the whole run (Map::SetGameLink);
// without a link there is no game: no talking-object dialogues are loaded,
// sound areas are not bound to the ambient table, highlight pulses run on a
// clock standing at 0 and sound-area distances are -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class AmbientAudioInfo;

// A talking object's dialogue, owned by its map object.
class MapDialogue {
public:
    virtual ~MapDialogue() = default;
    // Loads the ".dlg" file (and its string table); false when it cannot.
    virtual bool Load(const char* npDlgPath, const char* npDefaultNpcName) = 0;
    // What kept the last Load from reading a file that is there; empty when
    // it loaded or there was no file.
    virtual std::string GetLoadFailure() const { return std::string(); }
    // The dialogue's variables as the level state file keeps them: their
    // size in bytes, writing them into `size` bytes, and reading them back.
    virtual int GetVarsSaveSize() { return 0; }
    virtual bool SaveVars(uint8_t* npOut, size_t size) { return size == 0; }
    virtual bool LoadVars(const uint8_t* npData, size_t size) { return true; }
};

class MapGameLink {
public:
    virtual ~MapGameLink() = default;

    // The rules engine's clock in milliseconds.
    virtual uint64_t GetRulesTime() = 0;
    // The being the local player controls in the local player's level; -1
    // when none.
    virtual int GetLocalPlayerBeingIndex() = 0;
    // The local player's class: 0 priest, 1 paladin, 2 thief.
    virtual int GetLocalPlayerClass() = 0;
    // A new, empty dialogue (the caller owns it); null when none can be made.
    virtual MapDialogue* CreateDialogue() = 0;
    // The ambient environments that sound areas bind to by name; null when
    // the game has none.
    virtual const AmbientAudioInfo* GetAmbientAudioInfo() = 0;
};
