// The part of a rules session that a world without a window shares: a
// running single-player game that is neither paused nor networked, whose
// local player is slot 0, with no level events or scene to step, beings
// that play no death and an interface that shows, answers and sends
// nothing. Fuzz targets and benchmarks (no test framework) derive from it
// and give the clock, the levels and players, the item database, the
// beings' graphics, the texts and the mouse.
#pragma once

#include <cstdint>

#include "rules/RulesLinks.h"

class HeadlessRulesSession : public RulesSession {
public:
    bool IsPaused() override { return false; }
    int GetGameState() override { return 2; }
    int GetWorldMode() override { return 0; }
    bool IsNetworkGame() override { return false; }
    bool IsServer() override { return false; }
    bool IsHeadless() override { return true; }
    int GetLocalPlayerSlot() override { return 0; }
    void DeliverLevelEvents() override {}
    void ProcessLevelEvents(Level&) override {}
    void RevealMapAround(Level&, int, int) override {}
    void UpdateScene(Level&) override {}
    bool IsPlayingDeath(Being&) override { return false; }
    bool IsComponentActive(const char*) override { return false; }
    void SetDefaultCursor() override {}
    RulesConsole* FindConsole(const char*) override { return nullptr; }
    void UpdateMapObjectHighlights(Level&) override {}
    int GetMouseMode() override { return 0; }
    bool IsCtrlDown() override { return false; }
    bool IsModalPageShown() override { return false; }
    void LevelToMenu(int*, int*) override {}
    bool GetTextBox(int, RulesTextBox*) override { return false; }
    void SetCursor(RulesCursor) override {}
    bool UpdateModeCursor() override { return false; }
    bool IsInteractiveShown(Level&, const char*) override { return false; }
    bool IsNodeActive(Level&, TileGfx*) override { return false; }
    bool IsInBeingBounds(Being&, int, int) override { return false; }
    void PlaySoundFile(const char*, int, double, double, double) override {}
    void SendConsoleText(int, int, const char16_t*) override {}
    void SendPlaySound(int, const char*, double, double, double) override {}
    void SendPartyCommand(int, int32_t) override {}
    void SendEmptyPath(int, int) override {}
};
