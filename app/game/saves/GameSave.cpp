// Saving the running game into a save folder.
//
// A save is written whole into a temporary folder beside the save (its name
// starts with "." and so can never be a save name), flushed, and only then
// exchanged with the old save folder in one step, so that "save.npk" and
// "info.dat" always come from the same save. The game writes the save into
// a folder of its own (".writing-" and a number), and the rest waits for
// the disk: it runs on the save commits' thread (SaveCommits.h), saves one
// after the other, while the game goes on. There the folder becomes the
// save's temporary folder, is flushed and takes the old one's place, and
// the player is told the game was saved once that is done. Where the file system cannot
// exchange two folders, the old one is first set aside under a second
// temporary name and the new one moved in. Any failure before the exchange
// leaves the old save as it was; a save interrupted in the middle of taking
// the old one's place is finished or undone at the next start (or before
// the same name is saved again):
//   - a set-aside folder without its save: the new save is moved in when it
//     is there (it was complete before anything was set aside), else the old
//     one goes back;
//   - a set-aside or temporary folder beside its save: the save is whole;
//     the sub-folders kept in the old save folder move into it and the rest
//     of the leftover is removed;
//   - a temporary folder without its save: a save that never finished;
//   - a folder a save was written into: a save that never finished.
// Only real folders of those names whose save names are names a save can
// have are settled, never a link to a folder nor a name holding a
// backslash or ".." (a received save folder unpacked into the save root may
// carry any of them); the save root is held open and its folders reached by
// their names right under it, never by paths built from them. And only when
// no running game is at work on them (SaveRootLock.h): another game may
// share the save root.
//
// A save that fails, at once or at its commit, is logged with its cause and
// the player is told the game was not saved; the old save stays whole.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "app/game/saves/SaveCommits.h"
#include "app/game/saves/SaveRootFolder.h"
#include "app/game/saves/SaveRootLock.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "platform/files/Files.h"
#include "rules/RulesEngine.h"
#include "world/level/Level.h"

namespace {

constexpr const char* kTemporaryPrefix = ".saving-";
constexpr const char* kAsidePrefix = ".old-";
constexpr const char* kWritingPrefix = ".writing-";

// The plain files of a folder (not its sub-folders), by name.
std::vector<std::string> ListFiles(const std::string& folder, const char* npPattern = "*")
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + npPattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return names;
}

// Removes a folder the game made right under the save root (see
// SaveRootFolder::RemoveFolder).
void RemoveFolder(const std::string& folder)
{
    const size_t cut = folder.find_last_of("\\/");
    if (cut == std::string::npos)
        return;
    SaveRootFolder(folder.substr(0, cut + 1)).RemoveFolder(folder.substr(cut + 1));
}

// The reason of a failed file call, as " (...)" after what failed; empty
// when the call gave none.
std::string SystemReason(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return std::string();
    case ERROR_DISK_FULL:
        return " (the disk is full)";
    case ERROR_ACCESS_DENIED:
        return " (access is denied)";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return " (a folder on its way is missing)";
    default:
        return " (system error " + std::to_string(error) + ")";
    }
}

// Whether the path is a real folder (not a link to one).
bool IsRealFolder(const std::string& path)
{
    struct stat info;
    return lstat(ResolvePath(path.c_str()).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(ResolvePath(path.c_str()).c_str(), &info) == 0;
}

bool WriteLooseFile(const std::string& path, const uint8_t* npData, size_t size)
{
    BufferedFileWrite file;
    if (!file.Open(path.c_str()))
        return false;
    const bool ok = file.Write(npData, DWORD(size));
    return file.Close() && ok;
}

// The text after the first "_" up to the first "." of a state file's name;
// false when there is no such text.
bool StateFileLevel(const std::string& name, std::string* npOut)
{
    const size_t underscore = name.find('_');
    if (underscore == std::string::npos)
        return false;
    const size_t dot = name.find('.', underscore + 1);
    if (dot == std::string::npos)
        return false;
    *npOut = name.substr(underscore + 1, dot - underscore - 1);
    return true;
}

} // namespace

// ---- the save page's action ------------------------------------------------------------------

bool Game::RequestSave(bool tellRefusal)
{
    const char* name = selectedSave >= 0 && uint32_t(selectedSave) < saveList.count
                           ? saveList.data[selectedSave].folderName
                           : saveName;
    if (!name[0])
        return false;
    // Only a plain folder name right under the save root is looked at. The
    // player is told why another name is not taken, on the save page itself:
    // the box with no question behind it, closed by its one button.
    if (!IsValidSaveName(name)) {
        if (tellRefusal)
            ShowQuestionBox(0, "SaveName_Refused");
        return false;
    }
    if (!PathExists(saveGamesFolder + name) && !IsSavePending(name)) {
        SetState(kSaveSelected, true);
        return true;
    }
    ShowQuestionBox(2, "SaveOverwrite");
    return true;
}

