// The tabs of the inventory's right half while the player trades, clicked on
// the demo's HUD: the village well's chest and the herb trader's shop stay
// beside the bag the tab shows, the game stays in the trade, and the trade
// is still left its own way (the shop's Leave button, the chest's frame
// toggle), which lets the game run again.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/buttons/InventoryTabs.h"

namespace {

class TradeTabs : public apptest::ClickFixture {
protected:
    void SetUp() override
    {
        ClickFixture::SetUp();
        StartDemoGame();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 5; ++i)
            Frame();
    }
    bool Active(const char* npPanel) { return game->ui->IsComponentActive(npPanel); }
    std::string State(const char* npButton)
    {
        const char* state = game->ui->GetButtonState(npButton);
        return state ? state : "-";
    }
};

TEST_F(TradeTabs, ARightHalfTabKeepsTheTradeAndItsWayOut)
{
    PlayerSlot& me = game->players[game->localPlayerSlot];
    int well = -1;
    for (uint32_t i = 0; i < level->groundItems.count && well < 0; ++i)
        if (level->groundItems.data[i].container >= 0)
            well = level->groundItems.data[i].container;
    ASSERT_GE(well, 0) << "the village's well holds items";
    Being* trader = FindBeing("trader_herbs");
    ASSERT_NE(trader, nullptr);

    const struct {
        const char* what;
        uint8_t panel;
        int32_t target;
        const char* shown;
        const char* page; // the page of what the partner holds
        const char* leave; // the button that ends the trade
    } trades[] = {{"chest", Game::kPanelChest, well, "chestbg_uic", "chest1dt_uic", "maintop_bt2"},
                  {"shop", Game::kPanelShop, trader->index, "shoppingbg_uic", "shop1dt_uic", "shopexit_bt2"}};
    for (const auto& trade : trades) {
        SCOPED_TRACE(trade.what);
        ASSERT_TRUE(game->RequestPanel(trade.panel, trade.target));
        Frame();
        ASSERT_TRUE(Active(trade.shown));
        ASSERT_TRUE(Active(trade.page));
        ASSERT_TRUE(game->IsPaused());
        auto choose = [&](const char* tab) {
            SCOPED_TRACE(tab);
            ASSERT_EQ(State(tab), "normal");
            Click(tab);
            EXPECT_EQ(State(tab), "lock") << "the click chose the tab";
            EXPECT_TRUE(Active(trade.shown)) << "the trade stays on the screen";
            EXPECT_TRUE(Active(trade.page)) << "with the partner's things";
            EXPECT_EQ(me.panelMode, trade.panel);
        };
        // Every tab of the right half, from the character page to the last
        // bag; one chosen already is left for another first, so that each
        // click changes what the half shows.
        const auto& tabs = inventorytabs::kRight;
        for (const char* tab : tabs) {
            if (State(tab) == "lock")
                choose(tab == tabs[0] ? tabs[1] : tabs[0]);
            choose(tab);
        }
        Click(trade.leave);
        EXPECT_EQ(me.panelMode, Game::kPanelNone) << "its own way out ends the trade";
        EXPECT_FALSE(Active(trade.shown));
        EXPECT_FALSE(game->IsPaused()) << "and the game runs again";
        Frame();
    }
}

} // namespace
