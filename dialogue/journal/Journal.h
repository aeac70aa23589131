// The journal: the game's notes and quests, fixed lists loaded from
// "Local\notes.txt" and "Local\quests.txt" whose entries become written,
// completed or failed as the game goes on, through script statements,
// through their own conditions and through the save game.
//
// Both files are UTF-16 tagged text: a sequence of "note" (or "quest")
// elements whose first child is "id", then text children in any order:
//
//   <note type="proof"><id>ring</id><text>...</text><cond>...</cond></note>
//   <quest><id>wolf</id><align>good</align><size>mid</size><title>...</title>
//          <desc>...</desc><cond>...</cond><exp>100</exp><money>50</money></quest>
//
// Source files: NoteBook.cpp, QuestBook.cpp, JournalFiles.cpp (loading).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/Containers/DynArray.h"

// Finds entries by id (case ignored) in an array of records with an "id"
// field: through an index of the ids, checked against the record it names
// and made again when an entry is found only by searching (the arrays are
// filled by loading, by the save game and by tests alike).
class JournalIndex {
public:
    template <class Entry>
    int Find(const DynArray<Entry>& entries, const char* npId) const
    {
        if (!npId)
            return -1;
        const std::string key = Key(npId);
        auto found = _index.find(key);
        if (found != _index.end() && uint32_t(found->second) < entries.count &&
            Same(entries.data[found->second].id, npId))
            return found->second;
        for (uint32_t i = 0; i < entries.count; ++i)
            if (Same(entries.data[i].id, npId)) {
                _index.clear();
                for (uint32_t k = entries.count; k-- > 0;)
                    _index[Key(entries.data[k].id)] = int(k); // the first of equal ids wins
                return int(i);
            }
        return -1;
    }

private:
    static std::string Key(const char* npId);
    static bool Same(const char* a, const char* b);
    mutable std::unordered_map<std::string, int> _index;
};

struct Note {
    static constexpr uint32_t kProof = 1;

    uint32_t flags = 0;
    int64_t timeWritten = 0; // rules clock; 0 not written
    char id[40] = {};
    char16_t text[1000] = {};
    char quest[40] = {};     // the quest the note belongs to, as read
    char16_t cond[300] = {}; // writes the note by itself; empty for none
    char16_t action[1000] = {};
};

struct Quest {
    enum Alignment : uint32_t { kGood = 0, kNeutral = 1, kEvil = 2 };
    enum Size : uint32_t { kMinor = 0, kMid = 1, kMajor = 2 };

    char id[40] = {};
    uint32_t flags = 0; // bits 30-31 alignment, bits 28-29 size
    int64_t timeWritten = 0;
    int64_t timeCompleted = 0;
    int64_t timeFailed = 0;
    char16_t title[200] = {};
    char16_t desc[1000] = {};
    char16_t cond[300] = {};
    char16_t condFailed[300] = {};
    int32_t exp = 0;
    int32_t money = 0;
    char16_t action[1000] = {};

    uint32_t GetAlignment() const { return flags >> 30; }
    uint32_t GetSize() const { return (flags >> 28) & 3; }
};

class NoteBook {
public:
    static constexpr const char* kFileName = "Local\\notes.txt";

    NoteBook() : notes(1) {}
    ~NoteBook() { notes.Free(); }
    NoteBook(const NoteBook&) = delete;
    NoteBook& operator=(const NoteBook&) = delete;

    // Empties the book and reads the file (kFileName unless another is
    // given); false, with the book empty, when it cannot be opened or read.
    bool Load(const char* npFileName = nullptr);
    int FindNote(const char* npId) const;
    bool IsWritten(const char* npId) const;
    // Writes the note: its time, the message to all players, its action;
    // then the other notes' conditions. A written note stays unchanged.
    bool WriteNote(int index);
    // False only when no note has the id.
    bool WriteNoteById(const char* npId);
    // Writes every unwritten note whose condition holds (nothing on a
    // network client).
    bool CheckConditions(int levelIndex, int beingIndex);

    DynArray<Note> notes;

private:
    JournalIndex _index;
};

class QuestBook {
public:
    static constexpr const char* kFileName = "Local\\quests.txt";

    QuestBook() : quests(1) {}
    ~QuestBook() { quests.Free(); }
    QuestBook(const QuestBook&) = delete;
    QuestBook& operator=(const QuestBook&) = delete;

    bool Load(const char* npFileName = nullptr);
    int FindQuest(const char* npId) const;
    bool IsWritten(const char* npId) const;
    // 0 for an id no quest has.
    int64_t GetCompletedTime(const char* npId) const;
    // Gives the quest to the player; false for an unknown id.
    bool WriteQuest(const char* npId);
    // Takes back a written quest that is not completed; false for an
    // unknown id.
    bool UnwriteQuest(const char* npId);
    // False when already completed (or, by id, unknown).
    bool CompleteQuestById(const char* npId, int64_t time);
    bool CompleteQuest(int index, int64_t time);
    // False when already failed (or, by id, unknown).
    bool FailQuestById(const char* npId, int64_t time);
    bool FailQuest(int index, int64_t time);
    // The reward of a quest that is both written and completed.
    void GrantReward(int index);
    // Completes and fails the quests whose conditions hold, pass after pass
    // until nothing changes (nothing on a network client).
    bool CheckConditions(int levelIndex, int beingIndex);

    DynArray<Quest> quests;

private:
    JournalIndex _index;
};
