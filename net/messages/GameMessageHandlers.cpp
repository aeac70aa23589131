// The handlers of the game messages: a server performs a client's requests
// for that client's own being, a client acts on the server's notices. Every
// message is read whole by its bounded reader first; a message that is
// malformed or names what its sender may not act on is dropped, counted and
// logged, and changes nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "rules/PlayerSlot.h"
#include "rules/magic/Spells.h"
#include "world/beings/SkillDefinitions.h"

using namespace netmsg;

namespace {

constexpr int kBeingSlots = PlayerSlot::kBeings;
// Notify flags and reason of the removal of a player whose being cannot be made.
constexpr int kNotifyDestroyAndBroadcast = 3;
constexpr int kReasonNoBeing = 3;
// Update flag of a player slot: its player-control table goes out with the next world state.
constexpr uint32_t kControlTableUpdate = 2;
// Panel kinds a server may show on a client (0 none .. 4 shop).
constexpr uint8_t kLastPanelKind = 4;
constexpr uint8_t kShopPanel = 4;
// The game type in which players may act against each other.
constexpr uint8_t kDeathmatch = 2;
// Being indices 0..15 are the player slots' characters.
constexpr int kPlayerCharacters = 16;
// Action request kinds that name a being: act on it (1), move an item of
// the other party's container, a trader's wares among them (7).
constexpr int kBeingRequest = 1;
constexpr int kItemMoveRequest = 7;
// The item area of the other party's container, and the index bits of a
// panel's target handle.
constexpr const char* kOtherPartyArea = "cokoliv";
constexpr uint32_t kHandleIndexMask = 0x0FFFFFFF;

bool IsBeingIndex(int32_t index) { return index >= 0 && index < kBeingSlots; }

// The being an action request acts on, or -1: the being of kind 1, the
// trader whose wares an item move of kind 7 reaches.
int32_t RequestedBeing(const PlayerSlot& player, const ActionRequest& m)
{
    if (m.Kind() == kBeingRequest)
        return m.a;
    if (m.Kind() == kItemMoveRequest && m.text == kOtherPartyArea && player.panelMode == kShopPanel)
        return int32_t(uint32_t(player.panelTarget) & kHandleIndexMask);
    return -1;
}

} // namespace

bool NetworkSession::Drop(int slot, uint8_t type, const char* npWhy)
{
    // Logged at 1, 10, 100, ... so that a flood cannot fill the log.
    if (RepeatedLine::Logged(++droppedMessages)) {
        char line[160];
        std::snprintf(line, sizeof line, "WARNING: Network message ignored: type %u from slot %d (%s); %u so far",
                      unsigned(type), slot, npWhy, unsigned(droppedMessages));
        Links().Log(line);
    }
    return true;
}

bool NetworkSession::RequestContext(int slot, uint8_t type, int* npLevelSlot, int* npBeing)
{
    if (!Links().Player(slot) || !Links().GetPlayerBeing(slot, npLevelSlot, npBeing) ||
        !Links().LevelName(*npLevelSlot))
        return !Drop(slot, type, "no being in a loaded level");
    return true;
}

// ---- server: a joining player's being -----------------------------------------------------------------

bool NetworkSession::OnCharacterType(int slot, MessageReader& message)
{
    CharacterType m;
    PlayerSlot* player = Links().Player(slot);
    if (!player || !Read(message, &m))
        return Drop(slot, kCharacterType, "malformed");
    if (!IsPlayerCharType(m.type))
        return Drop(slot, kCharacterType, "not a player type");
    if (player->connectionState != kLevelNameSent || !Links().LevelName(player->levelSlot))
        return Drop(slot, kCharacterType, "not expected now");
    // A player that changed level brought its being along: its client has
    // loaded the new level, where the being stands already.
    const bool arrived = !player->newPlayerFlag;
    int levelSlot = -1, being = -1;
    if (arrived && (!Links().GetPlayerBeing(slot, &levelSlot, &being) || levelSlot != player->levelSlot))
        return Drop(slot, kCharacterType, "not expected now");
    if (!arrived && !Links().CreatePlayerBeing(player->levelSlot, m.type.c_str(), slot)) {
        Links().Log("Error creating client being. Connection will be closed");
        Links().RemovePlayer(slot, kNotifyDestroyAndBroadcast, kReasonNoBeing);
        return true;
    }
    player->flags |= kControlTableUpdate;
    player->connectionState = kBeingCreated;
    char line[96];
    std::snprintf(line, sizeof line,
                  arrived ? "INFO: Network player arrived in its new level: slot %d"
                          : "INFO: Network player being created: slot %d",
                  slot);
    Links().Log(line);
    return true;
}

