// The being's graphics: the event callback, the speed ratio, the moves of
// the held weapon and the timing queries, and the rebuild of a layered
// being's graphics.
#include <algorithm>
#include <cstdio>
#include <string>

#include "chargfx/types/AnimationTypes.h"
#include "foundation/Report.h"
#include "foundation/WorkCounts.h"
#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"

namespace {

// GameRand() * 121 / (GAME_RAND_MAX + 1) yields whole numbers from 0 to 120, so both ends can
// occur.
constexpr int kStepJitter = 120;           // ms
constexpr int kRangedWeapon = 31;          // range byte of a ranged weapon
constexpr int kLayeredType = 1;
constexpr int kSealCount = 9;
constexpr int kSpellConfusion = 0;         // the spell whose casting moves a layered being prepares
// GetTimeTillAttackEffective returns this when it has no such move to measure. It is a large
// positive number, so it compares as later than an ordinary time and does not look like an error.
constexpr int64_t kNoAttackMove = 100000000000;
// The speed attribute adds speed / 83.33 to a factor of 1. At the cap of 50 the factor is about
// 1.6.
constexpr double kSpeedScale = 83.33;
constexpr int kSpeedCap = 50;
// While one of these is active, RebuildGfx(true) only marks the local player's being as pending.
// RebuildGfxIfPending does the work later.
const char* const kPanelsThatDeferRebuilds[] = {"framebtns_uic", "shoppingbg_uic", "chestbg_uic"};

// The animation-type table counts rows from 1: row n holds the first move of
// action n - 1. A move lies in a row when its block is that row's entry; a
// being without a move lies in none.
bool IsMoveOfRow(int creatureType, int32_t move, int row)
{
    return move >= 0 && GetMoveBlock(move) == GetFirstMove(creatureType, row - 1);
}

// GetFirstMove answers -1 for an action without moves. Rows count from 1 and actions from 0, so
// row 6 asks for action 5.
bool HasRow(int creatureType, int row) { return GetFirstMove(creatureType, row - 1) != -1; }

// The format receives three strings in a fixed order: type name, main layer, weapon. A format with
// only two %s leaves the last one unused, which printf allows. Text beyond the buffer is cut off.
void ReportWithType(const char* format, const CharType& type, const char* npWeapon = nullptr)
{
    char text[512];
    std::snprintf(text, sizeof text, format, type.GetName(), type.MainLayer, npWeapon != nullptr ? npWeapon : "");
    Report(text, true);
}

} // namespace

// ---- events ----------------------------------------------------------------------------------

void Being::OnGfxEvent(int event, const void* data)
{
    if (data == nullptr)
        return;
    // The type behind data depends on the event. For this one it is an AttachedAnimationEnd, so it
    // must be handled before the cast to Being below.
    if (event == kGfxEventLayerAnimationEnd) {
        const auto* end = static_cast<const AttachedAnimationEnd*>(data);
        if (end->being != nullptr)
            end->being->OnEffectAnimationFinished(end->index);
        return;
    }
    // RebuildGfx registers the being itself as the callback's data, which is what makes this cast
    // valid.
    Being& being = *static_cast<Being*>(const_cast<void*>(data));
    BeingRules& rules = *being._links->rules;
    // A network client skips the sounds, the random step time, spells and missiles. It still notes
    // the last step, shows the death animation and updates the speed ratio.
    const bool client = being._links->session->IsNetworkClient();
    switch (event) {
    case kGfxEventStep: {
        const int64_t now = being.Now();
        if (!client)
            being.behaviour.stepTime = now + GameRand() * (kStepJitter + 1) / (GAME_RAND_MAX + 1);
        being.behaviour.lastStepTime = now;
        break;
    }
    case kGfxEventHit:
        if (!client)
            being.PlaySound(kSoundEventHit);
        break;
    case kGfxEventDeath:
        if (!client)
            being.PlaySound(kSoundEventDeath);
        if (being.gfx != nullptr)
            being.gfx->ShowDeathAnimation(being._links->session->GetScene(being.levelSlot));
        break;
    case kGfxEventCreateObject: {
        if (client || being.gfx == nullptr)
            break;
        const ActionRecord* action = being.gfx->GetCurrentAction();
        if (action == nullptr)
            break;
        // A cast releases its spell at this point of the animation. A blow acts here only if its
        // weapon is ranged, judged by the weapon stored in the action and not by the one held now.
        if (action->type == kActionCast) {
            rules.ReleaseSpell(being, true);
        } else if (action->type == kActionBlow && being.WeaponRangeByte(&action->weapon) >= kRangedWeapon) {
            rules.ShootMissile(being);
            rules.StartAttackRecovery(being);
        }
        break;
    }
    case kGfxEventNewMove: {
        ActionRecord* action = being.gfx != nullptr ? being.gfx->GetCurrentAction() : nullptr;
        // The finished flag lets the sound play once for a blow, even if the blow's action is
        // still current when further moves start.
        if (action != nullptr && action->type == kActionBlow && action->finished == 0 && !client) {
            being.PlaySound(kSoundEventActionFinished);
            action->finished = 1;
        }
        // The ratio depends on which row the move lies in, so a new move can need another ratio
        // although nothing else about the being has changed.
        being.UpdateSpeedRatio();
        break;
    }
    default:
        break;
    }
}

