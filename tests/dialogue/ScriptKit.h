// A script host double and a fixture that installs it, with levels made by
// hand and beings from the beings' test kit.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "tests/world/beings/BeingKit.h"
#include "world/level/Level.h"

namespace scriptkit {

// Answers the script engine from plain public fields and writes down what scripts ask for, so a
// test sets fields, runs a script and compares the records. ScriptFixture puts this host in place,
// hands it a note book and a quest book, and fills its level table through MakeLevel. The host
// only borrows these pointers: the fixture owns the levels and beings, and TearDown brings back
// the host that was there before.
class FakeHost : public ScriptHost {
public:
    // A slot outside 0 to 17 gives null, and so does one in range that no test has filled.
    Level* GetLevel(int slot) override { return slot >= 0 && slot < 18 ? levels[slot] : nullptr; }
    NoteBook* GetNoteBook() override { return notes; }
    QuestBook* GetQuestBook() override { return quests; }
    bool IsNetworkClient() override { return client; }
    // Both outputs become -1 before the lookup, so a caller that ignores the result still sees no
    // level and no being.
    bool GetPlayerBeing(int slot, int* level, int* being) override
    {
        *level = *being = -1;
        auto found = players.find(slot);
        if (found == players.end())
            return false;
        *level = found->second.first;
        *being = found->second.second;
        return true;
    }
    int GetAlignment() override { return alignment; }
    // Holds the value within -50 to 50: a script that asks for 70 leaves 50.
    void SetAlignment(int value) override { alignment = value < -50 ? -50 : value > 50 ? 50 : value; }
    int GetFame() override { return fame; }
    void SetFame(int value) override { fame = value; }
    void RequestQuit() override { ++quitRequests; }
    void PlayLocalPlayerSound(const char* sound) override { sounds.push_back(sound); }
    int FindItemType(const char* name) override
    {
        // Looks up with find, since indexing the map would add the unknown name as type 0.
        auto found = itemTypes.find(name);
        return found == itemTypes.end() ? -1 : found->second;
    }
    int64_t GetRulesClock() override { return clock; }
    // The pair is ordered: {being, other} in the set makes being hostile to other, not the
    // reverse. The level is ignored.
    bool IsHostile(int, int being, int other) override { return hostile.count({being, other}) != 0; }
    int GetPopularity(int level, int being) override
    {
        // Goes through GetLevel so that a bad slot ends in 0 and does not index past the table.
        Level* l = GetLevel(level);
        Being* b = l ? l->GetBeing(being) : nullptr;
        return b ? b->popularity : 0;
    }
    int GetPersuasionChance(int, int, int, int kind) override { return persuasion; }
    void AwardExperience(int level, int being, int victim, int amount) override
    {
        experience.push_back({level, being, victim, amount});
    }
    void MessageToAllPlayers(int colourKind, const char* id) override
    {
        messages.push_back(std::to_string(colourKind) + " " + id);
    }

    // The game's services of the world statements, written down as
    // "service arguments" lines; game events are kept whole.
    int GetLocalPlayerSlot() override { return localSlot; }
    int GetDifficulty() override { return difficulty; }
    bool MoveBeingAcrossLevels(const char* from, const char* name, const char* to, int x, int y, bool kill) override
    {
        // Gives "move from|name|to|x|y", with "|kill" at the end only when the flag is set.
        Call("move", std::string(from) + "|" + name + "|" + to + "|" + std::to_string(x) + "|" + std::to_string(y) +
                         (kill ? "|kill" : ""));
        return true;
    }
    bool KillBeingInLevel(const char* level, const char* name) override
    {
        Call("kill", std::string(level) + "|" + name);
        return true;
    }
    bool RequestLocalLevelChange(int source, const char* level, int x, int y) override
    {
        Call("levelchange", std::to_string(source) + "|" + level + "|" + std::to_string(x) + "|" + std::to_string(y));
        return true;
    }
    bool QueueGameEvent(uint8_t* record) override
    {
        // The event proper starts 255 bytes into the record, and its first four bytes hold its
        // size.
        const uint8_t* event = record + 255;
        // Low byte first: bytes 4, 1, 0, 0 give 4 + 256 = 260. The top byte is made unsigned
        // before its shift, which can reach the sign bit.
        const int32_t size = int32_t(event[0] | event[1] << 8 | event[2] << 16 | uint32_t(event[3]) << 24);
        // Keeps the 255 leading bytes too, so a size of 260 stores 515 bytes and a test finds the
        // event at offset 255.
        gameEvents.emplace_back(record, record + 255 + size);
        // The host takes over the record, which must come from new[]. The copy above has to be
        // made first, and the caller may not touch the record afterwards.
        delete[] record;
        return true;
    }
    bool StartAct(int act, const char* level, int x, int y) override
    {
        Call("act", std::to_string(act) + "|" + level + "|" + std::to_string(x) + "|" + std::to_string(y));
        return true;
    }
    bool PlayVideo(const char* name) override
    {
        Call("video", name);
        return true;
    }
    void Call(const std::string& service, const std::string& arguments) { calls.push_back(service + " " + arguments); }

