// The network session's links to the application's running game, and the
// rules engine's requests and notices sent through that session.
#include "app/game/links/GameNetworkLinks.h"

#include <chrono>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "app/game/links/GameWorldStateLinks.h"
#include "net/NetworkSession.h"
#include "dialogue/conversation/Dialog.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkLinks.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

// The dialogue of a conversation partner: a map object's for a handle above
// the being handles, a being's for any other; null when it has none.
Dialog* PartnerDialog(Level& level, int32_t partner)
{
    // The comparison is unsigned, so a negative partner also lands here: -1 becomes 0xFFFFFFFF,
    // the mask leaves kIndexMask itself as the index, and the count check below refuses it unless
    // the map holds more objects than that.
    if (uint32_t(partner) > objecthandle::kIndexMask) {
        const uint32_t object = uint32_t(partner) & objecthandle::kIndexMask;
        // The handle is only a number: the map may be absent and the index may lie beyond its
        // objects, so both are tested before the array is read.
        if (!level.map || object >= level.map->objects.count)
            return nullptr;
        return DialogOf(level.map->objects.data[object].dialogue);
    }
    // Any other handle is the being's index in this level; an empty slot gives a null dialogue, on
    // which ChooseDialogueAnswer drops the answer.
    Being* being = level.GetBeing(partner);
    return being ? DialogOf(*being) : nullptr;
}

