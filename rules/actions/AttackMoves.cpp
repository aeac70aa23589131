// Which of a being's prepared attack moves it plays, and whether a move
// reaches another being: the reach box around the target, the line between
// the two, and the prediction of where a walking target will be when the
// blow lands.
#include <cstdlib>

#include "chargfx/moves/MovesDatabase.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/world/Footprint.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace rulesworld;

namespace {

constexpr int kNoOffset = 0x7FFFFFFF;
constexpr int kNotInFront = 0xFFFF;
constexpr int kLastMeleeRange = 30;  // weapons whose range byte is above this shoot or are thrown
constexpr int kFlightPadding = 50;   // ms added while the attacker is already in an attack
constexpr int64_t kNoStepTime = 100000;

using beingquery::IsAttackRow;
bool IsWalkingRow(int row) { return row >= 1 && row <= 5; }

// The reach of an attack move in pixels. The moves database copies the
// character type's per-move property of the move's first animation (or of
// the UniMove's first direction) into the entry; for attack moves that
// property is the reach.
int ReachOf(const Being& being, int move) { return being.weaponMoves->entries.data[move].property; }

// The range byte of the being's weapon (the first byte of its class data);
// 0 when the type is not a weapon.
int WeaponRange(ItemDatabase* npItems, const ItemRecord& weapon)
{
    const ItemType* type = npItems != nullptr ? npItems->GetType(weapon.type) : nullptr;
    return type != nullptr && type->itemClass == 2 ? type->weapon.id : 0;
}

// A predicted displacement held to what a level can hold (a move that never
// takes effect gives a time that is far out).
int ClampOffset(int64_t value)
{
    constexpr int64_t kLimit = 1 << 24;
    return int(value < -kLimit ? -kLimit : value > kLimit ? kLimit : value);
}

} // namespace

int RulesEngine::GetLongestReachMove(int levelSlot, int being)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return 0;
    const int count = beingquery::AttackMoveCount(*self);
    int best = 0;
    for (int m = 1; m < count; ++m)
        if (ReachOf(*self, m) > ReachOf(*self, best))
            best = m;
    return best;
}

bool RulesEngine::CanReach(int levelSlot, int attacker, int target, int dx, int dy, int move)
{
    Level* level = FindLevel(levelSlot);
    Being* a = FindBeing(levelSlot, attacker);
    Being* t = FindBeing(levelSlot, target);
    if (level == nullptr || a == nullptr || t == nullptr || _session == nullptr)
        return false;
    if (move < 0 || move >= beingquery::AttackMoveCount(*a))
        return false;
    BeingFrame tf, af;
    int tx = 0, ty = 0;
    if (!GetFrame(_session, *t, &tf) || !_session->GetBeingBasePos(*t, false, &tx, &ty))
        return false;
    tx += (tf.left + tf.right) / 2;
    ty += (tf.top + tf.bottom) / 2;
    int ax = 0, ay = 0;
    if (dx != kNoOffset) {
        tx += dx;
        ty += dy;
        if (!GetFrame(_session, *a, &af) || !_session->GetBeingBasePos(*a, false, &ax, &ay))
            return false;
        ax += (af.left + af.right) / 2;
        ay += (af.top + af.bottom) / 2;
    } else if (!GetBeingCentre(*a, &ax, &ay)) {
        return false;
    }

    const int64_t reach = ReachOf(*a, move);
    if (ax < tx + tf.left - reach || ax > tx + tf.right + reach || ay < ty + tf.top - reach ||
        ay > ty + tf.bottom + reach)
        return false;

    // No blow passes a blocked cell between the two. The line is walked
    // whenever the points differ, straight lines too: a wall exactly
    // between two beings in a row stops the blow as well as a slanted one.
    if (level->map == nullptr || (ax == tx && ay == ty))
        return true;
    const Map& map = *level->map;
    const int ddx = tx - ax, ddy = ty - ay;
    const int steps = std::abs(ddx) >= std::abs(ddy) ? std::abs(ddx) : std::abs(ddy);
    const bool alongX = std::abs(ddx) >= std::abs(ddy);
    for (int i = 0; i <= steps; ++i) {
        int px, py;
        if (alongX) {
            px = ax + (ddx > 0 ? i : -i);
            py = ay + int(int64_t(ddy) * (px - ax) / ddx);
        } else {
            py = ay + (ddy > 0 ? i : -i);
            px = ax + int(int64_t(ddx) * (py - ay) / ddy);
        }
        if (px < 0 || py < 0)
            return false;
        if (map.IsCellBlocked(uint32_t(px) / map.cellWidth, uint32_t(py) / map.cellHeight, Map::kCrossable))
            return false;
    }
    return true;
}

bool RulesEngine::MoveReachesTarget(int levelSlot, int attacker, int target, int move)
{
    Being* a = FindBeing(levelSlot, attacker);
    Being* t = FindBeing(levelSlot, target);
    if (a == nullptr || t == nullptr || _session == nullptr)
        return false;
    BeingMotion motion;
    if (!_session->GetBeingMotion(*t, &motion) || !IsWalkingRow(motion.row))
        return CanReach(levelSlot, attacker, target, kNoOffset, 0, move);

    // A walking target: where it will be when the blow takes effect.
    const int direction = motion.animation >= 0 ? (motion.animation & 7) : 0;
    int stepX = 0, stepY = 0;
    if (!_session->GetBeingStepOffset(*t, direction, &stepX, &stepY))
        stepX = stepY = 0;
    BeingMotion own;
    _session->GetBeingMotion(*a, &own);
    const bool attacking = IsAttackRow(own.row);
    int64_t time = a->GetTimeTillAttackEffective(move, attacking);
    if (attacking)
        time += kFlightPadding;
    int64_t stepTime = t->GetNextStepTime();
    if (stepTime == 0)
        stepTime = kNoStepTime;
    const int dx = ClampOffset(int64_t(stepX) * time / (2 * stepTime));
    const int dy = ClampOffset(int64_t(stepY) * time / (2 * stepTime));
    return CanReach(levelSlot, attacker, target, dx, dy, move);
}

int RulesEngine::ChooseAttackMove(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (levelSlot == -1 || being == -1 || level == nullptr || self == nullptr || _session == nullptr)
        return 0;
    bool isDefault = false;
    const ItemRecord* weapon = GetWeapon(levelSlot, being, &isDefault);
    const int count = beingquery::AttackMoveCount(*self);
    if (weapon == nullptr || count == 0)
        return 0;

    if (WeaponRange(_session->GetItemDatabase(), *weapon) <= kLastMeleeRange) {
        const int longest = GetLongestReachMove(levelSlot, being);
        for (int other = 0; other < Level::kBeingSlots; ++other) {
            Being* o = level->GetBeing(other);
            if (other == being || o == nullptr || o->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*o))
                continue;
            if (GetFacingDifference(levelSlot, being, other, kNoOffset, 0) == kNotInFront)
                continue;
            // Only targets outside the longest reach are looked at.
            if (CanReach(levelSlot, being, other, kNoOffset, 0, longest))
                continue;
            int chosen = -1;
            for (int m = 0; m < count; ++m) {
                if (!MoveReachesTarget(levelSlot, being, other, m))
                    continue;
                if (chosen < 0 || int(uint32_t(GameRand()) * 2 / 32768) == 0)
                    chosen = m;
            }
            if (chosen >= 0)
                return chosen;
        }
    }
    return int(uint32_t(GameRand()) * uint32_t(count) / 32768);
}
