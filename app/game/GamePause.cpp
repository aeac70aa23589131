// Pause reasons and game time: the world stands still while any reason
// holds, and when the last one lets go the game time is set back to the
// moment the pause began.
//
// A network game is shared: one player's conversation, panel, menu or
// inactive window must not stop the others' world, and the clock the
// clients keep in step with the server must never be set back. While a
// network session runs the reasons are only noted.
#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "net/NetworkSession.h"
#include "scene/level/LevelGfx.h"
#include "world/level/Level.h"

namespace {

bool IsReason(int reason) { return reason >= 0 && reason < Game::kPauseReasons; }

bool NetworkGameRuns()
{
    const NetworkSession* session = theApplication ? theApplication->network : nullptr;
    return session && session->running;
}

bool HasPauseReason(const Game& game)
{
    for (uint8_t reason : game.pauseReasons)
        if (reason)
            return true;
    return false;
}

} // namespace

bool Game::IsPaused() const { return HasPauseReason(*this) && !NetworkGameRuns(); }

void Game::Pause(int reason)
{
    if (!IsReason(reason))
        return;
    if (!HasPauseReason(*this)) {
        pauseTime = GameClock::GetTime();
        pausedByMenu = 0;
    }
    if (reason == kPauseMenu)
        pausedByMenu = 1;
    pauseReasons[reason] = 1;
    paused = IsPaused() ? 1 : 0;
}

void Game::Resume(int reason)
{
    if (!IsReason(reason) || !HasPauseReason(*this))
        return;
    pauseReasons[reason] = 0;
    if (!HasPauseReason(*this) && !NetworkGameRuns()) {
        // The time spent paused is dropped.
        SetGameTime(pauseTime);
        if (pausedByMenu) {
            // Idle living beings start their animation again.
            for (int slot = 0; slot < kGameLevelSlots; ++slot) {
                Level* level = levels[slot];
                if (!level)
                    continue;
                for (int i = 0; i < kBeingSlots; ++i) {
                    if (!world->HasBeing(*level, i) || world->GetAttribute(*level, i, 5) == 0)
                        continue;
                    const int gfxState = world->GetGfxState(*level, i);
                    if (gfxState != -1 && (gfxState & ~7) == world->GetTypeGfxState(*level, i))
                        continue;
                    if (world->GetActionTarget(*level, i, nullptr) != -1 || world->GetPlayer(*level, i) == -3)
                        continue;
                    world->RestartAnimation(*level, i);
                }
            }
        }
    }
    paused = IsPaused() ? 1 : 0;
}

void Game::SetGameTime(int64_t time)
{
    // Re-basing starts every scene animation's current frame again. A clock
    // set to the time it already shows has not jumped: the levels' beings
    // keep their place in their moves (a game just loaded keeps the moves
    // its level states restored).
    const bool unchanged = GameClock::GetTime() == time;
    GameClock::SetTime(time);
    const int64_t now = GameClock::gameTime;
    if (!unchanged)
        for (Level* level : levels)
            if (level && level->scene)
                level->scene->SetStartTime(now, false);
    ui->SetPagesStartTime(time, false);
}
