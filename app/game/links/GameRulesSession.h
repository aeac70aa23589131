// The rules engine's links into the running game: the session the engine
// steps (the game with its levels, players and clock, the interface, the
// sound manager and the network session), the engine as the beings see it,
// and the skill table, spell table and session state the item database
// reads.
//
// The application makes one GameRulesLinks for the whole run and hands its
// parts to the engine, the item database and the beings. Every call reaches
// the application's managers when it is made, so a manager made or replaced
// later (a test's game world or services) is the one used.
#pragma once

#include <memory>

#include "rules/RulesLinks.h"
#include "world/beings/BeingLinks.h"
#include "world/items/ItemLinks.h"

class Application;
class RulesEngine;

// The skill table of the item database: the names of the skill
// definitions and the class that may use each skill.
class GameSkillTable final : public SkillTable {
public:
    const char* GetSkillName(int skillId) override;
    // 3 (every class) for 70..80 and 102, 0 for 81..87, 1 for 88..94, 2 for
    // 95..101; 3 for an id outside the table.
    int GetSkillClass(int skillId) override;
};

struct GameRulesLinks {
    // Links the application's rules engine: the engine gets the session,
    // the item database its skill table, spell table and game link.
    explicit GameRulesLinks(Application& app);
    ~GameRulesLinks();
    GameRulesLinks(const GameRulesLinks&) = delete;
    GameRulesLinks& operator=(const GameRulesLinks&) = delete;

    std::unique_ptr<RulesSession> session;
    std::unique_ptr<BeingRules> beingRules;
    std::unique_ptr<SkillTable> skills;
    std::unique_ptr<SpellTable> spells;
    std::unique_ptr<ItemGameLink> itemGame;
};
