// Saved games under test: a game on the fake world whose levels write their
// state files into a current-game folder of the test, a save root of the
// test, links of the saves that keep their books in memory, and the
// recording services of the interaction's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/game/saves/GameSaveFormat.h"
#include "foundation/StrUtil.h"
#include "tests/app/game/GameKit.h"
#include "tests/app/game/InteractionKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/world/LevelStateWriter.h"
#include "tools/kit/app/SaveGameWriter.h"

namespace savekit {

class FakeSaveLinks final : public GameSaveLinks {
public:
    std::vector<Note> notes;
    std::vector<Quest> quests;
    std::map<std::u16string, int32_t> variables;
    int64_t rulesClock = 0;
    int rulesResets = 0;
    // The facing and the party leader are kept on the fake world's beings,
    // which a level made later (perhaps at a deleted one's address) starts
    // without.
    gamekit::FakeWorld* world = nullptr;
    std::vector<std::string> turns; // "being direction"

    std::vector<Note> GetNotes() override { return notes; }
    std::vector<Quest> GetQuests() override { return quests; }
    Note* FindNote(const char* npId)
    {
        for (Note& n : notes)
            if (StrCmpI(n.id.c_str(), npId) == 0)
                return &n;
        return nullptr;
    }
    Quest* FindQuest(const char* npId)
    {
        for (Quest& q : quests)
            if (StrCmpI(q.id.c_str(), npId) == 0)
                return &q;
        return nullptr;
    }
    bool HasNote(const char* npId) override { return FindNote(npId) != nullptr; }
    bool HasQuest(const char* npId) override { return FindQuest(npId) != nullptr; }
    void SetNoteTime(const char* npId, int64_t written) override
    {
        if (Note* n = FindNote(npId))
            n->written = written;
    }
    void SetQuestTimes(const char* npId, int64_t written, int64_t completed, int64_t failed) override
    {
        if (Quest* q = FindQuest(npId)) {
            q->written = written;
            q->completed = completed;
            q->failed = failed;
        }
    }
    void ResetBooks() override
    {
        for (Note& n : notes)
            n.written = 0;
        for (Quest& q : quests)
            q.written = q.completed = q.failed = 0;
    }
    std::vector<std::pair<std::u16string, int32_t>> GetVariables() override
    {
        return {variables.begin(), variables.end()};
    }
    void SetVariable(const char16_t* npName, int32_t value) override { variables[npName] = value; }
    void ClearVariables() override { variables.clear(); }
    int64_t GetRulesClock() override { return rulesClock; }
    void SetRulesClock(int64_t time) override { rulesClock = time; }
    void ResetRules() override
    {
        ++rulesResets;
        rulesClock = 0;
    }
    int GetFacing(Level& level, int being) override
    {
        const gamekit::FakeBeing* b = world->Find(level, being);
        return b ? b->facing : -1;
    }
    void TurnTo(Level& level, int being, int direction) override
    {
        if (gamekit::FakeBeing* b = world->Find(level, being))
            b->facing = direction;
        turns.push_back(std::to_string(being) + " " + std::to_string(direction));
    }
    void SetPartyLeader(Level& level, int being, int playerSlot) override
    {
        if (gamekit::FakeBeing* b = world->Find(level, being))
            b->partyLeader = playerSlot;
    }
};

class SaveTest : public gamekit::GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        services = new gamekit::FakeServices;
        game->SetServices(services);
        links = new FakeSaveLinks;
        links->world = world;
        game->SetSaveLinks(links);
        root = folder.path + "/saves/";
        current = folder.path + "/current/";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(current);
        game->saveGamesFolder = root;
        game->currentGameFolder = current;
        // A level's state file: a small valid one; the flags it was written with.
        world->onSaveState = [this](Level& level, int flags) {
            if (failStates)
                return false;
            stateFlags.push_back(flags);
            return testkit::WriteFileBytes(current + "Level_" + level.graphicsBase + ".sta", StateBytes());
        };
    }

    static std::string StateBytes()
    {
        const std::vector<uint8_t> bytes = kit::SmallSta().Bytes();
        return std::string(bytes.begin(), bytes.end());
    }

    // A level in a slot with its graphics base.
    Level* Put(int slot, const char* npName, const char* npBase)
    {
        Level* level = PutLevel(slot, npName);
        SafeStrCopy(level->graphicsBase, sizeof level->graphicsBase, npBase);
        return level;
    }

    std::string Entry(const std::string& save, const std::string& name)
    {
        std::string data;
        EXPECT_TRUE(kit::ReadArchiveEntry(root + save + "/save.npk", name, &data)) << name;
        return data;
    }
    std::vector<std::string> Entries(const std::string& save)
    {
        std::vector<kit::ArchiveListing> listing;
        EXPECT_TRUE(kit::ListArchive(root + save + "/save.npk", &listing));
        std::vector<std::string> names;
        for (const auto& e : listing)
            names.push_back(e.path);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The main record of a save as 8-bit text (the UTF-16 units' low bytes,
    // without the byte-order mark).
    std::string Record(const std::string& save)
    {
        const std::string bytes = Entry(save, "main_save_data.dat");
        std::string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += bytes[i];
        return text;
    }
    // The names in a folder; the save root's lock file is left out.
    std::vector<std::string> Files(const std::string& path)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path))
            if (e.path().filename() != ".lock")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testkit::TempFolder folder{"tm_saves_"};
    std::string root, current;
    gamekit::FakeServices* services = nullptr;
    FakeSaveLinks* links = nullptr;
    bool failStates = false;
    std::vector<int> stateFlags;
};

} // namespace savekit
