// Fuzz target: the note and quest files on arbitrary bytes.
//
// The bytes are read as both files. A refused file leaves its book empty.
// A book that reads has bounded, terminated fields; written again with the
// journal writer it must read back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogue/journal/Journal.h"
#include "foundation/Report.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/CodePage.h"
#include "tools/kit/dialogue/JournalWriter.h"

namespace {

// Loads each input first as a notes file and then as a quest file, and aborts when a rule is
// broken. A book that loads is checked field by field, turned into the writer's records, saved to
// a second scratch file, loaded into a fresh book and compared entry by entry in the same order. A
// book that fails to load must hold no entries.
const fuzz::ScratchFile& Input()
{
    static const fuzz::ScratchFile scratch("journal_in");
    return scratch;
}

// Kept apart from the input file because the notes check writes here before the quest loader has
// read the input.
const fuzz::ScratchFile& Saved()
{
    static const fuzz::ScratchFile scratch("journal_saved");
    return scratch;
}

// Takes the array by reference so that N is its real size, for char and char16_t alike. The scan
// stops at N, and reaching it means no zero was found: a field of 40 elements passes with at most
// 39 characters.
template <class T, size_t N>
size_t Terminated(const T (&text)[N])
{
    size_t length = 0;
    while (length < N && text[length])
        ++length;
    if (length == N)
        std::abort();
    return length;
}

std::u16string Wide(const char* id) { return CodePageToWide(std::string_view(id)); }

void Write(const std::vector<uint8_t>& bytes) { Saved().Write(bytes.data(), bytes.size()); }

void CheckNotes(const NoteBook& book)
{
    std::vector<kit::KitNote> again;
    for (const Note& note : book.notes) {
        if (Terminated(note.id) == 0 && note.id[0])
            std::abort();
        Terminated(note.text), Terminated(note.quest), Terminated(note.cond), Terminated(note.action);
        // Only the kProof bit of the flags reaches the writer, yet the whole flags are compared
        // after the reread, so any other bit that differs aborts too.
        again.push_back({Wide(note.id), (note.flags & Note::kProof) != 0, Wide(note.quest), note.text, note.cond,
                         note.action});
    }
    Write(kit::NotesFileBytes(again));
    NoteBook reread;
    // Equal counts are required first, as the loop below uses one index for both books.
    if (!reread.Load(Saved().CPath()) || reread.notes.count != book.notes.count)
        std::abort();
    for (uint32_t i = 0; i < book.notes.count; ++i) {
        const Note& a = book.notes.data[i];
        const Note& b = reread.notes.data[i];
        // One side is made a std::u16string so that != compares characters; two bare arrays would
        // compare addresses.
        if (std::strcmp(a.id, b.id) != 0 || a.flags != b.flags || std::u16string(a.text) != b.text ||
            std::u16string(a.cond) != b.cond || std::u16string(a.action) != b.action || std::strcmp(a.quest, b.quest))
            std::abort();
    }
}

void CheckQuests(const QuestBook& book)
{
    // Indexed by the quest's alignment and size values; the fourth entry gives index 3 the same
    // word as index 0.
    static const char16_t* kAlign[] = {u"good", u"neutral", u"evil", u"good"};
    static const char16_t* kSize[] = {u"minor", u"mid", u"major", u"minor"};
    std::vector<kit::KitQuest> again;
    for (const Quest& quest : book.quests) {
        Terminated(quest.id), Terminated(quest.title), Terminated(quest.desc);
        Terminated(quest.cond), Terminated(quest.condFailed), Terminated(quest.action);
        again.push_back({Wide(quest.id), kAlign[quest.GetAlignment()], kSize[quest.GetSize()], quest.title,
                         quest.desc, quest.cond, quest.condFailed, quest.action, quest.exp, quest.money});
    }
    Write(kit::QuestsFileBytes(again));
    QuestBook reread;
    if (!reread.Load(Saved().CPath()) || reread.quests.count != book.quests.count)
        std::abort();
    for (uint32_t i = 0; i < book.quests.count; ++i) {
        const Quest& a = book.quests.data[i];
        const Quest& b = reread.quests.data[i];
        if (std::strcmp(a.id, b.id) != 0 || a.flags != b.flags || a.exp != b.exp || a.money != b.money ||
            std::u16string(a.title) != b.title || std::u16string(a.desc) != b.desc ||
            std::u16string(a.cond) != b.cond || std::u16string(a.condFailed) != b.condFailed ||
            std::u16string(a.action) != b.action)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ErrorLog::SetFlags(0);
    if (!Input().Write(data, size))
        return 0;
    NoteBook notes;
    if (notes.Load(Input().CPath()))
        CheckNotes(notes);
    else if (notes.notes.count != 0)
        std::abort();
    QuestBook quests;
    if (quests.Load(Input().CPath()))
        CheckQuests(quests);
    else if (quests.quests.count != 0)
        std::abort();
    return 0;
}
