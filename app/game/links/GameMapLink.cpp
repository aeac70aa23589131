// The game's side of the map link: see GameMapLink.h.
#include "app/game/links/GameMapLink.h"

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "dialogue/conversation/Dialog.h"
#include "media/Sound/SoundManager.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"

namespace {

Game* TheGame() { return theApplication ? theApplication->game : nullptr; }

class GameMapLink final : public MapGameLink {
public:
    uint64_t GetRulesTime() override
    {
        Game* game = TheGame();
        const int64_t time = game ? game->Services().GetRulesTime() : 0;
        // A negative time becomes 0, since the cast would turn -1 into a huge unsigned value.
        return time > 0 ? uint64_t(time) : 0;
    }
    int GetLocalPlayerBeingIndex() override
    {
        Game* game = TheGame();
        return game ? game->GetLocalPlayerBeingIndex() : -1;
    }
    int GetLocalPlayerClass() override
    {
        Game* game = TheGame();
        return game ? game->playerMainType : 0;
    }
    MapDialogue* CreateDialogue() override { return CreateMapDialogue(); }
    const AmbientAudioInfo* GetAmbientAudioInfo() override
    {
        SoundManager* sound = theApplication ? theApplication->sound : nullptr;
        // Points into the sound manager, so it must not be kept beyond that manager's life.
        return sound ? &sound->GetAmbientAudioInfo() : nullptr;
    }
};

GameMapLink g_link;
MapGameLink* g_previous = nullptr;

} // namespace

void InstallGameMapLink()
{
    MapGameLink* old = Map::SetGameLink(&g_link);
    // A second install finds this link already in place and keeps the earlier one; otherwise
    // removal would restore the link to itself.
    if (old != &g_link)
        g_previous = old;
}

void RemoveGameMapLink()
{
    // Restores the earlier link only while this one is still in place, so a link set by others
    // since then stays.
    if (Map::GetGameLink() == &g_link)
        Map::SetGameLink(g_previous);
    g_previous = nullptr;
}

// The dialogue is created with new and the caller takes it over.
MapDialogue* CreateMapDialogue() { return new Dialog(); }