// Carries the session's calls into the running application. It keeps no state: the game, the rules
// engine and the levels are looked up through theApplication at the moment of the call, so the
// object may exist before a game does and after it has gone. A call that finds its target missing
// does nothing or gives a neutral answer (null, false, 0 or -1). Messages name players, levels and
// beings by number, and the methods turn those numbers into objects before handing them on.
class GameNetworkLinks final : public NetworkLinks {
public:
    // Reads the stored time, so repeated calls agree until something writes the field; LiveTime
    // asks the clock itself.
    int64_t FrameTime() override { return GameClock::gameTime; }
    int64_t LiveTime() override { return GameClock::GetTime(); }
    // The system's monotonic clock: neither a pause nor a scripted run's
    // clock stops it.
    int64_t RealTime() override
    {
        // The epoch of steady_clock is arbitrary, so only the difference of two results means
        // anything; the unit is microseconds.
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void SetGameTime(int64_t time) override
    {
        // With a game its own SetGameTime does the work; without one the clock is set directly, so
        // that the time can be set before a game exists.
        if (Game* game = TheGame())
            game->SetGameTime(time);
        else
            GameClock::SetTime(time);
    }
    void RestartGameTime() override
    {
        // Goes through SetGameTime so that the clock restarts even when there is no game; the
        // rules engine is optional as well.
        SetGameTime(0);
        // The rules' clock starts again with it: their next step counts
        // from the new start rather than finding the time gone back.
        if (RulesEngine* rules = Rules())
            rules->SetTime(0);
    }

    PlayerSlot* Player(int slot) override
    {
        Game* game = TheGame();
        // Slots run from 0 to kPlayerSlots - 1, and a number outside gives null instead of an
        // element beyond the array. The pointer leads into the game object itself and is good only
        // as long as that lives.
        return game && slot >= 0 && slot < Game::kPlayerSlots ? &game->players[slot] : nullptr;
    }
    // -1 stands for no game here, and Player() turns that number into null, so the two can be
    // chained.
    int LocalPlayerSlot() override { return TheGame() ? TheGame()->localPlayerSlot : -1; }
    void SetLocalPlayer(int slot) override
    {
        if (Game* game = TheGame())
            game->SetLocalPlayer(slot);
    }
    int AddPlayer(int slot) override { return TheGame() ? TheGame()->AddPlayer(slot) : -1; }
    void RemovePlayer(int slot, int notify, int reason) override
    {
        if (Game* game = TheGame())
            game->RemovePlayer(slot, notify, reason);
    }
    void ResetPlayerView(int slot) override
    {
        if (Game* game = TheGame())
            game->ResetPlayerView(slot);
    }
    bool SetPlayerBeing(int slot, int being) override
    {
        Game* game = TheGame();
        // Without a game the answer is false, the same as for an assignment the game refuses.
        return game && game->SetPlayerBeing(slot, being);
    }

    uint8_t GameType() override { return TheGame() ? TheGame()->gameType : 0; }
    void SetGameType(uint8_t type) override
    {
        if (Game* game = TheGame())
            game->gameType = type;
    }
    // Reading takes the field directly, whereas SetFame goes through gameShare's own setter, so
    // whatever that setter does besides storing is kept.
    int32_t Fame() override { return TheGame() ? TheGame()->gameShare.fame : 0; }
    void SetFame(int32_t fame) override
    {
        if (Game* game = TheGame())
            game->gameShare.SetFame(fame);
    }
    void SetDeviceReady() override { g_DeviceReady = TRUE; }
    void ShowErrorBox(const char* npMessage) override { ErrorLog::ShowErrorBox(npMessage, true); }
    void SessionEnded() override
    {
        if (Game* game = TheGame())
            game->NetworkGameEnded();
    }
    bool PumpWindowEvents() override
    {
        // Empties the message queue of this thread without waiting: PeekMessageA returns at once
        // when nothing is left. This lets a long wait in the session keep the window answering.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // PM_REMOVE has already taken WM_QUIT off the queue, so it has to be posted anew with
            // the same exit code or it would be lost.
            if (message.message == WM_QUIT) {
                // The main loop still has to see it.
                PostQuitMessage(int(message.wParam));
                // Leaves at once: another round of the loop would fetch the quit message just
                // posted, post it again and never come to an end.
                return false;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return true;
    }
    void Log(const char* npLine) override { ErrorLog::WriteLine(npLine); }
    void LogEnding(const char* npLine) override { ErrorLog::WriteEndingLine(npLine); }

    const char* LevelName(int levelSlot) override
    {
        Game* game = TheGame();
        Level* level = game ? game->GetLevel(levelSlot) : nullptr;
        // The name belongs to the level, so a caller that needs it after UnloadLevel has to copy
        // it first. Null means that no level is loaded in that slot.
        return level ? level->name : nullptr;
    }
    void UnloadLevel(int levelSlot, int flags) override
    {
        if (Game* game = TheGame())
            game->UnloadLevel(levelSlot, flags);
    }
    int LoadLevel(const char* npName, int flags) override
    {
        Game* game = TheGame();
        // Without a game the result is -1, a number no level slot has; GetLevel in this class's
        // other methods is then the test of whether a slot is filled.
        return game ? game->LoadLevel(npName, flags, -1) : -1;
    }
    void SetCurrentLevel(int levelSlot) override
    {
        if (Game* game = TheGame())
            game->SetCurrentLevel(levelSlot);
    }
    bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) override
    {
        Game* game = TheGame();
        if (!game)
            return false;
        const int being = game->GetLocalPlayerCharacterIndex();
        const int levelSlot = game->GetLocalPlayerLevelIndex();
        Level* level = game->GetLevel(levelSlot);
        // The tests run from left to right, and GetBaseCentre needs the level that the test before
        // it has confirmed. *npLevelSlot is written only after everything has succeeded, so a
        // caller must not use the outputs after false.
        if (being < 0 || !level || !game->World().GetBaseCentre(*level, being, npX, npY))
            return false;
        *npLevelSlot = levelSlot;
        return true;
    }
    WorldStateLinks* WorldState() override { return GameWorldStateLinks(); }
    void PlaceBeing(int levelSlot, int being, int x, int y) override
    {
        Game* game = TheGame();
        Level* level = game ? game->GetLevel(levelSlot) : nullptr;
        if (!level)
            return;
        // The order matters: the being is first put on the wanted point, then moved clear of
        // others standing there, and only then is its stance restarted at the place where it ended
        // up.
        game->Services().SetBeingPosition(levelSlot, being, x, y, false, false);
        game->Services().ResolveBeingOverlaps(levelSlot, being, false);
        // Pushed off the server's character, the being starts its stance
        // again where it stands: the state the clients are sent names the
        // place of its last transition, which was the spot it was pushed off.
        game->World().RespawnCharacter(*level, being, -1);
    }

    // ---- a player's requests and the server's notices
    bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) override
    {
        Game* game = TheGame();
        // The game's own GetPlayerBeing judges the slot first; only when it has accepted the
        // number is players[slot] read for the level. *npLevelSlot stays as it was on failure.
        if (!game || !game->GetPlayerBeing(slot, nullptr, npBeing))
            return false;
        *npLevelSlot = game->players[slot].levelSlot;
        return true;
    }
    bool CreatePlayerBeing(int levelSlot, const char* npCharType, int slot) override
    {
        Game* game = TheGame();
        Level* level = game ? game->GetLevel(levelSlot) : nullptr;
        // A player's being must have the same index as the player's slot, so any other index
        // returned by AddBeing counts as failure. For slot 2 only the result 2 is accepted.
        // GameItemLink in the rules session relies on the same rule when it finds the local
        // character by slot number.
        if (!level || game->World().AddBeing(*level, npCharType, true, slot, nullptr, 0) != slot)
            return false;
        // Known by its visible name, as a character made for a new game is.
        game->World().NameAfterVisibleName(*level, slot);
        return true;
    }
    void SetPlayerRunMode(int slot, bool on) override
    {
        if (Game* game = TheGame())
            game->SetPlayerRunMode(slot, on);
    }
    void SetBeingRunning(int levelSlot, int being, bool on) override
    {
        // A level found here proves that the game exists, so TheGame() needs no second test; the
        // being is tested too because SetRunning is given only its index.
        if (Level* level = LevelOf(levelSlot); level && level->GetBeing(being))
            TheGame()->World().SetRunning(*level, being, on);
    }
    bool IsBeingRunning(int levelSlot, int being) override
    {
        Level* level = LevelOf(levelSlot);
        Being* self = level ? level->GetBeing(being) : nullptr;
        // A being that is not there counts as not running.
        return self && self->running;
    }
    void SetAction(int levelSlot, int being, int kind, int value, int x, int y) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetAction(levelSlot, being, kind, value, x, y, 1, -1);
    }
    void RequestWalkTo(int levelSlot, int slot, int x, int y, uint32_t flags) override
    {
        if (RulesEngine* rules = Rules())
            rules->RequestWalkTo(PointRequest{levelSlot, slot, x, y, flags});
    }
    void RequestBeingAction(int levelSlot, int slot, int mouseMode, int being, uint32_t flags) override
    {
        // The being a client clicked may be gone by the time its request arrives, so the request
        // is dropped when the index no longer names a being in that level.
        if (RulesEngine* rules = Rules(); rules && LevelOf(levelSlot) && LevelOf(levelSlot)->GetBeing(being))
            rules->RequestBeingAction(levelSlot, slot, mouseMode, being, flags);
    }
    // The request names the object, not a point of it: the being goes to
    // the object's own point, where a local click on it would take it.
    void RequestUseObject(int levelSlot, int slot, int mouseMode, int object, int useMode, uint32_t flags) override
    {
        RulesEngine* rules = Rules();
        Level* level = LevelOf(levelSlot);
        int x = 0, y = 0;
        // GetIAObjCentre both tests the object number and supplies the point; if it fails, the
        // request is dropped instead of sending the being to 0, 0.
        if (rules && level && level->map && level->map->GetIAObjCentre(object, &x, &y))
            rules->RequestUseObject(levelSlot, slot, mouseMode, object, x, y, useMode, flags);
    }
    void RequestPickUp(int levelSlot, int slot, int64_t itemId, uint32_t flags) override
    {
        RulesEngine* rules = Rules();
        Level* level = LevelOf(levelSlot);
        if (!rules || !level)
            return;
        // The message carries the item's 64-bit id, while the rules want its index among the items
        // on the ground. The id is translated on arrival, and an item that has been taken
        // meanwhile is not found and the request ends here. Index 0 is a valid find.
        if (const int stored = level->FindGroundItem(uint64_t(itemId)); stored >= 0)
            rules->RequestPickUp(levelSlot, slot, stored, flags);
    }
    void RequestDisarmTrap(int levelSlot, int slot, int mouseMode, int trapArea, uint32_t flags) override
    {
        if (RulesEngine* rules = Rules())
            rules->RequestDisarmTrap(levelSlot, slot, mouseMode, trapArea, flags);
    }
    void RequestDropHeldItem(int levelSlot, int slot, int x, int y, uint32_t flags) override
    {
        if (RulesEngine* rules = Rules())
            rules->RequestDropHeldItem(PointRequest{levelSlot, slot, x, y, flags});
    }
    // The answer counts only for the answer list the player was shown: the
    // list's id is the depth of the partner's dialogue when it was sent.
    void ChooseDialogueAnswer(int levelSlot, int slot, int answer, int listId, uint32_t flags) override
    {
        RulesEngine* rules = Rules();
        Level* level = LevelOf(levelSlot);
        int ownLevel = -1, being = -1;
        // The player must have a being and that being must be on the level the message names; an
        // answer sent just before a level change is dropped here.
        if (!rules || !level || !GetPlayerBeing(slot, &ownLevel, &being) || ownLevel != levelSlot)
            return;
        Being* self = level->GetBeing(being);
        Dialog* dialog = self ? PartnerDialog(*level, self->behaviour.conversationPartner) : nullptr;
        // The list id is compared with the low byte of the depth: at depth 3 only id 3 is
        // accepted, and at depth 257 it is id 1. An answer to a list that the dialogue has since
        // left therefore does not count. A depth below 1 means there is no list to answer.
        if (!dialog || dialog->GetNodeDepth() < 1 || int(uint8_t(dialog->GetNodeDepth())) != listId)
            return;
        rules->ChooseDialogueAnswer(levelSlot, being, answer, flags);
    }
    void HandleItemMove(int levelSlot, int slot, int mouseMode, const char* npArea, int cellX, int cellY,
                        uint32_t flags) override
    {
        if (RulesEngine* rules = Rules()) {
            // Gathers the loose values of the message into the record the rules work with. The
            // mouse mode is narrowed to a byte, and a null area becomes an empty text, so the
            // request holds a valid string in both cases.
            ItemMoveRequest request;
            request.levelSlot = levelSlot;
            request.playerSlot = slot;
            request.mouseMode = uint8_t(mouseMode);
            request.area = npArea ? npArea : "";
            request.cellX = cellX;
            request.cellY = cellY;
            request.inputFlags = flags;
            rules->HandleItemMove(request);
        }
    }
    const char* TravelByWorldMap(int slot, const char* npLevelName) override
    {
        Game* game = TheGame();
        // Having no game is answered with a reason in words, not with null, so the caller has
        // something to report.
        return game ? game->TravelByWorldMap(slot, npLevelName) : "no game to travel in";
    }
    void IssuePartyCommand(int command, int32_t target, int slot) override
    {
        if (RulesEngine* rules = Rules())
            rules->IssuePartyCommand(command, target, slot);
    }
    void RequestCastSpell(int levelSlot, int being, int spell, int32_t target, int x, int y) override
    {
        // The spell number is narrowed to a byte for the request, so it has to lie within 0 to 255
        // to arrive unchanged.
        if (RulesEngine* rules = Rules())
            rules->RequestCastSpell(CastRequest{levelSlot, being, uint8_t(spell), target, x, y});
    }
    void RequestShoot(int levelSlot, int being, int32_t target, int x, int y) override
    {
        if (RulesEngine* rules = Rules())
            rules->RequestShoot(ShootRequest{levelSlot, being, target, x, y});
    }
    void ProcessChatLine(int author, const char16_t* npText) override
    {
        if (Game* game = TheGame())
            game->ProcessChatLine(author, npText);
    }
    void SelectQuickWeapons(int slot, int set) override
    {
        if (RulesEngine* rules = Rules())
            rules->SelectQuickWeapons(slot, set, 1);
    }
    void SetPlayerPanel(int slot, int kind, int32_t target, int32_t param) override
    {
        // TheGame() returning a game also proves that theApplication is set, which the test of the
        // network below relies on. On a server a remote slot goes to HandlePanelRequest, without
        // param; the server's own slot, and any slot on a client, is set directly.
        Game* game = TheGame();
        if (!game)
            return;
        // A server only closes a remote player's panel on request.
        if (theApplication->network && theApplication->network->server && slot != game->localPlayerSlot)
            game->HandlePanelRequest(slot, uint8_t(kind), target);
        else
            game->SetPlayerPanel(slot, uint8_t(kind), target, param);
    }
    void HandlingServerMessage(bool started) override
    {
        // The flag is handed on as it comes, so calls must be paired: true before a server message
        // is handled and false after it, or the sound manager stays in that mode.
        if (theApplication && theApplication->sound)
            theApplication->sound->SetPeerSounds(started);
    }
    void PlaySound(const char* npName, double gain, double dx, double dy) override
    {
        // A sound from a peer is played in the ambient category whatever it was at the sender,
        // because the call carries no category.
        if (theApplication && theApplication->sound)
            theApplication->sound->PlayPeerSoundFile(npName, SoundCategory::Ambient, gain, dx, dy);
    }
    void UseItem(int levelSlot, int being, int place, int index) override
    {
        Level* level = LevelOf(levelSlot);
        Being* user = level ? level->GetBeing(being) : nullptr;
        // UseItem takes the being by reference, so a user that is no longer there ends the request
        // here.
        if (RulesEngine* rules = Rules(); rules && user)
            rules->UseItem(*user, place, index, nullptr, -1, -1, -1);
    }
    void ShowConsoleMessage(int slot, int colourKind, const char16_t* npText) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowConsoleMessage(slot, colourKind, npText);
    }
    void SetEstimateTarget(int levelSlot, int being, int32_t target) override
    {
        // The being is looked up only to confirm it exists; SetEstimateTarget gets the index.
        if (Level* level = LevelOf(levelSlot); level && level->GetBeing(being))
            TheGame()->World().SetEstimateTarget(*level, being, target);
    }
    void DestroyItem(int slot, int sourceKind, int place, int index) override
    {
        if (RulesEngine* rules = Rules())
            rules->DestroyItem(slot, sourceKind, place, index, false);
    }
    void AssignSpellToBelt(int slot, int beltSlot, int spell) override
    {
        if (RulesEngine* rules = Rules())
            rules->AssignSpellToBelt(slot, beltSlot, spell, false);
    }
    void AssignSkillToBelt(int slot, int beltSlot, int skill) override
    {
        if (RulesEngine* rules = Rules())
            rules->AssignSkillToBelt(slot, beltSlot, skill, false);
    }
    void SpendPoints(int slot, int attribute, int skill, int amount) override
    {
        if (RulesEngine* rules = Rules())
            rules->SpendPoints(slot, attribute, skill, amount);
    }
    void ConfirmPointSpending(int slot) override
    {
        if (RulesEngine* rules = Rules())
            rules->ConfirmPointSpending(slot);
    }
    void LinkConversationPartners(int slot, int32_t partner) override
    {
        int levelSlot = -1, being = -1;
        // The message names only the player. GetPlayerBeing supplies the level, and its failure,
        // for a player without a being, ends the matter; the being index itself is not used
        // further.
        if (RulesEngine* rules = Rules(); rules && GetPlayerBeing(slot, &levelSlot, &being))
            rules->LinkConversationPartners(levelSlot, slot, partner);
    }
    void ShowDialogueAnswers(int slot, int listId, const std::vector<uint8_t>& ids,
                             const std::vector<std::u16string>& texts, int visible) override
    {
        int levelSlot = -1, being = -1;
        RulesEngine* rules = Rules();
        if (!rules || !GetPlayerBeing(slot, &levelSlot, &being))
            return;
        // The id is remembered before the lines are shown, because an answer is accepted by the
        // server's ChooseDialogueAnswer only when it carries the id of the list now open.
        rules->receivedAnswerList = listId;
        // Holds bare pointers into the strings of texts, which stay good only while this call
        // runs; the rules must not keep them.
        std::vector<const char16_t*> lines;
        for (const std::u16string& text : texts)
            lines.push_back(text.c_str());
        const int32_t partner = LevelOf(levelSlot)->GetBeing(being)->behaviour.conversationPartner;
        rules->ShowDialogueAnswers(levelSlot, slot, partner, lines.data(), int(lines.size()), visible);
    }
    void EndConversation(int slot) override
    {
        // The partner is not part of the message; it is read from the being's behaviour and handed
        // over while the conversation still stands.
        int levelSlot = -1, being = -1;
        RulesEngine* rules = Rules();
        if (!rules || !GetPlayerBeing(slot, &levelSlot, &being))
            return;
        rules->EndConversation(levelSlot, being, LevelOf(levelSlot)->GetBeing(being)->behaviour.conversationPartner);
    }

