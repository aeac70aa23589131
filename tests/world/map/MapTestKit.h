// Test doubles for the map: the game as the map sees it, talking-object
// dialogues, graphics parts that record their tint, and captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "scene/Interactive.h"
#include "tests/common/TempFolder.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"

namespace maptest {

// A dialogue that "loads" the paths its game lists as existing.
class FakeDialogue : public MapDialogue {
public:
    // Paths in `broken` are there and cannot be read.
    FakeDialogue(const std::set<std::string>& existing, std::vector<std::string>& tried, int& deleted,
                 const std::set<std::string>* broken = nullptr)
        : _existing(existing), _tried(tried), _deleted(deleted), _broken(broken)
    {
    }
    ~FakeDialogue() override { ++_deleted; }
    bool Load(const char* npPath, const char* npNpc) override
    {
        _tried.push_back(npPath);
        _failure = _broken && _broken->count(npPath) ? "it is broken" : "";
        if (!_existing.count(npPath))
            return false;
        loaded = npPath;
        return true;
    }
    std::string GetLoadFailure() const override { return _failure; }
    std::string loaded;

private:
    const std::set<std::string>& _existing;
    std::vector<std::string>& _tried;
    int& _deleted;
    const std::set<std::string>* _broken;
    std::string _failure;
};

class FakeGame : public MapGameLink {
public:
    uint64_t GetRulesTime() override { return now; }
    int GetLocalPlayerBeingIndex() override { return localBeing; }
    int GetLocalPlayerClass() override { return playerClass; }
    MapDialogue* CreateDialogue() override
    {
        return new FakeDialogue(dialogues, tried, deletedDialogues, &brokenDialogues);
    }
    const AmbientAudioInfo* GetAmbientAudioInfo() override { return ambient; }

    uint64_t now = 0;
    int localBeing = 0;
    int playerClass = 0;
    std::set<std::string> dialogues; // paths that load
    std::set<std::string> brokenDialogues; // paths that are there and cannot be read
    std::vector<std::string> tried;  // paths asked for, in order
    int deletedDialogues = 0;
    const AmbientAudioInfo* ambient = nullptr;
};

// Installs a fake game for the life of the object.
class GameScope {
public:
    GameScope() : _old(Map::SetGameLink(&game)) {}
    ~GameScope() { Map::SetGameLink(_old); }
    GameScope(const GameScope&) = delete;
    GameScope& operator=(const GameScope&) = delete;

    FakeGame game;

private:
    MapGameLink* _old;
};

// A graphics part: keeps the tint and alpha mark it is given and answers hit
// tests inside a rectangle.
class FakePart : public Interactive {
public:
    void Update() override {}
    bool HitTest(int x, int y, bool) override { return x >= left && x < right && y >= top && y < bottom; }
    int DoCommand(int, int, int) override { return 0; }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }

    int left = 0, top = 0, right = 0, bottom = 0;
};

// Captures the log in a fresh folder (no message boxes).
class LogCapture {
public:
    LogCapture() : _folder("tm_maplog_")
    {
        _savedFlags = ErrorLog::GetFlags();
        ErrorLog::SetLogFile((_folder / "log.txt").c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    ~LogCapture()
    {
        ErrorLog::CloseLogFile();
        ErrorLog::SetFlags(_savedFlags);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::ifstream in(_folder / "log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }

private:
    testkit::TempFolder _folder;
    uint8_t _savedFlags = 0;
};

} // namespace maptest
