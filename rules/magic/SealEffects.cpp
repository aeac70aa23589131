// What a seal's projectile does where it arrives, by the seal's type: fire,
// lightning and cold damage, small areas around the impact, and the chain
// lightning that jumps on to further enemies.
#include <cmath>

#include "rules/RulesEngine.h"
#include "rules/magic/SpellCommon.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Resolves a seal's impact in a fixed order: the target is told of the attack, a being still
// marked by the same seal type ends everything, then come the direct hit, its side effects, the
// half-power splash and last the chain jump. ApplySealEffect does all of this itself except the
// jump, which JumpChainLightning turns into a new seal projectile with a chain count one lower.
// The target's pointer is fetched again after the damage, and both the side effects and the jump
// depend on it still being there.
constexpr int kRecentlyHitBySeal = 32;
constexpr int kChainSealType = 4;
constexpr uint32_t kSpellPointFlags = 0x220; // a spell projectile flying toward a point

// The lightning jumps from the target to one more enemy of the caster near
// the impact point, or into a random direction.
void JumpChainLightning(RulesEngine& rules, Level& level, int levelSlot, int caster, int t, int x, int y, int rank,
                        int chance, int chain, const ItemRecord& seal, int power)
{
    Being* T = level.GetBeing(t);
    RulesSession* session = rules.GetSession();
    BeingFrame frame;
    int tx = 0, ty = 0;
    if (T == nullptr || session == nullptr || !session->GetBeingFrame(*T, &frame) || !rules.GetBeingCentre(*T, &tx, &ty))
        return;
    int candidate = -1;
    // Picks one enemy in a single pass: the first is taken outright, and each later one replaces
    // it in about one case of three. With three enemies the odds are 4/9, 2/9 and 1/3.
    for (int e : spells::EnemiesWithin(rules, levelSlot, caster, x, y, 500 * 500, caster, t))
        if (candidate < 0 || GameRand() * 3 / 32768 == 0)
            candidate = e;
    int ox = 0, oy = 0;
    int cx = 0, cy = 0;
    if (candidate >= 0 && rules.GetBeingCentre(*level.GetBeing(candidate), &cx, &cy)) {
        ox = cx - tx;
        oy = cy - ty;
    } else {
        candidate = -1;
        // Zero is rolled again on both axes, so the random direction has a length and can be
        // scaled below.
        do
            ox = spells::Range(-10, 10);
        while (ox == 0);
        do
            oy = spells::Range(-10, 10);
        while (oy == 0);
    }
    // Smallest launch distance from the target's centre. A 30 by 40 frame has a diagonal of 50, so
    // w is 85, and an offset of (3, 4) with length 5 grows to (51, 68). Longer offsets stay as
    // they are.
    const double w = std::hypot(double(frame.right - frame.left), double(frame.bottom - frame.top)) + 35.0;
    const double length = std::hypot(double(ox), double(oy));
    // A length of 0, when both centres coincide, must not reach the division.
    if (length < w && length > 0) {
        ox = int(ox * w / length);
        oy = int(oy * w / length);
    }
    const int index = level.LaunchProjectile("azriah-lightning", nullptr, float(tx + ox), float(ty + oy),
                                             float(tx + 2 * ox), float(ty + 2 * oy), candidate, -1, kSpellPointFlags,
                                             false);
    if (index < 0)
        return;
    Projectile& p = level.projectiles.data[index];
    p.shooter = caster;
    p.spellId = kSpellSeal;
    p.value1 = power;
    p.value2 = rank;
    p.value3 = chance;
    p.endTime = chain - 1;
    p.item = seal;
}

} // namespace

namespace spells {

void ApplySealEffect(RulesEngine& rules, int levelSlot, int caster, int32_t target, int x, int y, int rank,
                     int chance, int chain, const ItemRecord* npSeal, int power)
{
    Level* level = rules.FindLevel(levelSlot);
    RulesSession* session = rules.GetSession();
    ItemDatabase* items = session != nullptr ? session->GetItemDatabase() : nullptr;
    const ItemType* type = npSeal != nullptr && items != nullptr ? items->GetType(npSeal->type) : nullptr;
    if (level == nullptr || type == nullptr || type->itemClass != kItemSeal)
        return;
    const int sealType = type->seal.type;
    // A handle whose kind bits are zero is a being's index.
    const bool beingTarget = target != -1 && (uint32_t(target) & objecthandle::kKindMask) == 0;
    const int t = beingTarget ? int(target) : -1;
    if (beingTarget)
        rules.OnBeingAttacked(levelSlot, t, caster);
    Being* T = level->GetBeing(t);
    // The mark's value is cut to a whole number, so 2.25 matches type 2 and 7.25 matches type 7. A
    // match also skips the splash.
    if (T != nullptr)
        for (int i = 0; i < T->GetEffectCount(); ++i)
            if (T->GetEffect(i).kind == kRecentlyHitBySeal && int(T->GetEffect(i).value) == sealType)
                return;

    int object = -1;
    if (target != -1 && (uint32_t(target) & objecthandle::kKindMask) == objecthandle::kMapObject)
        object = int(uint32_t(target) & objecthandle::kIndexMask);

    static const int kDamageType[kSealTypeCount] = {1, 1, 1, 3, 3, 3, 2, 2, 2};
    // Must come before the table lookup, which has no bounds of its own.
    if (sealType < 0 || sealType >= kSealTypeCount)
        return;
    const int damageType = kDamageType[sealType];
    if (T != nullptr) {
        rules.DamageBeing(levelSlot, t, caster, -power, damageType, 0);
        if ((T = level->GetBeing(t)) != nullptr) {
            if (sealType == 2 || sealType == 7)
                T->AddEffect(kRecentlyHitBySeal, 0, kNotFromItem, kAttrNone, kModeAdd, caster,
                             sealType == 2 ? 2.25f : 7.25f, 1000, 0, 0, 0, 0);
            else if (sealType == 8)
                T->GainSpeedChange(0.5f, 2000);
        }
    } else if (object >= 0) {
        rules.DamageMapObject(levelSlot, object, caster, power);
    }
    // Squared radii, as EnemiesWithin expects: 200 for type 1, 100 for types 2 and 7. The splash
    // leaves out the caster and the direct target and rounds down, so power 15 gives 7.
    const int64_t area = sealType == 1 ? 200 * 200 : sealType == 2 || sealType == 7 ? 100 * 100 : 0;
    if (area > 0)
        for (int e : EnemiesWithin(rules, levelSlot, caster, x, y, area, caster, t))
            rules.DamageBeing(levelSlot, e, caster, -(power / 2), damageType, 0);
    if (sealType == kChainSealType && T != nullptr && chain > 0 && power / 2 > 0)
        JumpChainLightning(rules, *level, levelSlot, caster, t, x, y, rank, chance, chain, *npSeal, power);
}

} // namespace spells
