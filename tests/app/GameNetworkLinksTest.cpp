// The network session's links on the demo's running game: a joining
// player's being is made in the level, and the requests the messages carry
// reach the level's beings and items and the rules engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/game/GameWorld.h"
#include "foundation/Placeholder.h"
#include "net/NetworkLinks.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

std::vector<std::string> g_calls;
void Observe(const char* npFunction) { g_calls.push_back(npFunction); }
[[maybe_unused]] bool Called(const char* npPart)
{
    for (const std::string& call : g_calls)
        if (call.find(npPart) != std::string::npos)
            return true;
    return false;
}

class GameNetworkLinksTest : public apptest::DemoNewGameFixture {
protected:
    void SetUp() override
    {
        apptest::DemoNewGameFixture::SetUp();
        g_calls.clear();
        SetPlaceholderObserverForTesting(&Observe);
    }
    void TearDown() override
    {
        SetPlaceholderObserverForTesting(nullptr);
        apptest::DemoNewGameFixture::TearDown();
    }
    std::unique_ptr<NetworkLinks> links{CreateGameNetworkLinks()};
};

TEST_F(GameNetworkLinksTest, AJoiningPlayersBeingIsMadeInTheLevel)
{
    StartDemoGame();
    ASSERT_EQ(level->GetBeing(1), nullptr);
    ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", 1));
    Being* made = level->GetBeing(1);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->attribs.name, "player_knez");
    // No level in the slot: nothing is made.
    EXPECT_FALSE(links->CreatePlayerBeing(levelSlot + 5, "player_knez", 2));
}

TEST_F(GameNetworkLinksTest, RequestsReachTheLevelsBeingsAndItems)
{
    StartDemoGame();
    const int me = game->localPlayerSlot;
    int ls = -1, being = -1;
    ASSERT_TRUE(links->GetPlayerBeing(me, &ls, &being));
    EXPECT_EQ(ls, levelSlot);
    EXPECT_EQ(being, game->players[me].beingIndex);
    EXPECT_FALSE(links->GetPlayerBeing(7, &ls, &being)) << "an empty slot";

    links->SetBeingRunning(levelSlot, being, false);
    EXPECT_FALSE(links->IsBeingRunning(levelSlot, being));
    links->SetBeingRunning(levelSlot, being, true);
    EXPECT_TRUE(links->IsBeingRunning(levelSlot, being));

    links->SetEstimateTarget(levelSlot, being, 20);
    EXPECT_EQ(game->World().GetEstimateTarget(*level, being), 20);
    links->SetEstimateTarget(levelSlot, 215, 20); // nobody there: nothing

    // A ground item is picked up by its unique id only.
    ASSERT_GT(level->groundItems.count, 0u);
    Being* self = level->GetBeing(being);
    ASSERT_NE(self, nullptr);
    links->RequestPickUp(levelSlot, me, int64_t(level->groundItems.data[0].uniqueId) ^ 0x7FFF0000, 0);
    EXPECT_NE(self->behaviour.state, 6);
    links->RequestPickUp(levelSlot, me, int64_t(level->groundItems.data[0].uniqueId), 0);
    EXPECT_EQ(self->behaviour.state, 6) << "picking up";
    EXPECT_EQ(self->behaviour.stateParam, 0u);
}

} // namespace
