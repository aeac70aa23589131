// Loading a saved game, ending the running game and the current-game folder.
//
// A load reads and checks the whole main record, the names of the archive's
// level states, each state against the level it is restored into (with the
// check restoring it makes), the room each level has for the characters
// and every character's entry before the running game is ended, so that a
// damaged save, or one that does not fit the game's levels, costs the
// player nothing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/TagReader.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "platform/files/Files.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/level/Level.h"
#include "world/level/LevelBeingCount.h"
#include "world/level/state/LevelStateFile.h"

namespace {

// The positions the game gives a being: 0 to 30000 on each axis (any other
// is reported as an error where a being is moved).
constexpr int32_t kMaxSavedPosition = 30000;

std::string BeingEntryName(int fileid)
{
    char name[32];
    std::snprintf(name, sizeof name, "Being_%d.stt", fileid);
    return name;
}

// An entry the load copies out as a level state: "Level_" and more.
bool IsLevelStateEntry(const char* npName)
{
    return npName && std::strlen(npName) > 5 && StrCmpI(std::string(npName, 6).c_str(), "Level_") == 0;
}

// Reads a whole entry of the save; false for a missing entry, one that claims
// more than `limit` bytes (nothing of it is read then) or one cut short.
bool ReadSaveEntry(HarnelArchive& archive, const std::string& name, size_t limit, std::vector<BYTE>& out)
{
    HANDLE entry = archive.OpenFile(name.c_str(), GENERIC_READ);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    const bool read = archive.ReadWhole(entry, out, DWORD(limit));
    archive.CloseFile(entry);
    return read;
}

} // namespace

// ---- the links --------------------------------------------------------------------------------

void Game::SetSaveLinks(GameSaveLinks* npLinks)
{
    if (npLinks)
        saveLinks.reset(npLinks);
}

GameSaveLinks& Game::SaveLinks()
{
    if (!saveLinks)
        saveLinks.reset(CreateDefaultGameSaveLinks());
    return *saveLinks;
}

// ---- the current-game folder -------------------------------------------------------------------