// ---- leftovers ------------------------------------------------------------------------------

namespace {

// Whether the text after ".writing-" is one a save gives its folder: a
// number, "-" and a save's name.
bool IsWritingFolderName(const std::string& rest)
{
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos)
        return false;
    for (size_t i = 0; i < dash; ++i)
        if (rest[i] < '0' || rest[i] > '9')
            return false;
    return Game::IsValidSaveName(rest.c_str() + dash + 1);
}

// Finishes or undoes an interrupted save of the name (see the top of the
// file). Only for a save's name: another is no save of the game's.
void RecoverSaveFolder(const SaveRootFolder& root, const std::string& save)
{
    if (!Game::IsValidSaveName(save.c_str()))
        return;
    const std::string temporary = kTemporaryPrefix + save;
    const std::string aside = kAsidePrefix + save;
    const bool haveTemporary = root.IsRealFolder(temporary), haveAside = root.IsRealFolder(aside);
    if (haveAside) {
        if (!root.Exists(save)) {
            // Interrupted between setting the old save aside and moving the
            // new one in: the new one was complete.
            if (haveTemporary && root.Move(temporary, save)) {
                root.RetireOldSaveFolder(aside, save);
            } else {
                root.Move(aside, save);
            }
            SyncSavePath(root.Path(), true);
        } else if (root.IsRealFolder(save)) {
            root.RetireOldSaveFolder(aside, save);
        }
    }
    if (root.IsRealFolder(temporary)) {
        if (root.IsRealFolder(save))
            root.RetireOldSaveFolder(temporary, save); // the old save after an exchange, or an unfinished new one
        else if (!root.Exists(save))
            root.RemoveFolder(temporary);
    }
}

} // namespace

void Game::RemoveLeftoverSaveFolders()
{
    if (saveGamesFolder.empty() || saveGamesFolder == "?")
        return;
    FinishSaves(); // their temporary folders are no leftovers
    const bool used = saveRootLock->Use(saveGamesFolder);
    const SaveRootFolder root(saveGamesFolder);
    {
        // Not while another game's commit runs: its folders are no leftovers
        // (its next commit of a name settles what is left then).
        const SaveRootChange change(saveGamesFolder, false);
        if (change.Granted()) {
            // The set-aside folders first: their new saves may still wait in
            // a temporary folder.
            for (const std::string& name : root.LeftoverNames(kAsidePrefix))
                RecoverSaveFolder(root, name);
            for (const std::string& name : root.LeftoverNames(kTemporaryPrefix))
                RecoverSaveFolder(root, name);
        }
    }
    // Saves written but never handed on: only when no other game uses the
    // root, since its saves may be on their way.
    if (used && saveRootLock->HoldAlone()) {
        for (const std::string& name : root.LeftoverNames(kWritingPrefix))
            if (IsWritingFolderName(name))
                root.RemoveFolder(kWritingPrefix + name);
        saveRootLock->Share();
    }
}

// ---- the commit ---------------------------------------------------------------------------

