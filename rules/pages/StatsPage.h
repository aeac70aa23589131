// The stats page of the HUD: what RulesEngine::RefreshStatsPage writes, and
// the rules it follows that need no page.
#pragma once

#include <cstdint>

namespace statspage {

constexpr uint32_t kNeutral = 0xFFEEEEEE;
constexpr uint32_t kLowered = 0xFFCD5959;
constexpr uint32_t kRaised = 0xFF59CD59;

// The colour of a value against its base value.
constexpr uint32_t ValueColour(int value, int base)
{
    return value < base ? kLowered : value > base ? kRaised : kNeutral;
}

// The highest base value of attribute 0..4 whose raise button stays enabled
// for player class 0 (priest), 1 (paladin) or 2 (thief); 0 otherwise.
int GetAttributeLimit(int playerClass, int attribute);

// The state a raise or lower button is changed to, or null when it keeps
// its own: a disabled ("unuse") button that should be enabled becomes
// "normal", any other state of one that should be disabled becomes
// "unuse"; so a pressed ("lock") enabled button keeps its state. A button
// that does not exist (null) is left alone.
const char* GetButtonChange(const char* npCurrent, bool enabled);

// The text id of the rank title of the class: the first of the three quests
// of the class not completed gives ranks 1 to 3, all three rank 4; null for
// a class other than 0, 1 and 2.
const char* GetRankTitle(int playerClass, bool (*npCompleted)(void* npContext, const char* npQuest),
                         void* npContext);

// The place of the good/evil indicator's rider for an alignment of -50..50:
// 0 for 50, 1 for -50.
float GetAlignmentFraction(int alignment);

} // namespace statspage
