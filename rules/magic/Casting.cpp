// Casting and shooting requests: whether a being may cast now, the player's
// choice of a spell and its target, the requests of beings, the AI and
// clients, and the release of a spell or seal at the casting move.
//
// A cast's action record carries its release state in `finished`: 0 while
// the spell or seal has not left the caster, 1 once it has. Only
// ReleaseSpell sets it for a cast, and it releases nothing for a record
// that carries 1, so that each cast is released exactly once: spells from
// the being step, seals from the create-object event of their move.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

// ReleaseSpell adds kinds 17 and 33 as the rest after a cast; CanCastSpell and GetSealBlock look
// for them to refuse the next one.
constexpr int kEffectNoSpell = 17;
constexpr int kEffectNoThisSpell = 18;
constexpr int kEffectNoSeal = 33;
constexpr int kSpellInvisibility = 27;
constexpr int kSkillInsight = 87;
constexpr int kSkillWisdom = 84;
constexpr int kAttrSpellSuccess = 39;
constexpr int kAttrRestTime = 42;
constexpr uint32_t kSealProjectile = 0x200;
// AimPending stores one of these two values in the walk record's phase to mark what the being is
// about to do.
constexpr int kPendingCast = 16;
constexpr int kPendingShot = 32;

// The effect of the kind that ends last (for kind 18 only those of the
// spell); -1 when none.
int FindLatestEffect(const Being& being, int kind, int spellId = -1)
{
    // Several effects of one kind can run at once, and the block lasts until the last of them
    // ends. On equal end times the first one found is kept.
    int found = -1;
    for (int i = 0; i < being.GetEffectCount(); ++i) {
        const BeingEffect& e = being.GetEffect(i);
        if (e.kind != kind || (spellId >= 0 && int(e.value) != spellId))
            continue;
        if (found < 0 || e.endTime > being.GetEffect(found).endTime)
            found = i;
    }
    return found;
}

// Tenths of a second left until the end, at least the floor.
int TenthsLeft(int64_t end, int64_t now, int floor)
{
    // With 3450 left on the clock this gives 34, which is shown as 3 and 4. The floor keeps an
    // effect that is just ending from being reported as zero or negative time.
    return int(std::max<int64_t>((end - now) / 100, floor));
}

// Tells the player how long a casting block lasts: `forever` when it never
// ends, else `forATime` with the seconds and tenths left (at least `floor`
// tenths).
void ReportCastBlock(RulesEngine& engine, int slot, int64_t end, int64_t now, int floor, const char* forever,
                     const char* forATime)
{
    // The endless mark is tested before any subtraction, because it is a marker and not a time to
    // count down to.
    if (end == RulesEngine::kNeverExpires) {
        engine.MessageToPlayer(slot, 1, forever);
        return;
    }
    const int t = TenthsLeft(end, now, floor);
    engine.MessageToPlayer(slot, 1, forATime, {t / 10, t % 10});
}

bool IsSealRecord(ItemDatabase* npItems, const ItemRecord& item)
{
    // A missing database, an empty record and an unknown type all count as no seal.
    const ItemType* type = npItems != nullptr && !item.IsEmpty() ? npItems->GetType(item.type) : nullptr;
    return type != nullptr && type->itemClass == kItemSeal;
}

// Aims the being's pending cast or shot (`phase`): at the target's place
// when a target is given and found, which then becomes the being's target;
// else at the point.
void AimPending(RulesEngine& engine, Being& self, int levelSlot, int being, int32_t target, int x, int y,
                bool includeDead, int phase)
{
    BeingBehaviour& bh = self.behaviour;
    int aimX = x, aimY = y;
    // Cleared first, so that a target from an earlier request cannot survive when the new one is
    // aimed at a point.
    bh.target = -1;
    if (target != -1 && engine.GetHandlePosition(levelSlot, target, &aimX, &aimY, includeDead))
        bh.target = target;
    else {
        // The failed lookup was handed aimX and aimY to write to, so the requested point is put
        // back.
        aimX = x;
        aimY = y;
    }
    BeingWalk& rec = bh.walk;
    rec.targetX = aimX;
    rec.targetY = aimY;
    rec.phase = phase;
}

