// The relation matrix of each level: distances, sight and hearing, stealth
// and the fades of the local player's view.
#include <algorithm>
#include <cmath>

#include "foundation/Placeholder.h"
#include "rules/PlayerSlot.h"
#include "rules/PerceptionOptions.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr int64_t kPerceptionPeriod = 200;
constexpr uint32_t kFlagBits = 0xF0000000u;
constexpr uint32_t kPerceived = kRelationSeen | kRelationHeard;
constexpr int kAttrHealthId = 5;
constexpr int kAttrIntelligenceId = 3;
constexpr int kAttrStealthId = 45;
constexpr int kEffectBlind = 2;
constexpr int kEffectInvisible = 14;
constexpr int kSkillDiscreetness = 98;
constexpr int kNearSight = 100;
constexpr int64_t kFadeUnitUs = 3000; // one alpha unit per 3 ms

uint32_t Distance(int ax, int ay, int bx, int by)
{
    const double dx = double(bx) - ax;
    const double dy = double(by) - ay;
    const double d = std::sqrt(dx * dx + 4.0 * dy * dy);
    return d >= double(kRelationDistance) ? kRelationDistance : static_cast<uint32_t>(d);
}

bool OnMap(const Map* map, int x, int y)
{
    return map != nullptr && x >= 0 && y >= 0 && int64_t(x) < int64_t(map->cols) * map->cellWidth &&
           int64_t(y) < int64_t(map->rows) * map->cellHeight;
}

bool g_shortcuts = true;

// The beings' centres of one level, read once for a pass (nothing in the
// distance measure moves a being).
struct Centres {
    bool known[Level::kBeingSlots];
    int x[Level::kBeingSlots], y[Level::kBeingSlots];
};

} // namespace

void UsePerceptionShortcuts(bool use) { g_shortcuts = use; }

uint32_t RulesEngine::PerceiveBeing(Level& level, int a, int b)
{
    Being* observer = level.GetBeing(a);
    Being* observed = level.GetBeing(b);
    if (observer == nullptr || observed == nullptr)
        return 0;
    const uint32_t word = level.relations[a][b];
    if (word & kRelationForced)
        return word & kPerceived;

    int ax = 0, ay = 0;
    if (!GetBeingCentre(*observer, &ax, &ay) || !OnMap(level.map, ax, ay))
        return 0;
    const uint32_t distance = word & kRelationDistance;
    int64_t range = observer->attribs.VisRange;
    if (word & kRelationSeen)
        range *= 2;
    if (range < int64_t(distance) || observer->HasEffectKind(kEffectBlind))
        return 0;

    const bool hostile = IsHostile(level.slot, a, b);
    bool invisible = false;
    if ((observer->attribs.abils & 1) == 0) {
        int stealth = observed->GetAttribute(kAttrStealthId);
        const int effect = observed->FindEffectKind(kEffectInvisible);
        if (effect >= 0)
            stealth = std::max(stealth, observed->GetEffect(effect).parameter);
        int perception;
        if (_rowLevel == &level && _rowObserver == a && _rowPerception >= 0) {
            perception = _rowPerception;
        } else {
            perception = observer->GetPartyPerception();
            if (_rowLevel == &level && _rowObserver == a)
                _rowPerception = perception;
        }
        if (perception < stealth && (word & kRelationSeen) == 0)
            return 0;
        if (effect >= 0) {
            invisible = true;
            if (observer->partyLeader >= kNoPartyLeader || observer->partyLeader != observed->partyLeader)
                observed->RemoveEffect(effect);
        }
    }

    int bx = 0, by = 0;
    BeingFrame frame;
    if (!_session->GetBeingFrame(*observed, &frame))
        return 0;
    bx = frame.x + (frame.left + frame.right) / 2;
    by = frame.y + (frame.top + frame.bottom) / 2;

    uint32_t result = 0;
    if (!invisible && observed->behaviour.footstep &&
        int64_t(distance) < int64_t(observer->attribs.HearRange) * observed->behaviour.noise / 500 &&
        IsLineClear(level.slot, ax, ay, bx, by, false, false))
        result |= kRelationHeard;

    const int points[5][2] = {{frame.x + frame.left, frame.y + frame.top},
                              {frame.x + frame.left, frame.y + frame.bottom},
                              {frame.x + frame.right, frame.y + frame.top},
                              {frame.x + frame.right, frame.y + frame.bottom},
                              {bx, by}};
    const bool needsView = distance > kNearSight && hostile && !observer->IsPlayerControlled();
    const int facing = needsView ? GetFacingAngle(*observer) : 0;
    for (const auto& p : points) {
        if (!OnMap(level.map, p[0], p[1]))
            continue;
        if (needsView && !IsInSector(facing, GetAngle(p[0] - ax, p[1] - ay), observer->attribs.VisAngle))
            continue;
        if (IsLineClear(level.slot, ax, ay, p[0], p[1], false, false))
            return result | kRelationSeen;
    }
    return result;
}

