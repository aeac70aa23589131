// The rules engine as the game's texts see it.
#include "app/game/GameRules.h"

#include "app/Application.h"
#include "app/Placeholder.h"
#include "foundation/GameClock.h"
#include "rules/RulesEngine.h"

namespace {

// Gives the game a GameRules whose clock reads GameClock and whose player messages go to the
// application's rules engine. The engine is looked up through theApplication on the call itself,
// so the object holds no pointer that could go stale. The class is hidden in the unnamed
// namespace, and other code gets one through CreateDefaultGameRules.
class EngineRules final : public GameRules {
public:
    // Integer milliseconds, with the rest cut off: a gameTime of 2500999 gives 2500.
    int64_t GetTime() override { return GameClock::gameTime / 1000; }
    bool IsHostile(int levelSlot, int being, int other) override { TM_PLACEHOLDER(false); }

    const ItemRecord* GetWeapon(int levelSlot, int being) override { TM_PLACEHOLDER(nullptr); }
    int GetAttackRating(int levelSlot, int being, const ItemRecord* npWeapon) override { TM_PLACEHOLDER(0); }
    int GetArmourRating(int levelSlot, int being) override { TM_PLACEHOLDER(0); }
    int GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon) override { TM_PLACEHOLDER(0); }
    int GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon) override { TM_PLACEHOLDER(0); }

    int GetItemPrice(int playerSlot, const ItemRecord& item, int popularity, bool buying) override
    {
        TM_PLACEHOLDER(0);
    }
    int GetRepairPrice(int playerSlot, const ItemRecord& item, int popularity) override { TM_PLACEHOLDER(0); }
    int GetIdentifyPrice(int playerSlot, int popularity) override { TM_PLACEHOLDER(0); }
    int GetSellBlocker(const ItemRecord& item) override { TM_PLACEHOLDER(1); }

    bool GetItemAt(int levelSlot, int being, int place, int index, ItemRecord* npOut) override
    {
        TM_PLACEHOLDER(false);
    }
    bool GetChestItemAt(int levelSlot, int container, int column, int row, ItemRecord* npOut) override
    {
        TM_PLACEHOLDER(false);
    }

    void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) override
    {
        // Without an application or its rules engine the message is dropped silently.
        if (theApplication && theApplication->rules)
            theApplication->rules->MessageToPlayer(playerSlot, colourKind, npTextId);
    }
};

} // namespace

// The caller receives ownership; the virtual destructor of GameRules allows deletion through the
// base pointer.
GameRules* CreateDefaultGameRules() { return new EngineRules; }
