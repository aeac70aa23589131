// Behaviour states, strategies and the orders a player gives to the
// companions of his party.
#include <cstdlib>
#include <string>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Decides what a being is busy with on two levels: a strategy is the lasting mode, a state the
// activity within it, and a change of strategy ends in state 0. A player's order is fanned out to
// his companions, and for each one becomes an order value in the flags, a strategy and a state.
// The setters reset fields, so the order of writes matters: patrolIndex, targetBeing and
// stateParam are filled in after the strategy is set and before the final state is. The two
// searches at the end change nothing and give an index or -1.
constexpr int kAttrHealthId = 5;
// The order is one value in bits 4 to 7, not four separate flags: 0x30 is its own order although
// it equals 0x10 | 0x20. Compare under this mask instead of testing single bits.
constexpr uint32_t kOrderMask = 0xF0;
constexpr uint32_t kOrderCharge = 0x10;
constexpr uint32_t kOrderHoldWeapons = 0x20;
constexpr uint32_t kOrderStayHere = 0x30;
constexpr uint32_t kOrderAttackThis = 0x40;
constexpr int64_t kOrderDistance2 = 1000000; // 1000 px
constexpr int64_t kFleeTime = 5000;
constexpr int kPickUpReach = 300;
constexpr uint8_t kHealthIngredient = 245;

// Indexed by the command number 0 to 3; each entry serves both as the sound's name under UI and as
// the key of the localized text.
const char* const kCommandTexts[4] = {"PCB_Charge", "PCB_HoldWeapons", "PCB_StayHere", "PCB_AttackThis"};

} // namespace

void RulesEngine::SetBeingStrategy(int levelSlot, int being, int strategy)
{
    Being* b = FindBeing(levelSlot, being);
    if (b == nullptr || strategy < 0 || strategy >= kStrategyCount)
        return;
    b->behaviour.path.Free();
    _session->SendEmptyPath(levelSlot, being);
    // Stored before SetBeingState runs, because state 0 picks its resets by the strategy kind.
    b->behaviour.strategyKind = static_cast<uint8_t>(strategy);
    if (strategy == 1) {
        b->behaviour.patrolWait = 0;
    } else if (strategy == 4) {
        b->behaviour.patrolIndex = -1;
        b->behaviour.patrolWait = 0;
    }
    SetBeingState(levelSlot, being, 0);
}

void RulesEngine::UpdateRunMode(Being& being)
{
    if (being.playerSlot != kNoPlayer)
        return;
    // Companions of a player run in whatever state they are; the state decides only for the
    // others.
    if (being.partyLeader < kNoPartyLeader) {
        being.SetRunning(true);
        return;
    }
    const int state = being.behaviour.state;
    being.SetRunning(!(state == 0 || state == 2 || state == 5 || state == 6 || state == 8));
}

void RulesEngine::SetBeingState(int levelSlot, int being, int state)
{
    Being* b = FindBeing(levelSlot, being);
    if (b == nullptr || state < 0 || state > 255)
        return;
    BeingBehaviour& s = b->behaviour;
    // States 2, 4 and 8 keep the path they find; any other state drops it here and in the session.
    if (state != 2 && state != 4 && state != 8) {
        s.path.Free();
        _session->SendEmptyPath(levelSlot, being);
    }
    // Cleared on each change of state, so a target has to be set after this call. The separate
    // targetBeing is left alone, which lets an attack order set it beforehand.
    s.target = objecthandle::kNone;
    s.state = static_cast<uint8_t>(state);
    switch (state) {
    case 0:
        s.stateParam = 0;
        if (s.strategyKind == 0)
            s.stateStartTime = clock;
        // Only strategy 4 starts its patrol over. Strategy 5 keeps the commanding player's slot in
        // patrolIndex, and that has to survive state 0.
        if (s.strategyKind == 4) {
            s.patrolWait = 0;
            s.patrolWord = -1;
            s.patrolIndex = -1;
        }
        s.subState = 0;
        if (b->IsPlayerControlled())
            SetHighlightedObject(levelSlot, b->playerSlot, objecthandle::kNone, -1);
        break;
    case 1:
        s.stateStartTime = 0;
        s.subState = 0;
        break;
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
        s.pathGoal = 8;
        s.interruptible = 1;
        s.subState = 0;
        break;
    case 3:
        s.stateStartTime = clock;
        s.subState = -1;
        s.stateParam = 0xFFFFFFFFu;
        // Added as unsigned 32-bit numbers, so a large clock wraps instead of overflowing a signed
        // value; at clock 10000 the end is 15000.
        s.fleeEnd = static_cast<int32_t>(static_cast<uint32_t>(clock) + uint32_t(kFleeTime));
        break;
    case 5:
        s.pathGoal = 8;
        s.interruptible = 1;
        s.subState = 0;
        // Sets bits 16 to 23 and keeps the rest: 0x00000012 becomes 0x00FF0012. The other bits
        // must therefore be in place before the state is set.
        s.stateParam |= 0x00FF0000u;
        s.fleeEnd = 0;
        s.stateStartTime = 0;
        break;
    default:
        break;
    }
}

