// Finding and restoring the state file a level left in the current-game
// folder when it was last unloaded.
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "world/level/Level.h"
#include "world/level/state/LevelStateFile.h"

namespace {

const char* const kClassSuffixes[3] = {"_pri", "_pal", "_thi"};

} // namespace

bool Game::OpenLevelState(const char* npName, int slot, BufferedFile& file)
{
    if (currentGameFolder.empty() || currentGameFolder == "?")
        return false;
    const char* name = npName ? npName : "";
    const int playerClass = playerMainType < 3 ? playerMainType : 0;

    // The file is named after the graphics base the level loads from; the
    // names used before (level name and class suffix, then the priest's)
    // are tried after it.
    std::vector<std::string> names;
    names.push_back(levelstate::FileName(Level::FindGraphicsBase(name, playerClass).c_str()));
    const std::string suffix = slot == kCreationLevelSlot ? std::string() : kClassSuffixes[playerClass];
    names.push_back(levelstate::FileName((std::string(name) + suffix).c_str()));
    if (playerClass != 0)
        names.push_back(levelstate::FileName((std::string(name) + "_pri").c_str()));

    for (size_t i = 0; i < names.size(); ++i) {
        bool tried = false;
        for (size_t j = 0; j < i; ++j)
            tried = tried || names[j] == names[i];
        if (!tried && file.Open((currentGameFolder + names[i]).c_str(), nullptr, true))
            return true;
    }
    return false;
}

bool Game::RestoreLevelState(int slot, BufferedFile& file)
{
    Level* level = GetLevel(slot);
    if (!level)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!file.Read(chunk, DWORD(sizeof chunk), &got))
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
        if (bytes.size() > savefile::kMaxLevelStateSize) {
            Report(("ERROR when loading level state: larger than a level state can be (level: " +
                    std::string(level->graphicsBase) + ")").c_str());
            return false;
        }
    }
    levelstate::LevelState state;
    std::string error;
    if (!levelstate::Decode(bytes.data(), bytes.size(), state, &error)) {
        if (error.rfind("ERROR", 0) == 0)
            Report(error.c_str());
        else
            Report(("ERROR when loading level state: " + error + " (level: " + level->graphicsBase + ")").c_str());
        return false;
    }
    return levelstate::Apply(*level, state);
}