// ---- speed -----------------------------------------------------------------------------------

float Being::GetSpeedRatio(int32_t move, Being* npBeing)
{
    // The gfx timing queries take this function as a callback along with the being, so their times
    // use the same ratio as playback. Without a being the ratio is 1.
    return npBeing == nullptr ? 1.0f : static_cast<float>(npBeing->ComputeSpeedRatio(move, true));
}

// Besides returning the ratio, this refreshes fastRun. With base 1 and speed 50 the ratio is about
// 1.6, or 2.4 in a fast run. With followLeader set, the leader's fastRun is refreshed too.
double Being::ComputeSpeedRatio(int32_t move, bool followLeader)
{
    const int creature = gfx != nullptr ? gfx->GetCreatureType() : -1;
    // Idling.
    if (IsMoveOfRow(creature, move, 19) || IsMoveOfRow(creature, move, 20))
        return index < kPlayerCharacters ? 0.5 : 1.0;

    double base = charType != nullptr ? charType->VisSpeed : 1.0;
    // Running alone is not enough: with a maximum stamina of 100 the being needs at least 11, and
    // being held or weakened rules it out.
    fastRun = running != 0 && !IsSkillActive(kSkillDiscreetness) && !HasEffectKind(kEffectHeld) &&
              !HasEffectKind(kEffectWeakness) && stamina > GetAttribute(kAttrMaxStamina) / 10;
    // Speed changes multiply, so effects of 0.5 and 1.5 together give 0.75.
    for (const BeingEffect& effect : effects)
        if (effect.kind == kEffectSpeedChange)
            base *= effect.value;

    double ratio = 0;
    // Moves of these rows ignore the speed attribute and the fast run, but the type's own speed
    // and the speed effects still count through base.
    if (IsMoveOfRow(creature, move, 11) || IsMoveOfRow(creature, move, 12) || IsMoveOfRow(creature, move, 15)) {
        ratio = 3 * base;
    } else {
        const int speed = std::min(GetAttribute(kAttrSpeed), kSpeedCap);
        ratio = base * (1 + speed / kSpeedScale);
        if (fastRun)
            ratio *= 1.5;
    }

    // A player character keeps up with the player character it follows (one
    // step: leaders that follow each other do not chase round).
    if (followLeader && index < kPlayerCharacters && partyLeader < kPlayerCharacters) {
        Being* leader = _links->session->GetBeing(levelSlot, partyLeader);
        // The leader's ratio is computed for this being's move, not for the leader's own. A leader
        // at 1.6 lifts the follower to at least 1.76, and max keeps a faster follower's own ratio.
        if (leader != nullptr && leader != this)
            ratio = std::max(ratio, 1.1 * leader->ComputeSpeedRatio(move, false));
    }
    return ratio;
}

void Being::UpdateSpeedRatio()
{
    if (gfx == nullptr)
        return;
    gfx->SetSpeedRatio(GetSpeedRatio(gfx->GetCurrentMove(), this));
}

// ---- moves -----------------------------------------------------------------------------------

