// Relations and parties, health, money, experience, points and persuasion.
#include <algorithm>
#include <cstring>

#include "dialogue/commands/WorldCommands.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/StrUtil.h"
#include "platform/core/CodePage.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"

using namespace worldcommands;

namespace worldcommands {

// Applies what a dialogue decides about beings: whose side they are on, their health, the player's
// money and points, and the partner's popularity. It also holds the helpers that the command files
// share for names, ownership and event records. Commands check the context first and quietly do
// nothing without the beings they need. State, strategy and health changes go through the rules
// engine returned here, which may be null: state and strategy then fall back to writing the
// being's own fields, while health stays as it was. Party changes are direct calls on the being.
RulesEngine* Rules() { return GetScriptHost().GetRules(); }

// The limit applies to the converted text, since the cut comes after the conversion; longer text
// is shortened without notice.
std::string Narrow(const std::u16string& word, size_t maxLength)
{
    std::string text = WideToCodePage(word);
    if (text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

// Health of exactly 0 means dead; the loops over a level's beings use this to pass over the
// fallen.
bool IsAlive(Being& being) { return being.GetAttribute(kAttrHealth) != 0; }

// A null name matches nothing, not even an empty wanted name.
bool NameIs(const char* npName, const std::string& wanted) { return npName && StrCmpI(npName, wanted.c_str()) == 0; }

// The number that joined companions carry as partyLeader. CmdJoin stores it and the unjoin
// commands compare with it, so they must agree on taking it from here. It is the player's slot
// unless that is negative, then the being index, and -1 without a player.
int OwnerOf(ScriptContext& context)
{
    if (!context.player)
        return -1;
    return context.player->playerSlot >= 0 ? context.player->playerSlot : context.playerIndex;
}

// Builds a zeroed record: total size in bytes 0 to 3, due time in 4 to 11, kind in 12 and 13 with
// the low byte first, payload from kEventHeader on. Kind 300 is stored as 44, 1. The size includes
// the header. The caller fills in the payload and then passes the array on.
uint8_t* NewLevelEvent(size_t payloadSize, int64_t due, uint16_t kind)
{
    const size_t size = kEventHeader + payloadSize;
    uint8_t* record = new uint8_t[size]();
    levelevent::PutI32(record, int32_t(size));
    levelevent::PutI64(record + 4, due);
    record[12] = uint8_t(kind);
    record[13] = uint8_t(kind >> 8);
    return record;
}

// Puts the same event layout behind a fixed field for the level name. The stored size counts the
// event without that field, and a null level leaves the field zeroed.
uint8_t* NewGameEvent(const char* npLevel, size_t payloadSize, int64_t due, uint16_t kind)
{
    const size_t eventSize = kEventHeader + payloadSize;
    uint8_t* record = new uint8_t[kGameEventLevelField + eventSize]();
    // At most one byte less than the field is copied, so the zeroed buffer keeps a terminator
    // after a name that was cut.
    const size_t length = std::min(std::strlen(npLevel ? npLevel : ""), size_t(kGameEventLevelField - 1));
    if (length)
        std::memcpy(record, npLevel, length);
    uint8_t* event = record + kGameEventLevelField;
    levelevent::PutI32(event, int32_t(eventSize));
    levelevent::PutI64(event + 4, due);
    event[12] = uint8_t(kind);
    event[13] = uint8_t(kind >> 8);
    return record;
}

} // namespace worldcommands

namespace {

// A being that leaves the players' side stops following them.
void LeaveFollowing(ScriptContext& context, Being& being, int index)
{
    // Other strategies are kept: a guard who turns hostile stays a guard.
    if (being.behaviour.strategyKind != kStrategyFollowPlayer)
        return;
    if (RulesEngine* rules = Rules())
        rules->SetBeingStrategy(context.levelIndex, index, kStrategyFreelance);
    else
        being.behaviour.strategyKind = kStrategyFreelance;
}

// The engine is preferred and the direct write is the fallback, so callers need not check for an
// engine themselves. SetStrategy follows the same pattern.
void SetState(ScriptContext& context, Being& being, int index, int state)
{
    if (RulesEngine* rules = Rules())
        rules->SetBeingState(context.levelIndex, index, state);
    else
        being.behaviour.state = uint8_t(state);
}

void SetStrategy(ScriptContext& context, Being& being, int index, int strategy)
{
    if (RulesEngine* rules = Rules())
        rules->SetBeingStrategy(context.levelIndex, index, strategy);
    else
        being.behaviour.strategyKind = uint8_t(strategy);
}

// Has no fallback, unlike SetState: without a rules engine this does nothing.
void StopAction(ScriptContext& context, int index)
{
    if (RulesEngine* rules = Rules()) {
        rules->SetAction(context.levelIndex, index, -2, 0, 0, 0, 0, 0);
        rules->SetAction(context.levelIndex, index, -2, 0, 0, 0, 0, 0);
    }
}

// Every projectile of the level flies on without a target.
void DisarmProjectiles(Level& level)
{
    for (uint32_t i = 0; i < level.projectiles.count; ++i) {
        Projectile& projectile = level.projectiles.data[i];
        projectile.target = -1;
        projectile.pointBlankTarget = -1;
        projectile.flags |= 0x80000000u;
    }
}

// Visits slots kFirstNpc to kLevelBeings - 1 and skips empty ones. Dead beings are handed over
// too, so a visitor that wants the living must test IsAlive itself.
template <class Visit>
void ForEachNpc(Level& level, Visit visit)
{
    for (int i = kFirstNpc; i < kLevelBeings; ++i)
        if (Being* being = level.GetBeing(i))
            visit(*being, i);
}

// The heal amount held so that a loss leaves at least 1 health.
int ClampLoss(Being& being, int amount)
{
    // With 30 health, a loss of 50 becomes 1 - 30 = -29, and so does a loss of exactly 30. Gains
    // pass through unchanged. Negating in 64 bits also covers the lowest int.
    const int health = being.GetAttribute(kAttrHealth);
    if (amount < 0 && -int64_t(amount) >= health)
        return 1 - health;
    return amount;
}

void Persuade(ScriptContext& context, int kind)
{
    if (!context.partner || !context.player)
        return;
    ScriptHost& host = GetScriptHost();
    const int chance = host.GetPersuasionChance(context.levelIndex, context.playerIndex, context.partnerIndex, kind);
    const int popularity = context.PartnerPopularity();
    // Peaks at 50 for popularity 50 and falls to 0 at both 0 and 100, so a partner in the middle
    // is the easiest to sway.
    const int bonus = 50 - std::abs(popularity - 50);
    // Gives 1 to 100, so a threshold of 0 cannot succeed and one of 100 cannot fail.
    auto roll = [] { return 1 + int(int64_t(GameRand()) * 100 / (int64_t(GAME_RAND_MAX) + 1)); };
    // Chance 7 and popularity 30 give 10 * 2 + 30 = 50, a success on half of the rolls.
    const int first = std::clamp(10 * (chance - 5) + bonus, 0, 100);
    if (roll() <= first) {
        context.partner->ChangePopularity(5);
        return;
    }
    const int second = std::clamp(10 * (5 - chance) + bonus, 0, 100);
    if (roll() <= second)
        context.partner->ChangePopularity(5);
}

} // namespace

// ---- relations and parties ------------------------------------------------------------

void CmdAttack(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.partner)
        return;
    context.partner->SetPartyLeader(kPartyHostile);
    // Without this, a companion turned hostile would keep its strategy of following the player.
    LeaveFollowing(context, *context.partner, context.partnerIndex);
}

// Changes no party itself: it reports the attack to the rules engine and leaves the consequences
// there, so without an engine nothing happens.
void CmdPlayerAttack(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.partner || !context.player)
        return;
    if (RulesEngine* rules = Rules())
        rules->OnBeingAttacked(context.levelIndex, context.partnerIndex, context.playerIndex);
}

