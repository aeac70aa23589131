// The rules engine: applies the game rules to every being of every loaded
// level, and owns the AI strategies.
#pragma once

class RulesEngine {
public:
    RulesEngine() = default;
    ~RulesEngine() = default;
    RulesEngine(const RulesEngine&) = delete;
    RulesEngine& operator=(const RulesEngine&) = delete;

    // Creates the six AI strategies; false when one could not be made.
    bool Init();
};