bool Being::PrepareMoves(CharacterGfxBuilder* npBuilder)
{
    if (gfx == nullptr)
        return true;
    // The sets held so far must go back first, since the pointers to them are overwritten below.
    // After a failure weaponMoves can be null, which GetTimeTillAttackEffective checks for.
    ReleaseMoves();
    if (charType == nullptr)
        return false;
    CharType& type = *charType;
    const ItemRecord* weapon = _links->rules->GetWeapon(*this, nullptr);
    if (weapon == nullptr) {
        char text[128];
        std::snprintf(text, sizeof text, "No default weapon specified for charType %s", type.GetName());
        Report(text, true);
        return false;
    }
    const ItemType* weaponType = _links->items->GetType(weapon->type);
    const char* weaponName = weaponType != nullptr ? weaponType->name : "";
    BeingMoves* moves = _links->gfx->GetMoves(type);
    BMAction* action = moves != nullptr ? moves->FindWeaponAction(weapon->type, gfx.get()) : nullptr;
    if (action == nullptr) {
        ReportWithType("ERROR: Can't find BMAction for charType %s (mainLayer: %s) and weapon %s", type, weaponName);
        return false;
    }
    weaponMoves = moves->AcquireMoveSet(action, gfx.get(), npBuilder);
    if (weaponMoves == nullptr) {
        ReportWithType("ERROR: Error preparing moves for charType %s (mainLayer: %s) and weapon %s", type, weaponName);
        return false;
    }
    // Only a caller with a builder gets the spell's moves. If this part fails, the weapon's set
    // stays acquired until the next ReleaseMoves.
    if (npBuilder != nullptr) {
        BMAction* spell = moves->FindSpellAction(kSpellConfusion, nullptr, -1);
        if (spell == nullptr) {
            ReportWithType("ERROR: Can't find BMAction for charType %s (mainLayer: %s) and spell SPELL_ZMATENI (=0)",
                           type);
            return false;
        }
        spellMoves = moves->AcquireMoveSet(spell, gfx.get(), npBuilder);
        if (spellMoves == nullptr) {
            ReportWithType(
                "ERROR: Error preparing moves for charType %s (mainLayer: %s) and spell SPELL_ZMATENI (=0)", type);
            return false;
        }
    }
    return true;
}

void Being::ReleaseMoves()
{
    BeingMoves* moves = charType != nullptr && _links->gfx != nullptr ? _links->gfx->GetMoves(*charType) : nullptr;
    if (moves != nullptr) {
        moves->ReleaseMoveSet(weaponMoves, false);
        moves->ReleaseMoveSet(spellMoves, false);
        // Seal moves are given back only for a layered type.
        if (charType->LayersType == kLayeredType)
            for (int seal = 0; seal < kSealCount; ++seal)
                moves->ReleaseSealMoves(seal);
        // This comes after the releases so that the sets just given back can be freed as well.
        moves->FreeUnusedMoveSets();
    }
    // The pointers are cleared even when no moves object was found, so that no later call uses a
    // set this being no longer holds.
    weaponMoves = nullptr;
    spellMoves = nullptr;
}

int64_t Being::GetRemainingMoveTime()
{
    if (gfx == nullptr)
        return 0;
    const double ratio = GetSpeedRatio(gfx->GetCurrentMove(), this);
    const double remaining = static_cast<double>(gfx->GetRemainingMoveTime(false));
    // The gfx time is scaled by the ratio: 600 at ratio 1.5 becomes 400. A speed effect of 0 can
    // make the ratio 0, and then the time is returned unscaled.
    return ratio > 0 ? static_cast<int64_t>(remaining / ratio) : static_cast<int64_t>(remaining);
}

int64_t Being::GetTimeTillAttackEffective(int moveIndex, bool started)
{
    // This is not a pure query. It plays the move on the being's own gfx, measures the time, and
    // then issues DoCommand(-1, 0, 0), so the measuring must come before that command.
    BeingMoves* moves = charType != nullptr ? _links->gfx->GetMoves(*charType) : nullptr;
    if (gfx == nullptr || weaponMoves == nullptr || moves == nullptr || moveIndex < 0 ||
        moveIndex >= moves->GetMoveCount(weaponMoves))
        return kNoAttackMove;
    const int state = gfx->GetAutomatState();
    // The low three bits of the automat state select the variant, so state 13 gives 5. A negative
    // state gives 0.
    gfx->PlayUniMoveByIndex(moves->GetUniMove(weaponMoves, moveIndex), state >= 0 ? (state & 7) : 0);
    const int attack = moves->GetMoveKind(weaponMoves, moveIndex) < 3 ? 2 : 1;
    const int64_t time = gfx->GetTimeTillSAttackEffective(attack, true, started, this, &Being::GetSpeedRatio);
    gfx->DoCommand(-1, 0, 0);
    return time;
}

