// The saved game: a folder under the save root holding "save.npk" (an
// archive) and "info.dat" (what the save and load pages show).
//
// The archive holds the main record "main_save_data.dat" (UTF-16 tagged text
// with a byte-order mark and bare line feeds; binary values as hexadecimal
// digits), one level-state file "Level_<level file name>.sta" per level of
// the game ("Level_.sta" for the level of slot 17) and one being blob
// "Being_<n>.stt" per saved character (0 the local player's own).
//
// Source files: GameSaveFormat.cpp (the main record, the hexadecimal fields,
// info.dat), GameSave.cpp (saving), GameLoad.cpp (loading, ending a game),
// GameMenus.cpp (the menu states, the save and load pages, the question box).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/threads/Time.h"

class Level;
class TagReader;

// One saved character of a save or a load.
struct SavedCharacterInfo {
    static constexpr int kNameSize = 255;
    int32_t levelSlot = -1;  // filled only when saving
    int32_t beingIndex = -1; // filled only when saving
    char levelName[kNameSize] = {};
    char levelFileName[kNameSize] = {};
    int32_t x = 0;
    int32_t y = 0;
    int32_t direction = -1; // 0..7, -1 when the graphics have none
    int32_t fileid = 0;
};

// What a save keeps beyond the game's own fields: the note and quest books,
// the global script variables and the rules engine's clock. The game holds
// one for its whole life; tests install their own.
class GameSaveLinks {
public:
    static constexpr int kIdSize = 40; // note and quest ids: at most 39 characters

    struct Note {
        std::string id;
        int64_t written = 0;
    };
    struct Quest {
        std::string id;
        int64_t written = 0;
        int64_t completed = 0;
        int64_t failed = 0;
    };

    virtual ~GameSaveLinks() = default;
    // Every note and quest of the tables, in table order.
    virtual std::vector<Note> GetNotes() = 0;
    virtual std::vector<Quest> GetQuests() = 0;
    virtual bool HasNote(const char* npId) = 0;
    virtual bool HasQuest(const char* npId) = 0;
    // Unknown ids are ignored.
    virtual void SetNoteTime(const char* npId, int64_t written) = 0;
    virtual void SetQuestTimes(const char* npId, int64_t written, int64_t completed, int64_t failed) = 0;
    // Every time of every note and quest back to 0.
    virtual void ResetBooks() = 0;
    // The global script variables in the table's key order.
    virtual std::vector<std::pair<std::u16string, int32_t>> GetVariables() = 0;
    virtual void SetVariable(const char16_t* npName, int32_t value) = 0;
    virtual void ClearVariables() = 0;
    // The rules engine's 64-bit time, and its reset for a new game.
    virtual int64_t GetRulesClock() = 0;
    virtual void SetRulesClock(int64_t time) = 0;
    virtual void ResetRules() = 0;
    // The facing direction 0..7 of a being's character graphics; -1 when
    // it has none.
    virtual int GetFacing(Level& level, int being) = 0;
    // Turns the character graphics to the direction and finishes the turn.
    virtual void TurnTo(Level& level, int being, int direction) = 0;
    // Makes the being a companion of the player slot's party.
    virtual void SetPartyLeader(Level& level, int being, int playerSlot) = 0;
};

// The links the game uses until a test installs others.
GameSaveLinks* CreateDefaultGameSaveLinks();

// Everything the main record holds. Reading fills the optional values that
// the record carries; writing writes every value.
struct SaveRecord {
    // The largest level event a save may carry (its structSize).
    static constexpr int32_t kMaxEventSize = 1 << 20;
    // The most bytes all the level events of a save may take together (as
    // hexadecimal text they fill half of the main record's limit).
    static constexpr size_t kMaxEventBytes = size_t(4) << 20;
    static constexpr int kLevelNameSize = 255;

    std::optional<bool> invincible;
    std::optional<bool> timerSave;
    std::optional<int32_t> playerType;
    std::optional<int32_t> gameType;
    std::optional<int32_t> difficulty;
    std::optional<int32_t> fame;
    int64_t gameTime = 0;
    std::optional<int64_t> rulesTime;
    // Queued level events: the 255-byte level name, then the event
    // (structSize, time, type, data).
    std::vector<std::vector<uint8_t>> events;
    // Reading keeps only the notes and quests the links know.
    std::vector<GameSaveLinks::Note> notes;
    std::vector<GameSaveLinks::Quest> quests;
    std::vector<std::pair<std::u16string, int32_t>> variables;
    std::vector<SavedCharacterInfo> characters;
};

namespace savefile {

constexpr const char* kArchiveName = "save.npk";
constexpr const char* kInfoName = "info.dat";
constexpr const char* kMainRecordName = "main_save_data.dat";
// What the entries of a save may hold at most, checked against the size an
// entry claims before any of it is read. The main record is read under the
// tagged-text reader's limit (TagReader::kMaxFileSize, 32 MB).
// A being blob: its attribute block, effects, inventory, paths and dialogue
// variables take a few kilobytes; 4 MB is hundreds of times that.
constexpr size_t kMaxBeingEntrySize = size_t(4) << 20;
// A level state: 216 being slots, the ground items, the projectiles, the
// events and the level-map mask (360,000 bytes for a level of 30,000 pixels
// a side, the farthest any being stands); 64 MB holds all of it many times.
constexpr size_t kMaxLevelStateSize = size_t(64) << 20;
// What a load reads in all: the main record, the characters' entries and
// the level states it carries into the game, as the archive's directory
// gives their sizes. The demo's saves hold 21 KB at the start and 71 KB
// with every level visited; with the village crowded (all 200 slots of its
// other beings taken by characters) 510 KB. The budget is five hundred
// times that: fifty levels of 5 MB each (216 beings with full packs, the
// mask of a level of 30,000 pixels a side, their items) fit in it.
constexpr uint64_t kMaxLoadedBytes = uint64_t(256) << 20;
constexpr size_t kInfoSize = 117;
constexpr size_t kInfoLevelSize = 100;

// The main record's text: the byte-order mark, then the lines.
std::u16string WriteMainRecord(const SaveRecord& record);
// Reads a whole main record; false (with the failure in *npError) on any
// malformed text, unknown element or attribute, or value its element
// rejects. Notes and quests the links do not hold are skipped. Nothing but
// the record is changed.
bool ReadMainRecord(TagReader& reader, GameSaveLinks& links, SaveRecord& record, std::string* npError);

// The 117 bytes of info.dat.
std::vector<uint8_t> MakeInfo(const SYSTEMTIME& time, const char* npLevelName);
// What info.dat gives: the time when 17 bytes could be read, the level name
// when all 117 could; false when not even the version byte is there.
bool ParseInfo(const uint8_t* npData, size_t size, SYSTEMTIME* npTime, bool* npHasTime, std::string* npLevel);

// A base-10 number as the reader takes it: leading blanks, a sign, digits
// up to the first other character; 0 without digits; clamped to 32 bits.
int32_t ParseNumber(const char16_t* npText);

// A calendar time and the 100-nanosecond file time since 1601 of it (no time
// zones); false for a date outside the calendar.
bool SystemTimeToFileTime64(const SYSTEMTIME& time, uint64_t* npFileTime);
void FileTime64ToSystemTime(uint64_t fileTime, SYSTEMTIME* npTime);

// Whether an archive entry may be copied out to a loose level-state file:
// "Level_" + a plain name + ".sta" (case ignored), "Level_.sta" included.
bool IsLevelStateEntryName(const char* npName);

} // namespace savefile