// Whether a click could give the point: clicks land on the level or on the
// screen around it, never further out than the level is large. A level
// without a map takes any point.
bool IsClickablePoint(RulesEngine& engine, int levelSlot, int x, int y)
{
    const Level* level = engine.FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr)
        return true;
    // Computed in 64 bits so that the products and their doubles cannot overflow. A map 100 cells
    // wide with cells of 64 takes x from -6400 to 12800.
    const int64_t width = int64_t(level->map->cols) * level->map->cellWidth;
    const int64_t height = int64_t(level->map->rows) * level->map->cellHeight;
    return x >= -width && x <= 2 * width && y >= -height && y <= 2 * height;
}

} // namespace

ActionRecord* RulesSession::GetCurrentAction(Being& being)
{
    return being.gfx != nullptr ? being.gfx->GetCurrentAction() : nullptr;
}

// Returns true when the being may use a seal now, and false when it is blocked or not found.
// npBlocked is only ever set to true here, so the caller must clear it first, as CanCastSpell
// does.
bool RulesEngine::GetSealBlock(int levelSlot, int being, bool report, bool* npBlocked)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    const int found = FindLatestEffect(*self, kEffectNoSeal);
    if (found < 0)
        return true;
    const int slot = _session != nullptr ? _session->GetLocalPlayerSlot() : -1;
    // Messages go only to the local player, and only about that player's own being.
    report = report && slot >= 0 && self->playerSlot == slot;
    const int64_t end = self->GetEffect(found).endTime;
    if (report) {
        ReportCastBlock(*this, slot, end, clock, 1, "NoCastSealsForTimeInf", "NoCastSealsForTime");
    }
    // A block that never ends is not flagged, since waiting for it would be pointless.
    if (npBlocked != nullptr && end != kNeverExpires)
        *npBlocked = true;
    return false;
}

// Tests knowledge of the spell, then mana and stamina, then blocking effects, and stops at the
// first failure apart from the one case noted below. On success npInfo holds the spell's data.
// When the result is false, a true npBlockedForATime tells a caller that it met a block which will
// run out.
bool RulesEngine::CanCastSpell(int levelSlot, int being, int spellId, const ItemRecord* npSeal, SpellInfo* npInfo,
                               bool report, bool* npBlockedForATime)
{
    if (npBlockedForATime != nullptr)
        *npBlockedForATime = false;
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || _session == nullptr)
        return false;
    const int slot = _session->GetLocalPlayerSlot();
    report = report && slot >= 0 && self->playerSlot == slot;
    const bool seal = spellId == kSpellSeal;
    // The range is tested before the id indexes the flags. A seal has no entry there, so it skips
    // both tests.
    if (!seal && (spellId < 0 || spellId >= kSpellCount || (self->attribs.SpellsFlags[spellId] & 1) == 0))
        return false;
    SpellInfo local;
    SpellInfo& info = npInfo != nullptr ? *npInfo : local;
    if (!GetSpellInfo(levelSlot, being, spellId, npSeal, &info))
        return false;
    if (self->GetAttribute(kAttrMana) < info.manaCost) {
        if (report)
            MessageToPlayer(slot, 1, "NotEnoughMana");
        return false;
    }
    // The threshold is a tenth of the mana cost in whole numbers: a cost of 35 asks for 3 stamina,
    // and a cost below 10 asks for none.
    if (self->GetAttribute(kAttrStamina) < info.manaCost / 10) {
        if (report)
            MessageToPlayer(slot, 1, "NotEnoughStamina");
        return false;
    }
    // Seals have a rest of their own: the spell blocks below do not hold them back, and the seal
    // block does not hold back spells.
    if (seal)
        return GetSealBlock(levelSlot, being, report, npBlockedForATime);

    bool blocked = false;
    bool reported = false;
    const int noSpell = FindLatestEffect(*self, kEffectNoSpell);
    if (noSpell >= 0) {
        const int64_t end = self->GetEffect(noSpell).endTime;
        if (report) {
            reported = true;
            ReportCastBlock(*this, slot, end, clock, 1, "NoCastForTimeInf", "NoCastForTime");
        }
        // A caller that can wait learns that the block ends; the test goes on.
        if (npBlockedForATime == nullptr || end == kNeverExpires)
            return false;
        *npBlockedForATime = true;
        // Remembered because the test below may find no block on this one spell, and the answer
        // must still be false.
        blocked = true;
    }
    const int noThis = FindLatestEffect(*self, kEffectNoThisSpell, spellId);
    if (noThis < 0)
        return !blocked;
    const int64_t end = self->GetEffect(noThis).endTime;
    // One message per call: the general block, if already reported, takes precedence. The floor of
    // 10 means this message never shows less than one second.
    if (report && !reported) {
        ReportCastBlock(*this, slot, end, clock, 10, "NoCastThisForTimeInf", "NoCastThisForTime");
    }
    if (npBlockedForATime != nullptr && end != kNeverExpires)
        *npBlockedForATime = true;
    return false;
}

