/*
 * Runs the rules' frame step and holds what it rests on: the six strategies, the clock and its
 * timers, and the lookups of levels and beings. Update first serves the pages that work during a
 * pause, then moves projectiles, refreshes perception and, unless this is a network client, steps
 * the beings level by level. The clock is stored near the end, so the work before that sees the
 * time of the previous frame. A session must be linked for a frame to do anything, and Init must
 * have succeeded before the strategies can be relied on.
 */
#include "rules/RulesEngine.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "foundation/Report.h"
#include "rules/PlayerSlot.h"
#include "rules/ai/Strategy.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

// Periods in milliseconds of the rules clock.
constexpr int64_t kPerceptionPeriod = 200;
constexpr int64_t kHiddenItemPeriod = 300;
constexpr int64_t kFootstepPeriod = 500;
constexpr int64_t kSecond = 1000;
constexpr int kAttrHealthId = 5;

} // namespace

RulesEngine::RulesEngine() = default;

RulesEngine::~RulesEngine()
{
    for (Strategy*& strategy : strategies) {
        delete strategy;
        strategy = nullptr;
    }
}

bool RulesEngine::Init()
{
    // Only empty places are filled, so a repeated call keeps the strategies already made and tries
    // again those that failed. A failed allocation gives null and is reported after all six were
    // tried.
    if (strategies[0] == nullptr)
        strategies[0] = new (std::nothrow) StrategyFreelance(*this);
    if (strategies[1] == nullptr)
        strategies[1] = new (std::nothrow) StrategyGuard(*this);
    if (strategies[2] == nullptr)
        strategies[2] = new (std::nothrow) StrategyTrap1(*this);
    if (strategies[3] == nullptr)
        strategies[3] = new (std::nothrow) StrategyTrap2(*this);
    if (strategies[4] == nullptr)
        strategies[4] = new (std::nothrow) StrategyPatrol(*this);
    if (strategies[5] == nullptr)
        strategies[5] = new (std::nothrow) StrategyFollowPlayer(*this);
    for (Strategy* strategy : strategies)
        if (strategy == nullptr)
            return false;
    return true;
}

Strategy* RulesEngine::GetStrategy(int index) const
{
    return index >= 0 && index < kStrategyCount ? strategies[index] : nullptr;
}

bool RulesEngine::ResetLevelState()
{
    // At -201 the timer lies more than a full period behind any clock from 0 up, so the refresh is
    // due at once. A plain 0 would not do this while the clock is below 200.
    perceptionTimer = -(kPerceptionPeriod + 1);
    hiddenItemTimer = -(kHiddenItemPeriod + 1);
    hoverHandle = objecthandle::kNone;
    nextHoverUpdate = 0;
    if (_session != nullptr)
        _session->SetDefaultCursor();
    return true;
}

void RulesEngine::ResetForNewGame()
{
    // The timers hold clock values and must go back together with the clock. A nextHoverUpdate
    // left at 90000, say, would hold off the hover update until the new game reached that time.
    clock = 0;
    secondTimer = 0;
    perceptionTimer = 0;
    hiddenItemTimer = 0;
    answerScrollTime = 0;
    nextHoverUpdate = 0;
}

bool RulesEngine::IsLocalSimulation() const
{
    return _session == nullptr || !_session->IsNetworkGame() || _session->IsServer();
}

Level* RulesEngine::FindLevel(int levelSlot) const
{
    // Slot 17, the character-creation level, passes this test on purpose of lookup, although the
    // frame loops end at slot 16.
    if (_session == nullptr || levelSlot < 0 || levelSlot > kRulesLevelSlots)
        return nullptr;
    return _session->GetLevel(levelSlot);
}

Being* RulesEngine::FindBeing(int levelSlot, int being) const
{
    Level* level = FindLevel(levelSlot);
    return level != nullptr ? level->GetBeing(being) : nullptr;
}

bool RulesEngine::GetBeingCentre(Being& being, int* npX, int* npY) const
{
    // The frame's edges are offsets from its position: x 100, left -10 and right 20 give 100 + 10
    // / 2 = 105. On failure the outputs stay untouched.
    BeingFrame frame;
    if (_session == nullptr || !_session->GetBeingFrame(being, &frame))
        return false;
    *npX = frame.x + (frame.left + frame.right) / 2;
    *npY = frame.y + (frame.top + frame.bottom) / 2;
    return true;
}

bool RulesEngine::IsIncapacitated(Being& being) const
{
    return (_session != nullptr && _session->IsPlayingDeath(being)) || being.behaviour.conversationPartner != -1 ||
           being.playerSlot == kChangingLevel;
}