void RulesEngine::MeasureDistances(Level& level, int j, bool client)
{
    Being* observer = level.GetBeing(j);
    const bool alive = observer->GetAttribute(kAttrHealthId) != 0;
    if ((alive && IsIncapacitated(*observer)) || (!alive && j >= kPlayerCharacters))
        return;
    level.relations[j][j] = 0;
    int jx = 0, jy = 0;
    if (!GetBeingCentre(*observer, &jx, &jy))
        return;
    for (int k = client ? 0 : j + 1; k < Level::kBeingSlots; ++k) {
        Being* other = level.GetBeing(k);
        int kx = 0, ky = 0;
        if (k == j || other == nullptr || !GetBeingCentre(*other, &kx, &ky))
            continue;
        const uint32_t d = Distance(jx, jy, kx, ky);
        level.relations[j][k] = (level.relations[j][k] & kFlagBits) | d;
        level.relations[k][j] = (level.relations[k][j] & kFlagBits) | d;
    }
}

void RulesEngine::PerceiveRow(Level& level, int j)
{
    Being* observer = level.GetBeing(j);
    const int localSlot = _session->GetLocalPlayerSlot();
    // The party's perception is read once for the row.
    _rowLevel = &level;
    _rowObserver = j;
    _rowPerception = -1;
    const int64_t sightRange = observer->attribs.VisRange;
    const int target = observer->behaviour.targetBeing;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* seen = level.GetBeing(i);
        if (seen == nullptr)
            continue;
        uint32_t& word = level.relations[j][i];
        if (i == j) {
            word = (word & kFlagBits) | kRelationSeen;
            continue;
        }
        // Out of the plain sight range, neither forced nor seen nor heard,
        // and not the observer's target: the test below perceives nothing,
        // which leaves the word as it is and changes nothing else.
        if (g_shortcuts && (word & (kPerceived | kRelationForced)) == 0 && i != target &&
            sightRange < int64_t(word & kRelationDistance))
            continue;
        if (j >= kPlayerCharacters && (seen->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*seen)))
            continue;
        const uint32_t bits = PerceiveBeing(level, j, i);
        word = (word & 0x1FFFFFFFu) | bits;
        if ((word & kPerceived) == 0) {
            int x = 0, y = 0;
            if (i == observer->behaviour.targetBeing && GetBeingCentre(*seen, &x, &y))
                observer->behaviour.lastKnownTarget = {x, y};
        } else if (seen->IsSkillActive(kSkillDiscreetness) && IsHostile(level.slot, j, i)) {
            const uint32_t strength =
                static_cast<uint32_t>(seen->attribs.skills[kSkillDiscreetness - kFirstSkillId].strength);
            if (strength < static_cast<uint32_t>(observer->GetAttribute(kAttrIntelligenceId))) {
                seen->DeactivateSkill(kSkillDiscreetness);
                if (localSlot >= 0 && seen->playerSlot == localSlot)
                    MessageToPlayer(localSlot, 1, "Discreet_Discovered");
            } else {
                word &= ~kPerceived;
            }
        }
    }
    _rowLevel = nullptr;
    _rowObserver = -1;
    const uint8_t leader = observer->partyLeader;
    if (j >= kPlayerCharacters && leader < kPlayerCharacters) {
        for (int x = 0; x < Level::kBeingSlots; ++x)
            level.relations[j][x] |= level.relations[leader][x] & kPerceived;
    }
}

