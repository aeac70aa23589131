// What a spell does where it arrives: the success roll against the target's
// magic defence, the repeat-hit guard, and the rule of every spell of the
// table (damage, healing, timed effects, areas, summoned and transformed
// beings, map objects). The seals' rules are in SealEffects.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "rules/RulesEngine.h"
#include "rules/magic/SpellCommon.h"
#include "rules/world/Footprint.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace spells;

namespace spells {

// Turns one arriving spell into its effects. ApplySpellEffect resolves caster and target, hands
// seals to ApplySealEffect, and takes other spells through the repeat guard and the success roll.
// It then packs the result into a Cast, and ApplySpellRule switches on the spell number. The rules
// work through Cast's helpers, which fill in the caster as source and usually the spell as origin;
// that recorded origin lets a new cast replace an older one and lets spells strip effects. Damage
// can make a being disappear, so rules look it up again by index before using it further.
bool IsValidBeing(RulesEngine& rules, int levelSlot, int being)
{
    Being* b = rules.FindBeing(levelSlot, being);
    return b != nullptr && b->GetAttribute(kAttrHealth) > 0 && !rules.IsIncapacitated(*b);
}

std::vector<int> EnemiesWithin(RulesEngine& rules, int levelSlot, int caster, int x, int y, int64_t squared,
                               int excludeA, int excludeB)
{
    // Collects slot indices, not pointers, so a caller can hurt one being and still look up the
    // next one afresh.
    std::vector<int> found;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        // The validity check comes first because the centre lookup below dereferences the being
        // without a test.
        if (i == excludeA || i == excludeB || !IsValidBeing(rules, levelSlot, i))
            continue;
        if (caster >= 0 && !rules.IsHostile(levelSlot, caster, i))
            continue;
        int cx = 0, cy = 0;
        if (!rules.GetBeingCentre(*rules.FindBeing(levelSlot, i), &cx, &cy))
            continue;
        // Worked out in 64 bits so that the squares cannot overflow. For a radius of 500 the limit
        // is 250000, and an offset of (300, 400) just counts.
        const int64_t dx = int64_t(cx) - x, dy = int64_t(cy) - y;
        if (dx * dx + dy * dy <= squared)
            found.push_back(i);
    }
    return found;
}

int AddSpellEffect(Being& being, int kind, int parameter, int attribute, int mode, int source, float value,
                   int64_t duration, int tickAmount, int64_t tickPeriod, int spell)
{
    const int index = being.AddEffect(kind, parameter, kNotFromItem, attribute, mode, source, value, duration,
                                      tickAmount, tickPeriod, tickAmount != 0 ? kNever : 0, 0);
    // The number is stored in one byte, so spell numbers must stay below 256. With -1 the field
    // keeps what AddEffect gave it.
    if (index >= 0 && spell >= 0)
        being.GetEffect(index).sourceSpell = uint8_t(spell);
    return index;
}

void Attach(Being& being, int index, uint32_t flags, const char* npFront, const char* npBack)
{
    // A failed AddEffect gives a negative index, so callers can pass its result straight on
    // without testing it.
    if (index >= 0)
        being.AttachEffectAnimations(index, flags, npFront, npBack, 0);
}

void Show(Being& being, const char* npFront, const char* npBack) { being.AddVisualEffect(npFront, npBack, 0, 0); }

} // namespace spells

namespace {

constexpr int kMagicDefence = 13;
// These skill numbers are used in two ways: GetAttribute reads the skill's value with them and
// GetSkillRank its rank.
constexpr int kSkillSaint = 81;
constexpr int kSkillFlagellant = 82;
constexpr int kSkillEstimation = 91;
constexpr int64_t kArea500 = 500 * 500;
constexpr int kObjectDestroyed = 2147483646;
constexpr uint32_t kUndeadClass = 8;          // ability flag bit 3
constexpr uint32_t kDaemonClass = 0x80000000u; // ability flag bit 31

bool IsPlayerSlot(int slot) { return slot >= 0 && slot < kRulesPlayerSlots; }

// The parts of one spell's application.
struct Cast {
    RulesEngine& rules;
    int levelSlot;
    Level& level;
    int k;          // the caster's index; -1 none
    // Null when there is no such being or when it is playing its death; the rules treat both as a
    // cast without a caster.
    Being* K;
    int t;          // the target being's index; -1 none
    // Only as fresh as the last lookup: once damage has been dealt, ask the level for the index t
    // again instead of using this pointer.
    Being* T;
    int32_t target; // the handle
    int x, y;
    int spell;
    // Filled from the level, rank and chance given to ApplySpellEffect.
    int L, R, H;
    bool byProjectile;