// ---- server: requests ---------------------------------------------------------------------------------

bool NetworkSession::OnMovementRequest(int slot, MessageReader& message)
{
    MovementRequest m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kMovementRequest, "malformed");
    // The player's run mode needs no being; the rest does.
    Links().SetPlayerRunMode(slot, (m.flags & 2) != 0);
    if (!RequestContext(slot, kMovementRequest, &levelSlot, &being))
        return true;
    Links().SetBeingRunning(levelSlot, being, (m.flags & 1) != 0);
    // The request always moves the player's own character.
    Links().SetAction(levelSlot, slot, m.kind, m.value, m.x, m.y);
    return true;
}

bool NetworkSession::HandleActionRequest(int slot, MessageReader& message)
{
    ActionRequest m;
    int levelSlot = -1, being = -1;
    PlayerSlot* player = Links().Player(slot);
    if (!Read(message, &m) || !player)
        return Drop(slot, kActionRequest, "malformed");
    // Check the fields that name something before anything changes.
    const int kind = m.Kind();
    switch (kind) {
    case 1:
        if (!IsBeingIndex(m.a))
            return Drop(slot, kActionRequest, "being out of range");
        break;
    case 2:
    case 4:
        if (m.a < 0)
            return Drop(slot, kActionRequest, "index out of range");
        break;
    case 7:
        if (m.text.empty() || StripControls(m.text) != m.text)
            return Drop(slot, kActionRequest, "bad item area name");
        break;
    case ActionRequest::kMapTravel:
        if (m.text.empty())
            return Drop(slot, kActionRequest, "no level named");
        break;
    default:
        if (kind >= ActionRequest::kKindCount)
            return Drop(slot, kActionRequest, "unknown request");
        break;
    }
    // Outside a deathmatch the players are friends on one side: no request
    // acts on another player's character (an attack, forced or by the
    // attack mode, a theft, a trade), as no click of the interface does.
    const int32_t target = RequestedBeing(*player, m);
    if (target >= 0 && target < kPlayerCharacters && Links().GameType() != kDeathmatch) {
        int ownLevel = -1, own = slot;
        Links().GetPlayerBeing(slot, &ownLevel, &own);
        if (target != own)
            return Drop(slot, kActionRequest, "acts on another player's character");
    }
    // The player's modes and selection need no being; the request does.
    Links().SetPlayerRunMode(slot, (m.word & ActionRequest::kRunMode) != 0);
    player->attackMode = (m.word & ActionRequest::kAttackMode) != 0;
    player->selectedSpellOrSkill = m.selection;
    if (!RequestContext(slot, kActionRequest, &levelSlot, &being))
        return true;
    Links().SetBeingRunning(levelSlot, being, (m.word & ActionRequest::kRunning) != 0);
    const uint32_t flags = m.word & ~0xFu;
    switch (kind) {
    case 0:
        Links().RequestWalkTo(levelSlot, slot, m.a, m.b, flags);
        break;
    case 1:
        Links().RequestBeingAction(levelSlot, slot, m.mouseMode, m.a, flags);
        break;
    case 2:
        Links().RequestUseObject(levelSlot, slot, m.mouseMode, m.a, m.b, flags);
        break;
    case 3: {
        // The 64-bit id of the ground item: a above b, b sign-extended.
        const uint64_t id = (uint64_t(uint32_t(m.a)) << 32) + uint64_t(int64_t(m.b));
        Links().RequestPickUp(levelSlot, slot, int64_t(id), flags);
        break;
    }
    case 4:
        Links().RequestDisarmTrap(levelSlot, slot, m.mouseMode, m.a, flags);
        break;
    case 5:
        Links().RequestDropHeldItem(levelSlot, slot, m.a, m.b, flags);
        break;
    case ActionRequest::kDialogueAnswer:
        Links().ChooseDialogueAnswer(levelSlot, slot, m.a & 0xFF, m.b, flags);
        break;
    case 7:
        Links().HandleItemMove(levelSlot, slot, m.mouseMode, m.text.c_str(), m.a, m.b, flags);
        break;
    case ActionRequest::kMapTravel:
        // The game checks the pick whole: what it refuses changes nothing.
        if (const char* refused = Links().TravelByWorldMap(slot, m.text.c_str()))
            return Drop(slot, kActionRequest, refused);
        break;
    default:
        break;
    }
    return true;
}