// Ends the fight for the whole level, not just for the partner: living beings from slot 0 on go
// idle, lose their target and have their action stopped.
void CmdBefriend(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.partner || !context.level)
        return;
    Being& partner = *context.partner;
    partner.SetPartyLeader(kPartyFriend);
    if (partner.behaviour.state == kStateAttack)
        SetState(context, partner, context.partnerIndex, kStateIdle);
    partner.AddEffect(36, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0.0f, 100, 0, 0, 0, 0);
    Level& level = *context.level;
    for (int i = 0; i < kLevelBeings; ++i) {
        Being* being = level.GetBeing(i);
        if (!being || !IsAlive(*being))
            continue;
        SetState(context, *being, i, kStateIdle);
        being->behaviour.targetBeing = -1;
        StopAction(context, i);
    }
    // Projectiles hold targets of their own, so clearing those of the beings would not be enough.
    DisarmProjectiles(level);
}

void CmdGroupAttack(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level)
        return;
    const std::string group = Narrow(args.words[0], 10000);
    ForEachNpc(*context.level, [&](Being& being, int index) {
        // Dead members are skipped and keep the party they had.
        if (!IsAlive(being) || StrCmpI(being.behaviour.groupName.c_str(), group.c_str()) != 0)
            return;
        being.SetPartyLeader(kPartyHostile);
        LeaveFollowing(context, being, index);
    });
}