// First step for the local player: selects the spell, then either switches the mouse to choosing a
// target or casts straight away. True can therefore mean that the cast still waits for
// CastSelectedSpell.
bool RulesEngine::PrepareSpellCast(int spellId, bool castAtOnce)
{
    if (_session == nullptr)
        return false;
    const int slot = _session->GetLocalPlayerSlot();
    PlayerSlot* player = _session->GetPlayer(slot);
    int levelSlot = -1, being = -1;
    if (player == nullptr || !_session->GetPlayerBeing(slot, &levelSlot, &being) || levelSlot < 0 || being < 0)
        return false;
    Being* self = FindBeing(levelSlot, being);
    SpellInfo info;
    if (self == nullptr || !GetSpellInfo(levelSlot, being, spellId, nullptr, &info)) {
        MessageToPlayer(slot, 1, "GetSpellInfo_Error");
        return false;
    }
    // Passing null for the last argument makes a temporary block refuse the spell at once; the
    // player has been told why by then.
    if (!CanCastSpell(levelSlot, being, spellId, nullptr, &info, true, nullptr))
        return false;

    // The selection is stored before the mouse mode changes and is put back if the change is
    // refused, so a failed attempt leaves the earlier choice in place.
    const int previous = player->selectedSpellOrSkill;
    player->selectedSpellOrSkill = spellId;
    // Indexed by target mode minus one: mode 1 gives mouse mode 6 and mode 3 gives 4. Modes
    // outside 1 to 10 leave the mouse as it is.
    static const int kTargetModes[10] = {6, 5, 4, 7, 8, 9, 10, 11, 12, 13};
    if (info.targetMode >= 1 && info.targetMode <= 10 &&
        !_session->SetMouseMode(kTargetModes[info.targetMode - 1], false)) {
        player->selectedSpellOrSkill = previous;
        return false;
    }
    // Loads the casting moves now, so that the cast does not wait for them.
    int error = 0;
    if (MoveSet* moves = _session->AcquireSpellMoves(*self, uint8_t(spellId), nullptr, &error))
        _session->ReleaseSpellMoves(moves);

    // A spell that needs no target is aimed at the caster, at the place where it stands.
    if (info.targetMode == 0 && castAtOnce) {
        BeingFrame frame;
        _session->GetBeingFrame(*self, &frame);
        return CastSelectedSpell(being, frame.x, frame.y);
    }
    return true;
}

// Second step, once a target or point is chosen: turns the selection into a request. A readied
// seal is not cast this way; it reaches RequestCastSpell by its own request.
bool RulesEngine::CastSelectedSpell(int32_t target, int x, int y)
{
    if (_session == nullptr)
        return false;
    const int slot = _session->GetLocalPlayerSlot();
    PlayerSlot* player = _session->GetPlayer(slot);
    if (player == nullptr)
        return false;
    const int spell = player->selectedSpellOrSkill;
    if (spell == kSpellSeal || spell == kSpellNone || !_session->IsMouseModeInterruptible())
        return false;
    // The targeting mode ends before the request is made, so it is over even if the cast is then
    // refused.
    _session->SetMouseMode(0, false);
    int levelSlot = -1, being = -1;
    if (!_session->GetPlayerBeing(slot, &levelSlot, &being) || levelSlot < 0 || being < 0)
        return false;
    CastRequest request;
    request.levelSlot = levelSlot;
    request.being = being;
    request.spell = uint8_t(spell);
    request.target = target;
    request.x = x;
    request.y = y;
    return RequestCastSpell(request);
}