    int By() const { return K != nullptr ? k : -1; }
    // Takes a positive amount and negates it, because DamageBeing expects a change of health.
    void Damage(int victim, int amount, int type, int flags = 0)
    {
        rules.DamageBeing(levelSlot, victim, By(), -amount, type, flags);
    }
    // Healing goes through DamageBeing too, with a positive change. The attacker is passed
    // explicitly, since some rules heal with -1 instead of the caster.
    void Heal(int being, int amount, int attacker) { rules.DamageBeing(levelSlot, being, attacker, amount, 0, 0); }
    int Effect(Being& b, int attribute, float value, int64_t duration)
    {
        return AddSpellEffect(b, kEffectGeneral, 0, attribute, kModeAdd, By(), value, duration, 0, 0, spell);
    }
    // A record of -2 stands for the current spell, because -1 already means that no spell is
    // recorded. The period is raised to at least 1: spell 57 computes 300 - 5 * L, which reaches 0
    // at L = 60.
    int Periodic(Being& b, int attribute, int amount, int64_t period, int64_t duration, int parameter = 0,
                 int record = -2)
    {
        return AddSpellEffect(b, kEffectGeneral, parameter, attribute, kModeAdd, By(), 0.0f, duration, amount,
                              std::max<int64_t>(period, 1), record == -2 ? spell : record);
    }
    // Searches around the impact point, not around the caster. Without a caster, By() is -1 and
    // the hostility test falls away, so friend and foe are both found.
    std::vector<int> Enemies(int64_t squared = kArea500) { return EnemiesWithin(rules, levelSlot, By(), x, y, squared); }
    bool MapObjectTarget(int* npObject) const
    {
        if (target == -1 || (uint32_t(target) & objecthandle::kKindMask) != objecthandle::kMapObject ||
            level.map == nullptr)
            return false;
        const uint32_t object = uint32_t(target) & objecthandle::kIndexMask;
        // The index comes out of a handle and may lie beyond the map's objects. The output is
        // written only on success.
        if (object >= level.map->objects.count)
            return false;
        *npObject = int(object);
        return true;
    }
    IAObj& Object(int index) { return level.map->objects.data[index]; }
};

int ApplySpellRule(Cast& c);

// Ranks below 3 share one value, and so do ranks above 3.
int ByRank(int rank, int below3, int at3, int at4) { return rank < 3 ? below3 : rank == 3 ? at3 : at4; }

// Doors, chests and barrels that are shut and still have hit points.
bool IsBreakable(const IAObj& object)
{
    const uint32_t kind = rulesworld::KindOf(object);
    return (kind == rulesworld::kKindDoor || kind == rulesworld::kKindChest || kind == rulesworld::kKindBarrel) &&
           !object.IsOpen() && object.lives > 0;
}

void CastProtection(Cast& c)
{
    if (c.T == nullptr)
        return;
    static const struct {
        int spell, attribute;
        const char* front;
        const char* back;
    } kRows[] = {
        {11, 9, "graphics\\spells\\ochrana_proti_ohni-front.ANI", "graphics\\spells\\ochrana_proti_ohni-back.ANI"},
        {30, 10, "graphics\\spells\\ochrana_proti_chladu-front.ANI", "graphics\\spells\\ochrana_proti_chladu-back.ANI"},
        {44, 11, "graphics\\spells\\ochrana_proti_blesku-front.ANI", "graphics\\spells\\ochrana_proti_blesku-back.ANI"},
        {52, 12, "graphics\\spells\\ochrana_proti_jedu-front.ANI", "graphics\\spells\\ochrana_proti_jedu-back.ANI"},
    };
    for (const auto& row : kRows) {
        if (row.spell != c.spell)
            continue;
        // Removing the earlier cast first makes a new one replace it instead of adding to it.
        c.T->RemoveSpellEffects(c.spell);
        // With L = 5 this is 60000 below rank 4 and 120000 from rank 4 on. The strength on the
        // next line is whole-number arithmetic: L = 5 and R = 2 give 7.
        const int64_t duration = c.R < 4 ? (10LL * c.L + 10) * 1000 : (20LL * c.L + 20) * 1000;
        const int index = c.Effect(*c.T, row.attribute, float(c.L * (c.R + 1) / 2), duration);
        Attach(*c.T, index, 0, row.front, row.back);
    }
}

void CastDecay(Cast& c)
{
    // A being that already suffers from spell 6 is left alone, so the drains do not pile up.
    if (c.T != nullptr && !c.T->HasSpellEffect(6)) {
        Being& T = *c.T;
        const int n = c.R < 4 ? 1 : 2;
        const int64_t b0 = T.attribs.atts[0], b2 = T.attribs.atts[2];
        // The time until the lower of the two attributes is used up, rounded up. With strength 10,
        // constitution 7 and n = 2 the terms are 5500 and 4000, so t is 4000.
        const int64_t t = std::min((b0 + n - 1) * 1000 / n, (b2 + n - 1) * 1000 / n);
        // The rolled duration is cut off at t. L = 3 rolls 5000 to 9000, which a t of 4000
        // shortens to 4000.
        const int64_t d = std::min<int64_t>(int64_t(Dice(2, c.L)) * 1000 + 1000LL * c.L, t);
        const int first = c.Periodic(T, kAttrStrength, -n, 1000, d);
        Attach(T, first, 2, "graphics\\spells\\rozklad.ANI", nullptr);
        c.Periodic(T, kAttrConstitution, -n, 1000, d);
        // When the drain lasts until an attribute is used up, a tick of -1000000 health follows.
        // Its period t + 1 puts it just after the drain's end, and it has no end of its own
        // because the duration must not run out first.
        if (d >= t)
            AddSpellEffect(T, kEffectGeneral, 0, kAttrHealth, kModeAdd, c.By(), 0.0f, kNever, -1000000, t + 1, 6);
        return;
    }
    int object = 0;
    if (c.MapObjectTarget(&object) && IsBreakable(c.Object(object)))
        c.rules.DamageMapObject(c.levelSlot, object, c.By(), kObjectDestroyed);
}

void CastSummonHellDogs(Cast& c)
{
    if (c.K == nullptr)
        return;
    int cx = 0, cy = 0;
    c.rules.GetBeingCentre(*c.K, &cx, &cy);
    const int dogs = Range(2, 6);
    const int64_t life = c.R < 4 ? (60LL + Dice(3, c.L)) * 1000 : (30LL + Dice(2, c.L)) * 1000;
    const int leaderSlot = c.K->playerSlot;
    for (int i = 0; i < dogs; ++i) {
        const int dog = c.level.AddBeing("PekelnyPes", false, -1, nullptr, 0);
        Being* made = c.level.GetBeing(dog);
        // A dog that could not be created is skipped; the others are still made.
        if (made == nullptr)
            continue;
        // Dogs of a player's being get that player as leader and strategy 5; those of any other
        // caster get leader 242 and strategy 0.
        if (IsPlayerSlot(leaderSlot)) {
            made->SetPartyLeader(uint8_t(leaderSlot));
            made->behaviour.patrolIndex = leaderSlot;
            c.rules.SetBeingStrategy(c.levelSlot, dog, 5);
        } else {
            made->SetPartyLeader(242);
            c.rules.SetBeingStrategy(c.levelSlot, dog, 0);
        }
        c.rules.SetBeingPosition(c.levelSlot, dog, cx, cy, false, false);
        // The whole pack is placed on the caster's centre, so each dog has to be moved clear of
        // whatever already stands there.
        c.rules.ResolveBeingOverlaps(c.levelSlot, dog, false);
        // Looked up again because the calls above work on the index and the old pointer may no
        // longer hold. The life span is the duration of this effect.
        if ((made = c.level.GetBeing(dog)) != nullptr)
            AddSpellEffect(*made, kEffectAnnouncedEnd, 0, kAttrHealth, kModeAdd, c.k, 0.0f, life, 0, 0, -1);
    }
}

void CastCleanse(Cast& c, bool purify)
{
    Being& T = *c.T;
    if (!purify) {
        // The strength a disease must stay below. With L = 6, rank 1 gives 3 plus one die, 4 to 9,
        // and rank 3 gives 6 plus two dice, 8 to 18.
        const int s = (c.R < 2 ? c.L / 2 : c.L) + Dice(c.R < 2 ? 1 : c.R - 1, c.L);
        // Runs from the end so that a removal does not shift effects still to be visited. The
        // count is tested again because one removal may shorten the list by more than one. A
        // disease keeps its strength in the top byte of its parameter.
        for (int i = T.GetEffectCount() - 1; i >= 0; --i)
            if (i < T.GetEffectCount() && T.GetEffect(i).kind == kEffectDisease &&
                ((uint32_t(T.GetEffect(i).parameter) >> 24) & 0xFF) < uint32_t(s))
                T.RemoveEffect(i);
        Show(T, "graphics\\spells\\kouzlo-uzdrav-nemocneho-front.ani",
             "graphics\\spells\\kouzlo-uzdrav-nemocneho-back.ani");
        return;
    }
    // No dice here: L = 6 and R = 2 give 46. Unlike above, a strength equal to the limit is still
    // removed.
    const int s = c.L + 20 * c.R;
    for (int i = T.GetEffectCount() - 1; i >= 0; --i) {
        if (i >= T.GetEffectCount())
            continue;
        const BeingEffect& e = T.GetEffect(i);
        // Effects of kind 1 and those left by a spell go whatever their strength, helpful ones
        // included. Kinds 2 to 9 are otherwise weighed against s, a disease by its top byte and
        // the rest by the whole parameter.
        bool remove = e.kind == 1 || e.sourceSpell != kNoSource;
        if (!remove && e.kind >= 2 && e.kind <= 9)
            remove = e.kind == kEffectDisease ? int((uint32_t(e.parameter) >> 24) & 0xFF) <= s : e.parameter <= s;
        if (remove)
            T.RemoveEffect(i);
    }
    Show(T, "graphics\\spells\\kouzlo-ocisteni-front.ani", "graphics\\spells\\kouzlo-ocisteni-back.ani");
}

void CastHolyGround(Cast& c)
{
    if (c.K == nullptr)
        return;
    Being& K = *c.K;
    RulesSession* session = c.rules.GetSession();
    // The old marker is switched off while the being still holds the old place; the new one is
    // switched on only after level and point have been replaced.
    if (!K.behaviour.holyGroundLevel.empty() && session != nullptr)
        session->SetHolyGroundMarker(K, false);
    int cx = 0, cy = 0;
    c.rules.GetBeingCentre(K, &cx, &cy);
    // Spell 46 later reads this level name and point to bring the caster back; an empty name there
    // means that no place was set.
    K.behaviour.holyGroundLevel = c.level.name;
    K.behaviour.holyGround = BeingPoint{cx, cy};
    if (session != nullptr)
        session->SetHolyGroundMarker(K, true);
    // Centred on the caster, where the ground is hallowed, and not on the spell's impact point.
    for (int e : EnemiesWithin(c.rules, c.levelSlot, c.k, cx, cy, kArea500)) {
        Being& enemy = *c.level.GetBeing(e);
        const uint32_t abils = uint32_t(enemy.attribs.abils);
        if ((abils & (kUndeadClass | kDaemonClass)) == 0)
            continue;
        // With L = 5, undead up to level 4 are struck down, or up to level 9 from rank 4 on.
        // Stronger undead and the daemons lose 1 health per period instead.
        const int limit = c.R < 4 ? c.L : 2 * c.L;
        if ((abils & kUndeadClass) != 0 && enemy.attribs.level < limit)
            c.Damage(e, 1000000, 0, 2);
        else
            c.Periodic(enemy, kAttrHealth, -1, c.R < 3 ? 1000 : 500, 1000LL * c.L, 0, -1);
    }
}

// Returns the index the target has after the rule (the new being of a
// transformation).
int CastTransform(Cast& c)
{
    // Beings in the player slots are exempt. The target's level must stay below the sum: L = 3 and
    // a caster of level 10 reach targets up to level 12. A refusal returns the unchanged index.
    if (c.T == nullptr || c.t < kRulesPlayerSlots || c.K == nullptr ||
        c.T->attribs.level >= c.L + c.K->attribs.level)
        return c.t;
    int cx = 0, cy = 0;
    c.rules.GetBeingCentre(*c.T, &cx, &cy);
    // The lamb is created before the target is touched, so when no being can be added the target
    // stays as it was.
    const int lamb = c.level.AddBeing("beranek", false, -1, nullptr, 0);
    Being* made = c.level.GetBeing(lamb);
    if (made == nullptr)
        return c.t;
    made->SetPartyLeader(243);
    c.rules.SetBeingPosition(c.levelSlot, lamb, cx, cy, false, true);
    // The order matters: the target is first killed in the caster's name, then removed, and only
    // then are overlaps resolved, so the lamb is not pushed away from the body it replaces.
    c.Damage(c.t, 100000000, 0, 22);
    c.level.RemoveBeing(c.t);
    c.T = nullptr;
    c.rules.ResolveBeingOverlaps(c.levelSlot, lamb, false);
    if ((made = c.level.GetBeing(lamb)) != nullptr)
        Show(*made, "Graphics\\spells\\transsubstance.ani", nullptr);
    // The caller flashes the being at the returned index, which has to be the lamb now that the
    // old slot has been cleared.
    return lamb;
}

void CastLevitation(Cast& c)
{
    int object = 0;
    if (c.T != nullptr) {
        // On a being this works only for a caster in a player slot and a target of that player's
        // party. It then lifts all valid members, wherever on the level they are.
        if (c.K == nullptr || !IsPlayerSlot(c.k) || c.T->partyLeader != c.k)
            return;
        for (int i = 0; i < Level::kBeingSlots; ++i) {
            if (!IsValidBeing(c.rules, c.levelSlot, i) || c.level.GetBeing(i)->partyLeader != c.k)
                continue;
            Being& b = *c.level.GetBeing(i);
            const int index = AddSpellEffect(b, kEffectHeld, 0, kAttrHealth, kModeAdd, c.By(), 0.0f, 1000LL * c.L, 0,
                                             0, c.spell);
            Attach(b, index, 129, nullptr, "graphics\\spells\\levitace.ANI");
        }
    } else if (c.MapObjectTarget(&object)) {
        const IAObj& o = c.Object(object);
        const uint32_t kind = rulesworld::KindOf(o);
        // A door or chest counts as shut only when its open bit and its state value are both zero.
        // A linked object just has to be not open.
        const bool shut = (o.state & (IAObj::kOpen | IAObj::kStateValueMask)) == 0;
        if (((kind == rulesworld::kKindDoor || kind == rulesworld::kKindChest) && shut) ||
            (kind == rulesworld::kKindLinked && !o.IsOpen()))
            c.rules.OperateMapObject(c.levelSlot, object, -1);
    } else if (c.target != -1 && (uint32_t(c.target) & objecthandle::kKindMask) == objecthandle::kGroundItem &&
               c.K != nullptr) {
        ItemRecord item;
        // Taking the item off the ground comes first, and a failure ends the spell, so the item
        // cannot exist twice.
        if (!c.rules.RemoveGroundItem(c.levelSlot, int(uint32_t(c.target) & objecthandle::kIndexMask), &item))
            return;
        // When the caster cannot take the item, it is laid down at the caster's centre, so it is
        // not lost.
        if (!c.rules.GiveItem(c.levelSlot, c.k, item, 2)) {
            int cx = 0, cy = 0;
            c.rules.GetBeingCentre(*c.K, &cx, &cy);
            c.rules.AddGroundItem(c.levelSlot, cx, cy, -1, item, 0, RulesEngine::kNeverExpires, 0, false);
        }
    }
}

void CastBallLightning(Cast& c)
{
    if (c.K == nullptr)
        return;
    // The spell comes through here in two stages. The cast itself only launches L balls; a later
    // call with byProjectile set deals the damage.
    if (!c.byProjectile) {
        for (int i = 0; i < c.L; ++i) {
            // The first ball starts exactly on the aimed point, the others up to 100 away on each
            // axis.
            const int px = c.x + (i > 0 ? Range(-100, 100) : 0);
            const int py = c.y + (i > 0 ? Range(-100, 100) : 0);
            // The balls' time limit is the current time plus 300 per level, so 1200 ahead for L =
            // 4.
            c.level.LaunchBallLightning(c.k, c.k, float(px), float(py), -1,
                                        uint32_t(c.rules.GetTime() + 300LL * c.L), c.L, c.R);
        }
        return;
    }
    for (int e : c.Enemies(400 * 400)) {
        // ApplySpellEffect guards only the direct target, so area victims need their own check.
        // The effect of kind 19 added below, with the spell number 58 as its value, makes this
        // check fail for the next 2000.
        if (!c.rules.CanBeHitBySpell(c.levelSlot, e, 58))
            continue;
        Show(*c.level.GetBeing(e), "Graphics\\spells\\blesk-.ani", nullptr);
        c.Damage(e, Dice(20, 6), 3);
        if (Being* b = c.level.GetBeing(e))
            b->AddEffect(19, 255, kNotFromItem, kAttrNone, kModeAdd, -1, 58.0f, 2000, 0, 0, 0, 0);
    }
}

} // namespace

