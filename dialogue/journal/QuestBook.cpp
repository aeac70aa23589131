/*
 * Tracks each quest by three times, written, completed and failed, where 0 means the event has not
 * happened. CheckConditions drives the automatic part: it evaluates the condition texts and passes
 * the quests whose condition holds to CompleteQuest or FailQuest. Completing may run the quest's
 * action script, which can change what other conditions see. Writing and completing may come in
 * either order, and both call GrantReward, which pays nothing until both times are set. Ids are
 * resolved to an index through FindQuest, and a negative index means an unknown quest.
 */
#include "dialogue/journal/Journal.h"

#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr int kPlayerSlots = 16;

// Keeps a clock reading of 0 from looking like "not yet": 0 is stored as 1, while 5000 stays 5000.
int64_t Stamp(int64_t time) { return time ? time : 1; }

} // namespace

int QuestBook::FindQuest(const char* npId) const { return _index.Find(quests, npId); }

bool QuestBook::IsWritten(const char* npId) const
{
    const int index = FindQuest(npId);
    return index >= 0 && quests.data[index].timeWritten != 0;
}

int64_t QuestBook::GetCompletedTime(const char* npId) const
{
    const int index = FindQuest(npId);
    return index >= 0 ? quests.data[index].timeCompleted : 0;
}

bool QuestBook::WriteQuest(const char* npId)
{
    const int index = FindQuest(npId);
    if (index < 0)
        return false;
    // A quest already written counts as success, but brings no second message and no new call to
    // GrantReward.
    if (quests.data[index].timeWritten != 0)
        return true;
    ScriptHost& host = GetScriptHost();
    quests.data[index].timeWritten = Stamp(host.GetRulesClock());
    // Pays here only when the quest was completed before it was written; otherwise the call in
    // CompleteQuest does it later.
    GrantReward(index);
    host.MessageToAllPlayers(2, "QuestWritten");
    return true;
}

bool QuestBook::UnwriteQuest(const char* npId)
{
    const int index = FindQuest(npId);
    if (index < 0)
        return false;
    Quest& quest = quests.data[index];
    // A completed quest stays written. This and a quest that was not written still return true, so
    // false means only an unknown id.
    if (quest.timeCompleted != 0 || quest.timeWritten == 0)
        return true;
    quest.timeWritten = 0;
    GetScriptHost().MessageToAllPlayers(2, "QuestUnWritten");
    return true;
}

bool QuestBook::CompleteQuestById(const char* npId, int64_t time)
{
    const int index = FindQuest(npId);
    return index >= 0 && CompleteQuest(index, time);
}

bool QuestBook::CompleteQuest(int index, int64_t time)
{
    if (index < 0 || uint32_t(index) >= quests.count || quests.data[index].timeCompleted != 0)
        return false;
    ScriptHost& host = GetScriptHost();
    // Stamped before the action runs, so a script that tries to complete this same quest again is
    // turned away by the check above.
    quests.data[index].timeCompleted = Stamp(time);
    host.MessageToAllPlayers(2, "QuestCompleted");
    host.PlayLocalPlayerSound("UI\\DoneQuest");
    if (quests.data[index].action[0]) {
        // The context does not own the text it reads, so the run works on a copy that stays valid
        // whatever the script does to the quest table.
        const std::u16string action = quests.data[index].action;
        ScriptContext context;
        context.Run(nullptr, nullptr, nullptr, action.c_str(), false, false);
    }
    GrantReward(index);
    return true;
}

bool QuestBook::FailQuestById(const char* npId, int64_t time)
{
    const int index = FindQuest(npId);
    return index >= 0 && FailQuest(index, time);
}

bool QuestBook::FailQuest(int index, int64_t time)
{
    if (index < 0 || uint32_t(index) >= quests.count || quests.data[index].timeFailed != 0)
        return false;
    quests.data[index].timeFailed = Stamp(time);
    return true;
}

void QuestBook::GrantReward(int index)
{
    if (index < 0 || uint32_t(index) >= quests.count)
        return;
    const Quest& quest = quests.data[index];
    if (quest.timeWritten == 0 || quest.timeCompleted == 0)
        return;
    ScriptHost& host = GetScriptHost();
    static constexpr int kPoints[4] = {1, 2, 3, 0};
    // GetSize must stay within 0..3, the bounds of the table. The same points raise fame and shift
    // alignment up for a good quest or down for an evil one.
    const int points = kPoints[quest.GetSize()];
    host.SetFame(host.GetFame() + points);
    if (quest.GetAlignment() == Quest::kGood)
        host.SetAlignment(host.GetAlignment() + points);
    else if (quest.GetAlignment() == Quest::kEvil)
        host.SetAlignment(host.GetAlignment() - points);

    int firstLevel = -1, firstBeing = -1;
    // Experience goes through the being of player slot 0; when that slot is inactive or in no
    // level, neither experience nor money is handed out.
    if (!host.GetPlayerBeing(0, &firstLevel, &firstBeing) || firstLevel < 0)
        return;
    const int32_t exp = quest.exp;
    const int64_t money = quest.money;
    host.AwardExperience(firstLevel, 0, -1, exp);
    int active = 0;
    for (int slot = 0; slot < kPlayerSlots; ++slot) {
        int levelSlot = -1, being = -1;
        if (host.GetPlayerBeing(slot, &levelSlot, &being))
            ++active;
    }
    if (active == 0)
        return;
    // Signed: a negative reward is a negative share for everyone.
    const int64_t share = (money + active - 1) / active;
    // Positive money is rounded up: 100 for 3 active slots gives (100 + 2) / 3 = 34 each. An
    // active slot that is in no level counts in the division but receives nothing.
    for (int slot = 0; slot < kPlayerSlots; ++slot) {
        int levelSlot = -1, being = -1;
        if (!host.GetPlayerBeing(slot, &levelSlot, &being) || levelSlot < 0)
            continue;
        Level* level = host.GetLevel(levelSlot);
        if (Being* b = level ? level->GetBeing(being) : nullptr)
            b->ChangeMoney(int32_t(share), false);
    }
}

bool QuestBook::CheckConditions(int levelIndex, int beingIndex)
{
    ScriptHost& host = GetScriptHost();
    if (host.IsNetworkClient())
        return true;
    ScriptContext context;
    auto holds = [&](const char16_t* npCondition) {
        // Bound again for each condition: an action run in between may
        // have moved or removed beings.
        context.Set(levelIndex, beingIndex, -1, nullptr);
        bool result = false;
        // An empty condition never holds, and one that fails to parse counts as not holding.
        return npCondition[0] && context.EvaluateCondition(&result, npCondition, false) && result;
    };
    bool changed = true;
    // Repeats until a pass changes nothing, because the action of one quest can make the condition
    // of an earlier one true. Each further pass needs a completed or failed time that went from 0
    // to set, which is what ends the loop.
    while (changed) {
        changed = false;
        for (uint32_t i = 0; i < quests.count; ++i) {
            if (quests.data[i].timeCompleted != 0)
                continue;
            if (holds(quests.data[i].cond) && CompleteQuest(int(i), host.GetRulesClock()))
                changed = true;
            if (quests.data[i].timeFailed == 0 && holds(quests.data[i].condFailed) &&
                FailQuest(int(i), host.GetRulesClock()))
                changed = true;
        }
    }
    return true;
}