void RulesEngine::IssuePartyCommand(int command, int32_t target, int playerSlot)
{
    if (_session == nullptr)
        return; // no game linked
    if (command < 0 || command > 3 || playerSlot < 0 || playerSlot >= kRulesPlayerSlots)
        return;
    // Where the simulation runs elsewhere the order is only sent on; no flag, sound or message is
    // produced here.
    if (!IsLocalSimulation()) {
        _session->SendPartyCommand(command, target);
        return;
    }
    // The orders go to the commanding player's companions, on that player's level.
    int levelSlot = -1;
    int leader = -1;
    const bool hasBeing = _session->GetPlayerBeing(playerSlot, &levelSlot, &leader);
    Level* level = hasBeing ? FindLevel(levelSlot) : nullptr;
    Being* leaderBeing = level != nullptr ? level->GetBeing(leader) : nullptr;
    int lx = 0, ly = 0;
    const bool leaderPlaced = leaderBeing != nullptr && GetBeingCentre(*leaderBeing, &lx, &ly);

    int count = 0;
    for (int i = kPlayerCharacters; level != nullptr && i < Level::kBeingSlots; ++i) {
        Being* b = level->GetBeing(i);
        if (b == nullptr || b->partyLeader != playerSlot)
            continue;
        // Counts the companions addressed, including those that the distance test later turns
        // away; the count only picks the wording of the message.
        ++count;
        switch (command) {
        case 0:
        case 1: IssuePartyCommandToBeing(playerSlot, i, command, 0, 0, false); break;
        case 2:
            // The order carries the leader's centre as the place to stay, so without that position
            // it is not given.
            if (leaderPlaced)
                IssuePartyCommandToBeing(playerSlot, i, 2, lx, ly, false);
            break;
        default: IssuePartyCommandToBeing(playerSlot, i, 3, target, 0, false); break;
        }
    }
    if (leaderPlaced)
        PlaySoundForPlayer(playerSlot, (std::string("UI\\") + kCommandTexts[command]).c_str(), 2, lx, ly);
    const char16_t* name = _session->GetLocalizedText(kCommandTexts[command], true);
    if (name != nullptr) {
        std::u16string line;
        if (FormatLocalizedText(line, count > 1 ? "PCB_Msg_Many" : "PCB_Msg_One", {name}))
            ShowConsoleMessage(playerSlot, 0, line.c_str());
    }
}

