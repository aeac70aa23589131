// Test kit of the rules scenarios: armed beings fighting through whole frame
// steps, with the moves they start played through by the session double, and
// a short trace of what happened to them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/rules/combat/CombatKit.h"

namespace scenariokit {

class ScenarioFixture : public combatkit::CombatFixture {
protected:
    void SetUp() override
    {
        CombatFixture::SetUp();
        game.playMoves = true;
        game.gameTime = rules.now * 1000;
        engine.SetTime(rules.now);
    }
    void TearDown() override
    {
        for (Level* l : game.levels)
            if (l != nullptr)
                for (Being* b : l->beings)
                    if (b != nullptr)
                        b->weaponMoves = nullptr;
        CombatFixture::TearDown();
    }

    // A fighter of the side with a blade and one attack move of the reach.
    Being& Armed(int index, int x, int y, uint8_t side, int reach = 60)
    {
        Being& b = Fighter(index, x, y);
        b.partyLeader = side;
        Equip(b, kSlotWeapon, blade);
        auto set = std::make_unique<MoveSet>();
        EXPECT_TRUE(set->entries.Grow(1));
        set->entries.data[set->entries.count++] = MoveSetEntry{nullptr, 14, reach, nullptr, 0};
        b.weaponMoves = set.get();
        moveSets.push_back(std::move(set));
        b.nextIdleSound = kNever;
        auto gfx = std::make_unique<beingkit::FakeGfx>("fighter", 0);
        gfx->nextStepTime = 300;
        b.gfx = std::move(gfx);
        return b;
    }

    // Runs frames of `ms` until `done` holds or `frames` ran; the number run.
    template <typename Done>
    int Run(int frames, int ms, Done done)
    {
        for (int i = 0; i < frames; ++i) {
            game.TickMoves();
            game.gameTime += int64_t(ms) * 1000;
            rules.now = game.gameTime / 1000;
            engine.Update();
            if (done())
                return i + 1;
        }
        return frames;
    }
    // The lines of the session trace that start with one of the prefixes.
    std::vector<std::string> TraceOf(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> out;
        for (const std::string& line : game.trace)
            for (const std::string& p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }

    std::vector<std::unique_ptr<MoveSet>> moveSets;
};

} // namespace scenariokit