// Makes the group friendly and calms the other living NPCs as well. Unlike CmdBefriend it starts
// at kFirstNpc, so beings in lower slots keep their state and target.
void CmdGroupFriend(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level)
        return;
    const std::string group = Narrow(args.words[0], 10000);
    ForEachNpc(*context.level, [&](Being& being, int index) {
        if (!IsAlive(being))
            return;
        if (StrCmpI(being.behaviour.groupName.c_str(), group.c_str()) == 0) {
            being.SetPartyLeader(kPartyFriend);
            being.behaviour.targetBeing = -1;
            SetState(context, being, index, kStateIdle);
            LeaveFollowing(context, being, index);
        } else {
            // Beings outside the group keep their party but drop their target and leave the attack
            // state; otherwise they could go on fighting those who have just made peace.
            being.behaviour.targetBeing = -1;
            if (being.behaviour.state == kStateAttack)
                SetState(context, being, index, kStateIdle);
            StopAction(context, index);
        }
    });
    DisarmProjectiles(*context.level);
}

void CmdGroupLevelFriend(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    const std::string level = Narrow(args.words[0]);
    const std::string group = Narrow(args.words[1], 10000);
    if (!IsPlainName(level.c_str()))
        return;
    // The payload is the party byte, then the group name with its terminator: "wolves" takes 1 + 6
    // + 1 = 8 bytes.
    uint8_t* record = NewGameEvent(level.c_str(), 1 + group.size() + 1, 0, levelevent::kSetParty);
    uint8_t* payload = record + kGameEventLevelField + kEventHeader;
    payload[0] = kPartyFriend;
    std::memcpy(payload + 1, group.c_str(), group.size() + 1);
    GetScriptHost().QueueGameEvent(record);
}

void CmdJoin(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.partner || !context.player)
        return;
    Being& partner = *context.partner;
    const int owner = OwnerOf(context);
    partner.SetPartyLeader(uint8_t(owner));
    SetStrategy(context, partner, context.partnerIndex, kStrategyFollowPlayer);
    if (RulesEngine* rules = Rules())
        rules->MessageToPlayer(owner, 0, "Lang_NPCJoinedYou", {partner.attribs.visname});
    // A joined partner carries its owner here as well as in partyLeader.
    partner.behaviour.patrolIndex = owner;
}

// Releases every living NPC of that name whose leader is this player, so namesakes leave together
// while those led by others stay.
void CmdUnjoin(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level || !context.player)
        return;
    const std::string name = Narrow(args.words[0], 10000);
    const int owner = OwnerOf(context);
    ForEachNpc(*context.level, [&](Being& being, int index) {
        if (!IsAlive(being) || !NameIs(being.name, name) || being.partyLeader != owner)
            return;
        being.SetPartyLeader(kPartyFriend);
        SetStrategy(context, being, index, kStrategyGuard);
        SetState(context, being, index, kStateIdle);
    });
}

// Leaves out the alive test of CmdUnjoin, so dead companions are released too.
void CmdUnjoinAll(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.level || !context.player)
        return;
    const int owner = OwnerOf(context);
    ForEachNpc(*context.level, [&](Being& being, int index) {
        if (being.partyLeader != owner)
            return;
        being.SetPartyLeader(kPartyFriend);
        SetStrategy(context, being, index, kStrategyGuard);
        SetState(context, being, index, kStateIdle);
    });
}

// ---- health ---------------------------------------------------------------------------------

