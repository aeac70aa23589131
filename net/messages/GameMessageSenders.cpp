// The senders of the game messages: a client's requests to the server and
// the server's notices to a remote player's client.
#include <string>
#include <vector>

#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "net/state/WorldState.h"
#include "rules/PlayerSlot.h"

using namespace netmsg;

namespace {

// Slot numbers run from 0 to 15; SendChatText uses this both to check the author and to bound its
// relay loop.
constexpr int kPlayerSlots = 16;
// Guaranteed messages are resent by DirectPlay until they arrive. Plain 0 lets a message be lost,
// which suits requests that a later one replaces.
constexpr uint32_t kGuaranteed = DPNSEND_GUARANTEED;
constexpr uint32_t kUnguaranteed = 0;

} // namespace

// Refuses unless this side is the server and the slot holds an active player other than the local
// one. False can therefore mean "not a remote player" as well as a failed send, and a caller
// looping over slots has to tell these apart beforehand.
bool NetworkSession::SendToPlayer(int playerSlot, const MessageWriter& message, uint32_t flags)
{
    PlayerSlot* player = Links().Player(playerSlot);
    if (!server || !player || !player->active || playerSlot == Links().LocalPlayerSlot())
        return false;
    return SendTo(player->networkId, message.Data(), message.Size(), 0, flags);
}

// Only a client sends here. On a server the call returns false and nothing goes out.
bool NetworkSession::SendToServer(const MessageWriter& message, uint32_t flags)
{
    if (server)
        return false;
    return Send(message.Data(), message.Size(), 0, flags);
}

// ---- a client's requests ------------------------------------------------------------------------------

bool NetworkSession::SendMovementRequest(int kind, int value, int x, int y, uint8_t flags)
{
    // The kind and the position travel as 16-bit numbers, so a caller keeps them within
    // -32768..32767.
    return SendToServer(Write(MovementRequest{int16_t(kind), value, int16_t(x), int16_t(y), flags}), kUnguaranteed);
}

// Packs the request kind, the caller's flags and the player's current modes into one word, then
// adds the selection and the operands. The server copies modes and selection into its own player
// slot with each request it accepts, so they must be current even when the request itself does not
// use them.
bool NetworkSession::SendActionRequest(int kind, uint32_t flags, int mouseMode, int32_t a, int32_t b, int32_t c,
                                       const char* npText)
{
    const int local = Links().LocalPlayerSlot();
    PlayerSlot* player = Links().Player(local);
    if (!player || kind < 0 || kind > ActionRequest::kMapTravel)
        return false;
    ActionRequest m;
    // The low four bits carry the kind and the mode bits are filled in below, so both are cleared
    // from the caller's flags first. Flags ending in hex digit 5 with kind 2 give a word ending in
    // 2, not 7.
    m.word = (flags & ~(0xFu | ActionRequest::kAttackMode | ActionRequest::kRunMode | ActionRequest::kRunning)) |
             uint32_t(kind);
    if (player->attackMode)
        m.word |= ActionRequest::kAttackMode;
    if (player->runMode)
        m.word |= ActionRequest::kRunMode;
    int levelSlot = -1, being = -1;
    // Without a being the running bit stays clear, and the request is still sent.
    if (Links().GetPlayerBeing(local, &levelSlot, &being) && Links().IsBeingRunning(levelSlot, being))
        m.word |= ActionRequest::kRunning;
    m.mouseMode = uint8_t(mouseMode);
    m.selection = player->selectedSpellOrSkill;
    m.a = a;
    m.b = b;
    m.c = c;
    // A null text becomes an empty one, and a longer text is cut to the bound on area names.
    m.text = npText ? std::string(npText).substr(0, kMaxAreaName) : std::string();
    // The kind decides the delivery: one that IsMadeOnce reports goes guaranteed, the others may
    // be lost.
    return SendToServer(Write(m), ActionRequest::IsMadeOnce(kind) ? kGuaranteed : kUnguaranteed);
}

// An empty name is refused here because the server drops a travel request that names no level.
bool NetworkSession::SendMapTravelRequest(const char* npLevelName)
{
    return npLevelName && npLevelName[0] &&
           SendActionRequest(ActionRequest::kMapTravel, 0, 0, 0, 0, 0, npLevelName);
}

bool NetworkSession::SendPartyCommand(int command, int32_t target)
{
    return SendToServer(Write(PartyCommand{uint8_t(command), target}), kGuaranteed);
}

// The being has to be the sender's own, since the server drops a cast that names another.
bool NetworkSession::SendCastRequest(int being, int spell, int32_t target, int x, int y)
{
    return SendToServer(Write(CastRequest{int16_t(being), uint8_t(spell), target, int16_t(x), int16_t(y)}),
                        kUnguaranteed);
}

bool NetworkSession::SendShootRequest(int being, int32_t target, int x, int y)
{
    return SendToServer(Write(ShootRequest{int16_t(being), target, int16_t(x), int16_t(y)}), kUnguaranteed);
}

bool NetworkSession::SendQuickWeaponsRequest(int set)
{
    return SendToServer(Write(QuickWeapons{uint8_t(set)}), kGuaranteed);
}

// The server accepts only kind 0, which closes the sender's panel.
bool NetworkSession::SendPanelRequest(int kind, int32_t target)
{
    return SendToServer(Write(PanelRequest{uint8_t(kind), target}), kGuaranteed);
}

bool NetworkSession::SendUseItemRequest(int32_t place, int32_t index, int32_t target, int32_t x, int32_t y)
{
    return SendToServer(Write(UseItemRequest{place, index, target, x, y}), kGuaranteed);
}