// ---- the success roll and the repeat guard ---------------------------------------------------

bool RulesEngine::CanBeHitBySpell(int levelSlot, int being, int spellId)
{
    Being* b = FindBeing(levelSlot, being);
    // A being that does not exist blocks nothing; callers have to test for it themselves.
    if (b == nullptr)
        return true;
    for (int i = 0; i < b->GetEffectCount(); ++i) {
        const BeingEffect& e = b->GetEffect(i);
        if (e.kind == 19 && int(e.value) == spellId)
            return false;
    }
    return true;
}

bool RulesEngine::RollSpellSuccess(int levelSlot, int caster, int32_t target, int x, int y, int level, int rank,
                                   int h, int* npPercent)
{
    Being* T = target != -1 && (uint32_t(target) & objecthandle::kKindMask) == 0 ? FindBeing(levelSlot, target)
                                                                               : nullptr;
    Being* K = FindBeing(levelSlot, caster);
    // A caster already playing its death counts as none, so its skills and its tiredness leave the
    // roll unchanged.
    if (K != nullptr && _session != nullptr && _session->IsPlayingDeath(*K))
        K = nullptr;
    int64_t d = 0;
    int64_t chance = h;
    if (T != nullptr) {
        d = T->GetAttribute(kMagicDefence);
        if (K != nullptr) {
            // At rank 4, against the very being it has estimated, the caster gains 3 for each
            // point of skill above 15: skill 25 adds 30.
            if (K->GetSkillRank(kSkillEstimation) == 4 && K->behaviour.estimatedBeing == target)
                chance += std::max(K->GetAttribute(kSkillEstimation) - 15, 0) * 3;
            const int saint = T->GetAttribute(kSkillSaint);
            // Shields the target from casters of negative alignment. A skill of 35 takes 50
            // percent off the chance, and from 60 on nothing is left of it.
            if (T->GetSkillRank(kSkillSaint) >= 3 && K->attribs.Alignment < 0 && saint > 10)
                chance = chance * (100 - std::min(2 * saint - 20, 100)) / 100;
            const int own = K->GetAttribute(kSkillSaint);
            // The mirror case weakens the defence of a target of negative alignment. A skill of 25
            // leaves 60 percent of it; from 40 on it falls to 0, which the formula below turns
            // into 100 percent.
            if (K->GetSkillRank(kSkillSaint) == 4 && T->attribs.Alignment < 0 && own > 15)
                d = d * (100 - std::min(4 * own - 60, 100)) / 100;
        }
    } else {
        // With no being as target there is one roll for the whole area, against the highest magic
        // defence among the enemies within 500. With none there d stays 0.
        for (int e : EnemiesWithin(*this, levelSlot, K != nullptr ? caster : -1, x, y, kArea500))
            d = std::max<int64_t>(d, FindBeing(levelSlot, e)->GetAttribute(kMagicDefence));
    }
    // Level 5, chance 60 and rank 2 against a defence of 10 give 600 / 10 = 60 percent. A defence
    // below 1 counts as 100 percent and keeps the division from hitting zero.
    int64_t p = d < 1 ? 100 : int64_t(level) * chance * rank / d;
    // At a tenth of the maximum stamina or less the result is halved. From rank 2 the Flagellant
    // skill softens this: a skill of 15 lowers the loss to 25 percent, and 25 removes it.
    if (K != nullptr && K->GetAttribute(kAttrStamina) <= K->GetAttribute(kAttrMaxStamina) / 10) {
        int64_t tired = 50;
        if (K->GetSkillRank(kSkillFlagellant) >= 2)
            tired = std::max<int64_t>(0, 50 - std::max(K->GetAttribute(kSkillFlagellant) - 5, 0) * 5 / 2);
        p = (100 - tired) * p / 100;
    }
    // Kept within int for the caller's output. Values above 100 pass through, since the roll
    // simply succeeds then, while 0 or less cannot succeed.
    p = std::clamp<int64_t>(p, INT32_MIN, INT32_MAX);
    if (npPercent != nullptr)
        *npPercent = int(p);
    return Percent() <= p;
}

