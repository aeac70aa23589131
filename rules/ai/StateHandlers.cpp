// The behaviour-state handlers shared by every strategy: attack a being,
// follow a path, flee, walk up and talk, use a map object or a detected trap
// (keys, lock-picking, disarming, transfer objects, barrels, chests), pick up
// or put down an item, attack a map object and steal money.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "chargfx/moves/MovesDatabase.h"
#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/ai/Strategy.h"
#include "rules/world/Footprint.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/path/PolygonGeometry.h"

using namespace rulesworld;

namespace {

// Attribute ids passed to GetAttribute. A current health of 0 disqualifies a being as attack
// target, talk partner or theft victim, while the pair together gives the percentage that OnFlee
// works with.
constexpr int kAttrHealthNow = 5;
constexpr int kAttrMaxHealthNow = 14;
constexpr uint32_t kSeenOrHeard = kRelationSeen | kRelationHeard;
constexpr int kTalkDistance = 150;
constexpr int kStealDistance = 150;
constexpr int kStealStamina = 30;
// The world mode in which players may act against each other.
constexpr int kDeathmatch = 2;
// Reaches with a 2 in the name are squared pixel distances, compared without a square root. The
// test against this one is strict, so an item exactly 50 px away (2500) is still within reach and
// one a little further is not.
constexpr int64_t kPickUpReach2 = 2501;
// The square of 40 px, the distance at which a close-range attacker counts as standing at an
// approach point.
constexpr int64_t kApproachPointReach2 = 1600;
constexpr int kTrapAreaReach = 40;
constexpr int64_t kRangedDrop2 = 25000000; // 5000 px
constexpr int kMinAttackLimit = 1000;
constexpr uint32_t kTalkHighlight = 0xFFFFFF44u;
constexpr uint32_t kStealHighlight = 0xFFFFAAAAu;
constexpr uint32_t kOrderBits = 0xF0;
constexpr uint8_t kTurnedHostile = 241;
constexpr int kLockedSound = 2; // the object's environment sound
constexpr int kEnvironmentVolume = 4;

// The state parameter word of states 5 and 7.
constexpr uint32_t kParamObject = 0xFFFF;
// The word holds the object or area index in bits 0-15, the approach point in bits 16-23, the
// trap-area mark in bit 25 and the use in bits 28-30. Object 12, point 2 and use 1 give
// 0x1002000C. A point number at or beyond the object's count makes the handlers choose the nearest
// point and write it back.
constexpr int kParamPointShift = 16;
constexpr uint32_t kParamTrapArea = 1u << 25;
constexpr int kUseOperate = 1;
constexpr int kUsePickOrDisarm = 2;

// The two top bits of a trap's flags are its state. Only the exact pattern 01 passes as detected
// and armed. Setting the top bit turns 01 into 11, so a disarmed trap fails that test even though
// its detected bit stays set.
constexpr uint32_t kTrapStateMask = 0xC0000000u;
constexpr uint32_t kTrapDetectedArmed = 0x40000000u;
constexpr uint32_t kTrapDisarmed = 0x80000000u;

// Kind values of the flag word (& 0x3C).
constexpr uint32_t kKindTransfer = 24;
constexpr uint32_t kKindTalking = 40;

using beingquery::IsBusy;

// The approach point of the object nearest to (x, y); -1 without points.
int NearestPoint(const IAObj& object, int x, int y)
{
    // A negative best means that no point has been looked at yet, so the first point is accepted
    // whatever its distance. The strict comparison makes the lower index win a tie.
    int best = -1;
    int64_t bestDistance = 0;
    for (uint32_t i = 0; i < object.points.count; ++i) {
        const int64_t d = beingquery::SquaredDistance(x, y, object.points.data[i].x, object.points.data[i].y);
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

// Plans the being's path to one of the object's points, trying them in
// turn from `first`; false when none can be reached.
bool PlanPathToObject(RulesEngine& engine, int levelSlot, int being, const IAObj& object, int first)
{
    const int count = int(object.points.count);
    for (int k = 0; k < count; ++k) {
        // The index wraps round, so each point gets one try: with 4 points and first = 2 the order
        // is 2, 3, 0, 1. The first success ends the search and leaves that path planned. Without
        // points the loop body does not run and the modulo by zero is not reached. The caller must
        // pass a first that is not negative.
        const MapPoint& p = object.points.data[(first + k) % count];
        if (engine.PlanPath(levelSlot, being, -1, p.x, p.y))
            return true;
    }
    return false;
}

// A key of the lock in the bag, then in the belt.
bool FindKey(Being& being, const ItemDatabase* npItems, uint32_t lock, int* npPlace, int* npIndex)
{
    // The place and index are written only on success, so a caller must check the result before
    // passing them to UseKey. Place 0 stands for the bag and kPlaceBelt for the belt, and UseKey
    // tells them apart in the same way.
    if (npItems == nullptr)
        return false;
    // Empty records are ruled out before the type lookup. A key fits when its type's key value
    // equals the lock value exactly; no key value opens several locks here.
    auto fits = [&](const ItemRecord& item) {
        const ItemType* type = item.IsEmpty() ? nullptr : npItems->GetType(item.type);
        return type != nullptr && type->itemClass == kItemKey && type->key.value == lock;
    };
    for (uint32_t i = 0; i < being.inventory.bag.count; ++i)
        if (fits(being.inventory.bag.data[i].item)) {
            *npPlace = 0;
            *npIndex = int(i);
            return true;
        }
    for (int slot = 0; slot < kBeltSlots; ++slot)
        if (being.inventory.belt[slot].kind == kBeltItem && fits(being.inventory.belt[slot].item)) {
            *npPlace = kPlaceBelt;
            *npIndex = slot;
            return true;
        }
    return false;
}

// One use of a found key: a key with more uses keeps one less, the last use
// takes it away.
void UseKey(Being& being, int place, int index)
{
    ItemRecord& key = place == kPlaceBelt ? being.inventory.belt[index].item : being.inventory.bag.data[index].item;
    if (key.count > 1) {
        --key.count;
        return;
    }
    if (place == kPlaceBelt) {
        being.inventory.belt[index] = BeltEntry();
        return;
    }
    // Closes the gap so that the bag stays dense and keeps its order: taking index 2 out of 5
    // entries moves 3 and 4 down to 2 and 3 and leaves a count of 4. Bag indices above the removed
    // one that were noted before this call are stale afterwards.
    DynArray<BagEntry>& bag = being.inventory.bag;
    for (uint32_t i = uint32_t(index); i + 1 < bag.count; ++i)
        bag.data[i] = bag.data[i + 1];
    --bag.count;
}

// The stamina a lock-picking or disarming attempt of that difficulty costs.
int ThievingCost(Being& being, int difficulty)
{
    // Rank 2 and up gives 6 points of discount for each level above 10, and rank 4 and up adds the
    // level itself. Level 15 at rank 2 with difficulty 20 gives a bonus of 30 and costs 70 * 20 *
    // 2 / 100 = 28. Level 20 at rank 4 gives 60 + 20 = 80 and costs 8.
    const int level = being.GetAttribute(kSkillThieving);
    const int rank = being.GetSkillRank(kSkillThieving);
    int bonus = rank > 1 ? std::max(0, level - 10) * 6 : 0;
    if (rank > 3)
        bonus += level;
    // The cap keeps the cost from turning negative at high levels, and the lower bound of 1 below
    // it means that an attempt is not free even with the full discount.
    bonus = std::min(bonus, 100);
    return std::max(1, (100 - bonus) * difficulty * 2 / 100);
}

// Takes the stamina when the being has that much; false, taking nothing,
// when not.
bool Pay(Being& being, int stamina)
{
    // The first call, with false, only asks whether the change is possible; the second, with true,
    // carries it out. Both must pass the same amount, or the answer would not cover what is taken.
    if (!being.ChangeStamina(-stamina, false))
        return false;
    being.ChangeStamina(-stamina, true);
    return true;
}

} // namespace

// ---- state 1: attack the target being

bool StrategyCore::OnAttack(int levelSlot, int being)
{
    // Settles who the target is, in steps that each may leave for another state, and calls Fight
    // only when a target remains. Each exit that changes the state here returns true; the exit
    // after Fight returns false.
    RulesEngine& engine = GetEngine();
    RulesSession* session = engine.GetSession();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (session == nullptr || level == nullptr || self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    // Kept because the target is overwritten below. When a player's character ends up without a
    // target, this tells whether there was one whose highlight has to be cleared.
    const int previous = bh.targetBeing;
    if (!HasArrows(levelSlot, being)) {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    }

    // A target needs a valid slot, a living being and, if the session can give a frame for it, not
    // to be incapacitated. Without a frame the incapacity test is skipped and the being still
    // counts as usable.
    auto usable = [&](int index) {
        Being* other = index >= 0 && index < Level::kBeingSlots ? level->GetBeing(index) : nullptr;
        if (other == nullptr || other->GetAttribute(kAttrHealthNow) == 0)
            return false;
        BeingFrame frame;
        return !session->GetBeingFrame(*other, &frame) || !engine.IsIncapacitated(*other);
    };
    int target = usable(bh.targetBeing) ? bh.targetBeing : -1;
    bh.targetBeing = target;

    // A being without weapon moves cannot fight, so it flees from the target's centre or, having
    // no target, goes to state 0. OnFlee falls back on the flee point stored here when no enemy is
    // in sight to replace it.
    if (self->weaponMoves == nullptr || self->weaponMoves->entries.count == 0) {
        if (target < 0) {
            engine.SetBeingState(levelSlot, being, 0);
            return true;
        }
        int fx = 0, fy = 0;
        engine.GetBeingCentre(*level->GetBeing(target), &fx, &fy);
        engine.SetBeingState(levelSlot, being, 3);
        self->PlaySound(kSoundEventCallHelp);
        bh.fleePoint = BeingPoint{fx, fy};
        return true;
    }

    // A player's character does not look for a target of its own here: it keeps the one it was
    // given or drops it when it is too far away. The other beings, in the else branch, may take,
    // chase or swap targets.
    if (self->IsPlayerControlled()) {
        if (target >= 0) {
            int left = 0, top = 0, right = 0, bottom = 0;
            int64_t limit = kMinAttackLimit;
            if (session->GetViewRect(*level, &left, &top, &right, &bottom)) {
                const int64_t side = std::max<int64_t>(int64_t(right) - left, int64_t(bottom) - top);
                // The limit is 1.1 times half the longer side of the view, but at least 1000. A
                // view 2000 wide gives 1100, while one 1600 wide gives 880 and so stays at 1000.
                // Without a view rectangle the minimum applies.
                limit = std::max<int64_t>(limit, int64_t(double(side) / 2 * 1.1));
            }
            const int64_t distance = level->relations[being][target] & kRelationDistance;
            const ItemRecord* weapon = engine.GetWeapon(levelSlot, being, nullptr);
            ItemDatabase* items = session->GetItemDatabase();
            const ItemType* type = weapon != nullptr && items != nullptr ? items->GetType(weapon->type) : nullptr;
            // A first type data byte above 30 marks a ranged weapon, the same border that
            // OnAttackObject uses. The extra distance test for such weapons matters only when the
            // view limit is larger than 5000.
            const bool ranged = type != nullptr && type->FirstTypeDataByte() > 30;
            if (distance > limit || (ranged && distance * distance > kRangedDrop2))
                target = -1;
        }
    } else {
        // The candidate pointer may be null, and a negative value behind it means that nobody was
        // noticed. Both cases become -1 here.
        const int seen = candidate != nullptr ? *candidate : -1;
        if (target < 0) {
            if (seen < 0) {
                engine.SetBeingState(levelSlot, being, 0);
                return true;
            }
            target = seen;
        } else if (seen < 0) {
            if ((level->relations[being][target] & kSeenOrHeard) == 0) {
                // Chase the place where the target was lost.
                if (engine.PlanPath(levelSlot, being, target, 0, 0)) {
                    BeingMotion motion;
                    session->GetBeingMotion(*level->GetBeing(target), &motion);
                    engine.SetBeingState(levelSlot, being, 2);
                    const int facing = beingquery::Facing(motion);
                    bh.pathGoal = uint8_t(facing >= 0 ? facing : 8);
                } else {
                    bh.targetBeing = -1;
                    engine.SetBeingState(levelSlot, being, 0);
                }
                return true;
            }
            // The target is still seen or heard although no candidate was reported, so it is
            // written back through the pointer. Code that reads the candidate afterwards then
            // finds the target instead of -1.
            if (candidate != nullptr)
                *candidate = target;
        } else if (seen != target) {
            // Swaps to the noticed being only when it is clearly closer, at a factor of 1.75,
            // which stops the attacker from wavering between two foes at similar distances. With
            // the target at 175, a being at 100 is taken (100 * 28 / 16 = 175), but one at 101
            // gives 176 and is not.
            const uint64_t toSeen = level->relations[being][seen] & kRelationDistance;
            const uint64_t toTarget = level->relations[being][target] & kRelationDistance;
            const uint32_t order = self->flags & kOrderBits;
            // With strategy kind 5 and one of these two order values the being holds on to its
            // target, however close another one comes.
            const bool ordered = bh.strategyKind == 5 && (order == 0x40 || order == 0x50);
            if (!ordered && toSeen * 28 / 16 <= toTarget)
                target = seen;
        }
    }
    bh.targetBeing = target;

    if (target < 0) {
        if (self->IsPlayerControlled() && previous >= 0 && previous < Level::kBeingSlots &&
            level->GetBeing(previous) != nullptr)
            engine.SetHighlightedObject(levelSlot, self->playerSlot, objecthandle::kNone, -1);
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    }

    Being* foe = level->GetBeing(target);
    // A foe that wants a word with a player's character talks before it fights. The partner goes
    // into the path goal as index + 9, so partner 3 is stored as 12 and values below 9 remain free
    // for facings and the value 8. Clearing interruptible makes OnTalk skip its checks for other
    // enemies, so the walk is not broken off for them.
    if (target < kPlayerCharacters && foe->IsPlayerControlled() && MayTalk(levelSlot, target, being, false)) {
        engine.SetBeingState(levelSlot, being, 4);
        bh.interruptible = 0;
        bh.pathGoal = uint8_t(target + 9);
        return true;
    }
    if (self->playerSlot == kNoPlayer)
        self->SetRunning(true);
    Fight(levelSlot, being);
    return false;
}

// ---- state 2: follow the planned path

bool StrategyCore::OnFollowPath(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    // An interruptible walk of a being not led by a player ends as soon as an enemy is noticed.
    // State 0 is set without choosing a target here. Failing that, the being may join a fight
    // nearby, and JoinNearbyFight then decides what comes next.
    if (self->behaviour.interruptible && !self->IsPlayerControlled()) {
        if (candidate != nullptr && *candidate >= 0) {
            engine.SetBeingState(levelSlot, being, 0);
            return true;
        }
        if (JoinNearbyFight(levelSlot, being))
            return true;
    }
    engine.FollowPathStep(levelSlot, being, 0);
    // The path is checked after the step, so the call that uses up the last point also ends the
    // state. A being that arrives here with an empty path leaves in the same way.
    if (self->behaviour.path.count == 0) {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    }
    return false;
}

// ---- state 3: flee

bool StrategyCore::OnFlee(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    // Fleeing lasts while the time has not reached fleeEnd and the health percentage is below
    // stateParam; either one failing ends it. Health 30 of 120 gives 25, so a threshold of 30
    // keeps the being running and one of 25 stops it. A maximum of 0 counts as 0 percent instead
    // of dividing by zero.
    const uint32_t health = uint32_t(self->GetAttribute(kAttrHealthNow));
    const uint32_t maximum = uint32_t(self->GetAttribute(kAttrMaxHealthNow));
    const uint64_t percent = maximum != 0 ? uint64_t(health) * 100 / maximum : 0;
    if (uint32_t(engine.GetTime()) < uint32_t(bh.fleeEnd) && percent < bh.stateParam) {
        Being* enemy = candidate != nullptr && *candidate >= 0 ? engine.FindBeing(levelSlot, *candidate) : nullptr;
        int x = 0, y = 0;
        // A visible enemy moves the point to run from to where it is now. When none is noticed, or
        // it has no centre, the being goes on running from the last point stored.
        if (enemy != nullptr && engine.GetBeingCentre(*enemy, &x, &y))
            bh.fleePoint = BeingPoint{x, y};
        StepAwayFrom(levelSlot, being, bh.fleePoint.x, bh.fleePoint.y);
    } else {
        engine.SetBeingState(levelSlot, being, 0);
    }
    return false;
}

// ---- state 4: walk up to a being and talk

bool StrategyCore::OnTalk(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    // Beings that belong to no player wear the talk highlight themselves while they approach. Each
    // way out of the state must take it off again, which is why leave does so and the
    // JoinNearbyFight exit repeats it.
    const bool ownHighlight = self->playerSlot == kNoPlayer;
    if (ownHighlight)
        self->SetTargetHighlight(int(kTalkHighlight));
    auto leave = [&]() {
        if (ownHighlight)
            self->SetTargetHighlight(-1);
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    };
    const int partner = int(bh.pathGoal) - 9;
    // An interruptible approach is given up when the goal holds no partner or when a candidate
    // other than the partner turns up. The partner itself being the candidate does not disturb it.
    if (bh.interruptible) {
        if (bh.pathGoal < 9 || (candidate != nullptr && *candidate >= 0 && *candidate != partner))
            return leave();
        if (JoinNearbyFight(levelSlot, being)) {
            if (ownHighlight)
                self->SetTargetHighlight(-1);
            return true;
        }
    }
    Being* other = partner >= 0 ? level->GetBeing(partner) : nullptr;
    if (other == nullptr || other->GetAttribute(kAttrHealthNow) == 0 || engine.IsIncapacitated(*other))
        return leave();
    const bool playerCharacter = being < kPlayerCharacters;
    if (playerCharacter && self->IsPlayerControlled())
        engine.SetHighlightedObject(levelSlot, self->playerSlot, partner, int(kTalkHighlight));

    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const bool placed = engine.GetBeingCentre(*self, &x1, &y1) && engine.GetBeingCentre(*other, &x2, &y2);
    const uint32_t relation = level->relations[being][partner];
    // Talking needs a distance below 150, centres for both beings and a clear line between them.
    // Near but behind a wall, the being falls through to the path code and walks round.
    if ((relation & kRelationDistance) < uint32_t(kTalkDistance) && placed &&
        engine.IsLineClear(levelSlot, x1, y1, x2, y2, true, true)) {
        // The state is reset before the conversation starts, so that the reset cannot overwrite
        // anything StartConversation does to this being.
        leave();
        // StartConversation gets the player's character first in both branches, so the arguments
        // swap when the being walking up is not one. In that case the last argument is plainly
        // true, without asking MayTalk.
        if (playerCharacter)
            engine.StartConversation(levelSlot, being, partner, MayTalk(levelSlot, being, partner, true));
        else
            engine.StartConversation(levelSlot, partner, being, true);
        return true;
    }
    // A player's character plans anew on each call and so follows a moving partner. Another being
    // does this only while it sees or hears the partner; after that it walks the rest of the last
    // path and gives up at its end.
    if (playerCharacter || (relation & kSeenOrHeard) != 0) {
        if (!engine.PlanPath(levelSlot, being, partner, 0, 0))
            return leave();
    }
    engine.FollowPathStep(levelSlot, being, 0);
    if (bh.path.count == 0)
        return leave();
    return false;
}

// ---- state 5: use a map object or a detected trap

bool StrategyCore::OnUseObject(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    RulesSession* session = engine.GetSession();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (session == nullptr || level == nullptr || level->map == nullptr || self == nullptr)
        return false;
    Map& map = *level->map;
    BeingBehaviour& bh = self->behaviour;
    const int object = int(bh.stateParam & kParamObject);
    const int use = int((bh.stateParam >> 28) & 7);
    const bool playerLed = self->IsPlayerControlled();
    const int scriptPlayer = being < kPlayerCharacters ? being : -1;
    const int32_t handle = int32_t(objecthandle::kMapObject | uint32_t(object));
    BeingMotion motion;
    session->GetBeingMotion(*self, &motion);
    int cx = 0, cy = 0;
    if (!engine.GetBeingCentre(*self, &cx, &cy))
        return false;

    auto tell = [&](const char* npText, int colourKind) {
        if (playerLed)
            engine.MessageToPlayer(self->playerSlot, colourKind, npText);
    };
    // The highlight is cleared only if it is still on this object, so one the player has since
    // moved elsewhere survives. For a trap area the index refers to an area and not to an object,
    // so the handle would name something unrelated and the step is skipped.
    auto end = [&]() {
        if (playerLed && (bh.stateParam & kParamTrapArea) == 0) {
            PlayerSlot* player = session->GetPlayer(self->playerSlot);
            if (player != nullptr && player->highlightedObject == handle)
                engine.SetHighlightedObject(levelSlot, self->playerSlot, objecthandle::kNone, -1);
        }
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    };
    // Removes the trap; two calls: the first starts the attempt.
    auto disarm = [&](int trapIndex) {
        MapTrap& trap = map.traps.data[trapIndex];
        const int trapLevel = trap.removal;
        if (self->GetAttribute(kSkillThieving) < trapLevel) {
            tell("Untrap_LowSkill", 1);
            return end();
        }
        // A start time of 0 means that the attempt has not begun. Storing at least 1 keeps an
        // attempt begun at game time 0 from looking unstarted on the next call. Stamina is paid on
        // the second call, so an attempt broken off in between costs nothing.
        if (bh.stateStartTime == 0) {
            bh.stateStartTime = std::max<int64_t>(engine.GetTime(), 1);
            return false;
        }
        if (!Pay(*self, ThievingCost(*self, trapLevel))) {
            tell("NotEnoughStamina", 1);
        } else {
            tell("TrapRemoved", 0);
            engine.AwardExperience(levelSlot, being, -1, trapLevel * 5);
            trap.flags |= kTrapDisarmed;
            engine.DisarmTrap(levelSlot, trapIndex);
        }
        return end();
    };
    // Only beings with index 16 or lower and thieving rank 2 or more may disarm. Picking a lock,
    // further down, asks for the same index range but any rank other than 0.
    auto thiefMay = [&]() { return being <= 16 && self->GetSkillRank(kSkillThieving) >= 2; };
    auto armed = [&](int trapIndex) {
        return trapIndex >= 0 && (map.traps.data[trapIndex].flags & kTrapStateMask) == kTrapDetectedArmed;
    };

    // A detected trap area.
    if ((bh.stateParam & kParamTrapArea) != 0) {
        PolyArea* area = uint32_t(object) < map.polyAreas.count ? map.polyAreas.data[object] : nullptr;
        if (area == nullptr)
            return end();
        // The path leads to the centre of the area, but the walk stops as soon as the being is
        // within 40 px of its polygon. A new path is planned only when none is left; if planning
        // fails, the path stays empty after the step and the state ends.
        if (GetDistanceToPolyArea(cx, cy, area, 0) > kTrapAreaReach) {
            if (bh.path.count == 0)
                engine.PlanPath(levelSlot, being, -1, area->centreX, area->centreY);
            engine.FollowPathStep(levelSlot, being, 0);
            if (bh.path.count == 0)
                return end();
            return false;
        }
        const int trapIndex = map.FindTrap(area->trapId);
        if (!armed(trapIndex) || !thiefMay())
            return end();
        return disarm(trapIndex);
    }

    if (uint32_t(object) >= map.objects.count)
        return end();
    IAObj& target = map.objects.data[object];
    const uint32_t kind = KindOf(target);
    // A transfer object without approach points cannot be reached by the point test below. The
    // being just follows the path it already has and counts as arrived once FollowPathStep returns
    // false.
    const bool pathOnly = kind == kKindTransfer && target.points.count == 0;

    // The approach.
    if (pathOnly) {
        if (engine.FollowPathStep(levelSlot, being, 0))
            return false;
    } else {
        int sx = 0, sy = 0, dx = 0, dy = 0;
        // The reach is made from the x part of a step in direction 4 and the y part of a step in
        // direction 6; dx and dy only receive the other halves. Offsets of 24 and 18 give 576 +
        // 324 = 900, a reach of 30 px. Being within that of any one point is enough.
        session->GetBeingStepOffset(*self, 4, &sx, &dy);
        session->GetBeingStepOffset(*self, 6, &dx, &sy);
        const int64_t reach2 = int64_t(sx) * sx + int64_t(sy) * sy;
        bool arrived = false;
        for (uint32_t i = 0; i < target.points.count && !arrived; ++i)
            arrived = beingquery::SquaredDistance(cx, cy, target.points.data[i].x, target.points.data[i].y) <= reach2;
        if (!arrived) {
            const int count = int(target.points.count);
            if (count == 0)
                return end();
            int point = int((bh.stateParam >> kParamPointShift) & 0xFF);
            if (point >= count) {
                point = NearestPoint(target, cx, cy);
                bh.stateParam = (bh.stateParam & ~(0xFFu << kParamPointShift)) | (uint32_t(point) << kParamPointShift);
            }
            // The path is kept between calls and planned again only when empty. Starting from the
            // chosen point, PlanPathToObject falls back on the others, so the being may arrive at
            // a different point than the one stored in the word.
            if (bh.path.count == 0 && !PlanPathToObject(engine, levelSlot, being, target, point))
                return end();
            engine.FollowPathStep(levelSlot, being, 0);
            if (bh.path.count == 0)
                return end();
            return false;
        }
    }

    // Arrived.
    if (IsBusy(motion))
        return false;
    if (!pathOnly) {
        int ox = 0, oy = 0;
        if (map.GetIAObjCentre(object, &ox, &oy)) {
            // The being faces the object's centre before it acts. While a turn is needed this call
            // only starts it, and a later call goes on from here.
            const int d = RulesEngine::GetDirection(ox - cx, oy - cy);
            if (TurnToward(motion, d)) {
                StartAction(levelSlot, being, d, 0, 0, 0, 1);
                return false;
            }
        }
    }

    // A detected trap on the object.
    if (use == kUsePickOrDisarm && target.trapId != -1) {
        const int trapIndex = map.FindTrap(target.trapId);
        if (armed(trapIndex)) {
            if (being > 16 || self->GetSkillRank(kSkillThieving) < 2) {
                tell("Untrap_NoSkill", 1);
                return end();
            }
            return disarm(trapIndex);
        }
    }

    const bool closed = !target.IsOpen();
    const uint32_t lock = target.GetStateValue();
    // Only a closed door or chest with a lock value other than 0 counts as locked. The search for
    // a key depends on this, so a found key implies a lock that it fits.
    const bool lockable = (kind == kKindDoor || kind == kKindChest) && closed && lock != 0;
    int keyPlace = 0, keyIndex = -1;
    const bool keyFound = lockable && FindKey(*self, session->GetItemDatabase(), lock, &keyPlace, &keyIndex);
    if (lockable && !keyFound) {
        // The difficulty sits in bits 16-23 of the object's state: 0x00140000 means 20. Picking is
        // refused for difficulty 0, for one above the skill and for lock value 1, and the being
        // then gets the same locked message and sound as without picking.
        const int difficulty = int((target.state >> 16) & 0xFF);
        const int skill = self->GetAttribute(kSkillThieving);
        if (use == kUsePickOrDisarm && being <= 16 && difficulty != 0 && self->GetSkillRank(kSkillThieving) != 0 &&
            difficulty <= skill && lock != 1) {
            if (bh.stateStartTime == 0) {
                bh.stateStartTime = std::max<int64_t>(engine.GetTime(), 1);
                return false;
            }
            if (!Pay(*self, ThievingCost(*self, difficulty))) {
                tell("NotEnoughStamina", 1);
            } else {
                tell("LockPickSucceeded", 0);
                engine.AwardExperience(levelSlot, being, -1, difficulty * 5);
                // Clearing the value bits sets the lock to 0, so the next use finds the object
                // unlocked. It stays closed, since picking does not operate it.
                target.state &= ~IAObj::kStateValueMask;
            }
            return end();
        }
        if (playerLed) {
            tell(kind == kKindDoor ? "DoorLocked" : "ChestLocked", 1);
            int ox = cx, oy = cy;
            map.GetIAObjCentre(object, &ox, &oy);
            if (target.sounds[kLockedSound][0] != 0)
                engine.PlaySoundForPlayer(self->playerSlot,
                                          (std::string("Environment\\") + target.sounds[kLockedSound]).c_str(),
                                          kEnvironmentVolume, ox, oy);
        }
        return end();
    }
    // Whatever could be picked or disarmed has been handled above. This stops a thief's order from
    // opening or closing the object instead.
    if (use == kUsePickOrDisarm)
        return end();

    // Opens or closes: a door's trigger script, else the object itself.
    auto operate = [&]() {
        if (kind == kKindDoor && target.scriptName[0] != 0) {
            engine.RunMapObjectScript(levelSlot, object, scriptPlayer);
            return;
        }
        target.state &= ~IAObj::kStateValueMask;
        engine.OperateMapObject(levelSlot, object, being);
    };
    if (kind == kKindTalking) {
        engine.StartConversation(levelSlot, being, handle, MayTalk(levelSlot, being, handle, true));
    } else if (kind == kKindTransfer) {
        if (target.scriptName[0] != 0)
            engine.RunMapObjectScript(levelSlot, object, scriptPlayer);
        else
            engine.UseTransferObject(levelSlot, object, being);
    } else if (kind == kKindBarrel) {
        // Returning false keeps the state, so the being steps closer or strikes again on later
        // calls until the barrel is no longer closed.
        if (closed) {
            if (!StepTowardMapObject(levelSlot, being, object))
                StartAction(levelSlot, being, 14, -1, 0, 0, 0);
            return false;
        }
    } else {
        const bool chest = kind == kKindChest;
        // The operate use opens but does not close: on an open door it does nothing, while the
        // other uses left at this point close it. A chest is opened by any of them, and one
        // already open just shows its panel, with mode 2.
        if (use == kUseOperate || chest) {
            bool animating = false;
            if (closed) {
                if (!session->IsObjectGfxStill(*level, object)) {
                    animating = true;
                    session->NotifyObjectGfxEnd(*level, object);
                }
                operate();
            }
            // The chest panel's target is the container id of the chest's
            // stored items: the object's index.
            if (chest && playerLed)
                session->SetPlayerPanel(self->playerSlot, animating ? 1 : 2, object, 0);
        } else if (!closed) {
            operate();
        }
        if (keyFound)
            UseKey(*self, keyPlace, keyIndex);
    }
    return end();
}

// ---- state 6: pick up a ground item or put the held item down

bool StrategyCore::OnPickUp(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    RulesSession* session = engine.GetSession();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    int cx = 0, cy = 0;
    if (session == nullptr || level == nullptr || self == nullptr || !engine.GetBeingCentre(*self, &cx, &cy))
        return false;
    BeingBehaviour& bh = self->behaviour;
    const bool playerLed = self->IsPlayerControlled();
    PlayerSlot* player = playerLed ? session->GetPlayer(self->playerSlot) : nullptr;
    // The parameter is read as signed, so 0xFFFFFFFF becomes -1 and selects putting an item down.
    // Other values are indices into the level's ground items.
    const int item = int32_t(bh.stateParam);

    // The player's held item goes to the ground at (x, y).
    auto dropHeld = [&](int x, int y) {
        if (player == nullptr || player->heldItem.IsEmpty())
            return;
        // The item is copied before the hand is emptied. The local player's mouse is reset
        // directly, while for another player the change is queued.
        const ItemRecord held = player->heldItem;
        engine.AddGroundItem(levelSlot, x, y, -1, held, 0, RulesEngine::kNeverExpires, 0, true);
        player->heldItem.MakeEmpty();
        if (self->playerSlot == session->GetLocalPlayerSlot())
            session->SetMouseMode(0, false);
        else
            engine.QueueItemChange(levelSlot, self->playerSlot, 2, 0, 0, 0, 0, nullptr, 0, 0, 0, -1);
    };

    int x = 0, y = 0;
    if (item == -1) {
        if (playerLed) {
            dropHeld(cx, cy);
            engine.SetBeingState(levelSlot, being, 0);
            return false;
        }
        // The place is packed as two signed 16-bit halves, x in the low one and y in the high one:
        // 0x00C80064 means x = 100 and y = 200. The casts through int16_t keep negative
        // coordinates negative.
        x = int(int16_t(bh.behaviourWord2 & 0xFFFF));
        y = int(int16_t((uint32_t(bh.behaviourWord2) >> 16) & 0xFFFF));
    } else {
        if (item < 0 || uint32_t(item) >= level->groundItems.count) {
            engine.SetBeingState(levelSlot, being, 0);
            return true;
        }
        x = level->groundItems.data[item].x;
        y = level->groundItems.data[item].y;
    }

    if (beingquery::SquaredDistance(cx, cy, x, y) < kPickUpReach2) {
        // The state is reset before the item is handled, so each return below leaves the being
        // idle and the pick-up is tried once per order.
        engine.SetBeingState(levelSlot, being, 0);
        if (item == -1) {
            dropHeld(x, y);
            return false;
        }
        if (player == nullptr)
            return false;
        const int32_t groundHandle = int32_t(objecthandle::kGroundItem | uint32_t(item));
        if (!player->heldItem.IsEmpty()) {
            engine.SetHighlightedObject(levelSlot, self->playerSlot, groundHandle, -1);
            return false;
        }
        // The mouse mode is changed before the item leaves the ground. If the change is refused,
        // the item still lies there and nothing is lost.
        if (self->playerSlot == session->GetLocalPlayerSlot() && !session->SetMouseMode(2, true))
            return false;
        ItemRecord taken;
        if (!engine.RemoveGroundItem(levelSlot, item, &taken))
            return false;
        ItemDatabase* items = session->GetItemDatabase();
        const ItemType* type = items != nullptr ? items->GetType(taken.type) : nullptr;
        // The item is no longer on the ground at this point, so one of the three branches has to
        // take it: money goes to the purse, other items go to GiveItem, and what that does not
        // accept ends up in the player's hand.
        if (type != nullptr && type->itemClass == kItemMoney) {
            self->ChangeMoney(taken.count, false);
            engine.PlaySoundForPlayer(self->playerSlot, "UI\\getitem_gold", 2, cx, cy);
        } else if (engine.GiveItem(levelSlot, being, taken, 2)) {
            engine.PlaySoundForPlayer(self->playerSlot, "UI\\getitem", 2, cx, cy);
        } else {
            session->SetHeldItem(self->playerSlot, &taken);
        }
        return false;
    }

    if (bh.path.count == 0)
        engine.PlanPath(levelSlot, being, -1, x, y);
    engine.FollowPathStep(levelSlot, being, 0);
    if (bh.path.count == 0) {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    }
    return false;
}

// ---- state 7: attack a map object

bool StrategyCore::OnAttackObject(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    RulesSession* session = engine.GetSession();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    int cx = 0, cy = 0;
    if (session == nullptr || level == nullptr || level->map == nullptr || self == nullptr ||
        !engine.GetBeingCentre(*self, &cx, &cy))
        return false;
    Map& map = *level->map;
    BeingBehaviour& bh = self->behaviour;
    const int object = int(bh.stateParam & kParamObject);
    auto end = [&]() {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    };
    if (uint32_t(object) >= map.objects.count || map.objects.data[object].lives == 0 || !HasArrows(levelSlot, being))
        return end();
    const IAObj& target = map.objects.data[object];
    const int count = int(target.points.count);
    int point = int((bh.stateParam >> kParamPointShift) & 0xFF);
    // Past this block the point is a valid index, which the later access to the points relies on.
    // NearestPoint returns -1 for an object without points, and the attack then ends.
    if (point >= count) {
        point = NearestPoint(target, cx, cy);
        if (point < 0)
            return end();
        bh.stateParam = (bh.stateParam & ~(0xFFu << kParamPointShift)) | (uint32_t(point) << kParamPointShift);
    }
    int ox = 0, oy = 0;
    if (!map.GetIAObjCentre(object, &ox, &oy))
        return false;

    BeingMotion motion;
    session->GetBeingMotion(*self, &motion);
    const int facing = beingquery::Facing(motion);
    const int d = RulesEngine::GetDirection(ox - cx, oy - cy);
    // Returns 0 when no path could be planned, 1 while the path goes on and 2 when this step used
    // it up. The caller needs the difference because a finished path may still leave a motion to
    // wait for.
    auto walk = [&]() {
        if (bh.path.count == 0 && !PlanPathToObject(engine, levelSlot, being, target, point))
            return 0;
        engine.FollowPathStep(levelSlot, being, 0);
        return bh.path.count != 0 ? 1 : 2;
    };

    const ItemRecord* weapon = engine.GetWeapon(levelSlot, being, nullptr);
    ItemDatabase* items = session->GetItemDatabase();
    const ItemType* type = weapon != nullptr && items != nullptr ? items->GetType(weapon->type) : nullptr;
    // No weapon, or a first type data byte below 31, means fighting at close range: the being has
    // to get the object within reach of a move. The code after this block is for ranged weapons
    // and needs only the distance.
    if (type == nullptr || type->FirstTypeDataByte() < 31) {
        int move = LongestReachMove(levelSlot, being);
        if (move >= 0 && MapObjectInReach(levelSlot, being, move, d, object) == object) {
            if (facing == d) {
                const int moves = self->weaponMoves != nullptr ? int(self->weaponMoves->entries.count) : 0;
                const int longest = move;
                // Each other move that also reaches the object replaces the choice with a chance
                // of one half, given random numbers from 0 to 32767. The last replacement wins:
                // with three moves in reach and move 0 the longest, move 2 comes up in half the
                // cases and moves 1 and 0 in a quarter each.
                for (int m = 0; m < moves; ++m)
                    if (m != longest && MapObjectInReach(levelSlot, being, m, d, object) == object &&
                        GameRand() * 2 / 32768 == 1)
                        move = m;
                StartAction(levelSlot, being, 14, move, 0, 0, 0);
            } else if (TurnToward(motion, d)) {
                StartAction(levelSlot, being, d, 0, 0, 0, 1);
            }
            return false;
        }
        const MapPoint& ap = target.points.data[point];
        if (beingquery::SquaredDistance(cx, cy, ap.x, ap.y) <= kApproachPointReach2) {
            // A negative coordinate means that the object has no usable position of its own, and
            // its centre is aimed at instead.
            int px = target.x, py = target.y;
            if (px < 0 || py < 0)
                px = ox, py = oy;
            const int toward = RulesEngine::GetDirection(px - cx, py - cy);
            if (!engine.FindWalkDirection(levelSlot, being, toward, nullptr, nullptr, nullptr, nullptr, 0, -1))
                return end();
            if (TurnToward(motion, toward))
                StartAction(levelSlot, being, toward, 0, 0, 0, 1);
            return false;
        }
        const int walked = walk();
        if (walked == 0)
            return end();
        // A finished path is not the end while the being is still busy; the state ends only when
        // its motion is over and the object is still out of reach.
        if (walked == 1 || IsBusy(motion))
            return false;
        return end();
    }

    // The range is 4000 in motion rows 1 to 9 and 5000 in the others. It is held in 64 bits and
    // squared for the comparison, like the other distances.
    const int64_t limit = motion.row >= 1 && motion.row <= 9 ? 4000 : 5000;
    if (beingquery::SquaredDistance(cx, cy, ox, oy) > limit * limit) {
        bh.pathGoal = 8;
        if (walk() == 0)
            return end();
        return false;
    }
    if (facing == d) {
        // The target handle is stored before the action starts, so that it is in place when the
        // shot is carried out. The action also gets the object's centre as the point to aim at.
        bh.target = int32_t(objecthandle::kMapObject | uint32_t(object));
        StartAction(levelSlot, being, 14, -1, ox, oy, 0);
    } else if (TurnToward(motion, d)) {
        StartAction(levelSlot, being, d, 0, 0, 0, 1);
    }
    return false;
}

// ---- state 8: steal money from a being

bool StrategyCore::OnSteal(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    RulesSession* session = engine.GetSession();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (session == nullptr || level == nullptr || self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    auto end = [&]() {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    };
    if (being >= kPlayerCharacters)
        return end();
    // The victim is stored in the path goal as index + 9, as in OnTalk. A goal below 9 gives a
    // negative index and ends the state before the level is asked for a being.
    const int victim = int(bh.pathGoal) - 9;
    Being* mark = victim >= 0 ? level->GetBeing(victim) : nullptr;
    if (mark == nullptr || mark->GetAttribute(kAttrHealthNow) == 0 || engine.IsIncapacitated(*mark))
        return end();
    // Outside a deathmatch the players are friends: nobody robs another
    // player's character.
    if (victim < kPlayerCharacters && session->GetWorldMode() != kDeathmatch)
        return end();
    const bool playerLed = self->IsPlayerControlled();
    if (playerLed)
        engine.SetHighlightedObject(levelSlot, self->playerSlot, victim, int(kStealHighlight));
    auto tell = [&](const char* npText, int colourKind) {
        if (playerLed)
            engine.MessageToPlayer(self->playerSlot, colourKind, npText);
    };

    const uint32_t relation = level->relations[being][victim];
    if ((relation & kRelationDistance) >= uint32_t(kStealDistance)) {
        // The path is planned anew on each call because the victim may be moving. If no steps are
        // left after the move, the attempt is given up.
        engine.PlanPath(levelSlot, being, victim, 0, 0);
        engine.FollowPathStep(levelSlot, being, 0);
        if (bh.path.count != 0)
            return false;
        return end();
    }

    // From here on the theft is decided in this one call. Resetting the state first means that
    // each return below leaves the thief idle and no second roll follows on its own.
    engine.SetBeingState(levelSlot, being, 0);
    // Mode 22 is reset and the theft goes on, but mode 2, the one OnPickUp sets when taking an
    // item, stops it before any stamina is spent.
    const int mode = session->GetMouseMode();
    if (mode == 22)
        session->SetMouseMode(0, false);
    else if (mode == 2)
        return true;
    // Stamina is paid before the purse is looked at, so robbing a being without money still costs
    // 30.
    if (!Pay(*self, kStealStamina)) {
        tell("NotEnougStamina", 1);
        return true;
    }
    if (mark->money <= 0) {
        tell("Steal_Nothing", 1);
        return true;
    }
    // The roll runs from 1 to 100: a random number of 0 gives 1 and 32767 gives 99 + 1. A chance
    // of 100 therefore succeeds each time and a chance of 0 does not succeed at all.
    const int roll = GameRand() * 100 / 32768 + 1;
    const bool success = StealChance(levelSlot, being, victim) >= roll;
    bool detected = false;
    if (!success) {
        detected = true;
        if (self->GetSkillRank(kSkillSteal) > 2) {
            const int second = GameRand() * 100 / 32768 + 1;
            detected = second <= std::max(0, self->GetAttribute(kSkillSteal) - 10) * 6;
        }
    }
    // Counted for successes and failures alike, but not for attempts that stopped earlier for lack
    // of stamina or money.
    ++mark->behaviour.stealAttempts;
    if (success) {
        // The sum is formed in 64 bits and capped, so a rich thief cannot overflow into negative
        // money. The victim loses everything, even what the cap cuts off. No message is sent on
        // success.
        const int64_t sum = std::min<int64_t>(int64_t(self->money) + mark->money, INT32_MAX);
        self->money = int32_t(sum);
        mark->money = 0;
        return true;
    }
    if (!detected) {
        tell("Steal_Fail_Good", 1);
        return true;
    }
    tell("Steal_Fail_Bad", 1);
    // A victim with a dialogue learns of the theft through the dialogue variable, which is set
    // before the conversation starts so that its lines can depend on it. If MayTalk refuses, the
    // variable stays set for a later talk.
    if (mark->dialog != nullptr) {
        session->SetDialogueVariable(*mark, "StealingDetected", 1);
        if (MayTalk(levelSlot, being, victim, true))
            engine.StartConversation(levelSlot, being, victim, true);
    } else {
        // A victim without a dialogue strikes back: it gets the hostile party leader value and the
        // thief as its target, and state 1 then makes OnAttack take up that target.
        mark->SetPartyLeader(kTurnedHostile);
        mark->behaviour.targetBeing = being;
        engine.SetBeingState(levelSlot, victim, 1);
    }
    return true;
}
