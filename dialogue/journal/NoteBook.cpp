/*
 * Finds notes by id and marks them as written, either on request or because their condition holds.
 * Writing a note stamps its time, announces it, runs its action and then checks the other notes,
 * whose conditions may now hold. WriteNote and CheckConditions thus call each other; the stamp set
 * first ends this recursion.
 */
#include "dialogue/journal/Journal.h"

#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/StrUtil.h"

std::string JournalIndex::Key(const char* npId)
{
    std::string key(npId);
    // Only A to Z are folded ('A', 65, becomes 'a', 97); other characters stay as they are.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return key;
}

bool JournalIndex::Same(const char* a, const char* b) { return StrCmpI(a, b) == 0; }

int NoteBook::FindNote(const char* npId) const { return _index.Find(notes, npId); }

bool NoteBook::IsWritten(const char* npId) const
{
    const int index = FindNote(npId);
    return index >= 0 && notes.data[index].timeWritten != 0;
}

bool NoteBook::WriteNote(int index)
{
    if (index < 0 || uint32_t(index) >= notes.count)
        return false;
    if (notes.data[index].timeWritten != 0)
        return true;
    ScriptHost& host = GetScriptHost();
    const int64_t now = host.GetRulesClock();
    // Zero means unwritten, so a clock at 0 is stored as 1.
    notes.data[index].timeWritten = now ? now : 1;
    host.MessageToAllPlayers(6, "NoteWritten");
    if (notes.data[index].action[0]) {
        // The action may change the book's entries but never its size.
        const std::u16string action = notes.data[index].action;
        ScriptContext context;
        context.Run(nullptr, nullptr, nullptr, action.c_str(), false, false);
    }
    CheckConditions(-1, 0);
    return true;
}

bool NoteBook::WriteNoteById(const char* npId)
{
    const int index = FindNote(npId);
    if (index < 0)
        return false;
    WriteNote(index);
    return true;
}

bool NoteBook::CheckConditions(int levelIndex, int beingIndex)
{
    ScriptHost& host = GetScriptHost();
    if (host.IsNetworkClient())
        return true;
    ScriptContext context;
    for (uint32_t i = 0; i < notes.count; ++i) {
        // Tested at each step, since a WriteNote further down may already have written later notes
        // through its own nested check.
        if (notes.data[i].timeWritten != 0 || !notes.data[i].cond[0])
            continue;
        // Bound again for each note: an action run in between may have
        // moved or removed beings.
        context.Set(levelIndex, beingIndex, -1, nullptr);
        bool holds = false;
        if (context.EvaluateCondition(&holds, notes.data[i].cond, false) && holds)
            WriteNote(int(i));
    }
    return true;
}