void RulesEngine::IssuePartyCommandToBeing(int playerSlot, int being, int command, int32_t a, int b,
                                           bool ignoreDistance)
{
    if (_session == nullptr || playerSlot < 0 || playerSlot >= kRulesPlayerSlots)
        return;
    const PlayerSlot* player = _session->GetPlayer(playerSlot);
    int levelSlot = -1;
    int controlled = -1;
    if (player == nullptr || !player->active || !_session->GetPlayerBeing(playerSlot, &levelSlot, &controlled))
        return;
    Level* level = FindLevel(levelSlot);
    Being* leader = level != nullptr ? level->GetBeing(controlled) : nullptr;
    Being* companion = level != nullptr ? level->GetBeing(being) : nullptr;
    if (leader == nullptr || companion == nullptr || companion->partyLeader != playerSlot)
        return;
    if (!ignoreDistance) {
        int lx = 0, ly = 0, cx = 0, cy = 0;
        if (!GetBeingCentre(*leader, &lx, &ly) || !GetBeingCentre(*companion, &cx, &cy))
            return;
        const int64_t dx = int64_t(cx) - lx;
        const int64_t dy = int64_t(cy) - ly;
        // The limit itself still counts as near: offsets of 600 and 800 give 360000 + 640000 =
        // 1000000, and the order is accepted.
        if (dx * dx + dy * dy > kOrderDistance2)
            return;
    }
    uint32_t& flags = companion->flags;
    BeingBehaviour& s = companion->behaviour;
    // Cleared only after the checks above, so a companion that is too far away keeps its earlier
    // order.
    flags &= ~kOrderMask;
    switch (command) {
    case 0:
    case 1:
        flags |= command == 0 ? kOrderCharge : kOrderHoldWeapons;
        SetBeingStrategy(levelSlot, being, 5);
        // Has to follow SetBeingStrategy and precede the state; strategy 5 finds the player to
        // follow here.
        s.patrolIndex = playerSlot;
        SetBeingState(levelSlot, being, 0);
        break;
    case 2:
        flags |= kOrderStayHere;
        s.patrol.count = 0;
        if (!s.patrol.Grow(1))
            return;
        // Strategy 4 gets a patrol of a single point, which holds the companion at that place.
        s.patrol.data[0] = {a, b};
        s.patrol.count = 1;
        SetBeingStrategy(levelSlot, being, 4);
        SetBeingState(levelSlot, being, 0);
        break;
    case 3: {
        // A handle carries its kind in one part and an index in the other; kind 0 is a being,
        // whose handle equals its slot number.
        const uint32_t kind = uint32_t(a) & objecthandle::kKindMask;
        const uint32_t index = uint32_t(a) & objecthandle::kIndexMask;
        if (a != objecthandle::kNone && kind == 0 && index < uint32_t(Level::kBeingSlots)) {
            flags |= kOrderAttackThis;
            SetBeingStrategy(levelSlot, being, 5);
            s.patrolIndex = playerSlot;
            s.targetBeing = a;
            SetBeingState(levelSlot, being, 1);
        } else if (a != objecthandle::kNone && kind == objecthandle::kMapObject && level->map != nullptr &&
                   index < level->map->objects.count) {
            flags |= kOrderAttackThis;
            SetBeingStrategy(levelSlot, being, 5);
            s.patrolIndex = playerSlot;
            // State 7 leaves stateParam as it is, so the object can be named before the change;
            // index 12 gives 0x3000000C.
            s.stateParam = 0x30000000u + index;
            SetBeingState(levelSlot, being, 7);
        } else {
            // Without a usable target the order turns into a charge. The distance was already
            // tested or waived, so it is not tested again, and command 0 does not recurse further.
            IssuePartyCommandToBeing(playerSlot, being, 0, 0, 0, true);
        }
        break;
    }
    default: break;
    }
}

int RulesEngine::FindNearestHostile(int levelSlot, int being, bool skipCurrentTarget)
{
    Level* level = FindLevel(levelSlot);
    Being* self = level != nullptr ? level->GetBeing(being) : nullptr;
    if (self == nullptr)
        return -1;
    int best = -1;
    uint32_t bestDistance = 0;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        if (i == being || other == nullptr || (skipCurrentTarget && i == self->behaviour.targetBeing))
            continue;
        const uint32_t word = level->relations[being][i];
        // Needs a seen mark in the relation word, some health left and hostility; the distance is
        // then masked out of that same word.
        if (word < kRelationSeen || other->GetAttribute(kAttrHealthId) <= 0 || !IsHostile(levelSlot, being, i))
            continue;
        const uint32_t distance = word & kRelationDistance;
        // Strictly smaller, so of two equally distant enemies the one in the lower slot wins.
        if (best == -1 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int RulesEngine::FindItemToPickUp(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = level != nullptr ? level->GetBeing(being) : nullptr;
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    int x = 0, y = 0;
    if (self == nullptr || items == nullptr || !GetBeingCentre(*self, &x, &y))
        return -1;
    // An exclusive limit on each axis, not a radius: offsets of 299 and 299 pass, while 300 on
    // either axis fails.
    int best = kPickUpReach;
    int winner = -1;
    for (uint32_t i = 0; i < level->groundItems.count; ++i) {
        const ItemOnGround& ground = level->groundItems.data[i];
        if (ground.container != -1)
            continue;
        const ItemType* type = items->GetType(ground.item.type);
        // Accepts only potions whose single attribute is the health ingredient; a second attribute
        // in the list rules the item out.
        if (type == nullptr || type->itemClass != kItemPotion || ground.item.attributes[0].id != kHealthIngredient ||
            ground.item.attributes[1].id != kAttributeEnd || items->GetMaxDurability(ground.item) == 0)
            continue;
        const int dx = std::abs(ground.x - x);
        const int dy = std::abs(ground.y - y);
        if (dx >= best || dy >= best)
            continue;
        if (!IsLineClear(levelSlot, x, y, ground.x, ground.y, false, false))
            continue;
        best = std::min(dx, dy);
        winner = static_cast<int>(i);
    }
    return winner;
}
