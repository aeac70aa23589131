// Small questions the strategies and the being step ask about a being:
// its automaton's state, whether it is busy, its facing, distances and what
// the relation matrix says about another being.
#pragma once

#include <cstdint>

#include "chargfx/moves/MovesDatabase.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace beingquery {

constexpr int kDeathRow = 14;
constexpr int kIdleAnimationRow = 17;
constexpr int64_t kSoundRecordLifetime = 500; // ms a recorded sound event counts

inline BeingMotion MotionOf(RulesEngine& engine, Being& being)
{
    BeingMotion motion;
    if (RulesSession* session = engine.GetSession())
        session->GetBeingMotion(being, &motion);
    return motion;
}

inline bool InMove(const BeingMotion& motion) { return motion.moveState >= 5 && motion.moveState <= 7; }
inline bool IsIdleRow(int row) { return row == 19 || row == 20; }
// Inside a move other than standing.
inline bool IsBusy(const BeingMotion& motion) { return InMove(motion) && !IsIdleRow(motion.row); }
// The blow or cast rows whose middle frame makes it take effect.
inline bool IsStrikeRow(int row) { return row == 11 || row == 15 || row == 12 || row == 16; }
inline bool IsAttackRow(int row)
{
    return row == 8 || row == 10 || row == 11 || row == 12 || row == 15 || row == 16 || row == 20;
}
inline bool IsWalkRow(int row) { return row >= 1 && row <= 9; }
// The facing of the current animation; -1 without one.
inline int Facing(const BeingMotion& motion) { return motion.animation >= 0 ? (motion.animation & 7) : -1; }

inline int64_t SquaredDistance(int ax, int ay, int bx, int by)
{
    const int64_t dx = int64_t(bx) - ax;
    const int64_t dy = int64_t(by) - ay;
    return dx * dx + dy * dy;
}

// The distance the relation matrix holds from the observer to the other.
inline uint32_t Distance(const Level& level, int observer, int other)
{
    return level.relations[observer][other] & kRelationDistance;
}
// Whether the observer sees or hears the other.
inline bool Perceives(const Level& level, int observer, int other)
{
    return (level.relations[observer][other] & (kRelationSeen | kRelationHeard)) != 0;
}

inline bool IsAlive(Being& being) { return being.GetAttribute(kAttrHealth) != 0; }
inline bool IsPlayerControlled(const Being& being) { return uint32_t(being.playerSlot) < 16; }
inline int AttackMoveCount(const Being& being)
{
    return being.weaponMoves != nullptr ? int(being.weaponMoves->entries.count) : 0;
}

// The being's last sound event while its record lasts; -1 none.
inline int RecentSoundEvent(const Being& being, int64_t now)
{
    return now - being.lastSoundTime <= kSoundRecordLifetime ? being.lastSoundKind : -1;
}

} // namespace beingquery