private:
    // Looked up afresh at each call and not kept, since the engine can appear or go during the
    // life of this object. The same holds for the game and its levels below.
    static RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }
    static Level* LevelOf(int levelSlot)
    {
        Game* game = TheGame();
        return game ? game->GetLevel(levelSlot) : nullptr;
    }
    static Game* TheGame() { return theApplication ? theApplication->game : nullptr; }
};

} // namespace

// Nothing here keeps the new object: whoever calls this owns it and has to delete it.
NetworkLinks* CreateGameNetworkLinks() { return new GameNetworkLinks; }

// ---- the rules engine's requests and notices --------------------------------------------------------------

NetworkSession* GameNetworkRequests::Client() const
{
    // Client() and Server() exclude each other: while a session runs exactly one of them gives it,
    // and in a game without a network both give null. The sending methods below rest on this and
    // need no test of the role themselves.
    NetworkSession* network = _application.network;
    return network && network->running && !network->server ? network : nullptr;
}

NetworkSession* GameNetworkRequests::Server() const
{
    NetworkSession* network = _application.network;
    return network && network->running && network->server ? network : nullptr;
}

bool GameNetworkRequests::SendActionRequest(int kind, uint32_t flags, int mouseMode, int32_t a, int32_t b, int32_t c,
                                            const char* npText)
{
    NetworkSession* network = Client();
    // False means that nothing was sent: no session is running, this machine is the server, or the
    // session refused. The caller can tell from it whether the request still has to be dealt with
    // here.
    return network != nullptr && network->SendActionRequest(kind, flags, mouseMode, a, b, c, npText);
}