void Game::ClearCurrentGameFolder()
{
    if (currentGameFolder.empty() || currentGameFolder == "?")
        return;
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((currentGameFolder + "*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    for (const std::string& name : names)
        DeleteFileA((currentGameFolder + name).c_str());
}

void Game::ResetSessionTimers()
{
    ambientLastRun = 0;
    ResetAmbientTrackSlots();
    SaveLinks().ResetRules();
}

// ---- ending a game ----------------------------------------------------------------------------

bool Game::EndGame()
{
    // 1.
    if (theApplication && theApplication->network && theApplication->network->running)
        theApplication->network->Close();
    // 2. The ambient sounds go with the levels (their waves are released and
    //    their track slots freed).
    StopAmbientSounds(-1);
    const bool local = localPlayerSlot >= 0 && localPlayerSlot < kPlayerSlots;
    if (local)
        SetPlayerBeing(localPlayerSlot, -1);
    // 3.
    for (int slot = 0; slot < kGameLevelSlots; ++slot)
        if (levels[slot])
            UnloadLevel(slot, 0);
    if (Level* creation = levels[kCreationLevelSlot])
        for (int i = 0; i < kBeingSlots; ++i)
            if (world->HasBeing(*creation, i))
                world->RemoveBeing(*creation, i);
    // 4.
    ClearCurrentGameFolder();
    // 5.
    if (local)
        RemovePlayer(localPlayerSlot, 0, 4);
    // 6.
    for (uint8_t* record : levelEvents)
        delete[] record;
    levelEvents.count = 0;
    // 7, 8.
    SaveLinks().ResetBooks();
    SaveLinks().ClearVariables();
    // 9.
    if (ui)
        if (DialogWindow* console = ui->FindDlgWnd("consoleinfobox_sb"))
            console->RemoveTextParts();
    // 10.
    if (SoundManager* sound = theApplication ? theApplication->sound : nullptr)
        for (int slot = 0; slot <= 6; ++slot)
            sound->PlayTrack(slot, "", SoundCategory(slot == 0 ? 0 : 6), -1, 2000);
    // 11.
    ambientArea = -1;
    return SetState(kMainMenu, false);
}

// ---- loading ----------------------------------------------------------------------------------

bool Game::LoadGame(const char* npSaveName, bool* npMissing)
{
    if (npMissing)
        *npMissing = false;
    // A refused save is said to the player, who saw nothing happen.
    const auto refused = [&] {
        if (localPlayerSlot >= 0 && state != kMainMenu)
            Services().MessageToPlayer(localPlayerSlot, 1, "LoadFailed");
        return false;
    };
    char line[300];
    std::snprintf(line, sizeof line, "INFO: Loading game \"%s\"", npSaveName ? npSaveName : "");
    ErrorLog::WriteLine(line);
    // The saves on their way to the disk are in their places first.
    FinishSaves();
    // 1. A save that does not open changes nothing.
    if (!IsValidSaveName(npSaveName))
        return false;
    {
        HarnelArchive check;
        const std::string path = saveGamesFolder + npSaveName + "\\" + savefile::kArchiveName;
        const DWORD opened = check.OpenArchive(path.c_str(), GENERIC_READ);
        if (opened != 0) {
            // A save that is not there is no error; one that is there and
            // cannot be read is damaged.
            if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
                if (npMissing)
                    *npMissing = true;
                return false;
            }
            Report(("ERROR: LoadGame: the save \"" + std::string(npSaveName) +
                    "\" cannot be read: its archive is damaged or unreadable (error " + std::to_string(opened) + ")")
                       .c_str());
            return refused();
        }
        check.CloseArchives();
    }
    // 2.
    ResetStartConfigTestOptions();
    ResetSessionTimers();
    // 3, 4.
    int64_t time = 0;
    int playerBeing = -1;
    const int32_t stateBefore = state;
    const bool ok = ReadSaveGame(npSaveName, &time, &playerBeing);
    if (ui)
        ui->loadingScreen->Stop();
    // A save refused before the running game was ended (EndGame leaves the
    // main menu's state) changes nothing: that game goes on.
    if (!ok && state == stateBefore && stateBefore != kMainMenu)
        return refused();
    // 5.
    if (ok) {
        pauseTime = time;
        SetGameTime(time);
        autosaveTime = GameClock::gameTime;
        // The loaded beings stand where their level states put them, in the
        // middle of the same moves: the end of the pause must not start
        // their animations again as a return from the menu does.
        pausedByMenu = 0;
        if (ui)
            ui->ClearMenuChoice();
        SetState(kRunning, false);
    } else {
        SetState(kMainMenu, false);
    }
    // 6, 7.
    ShowStateUI();
    if (ok)
        SetPlayerBeing(localPlayerSlot, playerBeing);
    return ok;
}

bool Game::ReadSaveGame(const char* npSaveName, int64_t* npTime, int* npPlayerBeing)
{
    *npPlayerBeing = -1;
    if (!IsValidSaveName(npSaveName))
        return false;

    // 2. The archive and its main record.
    HarnelArchive archive;
    const std::string path = saveGamesFolder + npSaveName + "\\" + savefile::kArchiveName;
    if (archive.OpenArchive(path.c_str(), GENERIC_READ) != 0)
        return false;
    SaveRecord record;
    {
        TagReader reader;
        if (!reader.Open(savefile::kMainRecordName, &archive)) {
            Report("ERROR: LoadGame: the save has no main record");
            return false;
        }
        std::string error;
        if (!savefile::ReadMainRecord(reader, SaveLinks(), record, &error)) {
            Report(("ERROR: LoadGame: the main record is damaged: " + error).c_str());
            return false;
        }
    }

    // Everything the load needs must be there before the running game ends.
    if (record.characters.empty()) {
        Report("ERROR: LoadGame: the save holds no character");
        return false;
    }
    std::set<int32_t> fileids;
    for (const SavedCharacterInfo& c : record.characters) {
        if (archive.FindEntry(nullptr, BeingEntryName(c.fileid).c_str()) < 0) {
            Report("ERROR: LoadGame: a character of the save is missing");
            return false;
        }
        // Each character entry is one being: a second record of it would
        // make a copy of it (of the player's own character, as a companion).
        if (!fileids.insert(c.fileid).second) {
            Report("ERROR: LoadGame: the save names a character twice");
            return false;
        }
    }
    // The game's values within their ranges: player type 0 priest, 1 paladin,
    // 2 thief; game type 0 single player, 1 cooperative, 2 deathmatch;
    // difficulty 0 to 2.
    const auto outside = [](const std::optional<int32_t>& value) { return value && (*value < 0 || *value > 2); };
    if (outside(record.playerType) || outside(record.gameType) || outside(record.difficulty)) {
        Report("ERROR: LoadGame: the save holds a player type, game type or difficulty the game does not have");
        return false;
    }
    // A character stands inside its level, within the positions the game
    // gives any being.
    for (const SavedCharacterInfo& c : record.characters)
        if (c.x < 0 || c.x > kMaxSavedPosition || c.y < 0 || c.y > kMaxSavedPosition) {
            Report("ERROR: LoadGame: a character of the save stands outside its level");
            return false;
        }
    // A save holds no folders; its level states are plain names.
    const DWORD entries = archive.CountFolderEntries(nullptr);
    for (DWORD i = 0; i < entries; ++i) {
        const char* name = archive.GetEntryName(i);
        if (archive.GetEntryFolder(i) || !name ||
            (IsLevelStateEntry(name) && !savefile::IsLevelStateEntryName(name))) {
            Report("ERROR: LoadGame: the save holds a level state under a name it may not have");
            return false;
        }
    }
    if (currentGameFolder.empty() || currentGameFolder == "?") {
        Report("ERROR: LoadGame: no folder for the running game's state");
        return false;
    }
    // Every level a character stands in must be one the game has.
    for (const SavedCharacterInfo& c : record.characters) {
        if (FindLoadedLevel(c.levelName) < 0 && !world->KnowsLevel(c.levelName)) {
            Report("ERROR: LoadGame: a character of the save stands in a level the game does not have");
            return false;
        }
    }
    // Each level takes the player's own character in the player's slot and
    // its companions in the slots of the other beings; the levels the
    // characters stand in must all be loaded at once.
    struct LevelOfCharacters {
        std::string name;
        size_t first = 0, last = 0; // its first and last characters
        int companions = 0;
    };
    std::vector<LevelOfCharacters> characterLevels; // in the order of their first characters (case ignored)
    for (size_t n = 0; n < record.characters.size(); ++n) {
        const char* levelName = record.characters[n].levelName;
        auto level = std::find_if(characterLevels.begin(), characterLevels.end(),
                                  [&](const auto& l) { return StrCmpI(l.name.c_str(), levelName) == 0; });
        if (level == characterLevels.end())
            level = characterLevels.insert(characterLevels.end(), {levelName, n, n, 0});
        level->last = n;
        if (n > 0 && ++level->companions > kBeingSlots - kPlayerSlots) {
            Report("ERROR: LoadGame: the save places more characters in a level than it has room for");
            return false;
        }
    }
    if (characterLevels.size() > size_t(kGameLevelSlots)) {
        Report("ERROR: LoadGame: the save's characters stand in more levels than the game holds at once");
        return false;
    }
    // The level states carried into the running game: those of levels the
    // game has (a state of another level is left in the save with a warning).
    std::vector<DWORD> states;
    for (DWORD i = 0; i < entries; ++i) {
        const char* name = archive.GetEntryName(i);
        if (!IsLevelStateEntry(name))
            continue;
        if (!world->KnowsLevelState(name)) {
            ErrorLog::WriteLine((std::string("WARNING: LoadGame: the save's ") + name +
                                 " belongs to no level the game has: left out").c_str());
            continue;
        }
        states.push_back(i);
    }
    // What the load reads, counted from the sizes the directory gives before
    // any of it is read: no save the game writes comes near the budget.
    uint64_t total = 0;
    const auto count = [&](int index) {
        if (const HarnelArchive::DirEntry* entry = index >= 0 ? archive.GetEntry(DWORD(index)) : nullptr)
            total += entry->size;
    };
    count(archive.FindEntry(nullptr, savefile::kMainRecordName));
    for (const SavedCharacterInfo& c : record.characters)
        count(archive.FindEntry(nullptr, BeingEntryName(c.fileid).c_str()));
    for (const DWORD i : states)
        count(int(i));
    if (total > savefile::kMaxLoadedBytes) {
        Report(("ERROR: LoadGame: the save holds more than a game can (" + std::to_string(total >> 20) +
                " MB to read, " + std::to_string(savefile::kMaxLoadedBytes >> 20) + " MB at most)")
                   .c_str());
        return false;
    }
    // Each level state whole, and fitting its level as restoring it would
    // find it (the check restoring it makes), before anything is copied;
    // the beings it places take slots of the level's other beings.
    const int playerClass = record.playerType ? *record.playerType : playerMainType;
    // What a level is like is read once for all states of one name (case
    // ignored), and each projectile file is made once: a save of many
    // states costs what their bytes do.
    std::map<std::string, std::optional<levelstate::LevelFit>> fits;
    std::set<std::string> projectiles;
    // The state each level of the load is restored from: the first of its
    // names the save holds (the creation level's is "Level_.sta").
    const auto stateOf = [&](const std::string& levelName) -> int {
        const int slot = levelName.empty() ? kCreationLevelSlot : -1;
        for (const std::string& file : LevelStateNames(levelName.c_str(), slot, playerClass))
            for (size_t k = 0; k < states.size(); ++k)
                if (StrCmpI(archive.GetEntryName(states[k]), file.c_str()) == 0)
                    return int(k);
        return -1;
    };
    std::map<int, levelstate::LevelState> restored; // by index of states
    std::set<int> needed{stateOf("")};
    for (const LevelOfCharacters& level : characterLevels)
        needed.insert(stateOf(level.name));
    for (size_t k = 0; k < states.size(); ++k) {
        const char* name = archive.GetEntryName(states[k]);
        std::vector<BYTE> bytes;
        levelstate::LevelState state;
        std::string error;
        if (!ReadSaveEntry(archive, name, savefile::kMaxLevelStateSize, bytes) ||
            !levelstate::Decode(bytes.data(), bytes.size(), state, &error)) {
            Report((std::string("ERROR: LoadGame: the save's ") + name + " is damaged").c_str());
            return false;
        }
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        auto known = fits.find(key);
        if (known == fits.end()) {
            levelstate::LevelFit fit;
            known = fits.emplace(key, world->GetLevelFit(name, playerClass, &fit) ? std::optional(fit) : std::nullopt)
                        .first;
        }
        if (known->second) {
            const std::string base(name + 6, std::strlen(name) - 10);
            if (!levelstate::CheckFit(state, *known->second, base.c_str(), &error, &projectiles)) {
                Report((std::string("ERROR: LoadGame: the save's ") + name + " does not fit its level: " + error)
                           .c_str());
                return false;
            }
        }
        if (needed.count(int(k)))
            restored.emplace(int(k), std::move(state));
    }
    // The characters share a level's slots for other beings with every
    // being its load makes: those of its state, or of its map when it loads
    // fresh, and those the level events add as the levels of the load load
    // (levelbeings::Count, which the level's load counts with too). The
    // creation level is loaded throughout; the others load in the order of
    // their first characters.
    std::vector<levelbeings::Load> loads;
    const auto stateAt = [&](int k) { return k >= 0 ? &restored.at(k) : nullptr; };
    const auto queuedFor = [&](const std::string& levelName) {
        std::vector<levelbeings::Event> events;
        for (const std::vector<uint8_t>& e : record.events)
            if (e.size() > size_t(kEventNameSize) &&
                StrCmpI(reinterpret_cast<const char*>(e.data()), levelName.c_str()) == 0)
                events.push_back({e.data() + kEventNameSize, e.size() - size_t(kEventNameSize)});
        return events;
    };
    loads.push_back({"", stateAt(stateOf("")), queuedFor("")});
    for (const LevelOfCharacters& level : characterLevels)
        loads.push_back({level.name, stateAt(stateOf(level.name)), queuedFor(level.name)});
    for (size_t l = 0; l < characterLevels.size(); ++l) {
        const LevelOfCharacters& level = characterLevels[l];
        levelbeings::Inputs beings;
        beings.level = level.name;
        beings.state = loads[l + 1].state;
        if (!beings.state)
            beings.spawns = world->CountBeingsSpawnedWithLevel(level.name.c_str(), playerClass);
        // The creation level, and each level whose first character comes
        // before the last one standing here.
        beings.loads.push_back(loads[0]);
        for (size_t other = 0; other < characterLevels.size(); ++other)
            if (characterLevels[other].first <= level.last)
                beings.loads.push_back(loads[other + 1]);
        beings.now = Level::EventClock();
        beings.characters = level.companions;
        beings.makesBeing = [&](const uint8_t* blob, size_t size) { return world->CheckBeingBlob(blob, size); };
        const levelbeings::Tally tally = levelbeings::Count(beings);
        if (!tally.CharactersFit()) {
            Report(("ERROR: LoadGame: the save places more characters in a level than it has room for (" +
                    level.name + ": " + tally.Describe() + "; " + std::to_string(levelbeings::kRoom) + " slots)")
                       .c_str());
            return false;
        }
    }
    // Every character entry whole, within what a being blob holds, and one
    // the level would take.
    std::vector<std::vector<BYTE>> blobs;
    for (const SavedCharacterInfo& c : record.characters) {
        std::vector<BYTE> blob;
        if (!ReadSaveEntry(archive, BeingEntryName(c.fileid), savefile::kMaxBeingEntrySize, blob) || blob.empty() ||
            !world->CheckBeingBlob(blob.data(), blob.size())) {
            Report("ERROR: LoadGame: a character entry of the save is damaged");
            return false;
        }
        blobs.push_back(std::move(blob));
    }

    // 3. The running game ends here.
    EndGame();
    const int slot = AddPlayer(-1);
    if (slot < 0)
        return false;
    SetLocalPlayer(slot);
    StartConfig::invincible = false;

    // 5. The values of the record.
    if (record.invincible)
        StartConfig::invincible = *record.invincible;
    if (record.timerSave)
        StartConfig::timersave = *record.timerSave;
    if (record.playerType) {
        SetPlayerType(*record.playerType);
        InitUI();
    }
    if (record.gameType)
        gameType = uint8_t(*record.gameType);
    if (record.difficulty)
        SetDifficulty(*record.difficulty);
    if (record.fame)
        gameShare.SetFame(*record.fame);
    *npTime = record.gameTime;
    if (record.rulesTime)
        SaveLinks().SetRulesClock(*record.rulesTime);
    for (const std::vector<uint8_t>& event : record.events) {
        auto* copy = new uint8_t[event.size()];
        std::memcpy(copy, event.data(), event.size());
        QueueLevelEvent(copy);
    }
    for (const GameSaveLinks::Note& note : record.notes)
        SaveLinks().SetNoteTime(note.id.c_str(), note.written);
    for (const GameSaveLinks::Quest& quest : record.quests)
        SaveLinks().SetQuestTimes(quest.id.c_str(), quest.written, quest.completed, quest.failed);
    for (const auto& [name, value] : record.variables)
        SaveLinks().SetVariable(name.c_str(), value);

    // 6. The level states go to the current-game folder; the one of slot 17
    // is restored at once.
    for (const DWORD i : states) {
        const char* name = archive.GetEntryName(i);
        const std::string loose = currentGameFolder + name;
        BufferedFileWrite writer;
        bool copied = writer.Open(loose.c_str());
        copied = copied && CopyArchiveFileTo(archive, name, writer);
        copied = writer.Close() && copied;
        if (!copied) {
            Report("ERROR: LoadGame: a level state cannot be copied out of the save");
            return false;
        }
        if (StrCmpI(name, "Level_.sta") == 0) {
            LoadLevel("", kLoadNoSpawning | kLoadNoGraphics | kLoadNoMap, kCreationLevelSlot);
            DeleteFileA(loose.c_str());
        }
    }

    // The characters: the local player's own first, then its companions.
    for (size_t n = 0; n < record.characters.size(); ++n) {
        const SavedCharacterInfo& c = record.characters[n];
        const bool first = n == 0;
        int levelSlot = FindLoadedLevel(c.levelName);
        if (levelSlot < 0) {
            if (!IsPlainName(c.levelName) || !c.levelName[0]) {
                Report("ERROR: LoadGame: a character stands in a level without a valid name");
                return false;
            }
            if (first)
                ShowLoadingScreen(c.levelName);
            const auto level = std::find_if(characterLevels.begin(), characterLevels.end(), [&](const auto& l) {
                return StrCmpI(l.name.c_str(), c.levelName) == 0;
            });
            levelSlot = LoadLevel(c.levelName, 0, -1, nullptr, level->companions);
            if (levelSlot < 0)
                return false;
        }
        Level& level = *levels[levelSlot];

        const std::vector<BYTE>& blob = blobs[n];
        const int being = world->AddBeing(level, nullptr, first, first ? localPlayerSlot : -1, blob.data(),
                                          blob.size());
        if (being < 0) {
            Report("ERROR: LoadGame: a character cannot be placed");
            return false;
        }
        Services().SetBeingPosition(levelSlot, being, c.x, c.y, false, false);
        Services().ResolveBeingOverlaps(levelSlot, being, false);
        if (SaveLinks().GetFacing(level, being) != c.direction)
            SaveLinks().TurnTo(level, being, c.direction);
        if (first) {
            SetCurrentLevel(levelSlot);
            world->SetPlayer(level, being, -2);
            *npPlayerBeing = being;
        } else {
            SaveLinks().SetPartyLeader(level, being, localPlayerSlot);
        }
    }

    players[localPlayerSlot].connectionState = 9;
    if (theApplication && theApplication->charTypes)
        theApplication->charTypes->FreeUnusedMoves();
    archive.CloseArchives();
    return true;
}