bool NetworkSession::OnPartyCommand(int slot, MessageReader& message)
{
    PartyCommand m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kPartyCommand, "malformed");
    if (RequestContext(slot, kPartyCommand, &levelSlot, &being))
        Links().IssuePartyCommand(m.command, m.target, slot);
    return true;
}

bool NetworkSession::OnCastRequest(int slot, MessageReader& message)
{
    CastRequest m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kCastRequest, "malformed");
    if (!RequestContext(slot, kCastRequest, &levelSlot, &being))
        return true;
    if (m.being != being)
        return Drop(slot, kCastRequest, "not the sender's being");
    Links().RequestCastSpell(levelSlot, being, m.spell, m.target, m.x, m.y);
    return true;
}

bool NetworkSession::OnShootRequest(int slot, MessageReader& message)
{
    ShootRequest m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kShootRequest, "malformed");
    if (!RequestContext(slot, kShootRequest, &levelSlot, &being))
        return true;
    if (m.being != being)
        return Drop(slot, kShootRequest, "not the sender's being");
    Links().RequestShoot(levelSlot, being, m.target, m.x, m.y);
    return true;
}

bool NetworkSession::OnPanelRequest(int slot, MessageReader& message)
{
    PanelRequest m;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kPanelRequest, "malformed");
    // Panels open through the requests a click makes; a client only closes its own.
    if (m.kind != 0)
        return Drop(slot, kPanelRequest, "only closing is requested");
    Links().SetPlayerPanel(slot, 0, 0, 0);
    return true;
}

bool NetworkSession::OnUseItemRequest(int slot, MessageReader& message)
{
    UseItemRequest m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kUseItemRequest, "malformed");
    // The carried target and position are not used.
    if (RequestContext(slot, kUseItemRequest, &levelSlot, &being))
        Links().UseItem(levelSlot, being, m.place, m.index);
    return true;
}

bool NetworkSession::OnEstimateTarget(int slot, MessageReader& message)
{
    EstimateTarget m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kEstimateTarget, "malformed");
    if (m.being != -1 && !IsBeingIndex(m.being))
        return Drop(slot, kEstimateTarget, "being out of range");
    if (RequestContext(slot, kEstimateTarget, &levelSlot, &being))
        Links().SetEstimateTarget(levelSlot, being, m.being);
    return true;
}

bool NetworkSession::OnDestroyItemRequest(int slot, MessageReader& message)
{
    DestroyItemRequest m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kDestroyItemRequest, "malformed");
    if (RequestContext(slot, kDestroyItemRequest, &levelSlot, &being))
        Links().DestroyItem(slot, m.kind, m.place, m.index);
    return true;
}

bool NetworkSession::OnSpendPoints(int slot, MessageReader& message)
{
    SpendPoints m;
    int levelSlot = -1, being = -1;
    if (!Read(message, &m))
        return Drop(slot, kSpendPoints, "malformed");
    // One base attribute (0..4) or one skill.
    const bool attribute = m.attribute >= 0 && m.attribute < kBaseAttributeCount && m.skill == -1;
    const bool skill = m.attribute == -1 && IsSkillId(m.skill);
    if (!attribute && !skill)
        return Drop(slot, kSpendPoints, "no such attribute or skill");
    if (RequestContext(slot, kSpendPoints, &levelSlot, &being))
        Links().SpendPoints(slot, m.attribute, m.skill, m.amount);
    return true;
}

