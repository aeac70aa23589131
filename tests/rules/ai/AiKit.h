// Test kit of the strategy tests: a strategy whose handlers follow a script,
// and draws of the game's generator chosen in advance.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/ai/Strategy.h"
#include "world/beings/Being.h"

namespace aikit {

// Each handler records its state, may replace the candidate, then sets the
// scripted state and strategy and returns the scripted result.
class ScriptedStrategy : public StrategyCore {
public:
    struct Step {
        int nextState = -1;    // -1: keep
        int nextStrategy = -1; // -1: keep
        bool result = false;
    };
    using StrategyCore::StrategyCore;

    bool PreThink(int levelSlot, int being) override
    {
        if (preThinkStrategy >= 0)
            GetEngine().FindBeing(levelSlot, being)->behaviour.strategyKind = uint8_t(preThinkStrategy);
        return false;
    }
    bool OnIdle(int l, int b) override { return Run(0, l, b); }
    bool OnAttack(int l, int b) override { return Run(1, l, b); }
    bool OnFollowPath(int l, int b) override { return Run(2, l, b); }
    bool OnFlee(int l, int b) override { return Run(3, l, b); }
    bool OnTalk(int l, int b) override { return Run(4, l, b); }
    bool OnUseObject(int l, int b) override { return Run(5, l, b); }
    bool OnPickUp(int l, int b) override { return Run(6, l, b); }
    bool OnAttackObject(int l, int b) override { return Run(7, l, b); }
    bool OnSteal(int l, int b) override { return Run(8, l, b); }

    std::map<int, Step> script;
    int preThinkStrategy = -1;
    int replaceCandidate = -1;
    std::vector<int> runs;
    std::vector<int> seenCandidates;

private:
    bool Run(int state, int levelSlot, int being)
    {
        runs.push_back(state);
        seenCandidates.push_back(candidate != nullptr ? *candidate : -100);
        if (replaceCandidate >= 0 && candidate != nullptr)
            *candidate = replaceCandidate;
        auto it = script.find(state);
        if (it == script.end())
            return false;
        Being* b = GetEngine().FindBeing(levelSlot, being);
        if (it->second.nextState >= 0)
            b->behaviour.state = uint8_t(it->second.nextState);
        if (it->second.nextStrategy >= 0)
            b->behaviour.strategyKind = uint8_t(it->second.nextStrategy);
        return it->second.result;
    }
};

// Seeds the generator so that its next draws give the wanted values: each
// pair is (n, value) for a draw rand x n / 32768, value -1 meaning "not 0".
inline void ScriptDraws(const std::vector<std::pair<int, int>>& draws)
{
    for (uint32_t seed = 1; seed < 2000000; ++seed) {
        GameSRand(seed);
        bool fits = true;
        for (const auto& [n, value] : draws) {
            const int r = int(int64_t(GameRand()) * n / (GAME_RAND_MAX + 1));
            if (value >= 0 ? r != value : r == 0) {
                fits = false;
                break;
            }
        }
        if (fits) {
            GameSRand(seed);
            return;
        }
    }
    ADD_FAILURE() << "no seed gives these draws";
}

} // namespace aikit