// Checks a request and stores it as the being's pending cast. Nothing is paid or released here;
// ReleaseSpell does that during the casting move.
bool RulesEngine::RequestCastSpell(CastRequest request)
{
    // Requests come from clients too: only spells of the table and a
    // readied seal are taken.
    if (_session == nullptr || (request.spell >= kSpellCount && request.spell != kSpellSeal))
        return false;
    Being* self = FindBeing(request.levelSlot, request.being);
    if (self == nullptr || !IsClickablePoint(*this, request.levelSlot, request.x, request.y))
        return false;
    // A client only forwards the request. Its result then tells about the sending, not about
    // whether the cast is allowed.
    if (_session->IsNetworkGame() && !_session->IsServer())
        return _session->SendCastRequest(request.being, request.spell, request.target, request.x, request.y);

    ActionRecord* current = _session->GetCurrentAction(*self);
    // A being already in an action that carries a spell takes no second one, so the running cast
    // is not disturbed.
    if (current != nullptr && current->spell != kSpellNone)
        return false;
    BeingBehaviour& bh = self->behaviour;
    const ItemRecord* seal = nullptr;
    if (request.spell == kSpellSeal) {
        // The seal must still be one the being holds.
        ItemDatabase* items = _session->GetItemDatabase();
        int place = 0, index = 0;
        // The record in castSeal is a separate copy, so the inventory is searched again by its
        // type. The place and index found are not used.
        if (!IsSealRecord(items, bh.castSeal) ||
            !self->FindItem(nullptr, bh.castSeal.type, -1, &place, &index, 0))
            return false;
        seal = &bh.castSeal;
    }
    SpellInfo info;
    if (!GetSpellInfo(request.levelSlot, request.being, request.spell, seal, &info) ||
        !CanCastSpell(request.levelSlot, request.being, request.spell, seal, &info, true, nullptr))
        return false;

    // Everything that can refuse the cast comes before this line, so a refused request leaves the
    // being's state, spell and target untouched.
    SetBeingState(request.levelSlot, request.being, 0);
    bh.selectedSpell = request.spell;
    // Passing true lets the target be a dead being; RequestShoot passes false.
    AimPending(*this, *self, request.levelSlot, request.being, request.target, request.x, request.y, true,
               kPendingCast);
    return true;
}

// Follows the same path as RequestCastSpell but has no cost, block or running cast to test, and
// leaves a pending shot instead.
bool RulesEngine::RequestShoot(ShootRequest request)
{
    if (_session == nullptr)
        return false;
    Being* self = FindBeing(request.levelSlot, request.being);
    if (self == nullptr || !IsClickablePoint(*this, request.levelSlot, request.x, request.y))
        return false;
    if (_session->IsNetworkGame() && !_session->IsServer())
        return _session->SendShootRequest(request.being, request.target, request.x, request.y);
    SetBeingState(request.levelSlot, request.being, 0);
    AimPending(*this, *self, request.levelSlot, request.being, request.target, request.x, request.y, false,
               kPendingShot);
    return true;
}