namespace {

// The system's words for an error number.
std::string ErrorText(int error)
{
    char buffer[200];
    return strerror_r(error, buffer, sizeof buffer);
}

// What failed, with the system's reason when it gave one (errno is cleared
// before each step).
std::string Cause(const char* npWhat)
{
    const int error = errno;
    return error != 0 ? std::string(npWhat) + " (" + ErrorText(error) + ")" : std::string(npWhat);
}

// Puts a save written whole into its folder (`written`) in the place of the
// old one, on the commits' thread, while no other game changes the save
// folders: what an interrupted save of the name left is settled, the folder
// becomes the save's temporary folder, is written through to the disk and
// exchanged with the old save. Why it could not, or nothing; the old save
// stays whole whatever fails.
std::string CommitSave(const std::string& root, const std::string& name, const std::string& written, bool haveInfo)
{
    const SaveRootChange change(root, true);
    const SaveRootFolder at(root);
    const std::string writtenName = written.substr(written.find_last_of("\\/") + 1);
    const std::string temporary = kTemporaryPrefix + name;
    const std::string aside = kAsidePrefix + name;
    if (!at.IsOpen())
        return Cause("the save folder cannot be opened");
    RecoverSaveFolder(at, name);
    for (const std::string& left : {temporary, aside})
        if (at.Exists(left)) {
            at.RemoveFolder(writtenName);
            // Not a real folder, or one the game cannot settle: it is not
            // the game's to remove, and the player is told of it.
            std::string why(1, '"');
            why.append(left);
            return why + "\" is in the save folder and is no save the game can settle";
        }
    if (at.Exists(name) && !at.IsRealFolder(name)) {
        at.RemoveFolder(writtenName);
        return "the save's place is not a folder";
    }
    errno = 0;
    if (!at.Move(writtenName, temporary)) {
        const std::string cause = Cause("the save cannot be made ready");
        at.RemoveFolder(writtenName);
        return cause;
    }
    errno = 0;
    if (!SyncSavePath(root + temporary + "\\" + savefile::kArchiveName, false)) {
        const std::string cause = Cause("the archive cannot be written through to the disk");
        at.RemoveFolder(temporary);
        return cause;
    }
    const std::string infoPath = root + temporary + "\\" + savefile::kInfoName;
    if (haveInfo && !SyncSavePath(infoPath, false))
        DeleteFileA(infoPath.c_str());
    errno = 0;
    if (!SyncSavePath(root + temporary, true)) {
        const std::string cause = Cause("the save's folder cannot be written through to the disk");
        at.RemoveFolder(temporary);
        return cause;
    }
    // The new save takes the old one's place in one step.
    std::string retired; // the old save folder, once out of the way
    errno = 0;
    if (!at.Exists(name)) {
        if (!at.Move(temporary, name)) {
            const std::string cause = Cause("the save cannot take its place");
            at.RemoveFolder(temporary);
            return cause;
        }
    } else {
        bool unsupported = false;
        if (at.Exchange(temporary, name, &unsupported)) {
            retired = temporary;
        } else if (unsupported && at.Move(name, aside)) {
            if (!at.Move(temporary, name)) {
                const std::string cause = Cause("the save cannot take the old one's place");
                at.Move(aside, name);
                at.RemoveFolder(temporary);
                return cause;
            }
            retired = aside;
        } else {
            const std::string cause = Cause("the save cannot take the old one's place");
            at.RemoveFolder(temporary);
            return cause;
        }
    }
    SyncSavePath(root, true);
    if (!retired.empty())
        at.RetireOldSaveFolder(retired, name);
    return std::string();
}

} // namespace

// ---- saving ---------------------------------------------------------------------------------

