// Level-change requests: stairs, doors, scripts and act screens fill in the
// one pending request and arm it; the level change carries it out on a later
// pass. And the line of the chat and console: the local player's backslash
// lines run as game script, every other line is chat.
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "net/NetworkSession.h"
#include "platform/core/CodePage.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

// Copies a name cut to fit its field.
void CopyCut(char* npField, size_t size, const char* npText)
{
    const size_t length = npText ? strnlen(npText, size - 1) : 0;
    if (length)
        std::memcpy(npField, npText, length);
    npField[length] = 0;
}

constexpr size_t kMaxChatName = 1000;

} // namespace

bool Game::RequestLevelChange(int sourceLevel, int being, const char* npLevelName, int x, int y, int direction,
                              int player, bool armNow, bool allPlayers, const char* npVideo)
{
    // The names become file names: a destination or video that is not a
    // plain name is refused and the request keeps what it held.
    char target[sizeof levelChangeRequest.targetLevel];
    char video[sizeof levelChangeRequest.video];
    CopyCut(target, sizeof target, npLevelName);
    CopyCut(video, sizeof video, npVideo);
    if ((target[0] && !IsPlainName(target)) || (video[0] && !IsPlainName(video))) {
        Report("ERROR: RequestLevelChange: a level or video name that is not a plain name was refused");
        return false;
    }
    LevelChangeRequest& request = levelChangeRequest;
    request.sourceLevel = sourceLevel;
    request.being = being;
    std::memcpy(request.targetLevel, target, sizeof target);
    request.x = x;
    request.y = y;
    request.direction = uint8_t(direction);
    request.player = player;
    request.allPlayers = allPlayers ? 1 : 0;
    std::memcpy(request.video, video, sizeof video);
    request.pending = 0;
    return armNow ? CommitLevelChange() : true;
}

const char* Game::TravelByWorldMap(int slot, const char* npLevelName)
{
    if (slot < 0 || slot >= kPlayerSlots || !players[slot].active || slot == localPlayerSlot)
        return "not a remote player";
    PlayerSlot& player = players[slot];
    // One pick each time the map was shown.
    if (!player.worldMapShown)
        return "no world map shown to the player";
    player.worldMapShown = 0;
    Level* level = nullptr;
    int being = -1;
    if (!GetPlayerBeing(slot, &level, &being) || !level || GetLevel(player.levelSlot) != level)
        return "no being in a loaded level";
    const int entry = npLevelName && levelsInfo ? levelsInfo->FindLevel(npLevelName, false) : -1;
    if (entry < 0 || size_t(entry) >= levelsInfo->entries.size())
        return "a level the levels table does not have";
    const LevelsInfoEntry& info = levelsInfo->entries[size_t(entry)];
    if (!IsWorldMapPlaceShown(info.name.c_str()))
        return "a place the world map does not show";
    if (StrCmpI(info.name.c_str(), level->name) == 0)
        return "the player's own level";
    if (levelChangeRequest.pending)
        return "another level change is under way";
    if (!RequestLevelChange(player.levelSlot, being, info.name.c_str(), info.mapTravelX, info.mapTravelY, 6, slot, true,
                            false, nullptr))
        return "a level name that is not a plain name";
    return nullptr;
}

void Game::OpenWorldMapForServer() { worldMapFromServer = 1; }

bool Game::CommitLevelChange()
{
    if (StrCmpI(levelChangeRequest.targetLevel, "") == 0)
        return false;
    levelChangeRequest.pending = 1;
    return true;
}

bool Game::HandleConsoleLine(uint8_t slot, const char16_t* npLine)
{
    // 1.
    if (!npLine || !npLine[0])
        return true;
    const std::u16string line(npLine);

    // 2. A script of the local player's own character.
    const int character = GetLocalPlayerCharacterIndex();
    if (line[0] == u'\\' && int(slot) == localPlayerSlot && character >= 0) {
        const std::u16string statements = line.substr(1);
        const std::u16string shown = u"Executing script \"" + statements + u"\"";
        services->ShowConsoleMessage(slot, 0, shown.c_str());
        services->RunScript(GetLocalPlayerLevelIndex(), character, -1, statements.c_str());
        return true;
    }

    // 3. Chat, only while a session runs: a client sends its own line to
    // the server, which passes it on.
    if (!ProcessChatLine(slot, npLine))
        return false;
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    if (session && session->running && !session->server && int(slot) == localPlayerSlot)
        return services->SendChatText(slot, line.c_str());
    return true;
}

bool Game::ProcessChatLine(int author, const char16_t* npLine)
{
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    if (!npLine || !npLine[0] || !session || !session->running || author < 0 || author >= kPlayerSlots)
        return true;
    char16_t name[kMaxChatName + 1] = {};
    CodePageToWide(name, players[author].name, kMaxChatName + 1);
    const std::u16string shown = std::u16string(name) + u": " + npLine;
    services->ShowConsoleMessage(localPlayerSlot, 5, shown.c_str());
    if (session->server)
        return services->SendChatText(author, npLine);
    return true;
}