// Called from two places for the same cast, and info.direct decides which of them may release it:
// the being step for a value of 1, the animation event for the rest. The other call returns before
// `finished` is set, so the proper one can still act.
bool RulesEngine::ReleaseSpell(Being& being, bool fromAnimationEvent)
{
    if (_session == nullptr || being.levelSlot < 0 || being.levelSlot >= kRulesLevelSlots + 1 || being.index < 0 ||
        being.index >= Level::kBeingSlots)
        return false;
    ActionRecord* record = _session->GetCurrentAction(being);
    if (record == nullptr || record->type != kActionCast || record->finished != 0)
        return false;
    const int levelSlot = being.levelSlot;
    const BeingWalk& rec = being.behaviour.walk;
    const int32_t target = record->target;
    const int spell = record->spell;
    const bool isSeal = spell == kSpellSeal;
    // A copy, so that the rest of the release does not depend on the record's weapon staying as it
    // is.
    const ItemRecord seal = record->weapon;
    const ItemRecord* npSeal = isSeal ? &seal : nullptr;

    SpellInfo info;
    // Tested again because mana, stamina and blocks can have changed since the request. A refusal
    // here costs nothing.
    if (!GetSpellInfo(levelSlot, being.index, spell, npSeal, &info) ||
        !CanCastSpell(levelSlot, being.index, spell, npSeal, &info, true, nullptr))
        return false;

    being.OnDiscreetDiscovered();
    // Casting anything else ends the caster's invisibility; the invisibility spell itself must not
    // remove its own kind.
    if (spell != kSpellInvisibility)
        being.RemoveSpellEffects(kSpellInvisibility);

    int skillLevel = 0, rank = 0, chance = 0;
    if (isSeal) {
        being.PlaySound(kSoundEventCast);
    } else {
        const SpellDefinition* definition = GetSpellDefinition(spell);
        const int skill = SchoolSkill(definition != nullptr ? definition->school : 0);
        skillLevel = being.GetAttribute(skill, nullptr, kAttrAlignmentScaled);
        rank = being.GetSkillRank(skill);
        chance = info.chance;
        // At rank 4 each point above 15 adds three percent of the chance. With 35 points the
        // factor is 20 * 3 + 100 = 160, so a chance of 50 becomes 80. The success attribute is
        // added afterwards and is not scaled.
        if (being.IsSkillActive(kSkillInsight) && being.GetSkillRank(kSkillInsight) == 4)
            chance = (std::max(being.GetAttribute(kSkillInsight) - 15, 0) * 3 + 100) * chance / 100;
        chance += being.GetAttribute(kAttrSpellSuccess);
    }

    if (info.direct == 1) {
        if (fromAnimationEvent)
            return false;
        record->finished = 1;
    } else {
        if (!fromAnimationEvent)
            return false;
        // Set before the launch, so a launch that fails is not tried again for this action. It
        // also returns before the rest, mana and stamina are charged.
        record->finished = 1;
        if (!LaunchSealProjectiles(being, seal, info, target, rec.targetX, rec.targetY))
            return false;
    }

    // The rest before the next cast; a caster whose rest percentage is
    // below 100 rests not at all.
    const int factor = isSeal ? 1 : being.GetAttribute(kAttrRestTime) / 100;
    // The percentage counts in whole hundreds: a rest time of 2000 stays 2000 at 150 and becomes
    // 4000 at 250. A seal uses its rest time unchanged.
    const int64_t rest = int64_t(info.restTime) * factor;
    // Must come after the CanCastSpell test above, which would otherwise find this very effect and
    // refuse the cast.
    if (rest > 0)
        being.AddEffect(isSeal ? kEffectNoSeal : kEffectNoSpell, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0.0f,
                        rest, 0, 0, 0, 0);

    being.ChangeMana(-int(info.manaCost), true);
    // A quarter of the mana cost, eased by half the Wisdom attribute from rank 2 on. A cost of 40
    // takes 10 stamina; with Wisdom 12 it takes 4. The cap at 0 keeps a high value from giving
    // stamina back.
    int stamina = -(int(info.manaCost) / 4);
    if (being.GetSkillRank(kSkillWisdom) >= 2)
        stamina = std::min(stamina + std::max(being.GetAttribute(kSkillWisdom), 0) / 2, 0);
    if (stamina < 0)
        being.ChangeStamina(stamina, true);

    // Only direct spells take effect here; the others have already sent out their projectiles.
    if (info.direct == 1) {
        int x = rec.targetX, y = rec.targetY;
        // The aim is brought up to date with where the target being stands now. A target outside
        // the being slots, or one that is gone, keeps the point stored by the request.
        Being* aimed = target >= 0 && target < Level::kBeingSlots ? FindBeing(levelSlot, target) : nullptr;
        if (aimed != nullptr)
            GetBeingCentre(*aimed, &x, &y);
        ApplySpellEffect(levelSlot, being.index, target, x, y, spell, skillLevel, rank, chance, 0, npSeal, 0, false);
    }
    return true;
}