// ---- applying a spell ------------------------------------------------------------------------

void RulesEngine::ApplySpellEffect(int levelSlot, int caster, int32_t target, int x, int y, int spellId, int level,
                                   int rank, int chance, int chain, const ItemRecord* npSeal, int power,
                                   bool byProjectile)
{
    Level* lv = FindLevel(levelSlot);
    if (lv == nullptr || _session == nullptr)
        return;
    Being* K = lv->GetBeing(caster);
    if (K != nullptr && _session->IsPlayingDeath(*K))
        K = nullptr;
    const int t = target != -1 && (uint32_t(target) & objecthandle::kKindMask) == 0 ? int(target) : -1;
    Being* T = lv->GetBeing(t);
    // Seals leave here, before the spell table, the repeat guard and the success roll;
    // ApplySealEffect has a guard of its own.
    if (spellId == kSpellSeal) {
        ApplySealEffect(*this, levelSlot, K != nullptr ? caster : -1, target, x, y, rank, chance, chain, npSeal,
                        power);
        return;
    }
    const SpellDefinition* definition = GetSpellDefinition(spellId);
    if (definition == nullptr)
        return;

    // 1. The repeat guard.
    if (T != nullptr && !CanBeHitBySpell(levelSlot, t, spellId))
        return;
    // 2. The success roll.
    if (!definition->unopposed) {
        // The target learns of the attack even if the roll fails. Unopposed spells skip both the
        // notice and the roll.
        if (t >= 0)
            OnBeingAttacked(levelSlot, t, K != nullptr ? caster : -1);
        int percent = 0;
        if (!RollSpellSuccess(levelSlot, K != nullptr ? caster : -1, target, x, y, level, rank, chance, &percent)) {
            // Only a player who cast directly is told of the failure; a projectile's failure stays
            // silent. The percentage is clamped for display alone.
            if (!byProjectile && K != nullptr && IsPlayerSlot(K->playerSlot)) {
                std::u16string text;
                if (FormatLocalizedText(text, "SpellFailed_Def")) {
                    const std::string shown = " (" + std::to_string(std::clamp(percent, 0, 100)) + " %)";
                    // Copying char by char into UTF-16 works because the text is plain ASCII.
                    text.append(shown.begin(), shown.end());
                    ShowConsoleMessage(K->playerSlot, 1, text.c_str());
                }
            }
            return;
        }
    }
    // 3. The caster's sound.
    if (K != nullptr)
        K->PlaySound(kSoundEventCast);

    // The index is set to -1 whenever the pointer is null, so at this point t and T agree, and so
    // do k and K.
    Cast c{*this, levelSlot, *lv, K != nullptr ? caster : -1, K, T != nullptr ? t : -1, T, target, x, y, spellId,
           level, rank, chance, byProjectile};
    // The index may differ from t after a transformation, so the flash below uses the returned
    // one.
    const int after = ApplySpellRule(c);

    // 5. A light flash on a target that no player controls.
    if (Being* flashed = lv->GetBeing(after); flashed != nullptr && !IsPlayerSlot(flashed->playerSlot))
        flashed->FlashLight();
}