bool Game::SaveGame(const char* npSaveName)
{
    char line[300];
    std::snprintf(line, sizeof line, "Saving game \"%s\"", npSaveName ? npSaveName : "");
    ErrorLog::WriteLine(line);
    // The cursor is not saved: an item held on it goes back to a place the
    // save holds.
    if (theApplication && theApplication->rules && localPlayerSlot >= 0)
        theApplication->rules->ReturnHeldItem(localPlayerSlot);
    const char* name = npSaveName ? npSaveName : "";
    // The save folder must be a plain, direct child of the save root.
    if (!IsValidSaveName(name)) {
        SaveNotMade(name, "no save can have that name");
        return false;
    }
    if (saveGamesFolder.empty() || saveGamesFolder == "?" || !IsRealFolder(saveGamesFolder)) {
        SaveNotMade(name, "there is no save folder (no documents folder, nor a current folder to put it in)");
        return false;
    }
    // The levels' states are written into the running game's own folder
    // first.
    if (currentGameFolder.empty() || currentGameFolder == "?") {
        SaveNotMade(name, "the running game has no private folder for its state (neither XDG_RUNTIME_DIR, "
                          "XDG_CACHE_HOME, HOME nor the temporary folder gives one)");
        return false;
    }
    if (PathExists(saveGamesFolder + name) && !IsRealFolder(saveGamesFolder + name)) {
        SaveNotMade(name, "the save's place is not a folder");
        return false;
    }
    // Held before a folder is written into the root: another game that
    // starts meanwhile leaves it alone.
    saveRootLock->Use(saveGamesFolder);
    // A folder of this save's own: a save of the same name may still be on
    // its way to the disk.
    std::string temporary;
    DWORD refused = 0;
    for (int tries = 0; tries < 1000 && temporary.empty(); ++tries) {
        const std::string candidate =
            saveGamesFolder + kWritingPrefix + std::to_string(++writingFolders) + "-" + name;
        if (PathExists(candidate))
            continue;
        if (CreateDirectoryA(candidate.c_str(), nullptr))
            temporary = candidate;
        else if ((refused = GetLastError()) != ERROR_ALREADY_EXISTS)
            break;
    }
    if (temporary.empty()) {
        SaveNotMade(name, "a folder to write the save into cannot be made" + SystemReason(refused));
        return false;
    }
    const std::string archivePath = temporary + "\\" + savefile::kArchiveName;

    HarnelArchive archive;
    if (const DWORD error = archive.OpenArchive(archivePath.c_str(), GENERIC_WRITE); error != 0) {
        RemoveFolder(temporary);
        SaveNotMade(name, "the save's archive cannot be created" + SystemReason(error));
        return false;
    }
    const auto fail = [&](const char* npWhy) {
        archive.CloseArchives();
        RemoveFolder(temporary);
        SaveNotMade(name, npWhy);
        return false;
    };

    // The main record.
    SaveRecord record;
    if (StartConfig::invincible)
        record.invincible = true;
    record.timerSave = StartConfig::timersave;
    record.playerType = playerMainType;
    record.gameType = gameType;
    record.difficulty = gameDifficulty;
    record.fame = gameShare.fame;
    record.gameTime = GameClock::gameTime;
    record.rulesTime = SaveLinks().GetRulesClock();
    for (uint8_t* event : levelEvents) {
        const uint8_t* e = event + kEventNameSize;
        const int32_t size = int32_t(uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 |
                                     uint32_t(e[3]) << 24);
        record.events.emplace_back(event, event + kEventNameSize + size);
    }
    record.notes = SaveLinks().GetNotes();
    record.quests = SaveLinks().GetQuests();
    record.variables = SaveLinks().GetVariables();

    // The local player's own character, then its living companions.
    const int playerLevel = GetLocalPlayerLevelIndex();
    const int playerBeing = GetLocalPlayerCharacterIndex();
    if (playerBeing < 0 || !GetLevel(playerLevel) || !world->HasBeing(*GetLevel(playerLevel), playerBeing))
        return fail("the local player has no character");
    const auto addCharacter = [&](int slot, int being) {
        Level& level = *levels[slot];
        SavedCharacterInfo c;
        c.levelSlot = slot;
        c.beingIndex = being;
        SafeStrCopy(c.levelName, sizeof c.levelName, level.name);
        SafeStrCopy(c.levelFileName, sizeof c.levelFileName, level.graphicsBase);
        world->GetPosition(level, being, &c.x, &c.y);
        c.direction = SaveLinks().GetFacing(level, being);
        c.fileid = int32_t(record.characters.size());
        record.characters.push_back(c);
    };
    addCharacter(playerLevel, playerBeing);
    for (int slot = 0; slot < kLevelSlots; ++slot) {
        Level* level = levels[slot];
        if (!level)
            continue;
        for (int i = 0; i < kBeingSlots; ++i) {
            if (!world->HasBeing(*level, i) || (slot == playerLevel && i == playerBeing))
                continue;
            if (world->GetAttribute(*level, i, 5) != 0 && world->GetSide(*level, i) == localPlayerSlot)
                addCharacter(slot, i);
        }
    }

    const std::u16string text = savefile::WriteMainRecord(record);
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = uint8_t(text[i]);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    HANDLE entry = archive.OpenEntry(nullptr, savefile::kMainRecordName, GENERIC_WRITE);
    if (entry == INVALID_HANDLE_VALUE)
        return fail("the main record cannot be made");
    DWORD written = 0;
    const bool wrote = archive.WriteFile(entry, bytes.data(), DWORD(bytes.size()), &written);
    if (!archive.CloseFile(entry) || !wrote || written != bytes.size())
        return fail("the main record cannot be written");

    // The level states: every loaded level written fresh, every other state
    // file of the running game copied as it is.
    std::vector<std::string> loadedFiles;
    for (int slot = 0; slot < kLevelSlots; ++slot) {
        Level* level = levels[slot];
        if (!level)
            continue;
        const std::string name = std::string("Level_") + level->graphicsBase + ".sta";
        if (!world->SaveState(*level, 1))
            return fail("a level state cannot be written");
        BufferedFile file;
        if (!file.Open((currentGameFolder + name).c_str(), nullptr, true))
            return fail("a level state cannot be read back");
        const bool copied = CopyFileIntoArchive(archive, file, name.c_str());
        file.Close();
        if (!copied)
            return fail("a level state cannot be stored");
        loadedFiles.push_back(level->graphicsBase);
    }
    for (const std::string& name : ListFiles(currentGameFolder, "Level_*.sta")) {
        std::string levelFile;
        if (!StateFileLevel(name, &levelFile) || !savefile::IsLevelStateEntryName(name.c_str()))
            continue;
        bool skip = false;
        for (const std::string& loaded : loadedFiles)
            skip |= StrCmpI(loaded.c_str(), levelFile.c_str()) == 0;
        for (const SavedCharacterInfo& c : record.characters)
            skip |= StrCmpI(c.levelFileName, levelFile.c_str()) == 0;
        if (skip)
            continue;
        BufferedFile file;
        if (!file.Open((currentGameFolder + name).c_str(), nullptr, true))
            return fail("a level state file cannot be opened");
        const bool copied = CopyFileIntoArchive(archive, file, name.c_str());
        file.Close();
        if (!copied)
            return fail("a level state file cannot be stored");
    }

    // The characters.
    for (const SavedCharacterInfo& c : record.characters) {
        std::vector<uint8_t> blob;
        if (!world->SerializeBeing(*levels[c.levelSlot], c.beingIndex, 1, blob))
            return fail("a character cannot be written");
        char name[32];
        std::snprintf(name, sizeof name, "Being_%d.stt", c.fileid);
        BufferedFileWrite writer;
        if (!writer.Open(name, &archive))
            return fail("a character entry cannot be made");
        const bool ok = writer.Write(blob.data(), DWORD(blob.size()));
        if (!writer.Close() || !ok)
            return fail("a character entry cannot be written");
    }

    archive.SortDirectory();
    if (!archive.CloseArchives()) {
        const DWORD error = GetLastError();
        RemoveFolder(temporary);
        SaveNotMade(name, "the save's archive cannot be finished" + SystemReason(error));
        return false;
    }

    // info.dat: a file that cannot be written is left out.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const char* levelName = GetLevel(GetLocalPlayerLevelIndex()) ? GetLevel(GetLocalPlayerLevelIndex())->name : "";
    const std::vector<uint8_t> info = savefile::MakeInfo(now, levelName);
    const std::string infoPath = temporary + "\\" + savefile::kInfoName;
    const bool haveInfo = WriteLooseFile(infoPath, info.data(), info.size());
    if (!haveInfo)
        DeleteFileA(infoPath.c_str());

    // The save is complete in its folder: what waits for the disk runs on the
    // commits' thread, and the player hears of it when it is done.
    if (!saveCommits)
        saveCommits = std::make_unique<SaveCommits>();
    saveCommits->Queue(
        name,
        [root = saveGamesFolder, name = std::string(name), temporary, haveInfo] {
            return CommitSave(root, name, temporary, haveInfo);
        },
        [temporary] { RemoveFolder(temporary); });
    return true;
}