    Level* levels[18] = {};
    NoteBook* notes = nullptr;
    QuestBook* quests = nullptr;
    bool client = false;
    std::map<int, std::pair<int, int>> players; // active slots: level slot, being
    int alignment = 0;
    int fame = 1;
    int quitRequests = 0;
    std::vector<std::string> sounds;
    std::map<std::string, int> itemTypes;
    // Stands still unless a test moves it, so two readings in one script agree.
    int64_t clock = 5000;
    std::set<std::pair<int, int>> hostile;
    int persuasion = 3;
    struct Award {
        int level, being, victim, amount;
        bool operator==(const Award&) const = default;
    };
    std::vector<Award> experience;
    std::vector<std::string> messages;
    int localSlot = 0;
    int difficulty = 1;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> gameEvents;
};

// A derived fixture that overrides SetUp calls this one first. It must also bind locals to the
// context with context.Set, which is not done here; without that, Var has nothing to read.
class ScriptFixture : public beingkit::BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        previous = SetScriptHost(&host);
        host.notes = &notes;
        host.quests = &quests;
        // Global variables outlive a single test, so they are cleared both here and in TearDown.
        ClearGlobalScriptVariables();
    }
    void TearDown() override
    {
        // The levels hold bare pointers to beings that the fixture owns, so every slot is emptied
        // before the levels are destroyed.
        for (auto& level : levels)
            for (int i = 0; i < Level::kBeingSlots; ++i)
                level->beings[i] = nullptr;
        levels.clear();
        ClearGlobalScriptVariables();
        SetScriptHost(previous);
        BeingFixture::TearDown();
    }

    // A level in a slot, named so.
    Level& MakeLevel(int slot, const char* name = "village")
    {
        // Each level has its own allocation, so the returned reference stays valid when later
        // calls make the vector grow.
        levels.push_back(std::make_unique<Level>());
        Level& level = *levels.back();
        level.slot = slot;
        std::snprintf(level.name, sizeof level.name, "%s", name);
        // The slot indexes the table directly and must be 0 to 17. A second level for the same
        // slot replaces the first in the host, while the first lives on until TearDown.
        host.levels[slot] = &level;
        return level;
    }
    // A plain being at an index of the level, owned by the fixture.
    Being& AddBeing(Level& level, int index, const char* name = "")
    {
        beings.push_back(Plain(index));
        Being& being = *beings.back();
        being.levelSlot = level.slot;
        std::snprintf(being.name, sizeof being.name, "%s", name);
        level.beings[index] = &being;
        return being;
    }

    // Runs a script on the context with local variables; the end flag is
    // asked for only when given.
    bool Run(const std::u16string& script, bool* end = nullptr, bool* trade = nullptr, int32_t* back = nullptr)
    {
        // A null pointer means the caller does not ask for that result. The first false says that
        // the text still has to be expanded.
        return context.Run(end, trade, back, script.c_str(), false, false);
    }
    // Gives -999 for a variable that was never set; counting first keeps the lookup from adding
    // the name to the map.
    int Var(const char16_t* name) { return locals.count(name) ? locals[name] : -999; }

    FakeHost host;
    ScriptHost* previous = nullptr;
    NoteBook notes;
    QuestBook quests;
    ScriptVariableMap locals;
    ScriptContext context;
    std::vector<std::unique_ptr<Level>> levels;
    std::vector<std::unique_ptr<Being>> beings;
};

} // namespace scriptkit