namespace {

// Applies the rule for one spell number; unknown numbers do nothing. T and K are local copies that
// a case may refresh after damage, while the ones in c keep their old values. All cases but 48 end
// by returning c.t.
int ApplySpellRule(Cast& c)
{
    RulesEngine& rules = c.rules;
    Being* T = c.T;
    Being* K = c.K;
    const int L = c.L, R = c.R;
    switch (c.spell) {
    case 0:
        if (T != nullptr) {
            // With L = 4, R = 2 and n = 3 the duration is 3000 + 4000 = 7000, and the strength
            // lies between 11 and 14.
            const int n = Range(1, L);
            T->GainFuzziness(Range(0, L - 1) + 11, int64_t(n) * 1000 + int64_t(L) * R * 500, c.By(), 0);
        }
        break;
    case 1: {
        if (T == nullptr)
            break;
        // The point to be feared is the caster's centre, or the impact point when there is no
        // caster.
        int fx = c.x, fy = c.y;
        if (K != nullptr)
            rules.GetBeingCentre(*K, &fx, &fy);
        // Rank 4 frightens all enemies around the impact, but a target being is still required to
        // get this far.
        std::vector<int> victims = R < 4 ? std::vector<int>{c.t} : c.Enemies();
        for (int v : victims) {
            Being* b = c.level.GetBeing(v);
            if (b != nullptr && b->GainFear(L + Dice(1, L), fx, fy, c.By(), 1, kNever) >= 0)
                Show(*b, "Graphics\\spells\\des-front.ani", "Graphics\\spells\\des-back.ani");
        }
        break;
    }
    case 2:
        if (T != nullptr) {
            if (R >= 2)
                T->ChangeStamina(-L * (R - 1), true);
            // Shown before the damage, because the target may be gone afterwards.
            Show(*T, "Graphics\\spells\\dech_mrtvych-front.ani", "Graphics\\spells\\dech_mrtvych-back.ani");
            c.Damage(c.t, 5 * R + Dice(2, L), 2);
        }
        break;
    case 3:
        if (T != nullptr) {
            c.Damage(c.t, Dice(L, ByRank(R, 6, 10, 12)), 0);
            Show(*T, nullptr, "graphics\\spells\\astralni_utok.ani");
        }
        break;
    case 4:
        for (int e : c.Enemies()) {
            // Health is noted first so that only beings that really lost some catch the disease.
            // With L = 4 its strength is 4, 6 or 8 depending on rank.
            const int before = c.level.GetBeing(e)->health;
            c.Damage(e, L + Range(2, 12), 0);
            Being* b = c.level.GetBeing(e);
            if (b == nullptr)
                continue;
            if (b->health < before) {
                if (R < 3)
                    b->GainDisease(2, L, c.By(), 4);
                else if (R == 3)
                    b->GainDisease(3, 3 * L / 2, c.By(), 4);
                else
                    b->GainDisease(4, 2 * L, c.By(), 4);
            }
            Show(*b, "Graphics\\spells\\oblak_much-front.ani", "Graphics\\spells\\oblak_much-back.ani");
        }
        break;
    case 5: {
        if (T == nullptr)
            break;
        const int before = T->health;
        c.Damage(c.t, L + Range(3, 18), 0);
        T = c.level.GetBeing(c.t);
        if (T == nullptr)
            break;
        Show(*T, nullptr, "Graphics\\spells\\vampyrismus.ANI");
        // Counts the health really lost, not the amount rolled. A loss of 13 gives the caster 3 at
        // rank 2, 6 at rank 3 and all 13 above; rank 1 gives nothing.
        const int d = before - T->health;
        if (d >= 1 && K != nullptr && R >= 2) {
            c.Heal(c.k, R == 2 ? d / 4 : R == 3 ? d / 2 : d, -1);
            Show(*K, nullptr, "Graphics\\spells\\vampyrismus.ANI");
        }
        break;
    }
    case 6: CastDecay(c); break;
    case 7:
        for (int e : c.Enemies())
            c.level.GetBeing(e)->GainDisease(0, R < 4 ? 3 * L / 2 : 2 * L, c.By(), 7);
        break;
    case 8:
    case 37:
        // Both spells need a caster and a target whose level is below L plus the caster's. Spell
        // 37 also requires an undead or a daemon.
        if (T != nullptr && K != nullptr && T->attribs.level < L + K->attribs.level) {
            if (c.spell == 37) {
                if ((uint32_t(T->attribs.abils) & (kUndeadClass | kDaemonClass)) == 0)
                    break;
                Show(*T, "Graphics\\spells\\vypovezeni-front.ani", "Graphics\\spells\\vypovezeni-back.ani");
            }
            c.Damage(c.t, 1000000, 0);
        }
        break;
    case 9:
        for (int e : c.Enemies()) {
            Being& b = *c.level.GetBeing(e);
            c.Periodic(b, kAttrHealth, -(L + Dice(3, L)), 1000, 5000);
            Show(b, "graphics\\spells\\tanec-front.ani", "graphics\\spells\\tanec-back.ani");
        }
        break;
    case 10:
        if (T != nullptr) {
            Show(*T, "Graphics\\spells\\opojeni_front.ani", "Graphics\\spells\\opojeni_back.ani");
            T->GainDrunkenness(L * (R + 1) / 4, c.By(), 10);
        }
        break;
    case 11:
    case 30:
    case 44:
    case 52: CastProtection(c); break;
    case 12:
        if (T != nullptr) {
            // Shares in halves of L by rank: L = 5 at rank 3 gives 5 * 4 / 2 = 10. The clamp keeps
            // the rank inside the table.
            static const int kShare[] = {2, 2, 3, 4, 6};
            T->GainPoison(L * kShare[std::clamp(R, 0, 4)] / 2, c.By(), 12);
            Show(*T, "Graphics\\spells\\kouzlo-jedova-slina-front.ANI", "Graphics\\spells\\kouzlo-jedova-slina-back.ANI");
        }
        break;
    case 13:
        if (T != nullptr && !T->HasSpellEffect(13)) {
            // The strength sets the mana loss as well: L = 4 at rank 1 rolls 5 to 8 and costs the
            // target 25 to 40 mana.
            const int s = L + Dice(ByRank(R, 1, 2, 3), L);
            T->GainInsanity(s, 2000LL * L + 10000, c.By(), 13);
            T->ChangeMana(-5 * s, true);
        }
        break;
    case 14:
        if (T != nullptr) {
            const int64_t d = (R <= 1 ? 1000LL : R == 2 ? 1500LL : 2000LL) * L;
            const int r = Dice(1, L);
            // With r = 0 the period below would divide by zero. The period is 1000 / r rounded up,
            // so r = 3 ticks every 334, about r points per 1000.
            if (r > 0) {
                const int index = c.Periodic(*T, kAttrHealth, -1, (r + 999) / r, d);
                Attach(*T, index, 74, "graphics\\spells\\trnova_koruna.ani", nullptr);
            }
        }
        break;
    case 15:
        if (T != nullptr) {
            const int64_t d = int64_t(ByRank(R, 1, 2, 3)) * 2000 + int64_t(Dice(1, L)) * 1000 + 1000;
            const int index = AddSpellEffect(*T, 21, 0, kAttrNone, kModeAdd, c.By(), 0.0f, d, 0, 0, 15);
            Attach(*T, index, 72, "graphics\\spells\\kouzlo-zmrazeni-front.ani",
                   "graphics\\spells\\kouzlo-zmrazeni-back.ani");
        }
        break;
    case 16:
        if (T != nullptr) {
            const int64_t d = R < 4 ? (int64_t(L / 2) + Dice(1, L)) * 1000 : 1000LL * L + int64_t(Dice(2, L)) * 1000;
            int last = -1;
            // Three effects share one duration. The animation hangs on the last of them alone, so
            // it is drawn once.
            for (int kind : {22, 24, 25})
                last = AddSpellEffect(*T, kind, 0, kAttrHealth, kModeAdd, c.By(), 0.0f, d, 0, 0, 16);
            Attach(*T, last, 66, "Graphics\\spells\\posedlost.ANI", nullptr);
        }
        break;
    case 17: CastSummonHellDogs(c); break;
    case 18:
        // L above 0 makes a at least 1, which the division below relies on. The duration is rolled
        // once for all victims, the strength for each: a = 10 ticks every 100.
        if (L > 0) {
            const int64_t d = int64_t(Range(0, 2)) * 1000 + 1000;
            for (int e : c.Enemies()) {
                Being& b = *c.level.GetBeing(e);
                const int a = L + Dice(3, L);
                c.Periodic(b, kAttrHealth, -1, (a + 999) / a, d, 1);
                Show(b, "Graphics\\spells\\pekelne-plameny.ani", nullptr);
            }
        }
        break;
    case 19:
        for (int e : c.Enemies()) {
            Being& b = *c.level.GetBeing(e);
            // Four drains with separate rolls and parameters, added before the direct damage
            // because that may remove the being b refers to.
            for (int parameter : {1, 4, 3, 2})
                c.Periodic(b, kAttrHealth, -Dice(L, 3), 1000, 4500, parameter);
            c.Damage(e, Dice(L, 3), 3);
            if (Being* still = c.level.GetBeing(e))
                Show(*still, "Graphics\\spells\\sabat-.ani", nullptr);
        }
        break;
    case 20:
        if (K != nullptr)
            rules.CastIdentifyAll(c.levelSlot, c.k);
        break;
    case 21:
        if (T != nullptr) {
            c.Damage(c.t, Dice(L, 2 * R + 4), 0);
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                Show(*T, "Graphics\\spells\\otevri_rany.ANI", nullptr);
        }
        break;
    case 22:
        if (T != nullptr) {
            const int s = (R < 2 ? L / 2 : L) + Dice(ByRank(R, 1, 2, 3), L);
            T->GainCurse(s, c.By(), 22, (int64_t(L) + Dice(2, L)) * 1000);
        }
        break;
    case 23:
        if (K != nullptr) {
            // The steps 10, 15 and 20 give a base q of 30, 60 and 90, and the roll on top can
            // double it. For L = 5 the perception bonus is 5, 7 and 10.
            const int s = ByRank(R, 10, 15, 20);
            int q = (s - 5) / 5 * 30;
            q += Range(0, q);
            AddSpellEffect(*K, kEffectLight, 0, kAttrHealth, kModeAdd, c.By(), 0.0f, int64_t(q) * 1000, 0, 0, 23);
            const int index = c.Effect(*K, kAttrPerception, float(L * s / 10), int64_t(q) * 1000);
            Attach(*K, index, 66, "graphics\\spells\\svetlo.ANI", nullptr);
        }
        break;
    case 24:
        if (T != nullptr) {
            const int b = R < 3 ? L / 2 : L;
            T->GainBlindness(1, (int64_t(b) + Dice(R < 4 ? 1 : 2, L)) * 1000, c.By(), 24);
        }
        break;
    case 25:
        if (T != nullptr) {
            c.Heal(c.t, L + Range(2, 12), c.By());
            // The heal runs through DamageBeing like any damage, so the target is looked up again
            // before it is paralysed.
            if ((T = c.level.GetBeing(c.t)) == nullptr)
                break;
            const int b = R < 3 ? L / 2 : L;
            const int index = AddSpellEffect(*T, kEffectParalysis, 1, kAttrNone, kModeAdd, c.By(), 0.0f,
                                             (int64_t(b) + Dice(1, L)) * 1000, 0, 0, 25);
            Attach(*T, index, 72, "graphics\\spells\\kouzlo-ukrizovani-front.ani",
                   "graphics\\spells\\kouzlo-ukrizovani-back.ani");
        }
        break;
    case 26:
        if (T != nullptr) {
            c.Damage(c.t, R < 4 ? Dice(10, L) + 10 : Dice(12, L) + 15, 0);
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                Show(*T, "Graphics\\spells\\ukamenovani-front.ANI", "Graphics\\spells\\ukamenovani-back.ANI");
        }
        break;
    case 27: {
        if (K == nullptr)
            break;
        std::vector<int> party;
        // A caster outside the player slots hides only itself; a player's caster hides the valid
        // beings that have it as leader.
        if (c.k >= kRulesPlayerSlots) {
            party.push_back(c.k);
        } else {
            for (int i = 0; i < Level::kBeingSlots; ++i)
                if (IsValidBeing(rules, c.levelSlot, i) && c.level.GetBeing(i)->partyLeader == c.k)
                    party.push_back(i);
        }
        for (int i : party) {
            Being& b = *c.level.GetBeing(i);
            b.RemoveSpellEffects(27);
            const int base = R < 4 ? L / 2 : L;
            const int index = b.GainInvisibility((int64_t(base) + Dice(1, L)) * 1000, 8 * L + 40);
            // GainInvisibility is not told the spell, so the origin is written afterwards.
            // RemoveSpellEffects(27) above needs it to find the effect on the next cast.
            if (index >= 0)
                b.GetEffect(index).sourceSpell = 27;
        }
        break;
    }
    case 28:
        if (T != nullptr) {
            const int index = AddSpellEffect(*T, 22, 0, kAttrStrength, kModeAdd, c.By(), 0.0f,
                                             (1000LL * L + 1000LL * Dice(1, L)) / 2, 0, 0, 28);
            Attach(*T, index, 66, "graphics\\spells\\stigma.ani", nullptr);
        }
        break;
    case 29:
        if (T != nullptr) {
            c.Damage(c.t, Dice(2 * L, 10), 1);
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                Show(*T, "Graphics\\spells\\zpopelneni-front.ani", "Graphics\\spells\\zpopelneni-back.ani");
        }
        break;
    case 31:
    case 32:
        if (T != nullptr)
            CastCleanse(c, c.spell == 32);
        break;
    case 33:
        if (T != nullptr) {
            T->RemoveSpellEffects(33);
            // Whole-number halves: L = 5 and R = 3 give 7, for a duration of 20000.
            const int index = c.Effect(*T, kAttrResistance, float(L * R / 2), (2LL * L + 10) * 1000);
            Attach(*T, index, 129, nullptr, "graphics\\spells\\ochrana_tela.ANI");
        }
        break;
    case 34:
        if (T != nullptr) {
            T->RemoveSpellEffects(34);
            // L = 4 and R = 2 give a bonus of 8 and a duration from 18000 to 27000: three dice of
            // 4 plus a fixed 15, times 1000.
            const int index = c.Effect(*T, kMagicDefence, float(L * (R + 2) / 2),
                                       (int64_t(Dice(R + 1, L)) + (R - 1) * 15LL) * 1000);
            Attach(*T, index, 66, "graphics\\spells\\stit_viry.ani", nullptr);
        }
        break;
    case 35:
        // The caster is passed as -1, so hostility plays no part: all valid beings in the area,
        // the caster's own side included, lose their spell effects, good and bad.
        for (int i : EnemiesWithin(rules, c.levelSlot, -1, c.x, c.y, kArea500)) {
            Being& b = *c.level.GetBeing(i);
            for (int e = b.GetEffectCount() - 1; e >= 0; --e)
                if (e < b.GetEffectCount() && b.GetEffect(e).sourceSpell != kNoSource)
                    b.RemoveEffect(e);
            Show(b, "Graphics\\spells\\znic_kouzla-front.ani", "Graphics\\spells\\znic_kouzla-back.ani");
        }
        break;
    case 36:
        if (T != nullptr) {
            c.Damage(c.t, Dice(L, 20), 3);
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                Show(*T, "Graphics\\spells\\blesk-.ani", nullptr);
        }
        break;
    case 38:
        if (K != nullptr) {
            const int index = AddSpellEffect(*K, 27, 0, kAttrHealth, kModeAdd, c.By(), 0.0f,
                                             (int64_t(L / 2) + Dice(1, L)) * 1000, 0, 0, 38);
            Attach(*K, index, 73, nullptr, "graphics\\spells\\obranny-kruh.ANI");
            // Beings in state 1 that have the caster as target are put back to state 0, whatever
            // their distance.
            for (int i = 0; i < Level::kBeingSlots; ++i) {
                if (i == c.k || !IsValidBeing(rules, c.levelSlot, i))
                    continue;
                const BeingBehaviour& bb = c.level.GetBeing(i)->behaviour;
                if (bb.state == 1 && bb.targetBeing == c.k)
                    rules.SetBeingState(c.levelSlot, i, 0);
            }
        }
        break;
    case 39:
        if (K != nullptr)
            for (int e : c.Enemies()) {
                Being& b = *c.level.GetBeing(e);
                // The paralysis also carries a factor of 10 on attribute 17. With L = 6 it lasts
                // 4000 to 9000, rolled for each enemy.
                const int index = AddSpellEffect(b, kEffectParalysis, 1, 17, kModeMultiply, c.By(), 10.0f,
                                                 (int64_t(L / 2) + Dice(1, L)) * 1000, 0, 0, 39);
                Attach(b, index, 72, "graphics\\spells\\kouzlo-solny-sloup-front.ani",
                       "graphics\\spells\\kouzlo-solny-sloup-back.ani");
            }
        break;
    case 40:
        if (T != nullptr) {
            T->RemoveSpellEffects(40);
            const int64_t d = int64_t(Dice(L, R + 4)) * 1000 + 10000;
            c.Effect(*T, 22, float(2 * L), d);
            Attach(*T, c.Effect(*T, 39, float(2 * L), d), 129, nullptr, "graphics\\spells\\pozehnani.ANI");
        }
        break;
    case 41:
        if (T != nullptr) {
            // One point of stamina per 1000 / R, so every 250 at rank 4. The lower bound of 1
            // keeps a rank of 0 out of the division.
            const int index = c.Periodic(*T, kAttrStamina, 1, 1000 / std::max(R, 1),
                                         int64_t(Dice(L, R + 2)) * 1000 + 10000);
            Attach(*T, index, 129, nullptr, "graphics\\spells\\vytrvalost.ANI");
        }
        break;
    case 42:
        if (T != nullptr) {
            T->RemoveSpellEffects(42);
            // With L = 4 this gives 35000 to 50000, or 40000 to 70000 from rank 4 on. Higher ranks
            // also add a resistance each: attribute 12, then 9, then 11, on top of the lower
            // ranks' ones.
            const int64_t d = int64_t(Dice(R < 4 ? 5 : 10, L)) * 1000 + 30000;
            Attach(*T, c.Effect(*T, 24, float(2 * L), d), 129, nullptr, "graphics\\spells\\pevna_vira.ANI");
            c.Effect(*T, kMagicDefence, float(2 * L), d);
            if (R >= 2)
                c.Effect(*T, 12, float(L), d);
            if (R >= 3)
                c.Effect(*T, 9, float(L), d);
            if (R >= 4)
                c.Effect(*T, 11, float(L), d);
        }
        break;
    case 43:
        if (T != nullptr) {
            c.Heal(c.t, 5 * R + Dice(L, R + 2), c.By());
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                Show(*T, "graphics\\spells\\kouzlo-lecivy-dotek-front.ani",
                     "graphics\\spells\\kouzlo-lecivy-dotek-back.ani");
        }
        break;
    case 45:
        if (T != nullptr) {
            T->RemoveSpellEffects(45);
            const float share = R < 3 ? 0.25f : R == 3 ? 0.5f : 0.75f;
            // The share goes in as the effect's value. L = 6 at rank 3 gives 0.5 for 3 * 16 * 1000
            // / 2 = 24000.
            const int index = AddSpellEffect(*T, 20, 0, kAttrNone, kModeAdd, c.By(), share,
                                             int64_t(R) * (std::max(L, 0) + 10) * 1000 / 2, 0, 0, 45);
            Attach(*T, index, 129, nullptr, "graphics\\spells\\zrcadlo_bolesti.ANI");
        }
        break;
    case 46:
        // Works only after spell 47 has stored a place; with an empty level name nothing happens.
        if (K != nullptr && !K->behaviour.holyGroundLevel.empty()) {
            Show(*K, "graphics\\spells\\bozi_milost.ani", nullptr);
            if (RulesSession* session = rules.GetSession())
                session->RequestLevelChange(c.levelSlot, -1, K->behaviour.holyGroundLevel.c_str(),
                                            K->behaviour.holyGround.x, K->behaviour.holyGround.y, Range(0, 7), c.k,
                                            true, false, nullptr);
        }
        break;
    case 47: CastHolyGround(c); break;
    case 48: return CastTransform(c);
    case 49:
        // The target must still be playing its death and have a player as leader, though not
        // necessarily the caster, who becomes the new leader.
        if (T != nullptr && rules.GetSession()->IsPlayingDeath(*T) && T->partyLeader < kRulesPlayerSlots &&
            K != nullptr && IsPlayerSlot(c.k)) {
            T->Resurrect();
            Show(*T, "graphics\\spells\\zmrtvychvstani.ani", nullptr);
            T->SetPartyLeader(uint8_t(c.k));
            rules.SetBeingStrategy(c.levelSlot, c.t, 5);
            // Setting the strategy may change the being, so it is looked up again before its
            // patrol index is pointed at the caster.
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                T->behaviour.patrolIndex = c.k;
        }
        break;
    case 50:
        if (T != nullptr && !T->HasSpellEffect(50)) {
            // Each loss is capped at half the base attribute: L = 6 and R = 3 give 12, but a
            // strength of 15 loses only 7. HasSpellEffect above keeps a second cast from taking
            // more.
            const int a = L * (R + 1) / 2;
            const int64_t d = 1000LL * L + 5000;
            const int first = c.Effect(*T, kAttrStrength, -float(std::min(a, T->attribs.atts[0] / 2)), d);
            Attach(*T, first, 129, nullptr, "graphics\\spells\\malatnost.ANI");
            c.Effect(*T, kAttrDexterity, -float(std::min(a, T->attribs.atts[1] / 2)), d);
            c.Effect(*T, kAttrSpeed, -float(std::min(a, T->attribs.atts[4] / 2)), d);
        }
        break;
    case 51:
        if (K != nullptr) {
            K->RemoveSpellEffects(51);
            const int64_t d = 5000LL * L + 10000;
            Attach(*K, c.Effect(*K, kAttrPerception, float(L * (R + 3) / 2), d), 129, nullptr,
                   "graphics\\spells\\zostreni_smyslu.ANI");
            c.Effect(*K, 23, float(2 * L), d);
        }
        break;
    case 53:
        if (T != nullptr) {
            T->RemoveSpellEffects(53);
            const int64_t d = L > 3 ? (10LL * L + 20) * 1000 : (5LL * L + 10) * 1000;
            // Computed in floating point, so halves survive here: L = 3 and R = 1 give 4.5.
            Attach(*T, c.Effect(*T, 24, float(L) * float(R + 2) / 2.0f, d), 74, "graphics\\spells\\kamenna_kuze.ani",
                   nullptr);
        }
        break;
    case 54:
        if (T != nullptr) {
            T->RemoveSpellEffects(54);
            const int64_t d = int64_t(L) * R * 1000 / 2;
            c.Effect(*T, kAttrStrength, float(L), d);
            c.Effect(*T, 22, float(L), d);
            const int index = AddSpellEffect(*T, kEffectGeneral, 0, kAttrFearSpeed, kModeMultiply, c.By(), 0.5f, d,
                                             0, 0, 54);
            Attach(*T, index, 64, "Graphics\\spells\\zurivost_front.ani", "Graphics\\spells\\zurivost_back.ani");
        }
        break;
    case 55: {
        int object = 0;
        if (K == nullptr || !c.MapObjectTarget(&object))
            break;
        const IAObj& o = c.Object(object);
        const uint32_t kind = rulesworld::KindOf(o);
        if (o.IsOpen() ||
            (kind != rulesworld::kKindDoor && kind != rulesworld::kKindChest && kind != rulesworld::kKindBarrel))
            break;
        // Differs from IsBreakable: an object without hit points is passed over only if its state
        // value is set. With a state value of 0 it is still shattered.
        if ((o.state & IAObj::kStateValueMask) != 0 && o.lives <= 0)
            break;
        Show(*K, "Graphics\\spells\\roztristeni-verze-01.ANI", nullptr);
        rules.DamageMapObject(c.levelSlot, object, c.k, kObjectDestroyed);
        break;
    }
    case 56:
        if (L > 0) {
            const int64_t d = 2000LL * L;
            for (int e : c.Enemies()) {
                Being& b = *c.level.GetBeing(e);
                const int slowed = b.GainSpeedChange(0.7f, d);
                // GainSpeedChange does not take the spell, so the origin is written by hand to let
                // the dispelling spells recognise the slowdown.
                if (slowed >= 0)
                    b.GetEffect(slowed).sourceSpell = 56;
                c.Effect(b, 58, L < 4 ? 500.0f : 1000.0f, d);
                Attach(b, c.Effect(b, 23, float(-3 * L), d), 72, "graphics\\spells\\kouzlo-boure-front.ani",
                       "graphics\\spells\\kouzlo-boure-back.ani");
            }
        }
        break;
    case 57:
        if (T != nullptr) {
            T->RemoveSpellEffects(57);
            // With L = 20 the target regains 1 health every 200 for 30000, about 150 in all; from
            // rank 4 on every 100 for 20000, about 200.
            const int64_t period = R < 4 ? 300 - 5 * L : 300 - 10 * L;
            const int64_t d = R < 4 ? 1500LL * L : 1000LL * L;
            Attach(*T, c.Periodic(*T, kAttrHealth, 1, period, d), 129, nullptr, "graphics\\spells\\regenerace.ANI");
        }
        break;
    case 58: CastBallLightning(c); break;
    case 59: {
        const int64_t d = int64_t(Range(0, 3)) * 1000 + 3000;
        for (int e : c.Enemies()) {
            Being& b = *c.level.GetBeing(e);
            // The more dice, the shorter the period: a = 50 takes 1 health every 20. The duration
            // above is rolled once for the whole area.
            const int a = L + Dice(10, 10);
            Attach(b, c.Periodic(b, kAttrHealth, -1, a > 0 ? 1000 / a : 1000, d, 1), 0,
                   "Graphics\\spells\\ohnivy-dest-front-predpostavou.ani",
                   "Graphics\\spells\\ohnivy-dest-back-podpostavou.ani");
            // Adds 0 to health and so changes nothing; it is there to carry the second animation
            // for the same duration.
            Attach(b, c.Effect(b, kAttrHealth, 0.0f, d), 66, "graphics\\spells\\ohnivy-dest-front-predpostavou-mrak.ani",
                   nullptr);
        }
        break;
    }
    case 60:
        if (T != nullptr) {
            const int64_t d = 5000LL * L + 30000;
            c.Effect(*T, kAttrPerception, float(L * (R + 3) / 2), d);
            Attach(*T, c.Effect(*T, 39, float(L), d), 66, "graphics\\spells\\zreni.ani", nullptr);
        }
        break;
    case 61:
        if (T != nullptr) {
            c.Damage(c.t, Dice(L, 6), 0);
            if ((T = c.level.GetBeing(c.t)) != nullptr)
                Show(*T, "Graphics\\spells\\mocne-slovo-front.ani", "Graphics\\spells\\mocne-slovo-back.ani");
        }
        break;
    case 62:
        if (T != nullptr) {
            T->RemoveSpellEffects(62);
            Attach(*T, c.Effect(*T, 27, float(L + Range(1, 6)), int64_t(L) * (R + 1) * 1000 / 2 + 10000), 0,
                   "graphics\\spells\\archandelova_cepel.ani", nullptr);
        }
        break;
    case 63:
        if (T != nullptr) {
            const int a = Dice(L, 3);
            // A roll of 0 would divide by zero. A roll of 8 ticks every 125, and rank 3 lasts 3000
            // to 6000.
            if (a > 0)
                Attach(*T, c.Periodic(*T, kAttrHealth, -1, 1000 / a, (int64_t(R) - 1 + Dice(1, R + 1)) * 1000), 1,
                       nullptr, "graphics\\spells\\kobylky.ani");
        }
        break;
    case 64: CastLevitation(c); break;
    case 65:
        if (K != nullptr) {
            const int64_t d = R < 3 ? 2000LL * L + 10000 : R == 3 ? 3000LL * L + 20000 : 4000LL * L + 30000;
            Attach(*K, AddSpellEffect(*K, 28, 0, kAttrHealth, kModeAdd, c.By(), 0.0f, d, 0, 0, 65), 66,
                   "graphics\\spells\\spasa.ani", nullptr);
        }
        break;
    case 66:
        if (K != nullptr) {
            int h = R < 4 ? 2 * L : 3 * L;
            // The caster cannot gain more than it lacks up to its maximum health.
            h = std::min(h, K->GetAttribute(kAttrMaxHealth) - K->health);
            // The price in stamina, as a negative change: healing 10 costs 6 below rank 4 and 4
            // from rank 4 on.
            const int s = R < 4 ? (-h - 2) / 2 : (-h - 3) / 3;
            // The call with false only asks whether the stamina suffices; the one with true then
            // takes it, before any healing.
            if (K->ChangeStamina(s, false)) {
                K->ChangeStamina(s, true);
                c.Heal(c.k, h, -1);
                if ((K = c.level.GetBeing(c.k)) != nullptr)
                    Show(*K, "graphics\\spells\\obetovani.ani", nullptr);
            }
        }
        break;
    case 67:
        if (K != nullptr) {
            const int64_t d = R < 4 ? 1000LL * L + 5000 : 1500LL * L + 10000;
            Attach(*K, AddSpellEffect(*K, 29, R, kAttrHealth, kModeAdd, c.By(), 0.0f, d, 0, 0, 67), 74,
                   "graphics\\spells\\svatozar.ani", nullptr);
        }
        break;
    case 68:
        if (T != nullptr) {
            T->RemoveSpellEffects(68);
            const int64_t d = 2000LL * L;
            c.Effect(*T, 39, float(2 * L), d);
            // Attributes 8 to 12 all get the plain L, while most of the others below get twice
            // that.
            for (int a = 8; a <= 12; ++a)
                c.Effect(*T, a, float(L), d);
            c.Effect(*T, kMagicDefence, float(2 * L), d);
            c.Effect(*T, 24, float(2 * L), d);
            c.Effect(*T, 22, float(2 * L), d);
            Attach(*T, c.Effect(*T, 36, float(L), d), 66, "graphics\\spells\\archandelova_sila.ani", nullptr);
        }
        break;
    case 69: {
        for (int e : c.Enemies()) {
            c.Damage(e, Dice(L, 10), 3);
            if (Being* b = c.level.GetBeing(e)) {
                Show(*b, "graphics\\spells\\Hnev-nebes.ANI", nullptr);
                Show(*b, "graphics\\spells\\Hnev-nebes-02.ANI", nullptr);
            }
        }
        if (c.level.map == nullptr)
            break;
        for (uint32_t o = 0; o < c.level.map->objects.count; ++o) {
            int ox = 0, oy = 0;
            // Objects in the area are chosen by their centre, with the same inclusive radius of
            // 500 as the beings. Only shut doors, chests and barrels with hit points left are
            // destroyed.
            if (!IsBreakable(c.Object(int(o))) || !c.level.map->GetIAObjCentre(int(o), &ox, &oy))
                continue;
            const int64_t dx = ox - c.x, dy = oy - c.y;
            if (dx * dx + dy * dy <= kArea500)
                rules.DamageMapObject(c.levelSlot, int(o), c.By(), kObjectDestroyed);
        }
        break;
    }
    default: break;
    }
    return c.t;
}

} // namespace