bool NetworkSession::OnConfirmPoints(int slot, MessageReader& message)
{
    int levelSlot = -1, being = -1;
    if (!message.AtEnd())
        return Drop(slot, kConfirmPoints, "malformed");
    if (RequestContext(slot, kConfirmPoints, &levelSlot, &being))
        Links().ConfirmPointSpending(slot);
    return true;
}

// ---- both ways -----------------------------------------------------------------------------------------

bool NetworkSession::OnChatLine(int slot, MessageReader& message)
{
    ChatLine m;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kChatLine, "malformed");
    int author = m.author;
    if (server) {
        // A client speaks only for itself.
        author = slot;
    } else {
        PlayerSlot* p = Links().Player(author);
        if (!p || !p->active)
            return Drop(slot, kChatLine, "no such author");
    }
    if (m.text.empty() || (server && !WithinRelayBound(slot, true)))
        return true;
    Links().ProcessChatLine(author, m.text.c_str());
    return true;
}

bool NetworkSession::OnQuickWeapons(int slot, MessageReader& message)
{
    QuickWeapons m;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kQuickWeapons, "malformed");
    int levelSlot = -1, being = -1;
    if (server && !RequestContext(slot, kQuickWeapons, &levelSlot, &being))
        return true;
    Links().SelectQuickWeapons(slot, m.set);
    return true;
}

// ---- client: the server's notices ------------------------------------------------------------------------

bool NetworkSession::OnDialogue(int slot, MessageReader& message)
{
    Dialogue m;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kDialogue, "malformed");
    switch (m.subtype) {
    case Dialogue::kStarted:
        Links().LinkConversationPartners(slot, m.partner);
        break;
    case Dialogue::kAnswers: {
        std::vector<uint8_t> ids;
        std::vector<std::u16string> texts;
        for (DialogueAnswer& answer : m.answers) {
            ids.push_back(answer.id);
            texts.push_back(std::move(answer.text));
        }
        Links().ShowDialogueAnswers(slot, m.listId, ids, texts, m.visible);
        break;
    }
    default:
        Links().EndConversation(slot);
        break;
    }
    return true;
}

bool NetworkSession::OnPlayerPanel(int slot, MessageReader& message)
{
    PlayerPanel m;
    if (!Read(message, &m) || !Links().Player(slot) || m.kind > kLastPanelKind)
        return Drop(slot, kPlayerPanel, "malformed");
    Links().SetPlayerPanel(slot, m.kind, m.target, m.param);
    return true;
}

bool NetworkSession::OnPlaySound(int slot, MessageReader& message)
{
    PlaySound m;
    if (!Read(message, &m))
        return Drop(slot, kPlaySound, "malformed");
    // The name becomes a path of the game's data.
    if (!IsPlainDataName(m.name))
        return Drop(slot, kPlaySound, "bad sound name");
    Links().PlaySound(m.name.c_str(), m.gain, m.dx, m.dy);
    return true;
}

bool NetworkSession::OnConsoleMessage(int slot, MessageReader& message)
{
    ConsoleMessage m;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kConsoleMessage, "malformed");
    Links().ShowConsoleMessage(slot, m.colour, m.text.c_str());
    return true;
}

bool NetworkSession::OnBeltSlot(int slot, MessageReader& message)
{
    BeltSlot m;
    if (!Read(message, &m) || !Links().Player(slot))
        return Drop(slot, kBeltSlot, "malformed");
    // Spell and skill numbers do not overlap: the number tells which it is.
    if (m.spell < kSpellCount)
        Links().AssignSpellToBelt(slot, m.beltSlot, m.spell);
    else if (IsSkillId(m.spell))
        Links().AssignSkillToBelt(slot, m.beltSlot, m.spell);
    else
        return Drop(slot, kBeltSlot, "neither a spell nor a skill");
    return true;
}
