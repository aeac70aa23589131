// Every visible thing a being does starts here: an action kind becomes an
// input of the being's movement automaton, attacks and casts choose a move
// of the moves database, and the being's action bookkeeping is kept.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/ai/Strategy.h"
#include "rules/world/Footprint.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace rulesworld;

namespace {

using beingquery::kDeathRow;
constexpr int kDeathRounds = 8; // an automaton that never reaches the death row is not fed forever
constexpr int kAttrQuickness = 4;
// Lets a plain step break into the running move; finish in SetAction clears it again, so a
// permission does not outlast the action that completes.
constexpr uint32_t kBeingMayInterrupt = 8;

using beingquery::IsAttackRow;
using beingquery::IsIdleRow;
bool IsPlainStep(int kind) { return kind >= 0 && kind <= 7; }

// Falls back to an empty string so that the %s in the reports gets a valid pointer for a being
// without a type.
const char* CharTypeName(const Being& being) { return being.charType != nullptr ? being.charType->attribs.name : ""; }

// Lines beyond 511 characters are cut off by snprintf. The arguments go through unchecked, so
// their types must match the format.
template <typename... Args>
void ReportLine(const char* format, Args... args)
{
    char line[512];
    snprintf(line, sizeof line, format, args...);
    Report(line);
}

} // namespace

// Decides how SetAction wraps an input: an interrupt sends -6 ahead of it, a realign sends -2
// after it. Both results are zeroed first, so an unknown being or a lacking session yields
// neither.
void RulesEngine::GetActionInterrupt(int levelSlot, int being, int kind, int* npInterrupt, int* npRealign, int flags)
{
    *npInterrupt = 0;
    *npRealign = 0;
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || _session == nullptr)
        return;
    BeingMotion motion;
    _session->GetBeingMotion(*self, &motion);
    if (IsIdleRow(motion.row))
        *npRealign = 1;
    // A step interrupts only if it differs from the low three bits of the running animation. With
    // animation 10, 10 & 7 = 2, so kind 2 lets the move run on while kind 3 breaks in. A negative
    // animation counts as 0.
    if (IsPlainStep(kind) && (flags & 1) == 0 && (self->flags & kBeingMayInterrupt) != 0 &&
        kind != (motion.animation >= 0 ? (motion.animation & 7) : 0))
        *npInterrupt = 1;
    // Attack and cast kinds realign unless the automaton is already in one of these rows.
    if (kind >= 14 && kind <= 17 && !(motion.row == 8 || motion.row == 10 || motion.row == 11 || motion.row == 12 ||
                                      motion.row == 15 || motion.row == 16))
        *npRealign = 1;
    if (kind == 19 || kind == 20 || kind == -2)
        *npInterrupt = 1;
}

// Previews where an input would take the being, without sending it. The result is true on each
// path, so it does not tell whether a preview succeeded; on failure to get a base position the
// target simply equals the start.
bool RulesEngine::PreviewInputOffset(int levelSlot, int being, int input, int* npX, int* npY, int* npTargetX,
                                     int* npTargetY, bool fromIdle, bool realign, int flags)
{
    Being* self = FindBeing(levelSlot, being);
    int sx = 0, sy = 0;
    if (self == nullptr || _session == nullptr || !_session->GetBeingBasePos(*self, !(fromIdle || realign), &sx, &sy)) {
        *npX = *npTargetX = sx;
        *npY = *npTargetY = sy;
        return true;
    }
    int tx = sx, ty = sy;
    if (!_session->PreviewBeingInput(*self, input, fromIdle, realign, 0, &tx, &ty)) {
        tx = sx;
        ty = sy;
    }
    int rx = sx, ry = sy;
    // When the being would first turn, the position after that first preview becomes the
    // reference, so the loop below searches for movement beyond it and not for the turn itself.
    if (!fromIdle && !realign && (flags & 1) != 0) {
        BeingMotion motion;
        _session->GetBeingMotion(*self, &motion);
        if (Strategy::TurnToward(motion, input))
            rx = tx, ry = ty;
    }
    // Raises the preview step until the position leaves the reference, at most ten times. If steps
    // 0 to 2 stay on it and step 3 moves, the loop ends with the target of step 3.
    for (int k = 1; k <= 10 && tx == rx && ty == ry; ++k)
        if (!_session->PreviewBeingInput(*self, input, fromIdle, realign, k, &tx, &ty))
            break;
    *npX = sx;
    *npY = sy;
    *npTargetX = tx;
    *npTargetY = ty;
    return true;
}