int64_t Being::GetNextStepTime()
{
    return gfx != nullptr ? gfx->GetNextStepTime(true, this, &Being::GetSpeedRatio) : 0;
}

bool Being::HasMoveForAction(int actionType)
{
    const int creature = gfx != nullptr ? gfx->GetCreatureType() : -1;
    switch (actionType) {
    case 8:
    case 9:
        return HasRow(creature, 6) && HasRow(creature, 7);
    case 11:
    case 12:
        return HasRow(creature, 8) && HasRow(creature, 9);
    case 14:
        return HasRow(creature, 11);
    case 15: {
        // This action needs more than its row: the exact move for the low three state bits must
        // have an animation too.
        if (!HasRow(creature, 12))
            return false;
        const int state = gfx->GetAutomatState();
        return gfx->HasMoveAnimation(GetFirstMove(creature, 11) + (state >= 0 ? (state & 7) : 0));
    }
    case 16:
        return HasRow(creature, 15);
    case 17:
        return HasRow(creature, 16);
    case 24:
        return HasRow(creature, 19);
    // Actions without a case need no particular row and count as available.
    default:
        return true;
    }
}

// ---- rebuilding a layered being ----------------------------------------------------------------

bool Being::RebuildGfx(bool defer)
{
    BeingSession& session = *_links->session;
    // True here means there was nothing to do. A pending mark is left as it was.
    if (rebuildDeferred || charType == nullptr || charType->LayersType != kLayeredType ||
        session.GetScene(levelSlot) == nullptr)
        return true;
    if (defer && IsLocalPlayerBeing()) {
        for (const char* panel : kPanelsThatDeferRebuilds) {
            if (session.IsComponentActive(panel)) {
                rebuildPending = true;
                return true;
            }
        }
    }

    // An unchanged builder creates no new gfx, but the moves, ratio, selection circle and light
    // below are still refreshed, for instance after a change of weapon.
    const bool changed = builder != nullptr && builder->IsChanged();
    if (changed)
        CountWork(Work::kGfxRebuilt);
    std::unique_ptr<BeingCharacterGfx> fresh = changed ? builder->Build(gfx.get()) : nullptr;
    // A failed build is fatal only for a being without graphics. Otherwise the present gfx stays
    // and the refresh goes on with it.
    if (fresh == nullptr && (changed || gfx == nullptr)) {
        Report("ERROR: Error creating new gfx using CharacterGfxCreator !!!", true);
        if (gfx == nullptr)
            return false;
    }

    std::unique_ptr<BeingCharacterGfx> old;
    bool oldInScene = false;
    if (fresh != nullptr) {
        // A refused callback leaves the being as it was.
        if (!fresh->SetEventCallback(&Being::OnGfxEvent, this))
            return false;
        session.AddToScene(levelSlot, *fresh);
        // The old gfx is kept alive past the swap, because its move sets are still to be released
        // and its position, state and camera are still to be read.
        old = std::move(gfx);
        oldInScene = _gfxInScene;
        gfx = std::move(fresh);
        _gfxInScene = true;
    }

    // This must follow the swap, since the move sets are acquired for the gfx now held. A failure
    // is reported there and does not stop the rebuild.
    PrepareMoves(builder.get());
    UpdateSpeedRatio();
    UpdateSelectionCircle();
    UpdateLight();

    if (old != nullptr) {
        int x = 0, y = 0;
        old->GetBasePos(&x, &y);
        gfx->SetPosition(x, y);
        const int oldState = old->GetAutomatState();
        const int newState = gfx->GetAutomatState();
        // The low three bits of the old state are carried over when the new gfx differs. Old state
        // 13 and new state 8 give 5 against 0, so 5 is fed in as input, followed by -2.
        if (oldState >= 0 && (newState < 0 || (oldState & 7) != (newState & 7))) {
            gfx->SetLastInput(oldState & 7);
            gfx->SetLastInput(-2);
        }
        if (session.IsCameraFollowing(*old))
            session.SetCameraFollowing(*gfx);
        // The scene must let go of the old gfx before reset destroys it.
        if (oldInScene)
            session.RemoveFromScene(levelSlot, *old);
        old.reset();
    }
    rebuildPending = false;
    return true;
}

// Passing false skips the panel test, so the caller decides when the panels no longer matter.
bool Being::RebuildGfxIfPending() { return rebuildPending ? RebuildGfx(false) : true; }
