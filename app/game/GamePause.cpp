// Pause reasons and game time: the world stands still while any reason
// holds, and when the last one lets go the game time is set back to the
// moment the pause began.
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "scene/level/LevelGfx.h"
#include "world/level/Level.h"

namespace {

bool IsReason(int reason) { return reason >= 0 && reason < Game::kPauseReasons; }

} // namespace

bool Game::IsPaused() const
{
    for (uint8_t reason : pauseReasons)
        if (reason)
            return true;
    return false;
}

void Game::Pause(int reason)
{
    if (!IsReason(reason))
        return;
    if (!IsPaused()) {
        pauseTime = GameClock::GetTime();
        pausedByMenu = 0;
    }
    if (reason == kPauseMenu)
        pausedByMenu = 1;
    pauseReasons[reason] = 1;
    paused = 1;
}

void Game::Resume(int reason)
{
    if (!IsReason(reason) || !IsPaused())
        return;
    pauseReasons[reason] = 0;
    if (!IsPaused()) {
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