// Takes a being index or -1; the server drops other values.
bool NetworkSession::SendEstimateTarget(int32_t being)
{
    return SendToServer(Write(EstimateTarget{being}), kGuaranteed);
}

bool NetworkSession::SendDestroyItemRequest(int kind, int32_t place, int32_t index)
{
    return SendToServer(Write(DestroyItemRequest{uint8_t(kind), place, index}), kGuaranteed);
}

// Exactly one of attribute and skill is set and the other is -1: attribute 2 with skill -1 raises
// a base attribute. The server drops a request that sets both or neither.
bool NetworkSession::SendSpendPointsRequest(int32_t attribute, int32_t skill, int32_t amount)
{
    return SendToServer(Write(SpendPoints{attribute, skill, amount}), kGuaranteed);
}

// The message is its type alone; the server drops it if anything follows.
bool NetworkSession::SendConfirmPointsRequest() { return SendToServer(MessageWriter(kConfirmPoints), kGuaranteed); }

// ---- the server's notices ------------------------------------------------------------------------------

bool NetworkSession::SendDialogueStarted(int playerSlot, int32_t partner)
{
    Dialogue m;
    m.subtype = Dialogue::kStarted;
    m.partner = partner;
    return SendToPlayer(playerSlot, Write(m), kGuaranteed);
}

bool NetworkSession::SendDialogueAnswers(int playerSlot, int listId, const uint8_t* npIds,
                                         const char16_t* const* npTexts, int count, int visible)
{
    // Null arrays are allowed only for an empty list. With 3 answers, visible may be 0 to 3.
    if (count < 0 || count > kMaxAnswers || visible < 0 || visible > count || (count > 0 && (!npIds || !npTexts)))
        return false;
    Dialogue m;
    m.subtype = Dialogue::kAnswers;
    m.listId = uint8_t(listId);
    m.visible = uint8_t(visible);
    // A null text is sent as an empty string, which keeps each id paired with its own answer.
    for (int i = 0; i < count; ++i)
        m.answers.push_back({npIds[i], npTexts[i] ? std::u16string(npTexts[i]) : std::u16string()});
    return SendToPlayer(playerSlot, Write(m), kGuaranteed);
}

bool NetworkSession::SendDialogueEnded(int playerSlot)
{
    Dialogue m;
    m.subtype = Dialogue::kEnded;
    return SendToPlayer(playerSlot, Write(m), kGuaranteed);
}

bool NetworkSession::SendQuickWeapons(int playerSlot, int set)
{
    return SendToPlayer(playerSlot, Write(QuickWeapons{uint8_t(set)}), kGuaranteed);
}

bool NetworkSession::SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param)
{
    return SendToPlayer(playerSlot, Write(PlayerPanel{uint8_t(kind), target, param}), kGuaranteed);
}

// The client drops a name that is not a plain data name, so true here does not mean the sound was
// played. The extra value is sent, but the client's handler does not pass it on.
bool NetworkSession::SendPlaySound(int playerSlot, const char* npSound, double gain, double dx, double dy,
                                   double extra)
{
    if (!npSound)
        return false;
    PlaySound m;
    m.gain = gain;
    m.dx = dx;
    m.dy = dy;
    m.extra = extra;
    m.name = npSound;
    return SendToPlayer(playerSlot, Write(m), kGuaranteed);
}

bool NetworkSession::SendConsoleMessage(int playerSlot, int colourKind, const char16_t* npText)
{
    if (!npText)
        return false;
    return SendToPlayer(playerSlot, Write(ConsoleMessage{uint8_t(colourKind), npText}), kGuaranteed);
}

// Despite its name this goes from the server to a player's client. The number may be a spell or a
// skill, and the client tells them apart by its range.
bool NetworkSession::SendBeltSlotRequest(int playerSlot, int beltSlot, int spell)
{
    if (beltSlot < 0 || beltSlot >= kBeltSlots)
        return false;
    return SendToPlayer(playerSlot, Write(BeltSlot{uint8_t(beltSlot), uint8_t(spell)}), kGuaranteed);
}

bool NetworkSession::SendWorldMap(int playerSlot)
{
    // A queued update: it goes out with the player's next world state, after
    // the state of its being that reached the way onto the map.
    PlayerSlot* player = Links().Player(playerSlot);
    if (!server || !running || !player || !player->active || playerSlot == Links().LocalPlayerSlot())
        return false;
    // A null result means that nothing was queued, and is reported as failure.
    return player->QueueUpdate(worldstate::kUpdatePlayer, worldstate::kUpdateOpenWorldMap) != nullptr;
}

bool NetworkSession::SendChatText(int playerSlot, const char16_t* npLine)
{
    if (!npLine || playerSlot < 0 || playerSlot >= kPlayerSlots)
        return false;
    const MessageWriter message = Write(ChatLine{uint8_t(playerSlot), npLine});
    if (!server) {
        // A client speaks only for its own player.
        if (playerSlot != Links().LocalPlayerSlot())
            return true;
        // The server replaces the author with the sending slot, so the number carried here does
        // not decide who is shown as speaking.
        return SendToServer(message, kGuaranteed);
    }
    for (int other = 1; other < kPlayerSlots; ++other) {
        PlayerSlot* p = Links().Player(other);
        // The local player and inactive slots must be skipped here: SendToPlayer returns false for
        // them, which would end the relay before the later slots were reached.
        if (other == playerSlot || !p || !p->active || other == Links().LocalPlayerSlot())
            continue;
        // The first failure stops the relay, and players in lower slots have already been sent the
        // line.
        if (!SendToPlayer(other, message, kGuaranteed))
            return false;
    }
    return true;
}
