// The statement table: the control and journal statements here, and the
// world statements (dialogue/commands/).
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "dialogue/commands/WorldCommands.h"
#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/Report.h"
#include "platform/core/CodePage.h"
#include "platform/core/Random.h"

namespace {

// The step count is passed on as given, with a flag of its own so that "back 0" can be told from
// no back statement. Unlike eod and trade, it sets no stop.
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
    // Arguments are indexed by their place in the statement, not by kind: under the pattern "Wvv"
    // the name is words[0] and the limits are values[1] and values[2].
    const int64_t low = args.values[1];
    const int64_t high = args.values[2];
    // In 64 bits neither the span (up to 2^32) nor its product with the random number overflows.
    // For 1 and 6, a rand of 0 gives 1, and 32767 gives 1 + 196602 / 32768 = 1 + 5, so both limits
    // can come up.
    const int64_t value = low + int64_t(GameRand()) * (high - low + 1) / (int64_t(GAME_RAND_MAX) + 1);
    context.Assign(args.words[0].c_str(), int32_t(uint32_t(uint64_t(value))));
}

void QuitGame(ScriptContext&, const ScriptArgs&, ScriptFlow&) { GetScriptHost().RequestQuit(); }

// The format must hold exactly one %s, as kNoQuest and kNoNote do. An id too long for the 200-byte
// line is cut, and snprintf still ends it with a NUL.
void ReportMissing(const char* npFormat, const std::string& id)
{
    char line[200];
    std::snprintf(line, sizeof line, npFormat, id.c_str());
    Report(line);
}

constexpr const char* kNoQuest = "ERROR: Quest \"%s\" doesn't exist (check quests.txt)";
constexpr const char* kNoNote = "ERROR: Note \"%s\" doesn't exist (check notes.txt)";

// A missing quest book is reported with the same message as an unknown quest. The report doesn't
// return early, so the sound is played in those cases too.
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

// Completion takes the index that FindQuest gives, plus the current rules clock. Without a book
// the index is -1, which leads to the report and keeps the null pointer from being used.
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

// The pattern has to agree with what the handler reads: Random uses words[0], values[1] and
// values[2], hence "Wvv". Rows are entered in order, so a keyword listed twice would keep its last
// row. Keywords may share a handler, as muc_torture and muc_execute do.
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
    {u"attack", "", CmdAttack},
    {u"playerattack", "", CmdPlayerAttack},
    {u"befriend", "", CmdBefriend},
    {u"grpattack", "W", CmdGroupAttack},
    {u"grpfriend", "W", CmdGroupFriend},
    {u"grplvlfriend", "wW", CmdGroupLevelFriend},
    {u"join", "", CmdJoin},
    {u"unjoin", "W", CmdUnjoin},
    {u"unjoinall", "", CmdUnjoinAll},
    // Health.
    {u"heal", "v", CmdHeal},
    {u"healself", "v", CmdHealSelf},
    {u"killplayer", "", CmdKillPlayer},
    {u"kill", "ww", CmdKill},
    // Money, experience and points.
    {u"getmoney", "v", CmdGetMoney},
    {u"givemoney", "v", CmdGiveMoney},
    {u"addexp", "v", CmdAddExperience},
    {u"addrep", "v", CmdAddReputation},
    {u"addskillpts", "v", CmdAddSkillPoints},
    {u"addattribpts", "v", CmdAddAttributePoints},
    // Items and potions.
    {u"getitem", "W", CmdGetItem},
    {u"destroyplayeritem", "W", CmdDestroyPlayerItem},
    {u"destroyallplayeritems", "", CmdDestroyAllPlayerItems},
    {u"destroyitem", "W", CmdDestroyItem},
    {u"getpotion", "p", CmdGetPotion},
    {u"giveitem", "W", CmdGiveItem},
    {u"giveallitems", "", CmdGiveAllItems},
    {u"giverandomitem", "v", CmdGiveRandomItem},
    {u"addrandomitem", "vvv", CmdAddRandomItem},
    {u"givenewitem", "W", CmdGiveNewItem},
    {u"addnewitem", "vvW", CmdAddNewItem},
    {u"givepotion", "p", CmdGivePotion},
    {u"givenewpotion", "p", CmdGiveNewPotion},
    // Persuasion.
    {u"pers_money", "v", CmdPersuadeMoney},
    {u"pers_threat", "", CmdPersuadeThreat},
    {u"pers_fair", "", CmdPersuadeFair},
    {u"pers_flatter", "", CmdPersuadeFlatter},
    // Moving beings and players.
    {u"transfer", "wwwvv", CmdTransfer},
    {u"transferkill", "wwwvv", CmdTransferKill},
    {u"transferplayer", "wvv", CmdTransferPlayer},
    {u"transferplayertimer", "vwvv", CmdTransferPlayerTimer},
    {u"transferplayertimervideo", "wvwvv", CmdTransferPlayerTimerVideo},
    {u"startact", "vwvv", CmdStartAct},
    {u"player_getnpc", "W", CmdPlayerGetNpc},
    {u"player_putnpcto", "wwvv", CmdPlayerPutNpcTo},
    {u"player_putnpc", "W", CmdPlayerPutNpc},
    // Map objects and beings.
    {u"open", "w", CmdOpen},
    {u"close", "w", CmdClose},
    {u"addbeing", "wvv", CmdAddBeing},
    {u"addbeing_pfriend", "wvv", CmdAddBeingPlayerFriend},
    {u"addbeing_afriend", "wvv", CmdAddBeingAllyFriend},
    {u"replacenpc", "w", CmdReplaceNpc},
    {u"start_im1_vozik", "", CmdStartCart},
    {u"muc_init", "ww", CmdGroupInit},
    {u"muc_inittimer", "vww", CmdGroupInitTimer},
    {u"muc_torture", "", CmdRestartAnimations},
    {u"muc_execute", "", CmdRestartAnimations},
    // Media.
    {u"playsound", "w", CmdPlaySound},
    {u"playmovie", "w", CmdPlayMovie},
};

// The statements by their keyword in lower case.
std::unordered_map<std::u16string, ScriptStatement>& Table()
{
    // Filled on the first call, whoever makes it, so a registration that comes before any lookup
    // replaces built-in rows instead of being overwritten by them later. Keys are folded here just
    // as in lookups.
    static std::unordered_map<std::u16string, ScriptStatement> table = [] {
        std::unordered_map<std::u16string, ScriptStatement> built;
        for (const ScriptStatement& entry : kBuiltIn)
            built[ScriptKeywordKey(entry.keyword)] = entry;
        return built;
    }();
    return table;
}

} // namespace

// Folds A to Z only, whatever the locale, so "SetQuest" gives "setquest". An empty result means no
// usable keyword; registration and lookup both test for it.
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

// A keyword already in the table is replaced, built-in ones included. A null array or a count of 0
// or less does nothing, and rows whose key comes out empty are passed over.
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
    // The pointer leads into the table. An unordered_map doesn't move its elements on a rehash, so
    // it survives later registrations, but registering the same keyword again changes the
    // statement behind it.
    return found == Table().end() ? nullptr : &found->second;
}