bool GameNetworkRequests::SendQuickWeaponsRequest(int set)
{
    NetworkSession* network = Client();
    // The client's half of the exchange; SendQuickWeapons below is the server's half and names the
    // player it is meant for.
    return network != nullptr && network->SendQuickWeaponsRequest(set);
}

bool GameNetworkRequests::SendUseItemRequest(int32_t place, int32_t index, int32_t target, int32_t x, int32_t y)
{
    NetworkSession* network = Client();
    return network != nullptr && network->SendUseItemRequest(place, index, target, x, y);
}

bool GameNetworkRequests::SendDestroyItemRequest(int kind, int32_t place, int32_t index)
{
    NetworkSession* network = Client();
    return network != nullptr && network->SendDestroyItemRequest(kind, place, index);
}

bool GameNetworkRequests::SendSpendPointsRequest(int32_t attribute, int32_t skill, int32_t amount)
{
    NetworkSession* network = Client();
    return network != nullptr && network->SendSpendPointsRequest(attribute, skill, amount);
}

void GameNetworkRequests::SendConfirmPointsRequest()
{
    // Reports nothing back: on a server or without a network the call has no effect and the caller
    // is not told.
    if (NetworkSession* network = Client())
        network->SendConfirmPointsRequest();
}

void GameNetworkRequests::SendDialogueStarted(int playerSlot, int32_t partner)
{
    if (NetworkSession* network = Server())
        network->SendDialogueStarted(playerSlot, partner);
}

void GameNetworkRequests::SendDialogueAnswers(int playerSlot, int listId, const uint8_t* npIds,
                                              const char16_t* const* npTexts, int count, int visible)
{
    // The pointers go straight through to the session without a copy, so both arrays have to stay
    // valid until this call returns; count and visible are passed on unchecked.
    if (NetworkSession* network = Server())
        network->SendDialogueAnswers(playerSlot, listId, npIds, npTexts, count, visible);
}

void GameNetworkRequests::SendDialogueEnded(int playerSlot)
{
    if (NetworkSession* network = Server())
        network->SendDialogueEnded(playerSlot);
}

bool GameNetworkRequests::SendQuickWeapons(int playerSlot, int set)
{
    NetworkSession* network = Server();
    // On a client this is false without anything being sent, because only a server may tell a
    // player's machine which set it holds.
    return network != nullptr && network->SendQuickWeapons(playerSlot, set);
}

bool GameNetworkRequests::SendWorldState(int playerSlot, int mode)
{
    NetworkSession* network = Server();
    return network != nullptr && network->SendWorldState(playerSlot, mode);
}