// Checks whether the being may act, prepares a step, blow or cast, sends the inputs to the
// automaton and then updates the timings. In flags, 1 keeps a plain step from interrupting, 2
// skips the health and effect checks, 4 turns an attack kind into a cast and 8 permits an action
// although one was already set this frame.
void RulesEngine::SetAction(int levelSlot, int being, int kind, int move, int x, int y, int flags, int ignored)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr || _session == nullptr || levelSlot > kRulesLevelSlots)
        return;
    BeingBehaviour& bh = self->behaviour;
    if (bh.actionSetThisFrame && (flags & 8) == 0)
        return;

    // A client does not drive the automaton itself: it sends the request and leaves before any
    // local action state changes.
    if (_session->IsNetworkGame() && !_session->IsServer()) {
        const int local = _session->GetLocalPlayerSlot();
        PlayerSlot* player = _session->GetPlayer(local);
        uint8_t flag = 0;
        if ((player != nullptr && player->runMode) || local >= kRulesPlayerSlots || local < 0)
            flag |= 2;
        if (self->running)
            flag |= 1;
        _session->SendMoveRequest(kind, move, x, y, flag);
        return;
    }

    BeingMotion motion;
    _session->GetBeingMotion(*self, &motion);
    const bool dying = _session->IsPlayingDeath(*self) || motion.row == kDeathRow;
    // A being without health or incapacitated accepts only kind 20; one under effect 3 or 21
    // accepts only 19 and 20.
    if ((flags & 2) == 0) {
        if ((self->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*self)) && kind != 20)
            return;
        if ((self->HasEffectKind(3) || self->HasEffectKind(21)) && kind != 19 && kind != 20)
            return;
    }
    int interrupt = 0, realign = 0;
    GetActionInterrupt(levelSlot, being, kind, &interrupt, &realign, flags);
    BeingWalk& rec = self->behaviour.walk;
    // Phase 2 is set further down by kinds 19 and 20, so once one of them has begun, other kinds
    // are dropped until the phase changes.
    if (rec.phase == 2 && kind != 19 && kind != 20)
        return;

    // Closes an action whose inputs have been sent. It must come after them, because the frame and
    // motion it reads are those of the new move.
    auto finish = [&]() {
        rec.lastActionStart = clock;
        int cx, cy;
        BeingFrame f;
        if (level->map != nullptr && GetFrame(_session, *self, &f)) {
            // The centre is the position plus the middle of the frame's offsets: x 100 with left
            // -20 and right 40 gives 110.
            cx = f.x + (f.left + f.right) / 2;
            cy = f.y + (f.top + f.bottom) / 2;
            const Map& map = *level->map;
            if (cx >= 0 && cy >= 0 && cx < MapWidth(map) && cy < MapHeight(map) && !self->IsImmobile()) {
                // Object 0 means the cell names none, and the index is checked against the count
                // before the array is read.
                const uint32_t object = CellObject(map.GetCellAt(cx, cy));
                if (object != 0 && object < map.objects.count && KindOf(map.objects.data[object]) == kKindPlate)
                    OperateMapObject(levelSlot, int(object), being);
            }
        }
        // Only blows schedule the next attack, and only while a move is really under way. The time
        // is now plus the rest of the move plus a delay drawn from quickness.
        if (kind >= 14 && kind <= 17 && (flags & 4) == 0) {
            BeingMotion now;
            _session->GetBeingMotion(*self, &now);
            if (now.pendingMove != -1 && now.pendingMove != -5 && !IsIdleRow(now.row))
                rec.nextAttack =
                    clock + self->GetRemainingMoveTime() + Strategy::GetReactionDelay(uint32_t(self->GetAttribute(kAttrQuickness)));
        }
        self->flags &= ~kBeingMayInterrupt;
        MarkActionSet(levelSlot, being);
    };
    // Refusals that end here still call MarkActionSet, unlike the plain returns, which leave this
    // frame's action open.
    auto stop = [&]() {
        _session->SendBeingInput(*self, -1, 0, 0, nullptr);
        MarkActionSet(levelSlot, being);
    };

    // Kind checks.
    bool perform = true;
    switch (kind) {
    // A compound movement needs both of its rows in the automaton; with only one of them the
    // action is refused.
    case 8: perform = _session->HasActionRow(*self, 6) && _session->HasActionRow(*self, 7); break;
    case 11: perform = _session->HasActionRow(*self, 8) && _session->HasActionRow(*self, 9); break;
    case 13: perform = _session->HasActionRow(*self, 10); break;
    case 9:
    case 12: perform = false; break;
    // A being already dying is not sent through the death sequence a second time.
    case 20:
        if (dying) {
            stop();
            return;
        }
        break;
    default:
        perform = IsPlainStep(kind) || (kind >= 14 && kind <= 17) || kind == 19 || kind == 23 || kind == -2 ||
                  kind == -1;
        if (kind == -1)
            perform = false;
        break;
    }
    if (!perform) {
        stop();
        return;
    }

    const bool step = IsPlainStep(kind) || kind == 8 || kind == 11;
    bool turnOnly = false;
    if (step) {
        const bool turn = Strategy::TurnToward(motion, kind);
        // Corrects the vertical offset for the ground: with y 5, height 10 here and 30 at the
        // target, y becomes 5 + 10 - 30 = -15.
        if (!turn && level->map != nullptr) {
            BeingFrame f;
            if (GetFrame(_session, *self, &f))
                y += level->map->GetHeightAt(f.x, f.y) - level->map->GetHeightAt(f.x + x, f.y + y);
        }
        // A plain step that only turns covers no distance, so it skips the walk search and sends a
        // zero offset.
        if (turn && IsPlainStep(kind)) {
            turnOnly = true;
            x = y = 0;
        } else {
            // Without an interrupt or realign, a step must not disturb an unfinished move; it is
            // dropped with no stop input so the move carries on.
            if (!interrupt && !realign && motion.pendingMove != -5 && motion.pendingMove != -1 &&
                !IsIdleRow(motion.row))
                return;
            // The search gets copies, so the offset sent later stays as requested whatever it
            // writes to them.
            int fx = x, fy = y;
            if (!FindWalkDirection(levelSlot, being, kind, &fx, &fy, nullptr, nullptr, 0x10, ignored)) {
                stop();
                return;
            }
        }
    }

    MoveSet* set = nullptr;
    MoveSet* acquired = nullptr;
    int chosen = -1;
    if (kind >= 14 && kind <= 17) {
        if ((flags & 4) != 0) {
            int error = 0;
            // Moves acquired here are held until released, so each later exit has to call release.
            // The seal is passed only when the selected spell is the seal entry.
            acquired = _session->AcquireSpellMoves(*self, bh.selectedSpell,
                                                  bh.selectedSpell == kSpellSeal ? &bh.castSeal : nullptr, &error);
            if (acquired == nullptr) {
                ReportLine(error == 1 ? "ERROR: Error getting action for spell/seal #%d and charType %s"
                                      : "ERROR: Error preparing moves for spell/seal #%d and charType %s",
                           bh.selectedSpell, CharTypeName(*self));
                return;
            }
            // An empty set is given back at once, before an index is drawn from it.
            if (acquired->entries.count == 0) {
                ReportLine("ERROR: No moves for spell/seal #%d and charType %s", bh.selectedSpell,
                           CharTypeName(*self));
                _session->ReleaseSpellMoves(acquired);
                return;
            }
            set = acquired;
            // Scales a random number to an index: 16384 with 5 entries gives 16384 * 5 / 32768 =
            // 2. The index stays below the count as long as GameRand stays below 32768.
            chosen = int(uint32_t(GameRand()) * set->entries.count / 32768);
            ActionRecord& record = self->NextActionRecord();
            record.type = kActionCast;
            record.spell = bh.selectedSpell;
            record.target = bh.target;
            if (bh.selectedSpell == kSpellSeal)
                record.weapon = bh.castSeal;
            record.moveIndex = chosen;
        } else {
            set = self->weaponMoves;
            if (set == nullptr) {
                ReportLine("ERROR: Can't call SLI! No attack move loaded for being %d (charType %s).", being,
                           CharTypeName(*self));
                return;
            }
            // The requested index counts as a byte.
            chosen = int(uint8_t(move));
            // An index outside the set selects a random move. A move of -1 becomes 255 as a byte,
            // which is out of range for sets of up to 255 entries.
            if (uint32_t(chosen) >= set->entries.count) {
                if (set->entries.count == 0) {
                    bool isDefault = false;
                    const ItemRecord* weapon = GetWeapon(levelSlot, being, &isDefault);
                    ItemDatabase* items = _session->GetItemDatabase();
                    const ItemType* type = weapon != nullptr && items != nullptr ? items->GetType(weapon->type) : nullptr;
                    ReportLine("ERROR: List of moves for weapon %s and charType %s contain no moves!",
                               type != nullptr ? type->name : "", CharTypeName(*self));
                    return;
                }
                chosen = int(uint32_t(GameRand()) * set->entries.count / 32768);
            }
            bool isDefault = false;
            const ItemRecord* weapon = GetWeapon(levelSlot, being, &isDefault);
            int cx = 0, cy = 0;
            GetBeingCentre(*self, &cx, &cy);
            bool needs = false;
            // No blow without a weapon or arrows, at the being's own centre, or under effect 13 or
            // 34.
            if (weapon == nullptr || !CheckArrows(levelSlot, being, true, &needs) || (x == cx && y == cy) ||
                self->HasEffectKind(13) || self->HasEffectKind(34)) {
                stop();
                return;
            }
            ActionRecord& record = self->NextActionRecord();
            record.type = kActionBlow;
            record.target = bh.target;
            record.weapon = *weapon;
            record.moveIndex = chosen;
            // Stamina is charged here only when the being is already in an attack row; if it
            // cannot pay, the blow is stopped.
            if (IsAttackRow(motion.row) && !self->ChangeStamina(-self->GetAttackStaminaCost(weapon), true)) {
                stop();
                return;
            }
            bh.selectedSpell = 255;
        }
        rec.targetX = x;
        rec.targetY = y;
        rec.phase = 1;
    }
    // Does nothing for blows, whose set belongs to the being and must not be released here.
    auto release = [&]() {
        if (acquired != nullptr)
            _session->ReleaseSpellMoves(acquired);
    };
    if (kind == 19 || kind == 20) {
        bh.selectedSpell = 255;
        rec.phase = 2;
    }

    // A blow or cast that reaches this point while another move runs is not played, but its
    // target, phase 1 and action record stay stored. Acquired spell moves still have to be given
    // back.
    if (!interrupt && !realign && !turnOnly && motion.pendingMove != -5 && motion.pendingMove != -1 &&
        !IsIdleRow(motion.row)) {
        release();
        return;
    }
    // Only steps carry an offset into the automaton; the aim of a blow or cast is already kept in
    // targetX and targetY.
    if (!step)
        x = y = 0;

    if (kind == 20) {
        // Feeds 20 and then -2 until the death row or death playback is seen. The test comes
        // before the limit, so the result of the eighth feed is still examined before the warning
        // and the stop input.
        for (int round = 0;; ++round) {
            BeingMotion now;
            _session->GetBeingMotion(*self, &now);
            if (now.row == kDeathRow || _session->IsPlayingDeath(*self))
                break;
            if (round == kDeathRounds) {
                ReportLine("WARNING: Being %d (charType %s) does not reach its death animation", being,
                           CharTypeName(*self));
                _session->SendBeingInput(*self, -1, 0, 0, nullptr);
                break;
            }
            _session->SendBeingInput(*self, 20, 0, 0, nullptr);
            _session->SendBeingInput(*self, -2, 0, 0, nullptr);
        }
    } else {
        if (interrupt)
            _session->SendBeingInput(*self, -6, 0, 0, nullptr);
        // Only moves taken from a set carry an action record; other inputs pass null.
        ActionRecord* record = set != nullptr ? &bh.actions[bh.actionIndex]
                                              : nullptr;
        if (kind != -2) {
            if (set != nullptr && chosen >= 0 && uint32_t(chosen) < set->entries.count) {
                const MoveSetEntry& entry = set->entries.data[chosen];
                // An entry without its own uniMove depends on the being having a move for the
                // entry's input; lacking both, nothing could be played.
                if (entry.uniMove == nullptr && !self->HasMoveForAction(entry.input)) {
                    release();
                    stop();
                    return;
                }
                _session->PlayMoveEntry(*self, entry, x, y, record);
                // The move's spell animations play in front of and behind the being.
                const MoveDef* def = entry.moveDef;
                if (def != nullptr && (!def->effectFront.empty() || !def->effectBack.empty())) {
                    // The prefix is added to both names, so emptiness is tested on the originals
                    // and an absent half is passed as null.
                    const std::string front = "Graphics\\spells\\" + def->effectFront;
                    const std::string back = "Graphics\\spells\\" + def->effectBack;
                    self->AddVisualEffect(def->effectFront.empty() ? nullptr : front.c_str(),
                                          def->effectBack.empty() ? nullptr : back.c_str(), 0, 0);
                }
            } else {
                if (!self->HasMoveForAction(kind)) {
                    release();
                    stop();
                    return;
                }
                // Remembers where a real step starts, which is why the frame is read before the
                // input goes out. A turn leaves the earlier record alone.
                if (step && !turnOnly) {
                    BeingFrame f;
                    if (GetFrame(_session, *self, &f)) {
                        rec.stepKind = kind;
                        rec.stepX = f.x;
                        rec.stepY = f.y;
                    }
                }
                _session->SendBeingInput(*self, kind, x, y, record);
            }
        }
        BeingMotion now;
        // Read again after the input, since the choice below depends on the state it led to: an
        // interrupt sends -2 only outside move states 5 to 7 or in an idle row.
        _session->GetBeingMotion(*self, &now);
        if (realign)
            _session->SendBeingInput(*self, -2, 0, 0, nullptr);
        else if (interrupt && ((now.moveState < 5 || now.moveState > 7) || IsIdleRow(now.row)))
            _session->SendBeingInput(*self, -2, 0, 0, nullptr);
    }
    release();

    if (step || (kind >= 14 && kind <= 17)) {
        const int64_t t = (_session->GetGameTime() + self->GetRemainingMoveTime()) / 1000;
        // Classes are 0 for a running step, 1 for another step, 2 for a blow and 3 for a cast. The
        // class time changes only with the class, so repeated steps of one class keep the time of
        // the first.
        const uint8_t moveClass = kind >= 14 ? ((flags & 4) != 0 ? 3 : 2) : (self->running ? 0 : 1);
        if (moveClass != rec.moveClass) {
            rec.moveClass = moveClass;
            rec.moveClassTime = t;
        }
        rec.nextStepDue = t + self->GetNextStepTime() + 500;
    }
    finish();
}