void RulesEngine::UpdateHighlights()
{
    for (int s = 0; s < kRulesPlayerSlots; ++s) {
        PlayerSlot* player = _session->GetPlayer(s);
        if (player == nullptr || !player->active)
            continue;
        const int32_t handle = player->highlightedObject;
        // A being's handle has kind bits 0, so it doubles as the being index below. Highlights of
        // other kinds are left alone.
        if (handle == objecthandle::kNone || (uint32_t(handle) & objecthandle::kKindMask) != 0 || player->levelSlot < 0)
            continue;
        Level* level = player->levelSlot < kRulesLevelSlots ? _session->GetLevel(player->levelSlot) : nullptr;
        Being* target = level != nullptr ? level->GetBeing(handle) : nullptr;
        if (target == nullptr) {
            player->highlightedObject = objecthandle::kNone;
            continue;
        }
        // This is the player's own character, whose index equals the slot, even while the player
        // controls another being.
        Being* own = level->GetBeing(s);
        const bool targetGone = target->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*target);
        const bool ownGone = own == nullptr || own->GetAttribute(kAttrHealthId) == 0 || IsIncapacitated(*own);
        if (targetGone || ownGone)
            SetHighlightedObject(player->levelSlot, s, objecthandle::kNone, -1);
    }
}

void RulesEngine::Update()
{
    if (_session == nullptr)
        return; // no game linked
    const bool local = IsLocalSimulation();

    if (statsPageDirty)
        RefreshStatsPage(true);
    UpdateDialogueBox();
    // A pause leaves before the clock is stored, so rules time stands still.
    if (_session->IsPaused())
        return;

    _session->DeliverLevelEvents();
    UpdateHighlights();

    int localLevelSlot = -1;
    int localBeing = -1;
    const int localSlot = _session->GetLocalPlayerSlot();
    if (localSlot >= 0 && _session->GetPlayerBeing(localSlot, &localLevelSlot, &localBeing)) {
        if (Level* level = FindLevel(localLevelSlot))
            _session->UpdateMapObjectHighlights(*level);
    }

    UpdateProjectiles();

    // Game time is in microseconds. A step backwards is only logged; the frame goes on and the
    // clock takes the lower value at the end.
    const int64_t now = _session->GetGameTime() / 1000;
    if (now < clock) {
        char line[128];
        std::snprintf(line, sizeof line, "ERROR: NEGATIVE TIME SHIFT! (%" PRId64 " ms -> %" PRId64 " ms)", clock, now);
        ErrorLog::WriteLine(line);
    }

    UpdatePerception(false);

    if (local) {
        for (int l = 0; l < kRulesLevelSlots; ++l) {
            Level* level = _session->GetLevel(l);
            if (level == nullptr)
                continue;
            _session->ProcessLevelEvents(*level);
            for (int i = 0; i < Level::kBeingSlots; ++i) {
                Being* being = level->GetBeing(i);
                if (being == nullptr)
                    continue;
                being->behaviour.actionSetThisFrame = 0;
                StepBeing(l, i);
                // The step may have removed the being.
                being = level->GetBeing(i);
                if (being == nullptr)
                    continue;
                int x = 0;
                int y = 0;
                // Without a frame x and y remain 0 and are no position, so the area check and the
                // map reveal are skipped.
                const bool placed = GetBeingCentre(*being, &x, &y);
                if (placed)
                    CheckPolyAreas(l, i, nullptr, x, y, true);
                // Looked up again because the area check, like the step, may have removed the
                // being.
                being = level->GetBeing(i);
                if (being == nullptr)
                    continue;
                if (being->behaviour.footstep && clock - being->behaviour.lastFootstepTime > kFootstepPeriod)
                    being->PlaySound(kSoundEventStep);
                if (i == localSlot && placed)
                    _session->RevealMapAround(*level, x, y);
            }
            _session->UpdateScene(*level);
        }
    }

    UpdateAreaOverlays();
    if (_session->GetGameState() == 2)
        RevealHiddenGroundItems();

    // Outside the local branch, so effect animations run on network clients too.
    for (int l = 0; l < kRulesLevelSlots; ++l) {
        Level* level = _session->GetLevel(l);
        if (level == nullptr)
            continue;
        for (int i = 0; i < Level::kBeingSlots; ++i)
            if (Being* being = level->GetBeing(i))
                being->CycleEffectAnimations();
    }

    if (clock - secondTimer > kSecond)
        secondTimer = clock;
    // From here on the clock holds this frame's time, which the hover test already uses.
    clock = _session->GetGameTime() / 1000;
    if (clock >= nextHoverUpdate)
        UpdateHoverTarget(-1, -1, 1, false, false);
}
