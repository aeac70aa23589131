// Finding and reading the state file a level left in the current-game
// folder when it was last unloaded.
#include <algorithm>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "world/level/Level.h"
#include "world/level/state/LevelStateFile.h"

namespace {

// Indexed by player class, so the order must match the class numbers 0 to 2.
const char* const kClassSuffixes[3] = {"_pri", "_pal", "_thi"};

} // namespace

// Builds the candidate file names in order of preference, without duplicates, since OpenLevelState
// takes the first one that opens. A class outside 0 to 2 counts as 0.
std::vector<std::string> Game::LevelStateNames(const char* npName, int slot, int playerClass)
{
    const char* name = npName ? npName : "";
    if (playerClass < 0 || playerClass >= 3)
        playerClass = 0;
    std::vector<std::string> names;
    const auto add = [&](const std::string& file) {
        if (std::find(names.begin(), names.end(), file) == names.end())
            names.push_back(file);
    };
    add(levelstate::FileName(Level::FindGraphicsBase(name, playerClass).c_str()));
    // The creation slot uses the bare level name. Elsewhere class 2 and a level "x" give "x_thi"
    // here and "x_pri" below.
    const std::string suffix = slot == kCreationLevelSlot ? std::string() : kClassSuffixes[playerClass];
    add(levelstate::FileName((std::string(name) + suffix).c_str()));
    if (playerClass != 0)
        add(levelstate::FileName((std::string(name) + "_pri").c_str()));
    return names;
}

// Fails without touching the disk while no game folder is set. The folder is joined to the name as
// it stands, so it must already end in a separator.
bool Game::OpenLevelState(const char* npName, int slot, BufferedFile& file)
{
    if (currentGameFolder.empty() || currentGameFolder == "?")
        return false;
    // The file is named after the graphics base the level loads from; the
    // names used before (level name and class suffix, then the priest's)
    // are tried after it.
    for (const std::string& name : LevelStateNames(npName, slot, playerMainType))
        if (file.Open((currentGameFolder + name).c_str(), nullptr, true))
            return true;
    return false;
}

// Gathers the whole file in memory before decoding it. The level must exist, though it only
// supplies its name for the error reports.
bool Game::ReadLevelState(int slot, BufferedFile& file, levelstate::LevelState& state)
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
        // A short read marks the end. A file of exactly 65536 bytes takes a second read, which
        // adds nothing and stops here.
        if (got < sizeof chunk)
            break;
        // Checked after each full chunk, so an oversized file is given up early instead of filling
        // memory.
        if (bytes.size() > savefile::kMaxLevelStateSize) {
            Report(("ERROR when loading level state: larger than a level state can be (level: " +
                    std::string(level->graphicsBase) + ")").c_str());
            return false;
        }
    }
    std::string error;
    if (!levelstate::Decode(bytes.data(), bytes.size(), state, &error)) {
        // A message that already begins with "ERROR" is reported unchanged; others get the prefix
        // and the level's name.
        if (error.rfind("ERROR", 0) == 0)
            Report(error.c_str());
        else
            Report(("ERROR when loading level state: " + error + " (level: " + level->graphicsBase + ")").c_str());
        return false;
    }
    return true;
}