// Looks up the seal's projectile entry, then launches for each of its moves that matches the
// caster's current animation and frame. False is returned only before anything has been launched.
// The session is used untested, because ReleaseSpell has already checked it.
bool RulesEngine::LaunchSealProjectiles(Being& being, const ItemRecord& seal, const SpellInfo& info, int32_t target,
                                        int targetX, int targetY)
{
    Level* level = FindLevel(being.levelSlot);
    ItemDatabase* items = _session->GetItemDatabase();
    const ItemType* type = items != nullptr && !seal.IsEmpty() ? items->GetType(seal.type) : nullptr;
    std::string key;
    int characterEntry = -1, itemEntry = -1;
    if (level == nullptr || type == nullptr || !GetProjectileKey(kSpellSeal, &seal, &key) ||
        !FindProjectileEntries(being, key.c_str(), &characterEntry, &itemEntry, false, being.builder.get()))
        return false;
    const ProjectileTable* table = _session->GetProjectileTable();
    const PrjCharEntry* entry = table != nullptr ? table->GetCharEntry(characterEntry) : nullptr;
    // The sign is tested first, since a negative index would turn into a huge one in the unsigned
    // comparison.
    if (entry == nullptr || itemEntry < 0 || uint32_t(itemEntry) >= entry->items.count)
        return false;
    int error = 0;
    // Held until the release at the end. A return added in between would have to release the moves
    // as well.
    MoveSet* moves = _session->AcquireSpellMoves(being, kSpellSeal, &seal, &error);
    if (moves == nullptr)
        return false;

    const int sealType = type->seal.type;
    const int animation = _session->GetBeingAnimation(being);
    // The low three bits of the animation number are the facing, 0 to 7; -1 means there is no
    // animation and so no facing.
    const int facing = animation >= 0 ? (animation & 7) : -1;
    const int frameIndex = _session->GetBeingAnimationFrame(being);
    BeingFrame frame;
    _session->GetBeingFrame(being, &frame);
    int cx = frame.x, cy = frame.y;
    GetBeingCentre(being, &cx, &cy);
    const double diagonal = _session->GetBeingTypeDiagonal(being);
    // The order must match the facing numbers, which index this table directly.
    static const char* const kSuffixes[8] = {"_l", "_lu", "_u", "_ru", "_r", "_rd", "_d", "_ld"};
    // Indexed by seal type. Types 2, 5 and 7 are null because they have launch patterns of their
    // own below.
    static const char* const kNames[9] = {"fireball", "morath-megafireball", nullptr, "marchiel-lightball",
                                          "azriah-lightning", nullptr, "ziraliah-iceball", nullptr,
                                          "elgaroth-megaiceball"};

    auto launch = [&](const char* npName, float x0, float y0, float x1, float y1) {
        const int index = level->LaunchProjectile(npName, &being, x0, y0, x1, y1, target, -1,
                                                  Projectile::kTargetPoint, false);
        // A launch that yields no valid slot is skipped quietly, and the remaining projectiles
        // still go out.
        if (index < 0 || uint32_t(index) >= level->projectiles.count)
            return;
        Projectile& p = level->projectiles.data[index];
        p.item = seal;
        p.flags |= kSealProjectile;
        p.spellId = kSpellSeal;
        // Spreads the power evenly from minimum to maximum, both included: for 10 to 20 there are
        // 11 steps, so a random 0 gives 10 and 32767 gives 20. A maximum below the minimum yields
        // the minimum.
        p.value1 = info.powerMin + GameRand() * (std::max(int(info.powerMax) - int(info.powerMin), 0) + 1) / 32768;
        // The value words of a seal projectile: power in the level's word, the
        // chain lightning's jumps in the last.
        if (sealType == 4)
            p.endTime = 3;
    };
    // A fanned projectile starts one type box out of the caster along its vector.
    auto launchFanned = [&](const char* npName, double vx, double vy, bool widen) {
        double length = std::sqrt(vx * vx + vy * vy);
        // A vector of no length has no direction, and dividing by it below would fail.
        if (length < 0.001)
            return;
        // Keeps a fan from collapsing when the target is close. With a diagonal of 40, a vector of
        // length 60 is stretched to 200, while one of 120 or more stays as it is.
        if (widen && length < 3 * diagonal) {
            vx = vx * 5 * diagonal / length;
            vy = vy * 5 * diagonal / length;
            length = 5 * diagonal;
        }
        launch(npName, float(cx + vx * diagonal / length), float(cy + vy * diagonal / length), float(cx + vx),
               float(cy + vy));
    };

    const PrjItem& item = entry->items.data[itemEntry];
    for (const PrjProj& proj : item.projs)
        for (const PrjMove& move : proj.moves) {
            // A table move whose low three bits are 0 stands for every facing: move 16 matches
            // animation 19 when the facing is 3. Any other move must match exactly.
            const bool sameAnimation =
                move.move == animation || ((move.move & 7) == 0 && facing >= 0 && move.move + facing == animation);
            if (move.sprite != frameIndex || !sameAnimation)
                continue;
            const double dx = targetX - cx, dy = targetY - cy;
            if (sealType == 5) {
                // Gives 2 to 7 projectiles. The first flies along the line to the target and the
                // others scatter around it.
                const int count = 2 + GameRand() * 6 / 32768;
                for (int k = 0; k < count; ++k) {
                    double vx = dx, vy = dy;
                    if (k > 0) {
                        // The angle is taken from the reversed vector with y doubled, then turned
                        // by -22 to 22 degrees. The minus signs below reverse it again, and 50
                        // against 100 undoes the doubling, so the spread follows a flattened
                        // circle. A target straight along x with no turn gives vx = 100.
                        const double alpha =
                            (std::atan2(-vy * 2, -vx) + (GameRand() * 45 / 32768 - 22) * M_PI / 180.0);
                        vx = -std::floor(100 * std::cos(alpha));
                        vy = -std::floor(50 * std::sin(alpha));
                    }
                    // One in three takes the first name, and the rest are split in half, so the
                    // three names are equally likely.
                    const int pick = GameRand() * 3 / 32768;
                    const char* name = pick == 0 ? "mirael-01_l.pro"
                                                 : (GameRand() * 2 / 32768 == 0 ? "mirael-03_l.pro"
                                                                                : "mirael-02_l.pro");
                    launchFanned(name, vx, vy, true);
                }
            } else if (sealType == 7) {
                // A full ring in steps of 22.5 degrees, the same wherever the target is: k = 0
                // gives (0, 100) and k = 4 gives (100, 0).
                for (int k = 0; k < 16; ++k)
                    launchFanned("vidergo_l.pro", std::trunc(100 * std::sin(2 * M_PI * k / 16)),
                                 std::trunc(100 * std::cos(2 * M_PI * k / 16)), true);
            } else if (sealType == 2) {
                const double length = std::sqrt(dx * dx + dy * dy);
                // The reach is 700 whatever the distance, and a target on top of the caster falls
                // back to straight along x. Five vectors then differ by a sideways shift: for
                // (700, 0) the y parts are 140, 70, 0, -70 and -140.
                const double sx = length > 0.001 ? dx * 700 / length : 700, sy = length > 0.001 ? dy * 700 / length : 0;
                for (int m = 0; m < 5; ++m)
                    launchFanned("goraphiel_l.pro", sx + (sy / 2) * (m - 2) / 5, sy - (sx / 2) * (m - 2) / 5, false);
            } else {
                // Types without a name in the table take the one from the projectile entry. Facing
                // and extension are appended to either, so type 6 at facing 2 gives
                // "ziraliah-iceball_u.pro".
                std::string name = sealType >= 0 && sealType <= 8 && kNames[sealType] != nullptr
                                       ? std::string(kNames[sealType])
                                       : std::string(proj.name);
                if (sealType > 8)
                    name = proj.name;
                name += facing >= 0 && facing < 8 ? kSuffixes[facing] : "";
                name += ".pro";
                // Unlike the fans, which start around the being's centre, this one starts at the
                // frame's place shifted by the move's own offset.
                launch(name.c_str(), float(frame.x + move.dx), float(frame.y + move.dy), float(targetX),
                       float(targetY));
            }
        }
    _session->ReleaseSpellMoves(moves);
    return true;
}