void Game::SaveNotMade(const char* npSaveName, const std::string& cause)
{
    const std::string line = std::string("ERROR: SaveGame: \"") + npSaveName + "\" was not saved: " + cause;
    Report(line.c_str());
    if (localPlayerSlot >= 0)
        Services().MessageToPlayer(localPlayerSlot, 1, "SaveFailed");
}

bool Game::FinishSaves(const char* npSaveName)
{
    if (!saveCommits)
        return true;
    saveCommits->Wait();
    return AnnounceSaves(npSaveName);
}

bool Game::AnnounceSaves(const char* npSaveName)
{
    if (!saveCommits)
        return true;
    bool made = true;
    for (const SaveCommits::Result& result : saveCommits->TakeResults()) {
        if (!result.error.empty()) {
            SaveNotMade(result.name.c_str(), result.error);
            if (!npSaveName || StrCmpI(npSaveName, result.name.c_str()) == 0)
                made = false;
        } else {
            if (npSaveName && StrCmpI(npSaveName, result.name.c_str()) == 0)
                made = true; // a later commit of the name
            if (localPlayerSlot >= 0)
                Services().MessageToPlayer(localPlayerSlot, 3, "SaveSuccessful");
        }
    }
    return made;
}

void Game::ReportUnannouncedSaves()
{
    if (!saveCommits)
        return;
    saveCommits->Wait();
    for (const SaveCommits::Result& result : saveCommits->TakeResults())
        if (!result.error.empty()) {
            const std::string line =
                "ERROR: SaveGame: \"" + result.name + "\" was not saved: " + result.error;
            Report(line.c_str());
        }
}

bool Game::IsSavePending(const char* npSaveName) const
{
    return saveCommits && npSaveName && saveCommits->IsPending(npSaveName);
}
