// The game's script host: the application's game, rules engine, item
// database and network session, installed as the default host.
#include "dialogue/script/ScriptHost.h"

#include "app/Application.h"
#include "app/game/Game.h"
#include "net/NetworkSession.h"
#include "rules/RulesEngine.h"
#include "world/items/ItemDatabase.h"

namespace {

// Connects scripts to the running game by forwarding their questions and orders to the
// application's game, rules engine, item database and network session. The managers are looked up
// afresh on each call, and a missing one turns a question into a neutral answer and an order into
// nothing. Scripts reach the host through GetScriptHost, which follows a pointer that
// SetScriptHost can redirect to another host.
Game* TheGame() { return theApplication ? theApplication->game : nullptr; }
RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }

class GameScriptHost final : public ScriptHost {
public:
    Level* GetLevel(int levelSlot) override
    {
        Game* game = TheGame();
        return game ? game->GetLevel(levelSlot) : nullptr;
    }
    NoteBook* GetNoteBook() override
    {
        Game* game = TheGame();
        return game ? game->noteBook : nullptr;
    }
    QuestBook* GetQuestBook() override
    {
        Game* game = TheGame();
        return game ? game->questBook : nullptr;
    }
    bool IsNetworkClient() override
    {
        NetworkSession* network = theApplication ? theApplication->network : nullptr;
        // True only for a running session that is not the server, so a hosting player and a game
        // without a session both get false.
        return network && network->running && !network->server;
    }
    // Both outputs must be valid pointers: they are set to -1 before any check, so a false result
    // leaves no old indices behind.
    bool GetPlayerBeing(int playerSlot, int* npLevelSlot, int* npBeing) override
    {
        *npLevelSlot = *npBeing = -1;
        Game* game = TheGame();
        // The range test stands before the array access, so a slot of -1 or kPlayerSlots never
        // indexes players.
        if (!game || playerSlot < 0 || playerSlot >= Game::kPlayerSlots || !game->players[playerSlot].active)
            return false;
        *npLevelSlot = game->players[playerSlot].levelSlot;
        *npBeing = game->players[playerSlot].beingIndex;
        return true;
    }
    int GetAlignment() override
    {
        Game* game = TheGame();
        return game ? game->gameShare.GetAlignment() : 0;
    }
    void SetAlignment(int alignment) override
    {
        if (Game* game = TheGame())
            game->gameShare.SetAlignment(alignment);
    }
    int GetFame() override
    {
        Game* game = TheGame();
        return game ? game->gameShare.fame : 0;
    }
    void SetFame(int fame) override
    {
        if (Game* game = TheGame())
            game->gameShare.SetFame(fame);
    }
    void RequestQuit() override
    {
        // Only raises a flag, so the script that asked goes on running after this call.
        if (Game* game = TheGame())
            game->endGameRequested = 1;
    }
    void PlayLocalPlayerSound(const char* npSound) override
    {
        if (Game* game = TheGame())
            game->PlayPlayerSound(game->localPlayerSlot, npSound, true);
    }
    int FindItemType(const char* npName) override
    {
        ItemDatabase* items = theApplication ? theApplication->items : nullptr;
        // A null name gets the same -1 as a missing database and never reaches the lookup.
        return items && npName ? items->FindType(npName) : -1;
    }
    int64_t GetRulesClock() override
    {
        RulesEngine* rules = Rules();
        return rules ? rules->GetTime() : 0;
    }
    bool IsHostile(int levelSlot, int being, int other) override
    {
        RulesEngine* rules = Rules();
        return rules && rules->IsHostile(levelSlot, being, other);
    }
    int GetPopularity(int levelSlot, int being) override
    {
        RulesEngine* rules = Rules();
        return rules ? rules->GetPopularity(levelSlot, being) : 0;
    }
    int GetPersuasionChance(int levelSlot, int persuader, int persuaded, int kind) override
    {
        RulesEngine* rules = Rules();
        return rules ? rules->GetPersuasionChance(levelSlot, persuader, persuaded, kind) : 0;
    }
    void AwardExperience(int levelSlot, int being, int victim, int amount) override
    {
        if (RulesEngine* rules = Rules())
            rules->AwardExperience(levelSlot, being, victim, amount);
    }
    void MessageToAllPlayers(int colourKind, const char* npTextId) override
    {
        if (RulesEngine* rules = Rules())
            rules->MessageToAllPlayers(colourKind, npTextId);
    }
    int GetLocalPlayerSlot() override
    {
        Game* game = TheGame();
        // Falls back to slot 0, not -1, so callers cannot tell a missing game from the first slot.
        return game ? game->localPlayerSlot : 0;
    }
    RulesEngine* GetRules() override { return Rules(); }
    ItemDatabase* GetItemDatabase() override { return theApplication ? theApplication->items : nullptr; }
    int GetDifficulty() override
    {
        Game* game = TheGame();
        // The fallback without a game is 1, not 0 as for fame and alignment.
        return game ? game->gameDifficulty : 1;
    }
    bool MoveBeingAcrossLevels(const char* npFrom, const char* npName, const char* npTo, int x, int y,
                               bool kill) override
    {
        Game* game = TheGame();
        return game && game->MoveBeingAcrossLevels(npFrom, npName, npTo, x, y, kill);
    }
    bool KillBeingInLevel(const char* npLevel, const char* npName) override
    {
        Game* game = TheGame();
        return game && game->KillBeingInLevel(npLevel, npName);
    }
    bool RequestLocalLevelChange(int sourceLevel, const char* npLevel, int x, int y) override
    {
        Game* game = TheGame();
        // The traveller is the local player's being, fetched here, so scripts name only the source
        // level, the target level and the position.
        return game && game->RequestLevelChange(sourceLevel, game->GetLocalPlayerBeingIndex(), npLevel, x, y, 0,
                                                game->localPlayerSlot, true, false, nullptr);
    }
    // The caller gives the record away. It must come from new[], because without a game it is
    // freed here with delete[], and the caller must not touch or free it even when the result is
    // false.
    bool QueueGameEvent(uint8_t* npRecord) override
    {
        Game* game = TheGame();
        if (!game) {
            delete[] npRecord;
            return false;
        }
        return game->QueueLevelEvent(npRecord);
    }
    bool StartAct(int act, const char* npLevel, int x, int y) override
    {
        Game* game = TheGame();
        return game && game->ShowActIntro(act, npLevel, x, y);
    }
    bool PlayVideo(const char* npName) override
    {
        Game* game = TheGame();
        return game && game->PlayVideo(npName);
    }
};

GameScriptHost s_defaultHost;
// Never null: it starts at the default host, and SetScriptHost replaces null by that same host, so
// GetScriptHost can dereference it unchecked.
ScriptHost* s_host = &s_defaultHost;

} // namespace

ScriptHost& GetScriptHost() { return *s_host; }

// Installs a host and returns the one before it, so a caller can put that back later. Null
// restores the default. Hosts are not owned here: the replaced one is not deleted, and the
// returned pointer may be the static default, which must not be deleted either.
ScriptHost* SetScriptHost(ScriptHost* npHost)
{
    ScriptHost* previous = s_host;
    s_host = npHost ? npHost : &s_defaultHost;
    return previous;
}