// ---- identification ----------------------------------------------------------------------

void RulesEngine::CastIdentifyAll(int levelSlot, int being)
{
    Being* b = FindBeing(levelSlot, being);
    SpellInfo info;
    if (b == nullptr || _session == nullptr || !GetSpellInfo(levelSlot, being, 20, nullptr, &info))
        return;
    // Messages go out only when the being belongs to the local player; the work itself is done
    // either way.
    const bool told = b->playerSlot >= 0 && b->playerSlot == _session->GetLocalPlayerSlot();
    // Checked before any item is touched, so a cast that cannot be paid for changes nothing.
    if (b->GetAttribute(kAttrMana) < info.manaCost) {
        if (told)
            MessageToPlayer(b->playerSlot, 1, "NotEnoughMana");
        return;
    }
    ItemDatabase* items = _session->GetItemDatabase();
    if (items == nullptr)
        return;
    // The cells first: taking and placing reorders the bag list.
    std::vector<std::pair<int, int>> cells;
    for (uint32_t i = 0; i < b->inventory.bag.count; ++i)
        if (items->IsUnidentified(b->inventory.bag.data[i].item))
            cells.push_back({b->inventory.bag.data[i].x, b->inventory.bag.data[i].y});
    for (int s = 0; s < kBeltSlots; ++s)
        if (b->inventory.belt[s].kind == kBeltItem && items->IsUnidentified(b->inventory.belt[s].item))
            cells.push_back({kPlaceBelt, s});
    for (const auto& [place, index] : cells) {
        ItemRecord item;
        // The item is taken out, marked and put back in the same cell; if taking it fails, that
        // cell is passed over.
        if (TakeItem(levelSlot, being, place, index, &item, false)) {
            item.flags |= kItemIdentified;
            PlaceItem(levelSlot, being, place, index, item);
        }
    }
    const int n = int(cells.size());
    // The being is looked up again, since moving items may have affected it, before mana is
    // charged.
    if ((b = FindBeing(levelSlot, being)) == nullptr)
        return;
    // Mana is spent only when something unidentified was found; an empty search is free.
    if (n > 0) {
        b->ChangeMana(-int(info.manaCost), true);
        if (told)
            MessageToPlayer(b->playerSlot, 3, "Spell20_IdentXItems", {n});
    } else if (told) {
        MessageToPlayer(b->playerSlot, 0, "Spell20_NoItems");
    }
}