void RulesEngine::UpdatePerception(bool force)
{
    if (_session == nullptr)
        TM_PLACEHOLDER_VOID(); // not linked to a game yet
    if (force || clock >= perceptionTimer + kPerceptionPeriod) {
        perceptionTimer = clock;
        const bool local = IsLocalSimulation();
        int clientLevel = -1;
        int clientBeing = -1;
        const int localSlot = _session->GetLocalPlayerSlot();
        const bool observers =
            local || (localSlot >= 0 && _session->GetPlayerBeing(localSlot, &clientLevel, &clientBeing));
        for (int l = 0; observers && l < kRulesLevelSlots; ++l) {
            Level* level = _session->GetLevel(l);
            if (level == nullptr)
                continue;
            if (!local && l != clientLevel)
                continue;
            const int first = local ? 0 : clientBeing;
            const int last = local ? Level::kBeingSlots - 1 : clientBeing;
            if (g_shortcuts && local) {
                // What MeasureDistances does for every observer in turn,
                // each centre read once.
                Centres centres;
                for (int k = 0; k < Level::kBeingSlots; ++k) {
                    Being* being = level->GetBeing(k);
                    centres.known[k] = being != nullptr && GetBeingCentre(*being, &centres.x[k], &centres.y[k]);
                }
                for (int j = 0; j < Level::kBeingSlots; ++j) {
                    Being* observer = level->GetBeing(j);
                    if (observer == nullptr)
                        continue;
                    const bool alive = observer->GetAttribute(kAttrHealthId) != 0;
                    if ((alive && IsIncapacitated(*observer)) || (!alive && j >= kPlayerCharacters))
                        continue;
                    level->relations[j][j] = 0;
                    if (!centres.known[j])
                        continue;
                    for (int k = j + 1; k < Level::kBeingSlots; ++k) {
                        if (!centres.known[k])
                            continue;
                        const uint32_t d = Distance(centres.x[j], centres.y[j], centres.x[k], centres.y[k]);
                        level->relations[j][k] = (level->relations[j][k] & kFlagBits) | d;
                        level->relations[k][j] = (level->relations[k][j] & kFlagBits) | d;
                    }
                }
            } else {
                for (int j = first; j <= last; ++j)
                    if (level->GetBeing(j) != nullptr)
                        MeasureDistances(*level, j, !local);
            }
            for (int j = first; j <= last; ++j) {
                Being* observer = level->GetBeing(j);
                if (observer == nullptr || observer->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*observer))
                    continue;
                PerceiveRow(*level, j);
            }
        }
    }
    FadeBeings();
}

bool RulesEngine::Perceives(int levelSlot, int observer, int target) const
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || observer < 0 || observer >= Level::kBeingSlots || target < 0 ||
        target >= Level::kBeingSlots)
        return false;
    return (level->relations[observer][target] & kPerceived) != 0;
}

void RulesEngine::FadeBeings()
{
    int levelSlot = -1;
    int index = -1;
    const int localSlot = _session->GetLocalPlayerSlot();
    if (localSlot < 0 || !_session->GetPlayerBeing(localSlot, &levelSlot, &index))
        return;
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->GetBeing(index) == nullptr)
        return;
    const int64_t now = _session->GetGameTime();
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* being = level->GetBeing(i);
        if (being == nullptr)
            continue;
        int target;
        if (i == index || being->partyLeader == index)
            target = being->HasEffectKind(kEffectInvisible) || being->IsSkillActive(kSkillDiscreetness) ? 128 : 255;
        else
            target = (level->relations[index][i] & kRelationSeen) ? 255 : 0;
        const int alpha = _session->GetBeingAlpha(*being);
        int64_t& start = being->behaviour.fadeStart;
        if (alpha == target) {
            start = 0;
        } else if (start != 0) {
            const int64_t step = (now - start) / kFadeUnitUs;
            if (step != 0) {
                const int64_t moved = alpha < target ? std::min<int64_t>(alpha + step, target)
                                                     : std::max<int64_t>(alpha - step, target);
                _session->SetBeingAlpha(*being, static_cast<int>(moved));
                start = now;
            }
        } else {
            start = now;
        }
    }
}