void CmdHeal(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level || !context.player)
        return;
    // The level comes from the player's own levelSlot, which is why DamageBeing below gets
    // level->slot and not context.levelIndex.
    Level* level = GetScriptHost().GetLevel(context.player->levelSlot);
    if (!level)
        return;
    for (int i = 0; i < kLevelBeings; ++i) {
        Being* being = level->GetBeing(i);
        if (!being || !IsAlive(*being) || being->partyLeader != context.playerIndex)
            continue;
        // Counts down so that a removal cannot shift entries still to be visited. Effects with a
        // source spell or skill stay.
        for (int e = being->GetEffectCount() - 1; e >= 0; --e) {
            const BeingEffect& effect = being->GetEffect(e);
            if (effect.sourceSpell == kNoSource && effect.sourceSkill == kNoSource)
                being->RemoveEffect(e);
        }
        // Worked out after the effects are gone, so the clamp uses the health the being has at
        // that point.
        const int amount = ClampLoss(*being, args.values[0]);
        if (RulesEngine* rules = Rules())
            rules->DamageBeing(level->slot, i, -1, amount, 0, 3);
        // A gain also refills mana and stamina; an amount of 0 or a loss leaves both alone.
        if (amount > 0) {
            being->mana = being->GetAttribute(kAttrMaxMana);
            being->stamina = being->GetAttribute(kAttrMaxStamina);
        }
    }
}

// Acts on the partner, not on the player, and touches neither effects nor mana and stamina.
void CmdHealSelf(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level || !context.partner)
        return;
    const int amount = ClampLoss(*context.partner, args.values[0]);
    if (RulesEngine* rules = Rules())
        rules->DamageBeing(context.levelIndex, context.partnerIndex, -1, amount, 0, 11);
}

// Bypasses ClampLoss, which would leave 1 health: the loss passed on equals the player's current
// health.
void CmdKillPlayer(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.level || !context.player)
        return;
    if (RulesEngine* rules = Rules())
        rules->DamageBeing(context.levelIndex, context.playerIndex, -1, -context.player->GetAttribute(kAttrHealth),
                           0, 3);
}

void CmdKill(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    const std::string level = Narrow(args.words[0], 10000);
    const std::string name = Narrow(args.words[1]);
    // "-" is let through ahead of the plain-name test, as a word for the host to interpret.
    if (level != "-" && !IsPlainName(level.c_str()))
        return;
    GetScriptHost().KillBeingInLevel(level.c_str(), name.c_str());
}

// ---- money, experience and points ------------------------------------------------------

void CmdGetMoney(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    // Takes money from the player: 50 becomes -50. Negating in 64 bits avoids signed overflow for
    // the lowest int.
    if (context.level && context.player)
        context.player->ChangeMoney(int32_t(uint32_t(-int64_t(args.values[0]))), false);
}

void CmdGiveMoney(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (context.level && context.player)
        context.player->ChangeMoney(args.values[0], false);
}

void CmdAddExperience(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (context.level && context.player)
        GetScriptHost().AwardExperience(context.levelIndex, OwnerOf(context), -1, args.values[0]);
}

void CmdAddReputation(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    // Writes the field directly instead of calling ChangePopularity. The sum is formed in 64 bits,
    // so the addition itself cannot overflow.
    if (context.partner)
        context.partner->popularity = int32_t(uint32_t(int64_t(context.partner->popularity) + args.values[0]));
}

void CmdAddSkillPoints(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (context.player)
        context.player->AddAbilityPoints(args.values[0]);
}

void CmdAddAttributePoints(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (context.player)
        context.player->AddAttributePoints(args.values[0]);
}

// ---- persuasion -------------------------------------------------------------------------

void CmdPersuadeMoney(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    const int32_t amount = args.values[0];
    // The amount must be positive and covered by the player's money; otherwise nothing is taken
    // and popularity stays as it was.
    if (amount <= 0 || !context.partner || !context.player || context.player->money < amount)
        return;
    context.player->ChangeMoney(-amount, false);
    // The cap of 10 keeps the divisor 11 - chance at 1 or more.
    const int chance = std::min(
        GetScriptHost().GetPersuasionChance(context.levelIndex, context.playerIndex, context.partnerIndex, 0), 10);
    // At chance 6 a payment of 100 gives 100 / 5 = 20, at chance 10 the full 100. The division
    // drops the remainder, so at chance 1 a payment of 9 gives 0.
    context.partner->ChangePopularity(amount / (11 - chance));
}

// This command and the next two share Persuade and differ in the kind number, which feeds into the
// chance the host returns. CmdPersuadeMoney uses kind 0 and its own formula.
void CmdPersuadeThreat(ScriptContext& context, const ScriptArgs&, ScriptFlow&) { Persuade(context, 2); }
void CmdPersuadeFair(ScriptContext& context, const ScriptArgs&, ScriptFlow&) { Persuade(context, 3); }
void CmdPersuadeFlatter(ScriptContext& context, const ScriptArgs&, ScriptFlow&) { Persuade(context, 1); }
