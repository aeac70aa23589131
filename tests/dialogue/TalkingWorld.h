// The small script world with a rules engine: conversations run through the
// engine as the game runs them, the world statements reach it, and the
// dialogue events it raises (a friend attacked, a being killed) go to the
// beings' dialogues. Player slot 0 is local and controls being 0; the
// beings have no graphics. For fuzz targets and benchmarks (no test
// framework).
#pragma once

#include <cstring>

#include "dialogue/conversation/Dialog.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "tests/dialogue/SmallScriptWorld.h"
#include "tests/rules/HeadlessRulesSession.h"

namespace scriptkit {

// The engine's view of the world: its one level, the local player, no
// graphics and no interface.
class TalkingSession final : public HeadlessRulesSession {
public:
    explicit TalkingSession(SmallScriptWorld& world) : _world(world)
    {
        players[0].active = 1;
        players[0].levelSlot = 0;
        players[0].beingIndex = 0;
    }

    int64_t GetGameTime() override { return 0; }
    ItemDatabase* GetItemDatabase() override { return &_world.items; }
    Level* GetLevel(int slot) override { return _world.GetLevel(slot); }
    PlayerSlot* GetPlayer(int slot) override { return slot >= 0 && slot < kRulesPlayerSlots ? &players[slot] : nullptr; }
    bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) override
    {
        return _world.GetPlayerBeing(slot, npLevelSlot, npBeing);
    }
    bool GetBeingFrame(Being&, BeingFrame*) override { return false; }
    int GetBeingAlpha(Being&) override { return 255; }
    void SetBeingAlpha(Being&, int) override {}
    int GetBeingAnimation(Being&) override { return -1; }
    const char16_t* GetLocalizedText(const char*, bool) override { return u""; }
    void GetMouseInLevel(int* npX, int* npY, bool* npCovered) override
    {
        *npX = *npY = 0;
        *npCovered = false;
    }
    void RunDialogueEvent(Being& being, const char* npEvent) override { RunBeingDialogueEvent(being, npEvent); }

    PlayerSlot players[kRulesPlayerSlots];

private:
    SmallScriptWorld& _world;
};

class TalkingWorld final : public SmallScriptWorld {
public:
    TalkingWorld() : session(*this)
    {
        engine.SetSession(&session);
        // The player's character leads its own party.
        level.beings[0]->playerSlot = 0;
        level.beings[0]->partyLeader = 0;
        level.beings[20]->behaviour.groupName = "smithy";
    }

    RulesEngine* GetRules() override { return &engine; }
    ItemDatabase* GetItemDatabase() override { return &items; }
    // The living beings of level 0 (the only one) of that name die; any
    // other level has none.
    bool KillBeingInLevel(const char* npLevel, const char* npName) override
    {
        if (std::strcmp(npLevel, "-") != 0 && std::strcmp(npLevel, level.name) != 0)
            return false;
        bool killed = false;
        for (int i = 16; i < Level::kBeingSlots; ++i) {
            Being* being = level.GetBeing(i);
            if (being == nullptr || being->health == 0 || std::strcmp(being->name, npName) != 0)
                continue;
            being->health = 0;
            engine.KillBeing(0, i, -1);
            killed = true;
        }
        return killed;
    }

    TalkingSession session;
    RulesEngine engine;
};

} // namespace scriptkit
