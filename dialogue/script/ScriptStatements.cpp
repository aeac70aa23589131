// The statement table: the control and journal statements, and the world
// statements, which are read with their arguments here and act through
// the handlers the world side registers.
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/Placeholder.h"
#include "foundation/Report.h"
#include "platform/core/CodePage.h"
#include "platform/core/Random.h"

namespace {

void Back(ScriptContext&, const ScriptArgs& args, ScriptFlow& flow)
{
    flow.backSteps = args.values[0];
    flow.hasBackSteps = true;
}

void EndOfDialogue(ScriptContext&, const ScriptArgs&, ScriptFlow& flow)
{
    flow.end = true;
    flow.stop = true;
}

void Trade(ScriptContext&, const ScriptArgs&, ScriptFlow& flow)
{
    flow.end = true;
    flow.trade = true;
    flow.stop = true;
}

// A + rand() x (B - A + 1) / 32768, with rand() from 0 to 32767.
void Random(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    const int64_t low = args.values[1];
    const int64_t high = args.values[2];
    const int64_t value = low + int64_t(GameRand()) * (high - low + 1) / (int64_t(GAME_RAND_MAX) + 1);
    context.Assign(args.words[0].c_str(), int32_t(uint32_t(uint64_t(value))));
}

void QuitGame(ScriptContext&, const ScriptArgs&, ScriptFlow&) { GetScriptHost().RequestQuit(); }

void ReportMissing(const char* npFormat, const std::string& id)
{
    char line[200];
    std::snprintf(line, sizeof line, npFormat, id.c_str());
    Report(line);
}

constexpr const char* kNoQuest = "ERROR: Quest \"%s\" doesn't exist (check quests.txt)";
constexpr const char* kNoNote = "ERROR: Note \"%s\" doesn't exist (check notes.txt)";

void SetQuest(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    ScriptHost& host = GetScriptHost();
    const std::string id = WideToCodePage(args.words[0]);
    QuestBook* quests = host.GetQuestBook();
    if (!quests || !quests->WriteQuest(id.c_str()))
        ReportMissing(kNoQuest, id);
    host.PlayLocalPlayerSound("UI\\SetQuest");
}

void UnsetQuest(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    const std::string id = WideToCodePage(args.words[0]);
    QuestBook* quests = GetScriptHost().GetQuestBook();
    if (!quests || !quests->UnwriteQuest(id.c_str()))
        ReportMissing(kNoQuest, id);
}

void DoneQuest(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    ScriptHost& host = GetScriptHost();
    const std::string id = WideToCodePage(args.words[0]);
    QuestBook* quests = host.GetQuestBook();
    const int index = quests ? quests->FindQuest(id.c_str()) : -1;
    if (index < 0)
        ReportMissing(kNoQuest, id);
    else
        quests->CompleteQuest(index, host.GetRulesClock());
}

void WriteNote(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    const std::string id = WideToCodePage(args.words[0]);
    NoteBook* notes = GetScriptHost().GetNoteBook();
    if (!notes || !notes->WriteNoteById(id.c_str()))
        ReportMissing(kNoNote, id);
}

// The world statements act on beings, items, levels, map objects and media;
// until their handlers are registered they are read and do nothing.
void WorldStatementPending(ScriptContext&, const ScriptArgs&, ScriptFlow&) { TM_PLACEHOLDER_VOID(); }

const ScriptStatement kBuiltIn[] = {
    {u"back", "v", Back},
    {u"eod", "", EndOfDialogue},
    {u"trade", "", Trade},
    {u"quitgame", "", QuitGame},
    {u"setquest", "W", SetQuest},
    {u"unsetquest", "W", UnsetQuest},
    {u"donequest", "W", DoneQuest},
    {u"note", "W", WriteNote},
    {u"random", "Wvv", Random},
    // Relations and parties.
    {u"attack", "", WorldStatementPending},
    {u"playerattack", "", WorldStatementPending},
    {u"befriend", "", WorldStatementPending},
    {u"grpattack", "W", WorldStatementPending},
    {u"grpfriend", "W", WorldStatementPending},
    {u"grplvlfriend", "wW", WorldStatementPending},
    {u"join", "", WorldStatementPending},
    {u"unjoin", "W", WorldStatementPending},
    {u"unjoinall", "", WorldStatementPending},
    // Health.
    {u"heal", "v", WorldStatementPending},
    {u"healself", "v", WorldStatementPending},
    {u"killplayer", "", WorldStatementPending},
    {u"kill", "ww", WorldStatementPending},
    // Money, experience and points.
    {u"getmoney", "v", WorldStatementPending},
    {u"givemoney", "v", WorldStatementPending},
    {u"addexp", "v", WorldStatementPending},
    {u"addrep", "v", WorldStatementPending},
    {u"addskillpts", "v", WorldStatementPending},
    {u"addattribpts", "v", WorldStatementPending},
    // Items and potions.
    {u"getitem", "W", WorldStatementPending},
    {u"destroyplayeritem", "W", WorldStatementPending},
    {u"destroyallplayeritems", "", WorldStatementPending},
    {u"destroyitem", "W", WorldStatementPending},
    {u"getpotion", "p", WorldStatementPending},
    {u"giveitem", "W", WorldStatementPending},
    {u"giveallitems", "", WorldStatementPending},
    {u"giverandomitem", "v", WorldStatementPending},
    {u"addrandomitem", "vvv", WorldStatementPending},
    {u"givenewitem", "W", WorldStatementPending},
    {u"addnewitem", "vvW", WorldStatementPending},
    {u"givepotion", "p", WorldStatementPending},
    {u"givenewpotion", "p", WorldStatementPending},
    // Persuasion.
    {u"pers_money", "v", WorldStatementPending},
    {u"pers_threat", "", WorldStatementPending},
    {u"pers_fair", "", WorldStatementPending},
    {u"pers_flatter", "", WorldStatementPending},
    // Moving beings and players.
    {u"transfer", "wwwvv", WorldStatementPending},
    {u"transferkill", "wwwvv", WorldStatementPending},
    {u"transferplayer", "wvv", WorldStatementPending},
    {u"transferplayertimer", "vwvv", WorldStatementPending},
    {u"transferplayertimervideo", "wvwvv", WorldStatementPending},
    {u"startact", "vwvv", WorldStatementPending},
    {u"player_getnpc", "W", WorldStatementPending},
    {u"player_putnpcto", "wwvv", WorldStatementPending},
    {u"player_putnpc", "W", WorldStatementPending},
    // Map objects and beings.
    {u"open", "w", WorldStatementPending},
    {u"close", "w", WorldStatementPending},
    {u"addbeing", "wvv", WorldStatementPending},
    {u"addbeing_pfriend", "wvv", WorldStatementPending},
    {u"addbeing_afriend", "wvv", WorldStatementPending},
    {u"replacenpc", "w", WorldStatementPending},
    {u"start_im1_vozik", "", WorldStatementPending},
    {u"muc_init", "ww", WorldStatementPending},
    {u"muc_inittimer", "vww", WorldStatementPending},
    {u"muc_torture", "", WorldStatementPending},
    {u"muc_execute", "", WorldStatementPending},
    // Media.
    {u"playsound", "w", WorldStatementPending},
    {u"playmovie", "w", WorldStatementPending},
};

// The statements by their keyword in lower case.
std::unordered_map<std::u16string, ScriptStatement>& Table()
{
    static std::unordered_map<std::u16string, ScriptStatement> table = [] {
        std::unordered_map<std::u16string, ScriptStatement> built;
        for (const ScriptStatement& entry : kBuiltIn)
            built[ScriptKeywordKey(entry.keyword)] = entry;
        return built;
    }();
    return table;
}

} // namespace

std::u16string ScriptKeywordKey(std::u16string_view word)
{
    std::u16string key;
    key.reserve(word.size());
    for (char16_t c : word) {
        if (c >= 0x80)
            return std::u16string(); // keywords are plain ASCII
        key.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return key;
}

void RegisterScriptStatements(const ScriptStatement* npStatements, int count)
{
    for (int i = 0; npStatements && i < count; ++i) {
        const std::u16string key = ScriptKeywordKey(npStatements[i].keyword);
        if (!key.empty())
            Table()[key] = npStatements[i];
    }
}

const ScriptStatement* FindScriptStatement(const char16_t* npKeyword)
{
    if (!npKeyword)
        return nullptr;
    const std::u16string key = ScriptKeywordKey(npKeyword);
    if (key.empty())
        return nullptr;
    auto found = Table().find(key);
    return found == Table().end() ? nullptr : &found->second;
}
