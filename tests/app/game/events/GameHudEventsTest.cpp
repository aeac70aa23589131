// The game's side of the HUD and its panels while a level is played.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/NetworkSession.h"
#include "tests/app/game/InteractionKit.h"

namespace {

using gamekit::InteractionTest;

// Recorded calls are compared as whole strings, the call's name and then its arguments, so a
// change of volume or distance fails these tests too.
constexpr const char* kMultipanel = "PlaySound UI\\MultipanelChange 5 750";
constexpr const char* kDiary = "PlaySound UI\\diary_pagechange 5 750";

// Drives the handler with one requested state change at a time. Only the call list and
// uiClickHandled are reset between events; the game's modes, panels and button states carry over,
// and several tests build on that.
class HudEvents : public InteractionTest {
protected:
    bool Event(const char* object, const char* current, const char* requested, uint8_t flags)
    {
        // Dropping the earlier calls makes Has, Count and Reactions speak of this event alone.
        services->calls.clear();
        bool cancel = false;
        // Cleared first and expected to be 1 afterwards, so each event sent this way has to be
        // marked as handled, even one that is refused or has an unknown name.
        game->uiClickHandled = 0;
        const bool answer = Game::OnUIEvent(object, current, requested, flags, &cancel);
        EXPECT_FALSE(cancel);
        EXPECT_EQ(game->uiClickHandled, 1) << object;
        return answer;
    }
    // The calls that are not the inventory's rebuilding.
    std::vector<std::string> Reactions() const
    {
        std::vector<std::string> out;
        for (const std::string& call : services->Actions())
            if (call.rfind("PlaySound", 0) == 0 || call.rfind("Show", 0) == 0 || call.rfind("Spend", 0) == 0 ||
                call.rfind("SetButtonState ", 0) == 0 || call.rfind("Confirm", 0) == 0 ||
                call.rfind("Select", 0) == 0 || call.rfind("Toggle", 0) == 0 || call.rfind("Destroy", 0) == 0 ||
                call.rfind("MessageToPlayer", 0) == 0)
                out.push_back(call);
        return out;
    }
};

// None of the tabs is locked at the start, so the journal and spell book buttons lock their first
// tab instead of showing a page themselves.
TEST_F(HudEvents, CommandsOnARequestedLock)
{
    using V = std::vector<std::string>;
    // SpendPoints gets the being, the attribute or -1, the skill or -1, and the step. The skill is
    // 70 plus the two digits in the name: skill05 gives 75 and skill32 gives 102, the last one.
    // Names that give no valid skill are accepted and do nothing.
    const struct {
        const char* object;
        const char* requested;
        bool result;
        V reactions;
    } cases[] = {
        {"journal_btn", "lock", true, {"SetButtonState questbook_btn lock", kMultipanel}},
        {"ssbook_btn", "lock", true, {"SetButtonState fire_btn lock", kMultipanel}},
        {"stats_btn", "lock", true, {"ConfirmPointSpending 0", kMultipanel}},
        {"air_btn", "lock", true, {"PlaySound UI\\SpellBook_pagechange 5 750", "ShowSpellBookPage 2"}},
        {"human_btn", "lock", true, {"PlaySound UI\\SpellBook_pagechange 5 750", "ShowSpellBookPage 0"}},
        {"skillbook_bt2", "lock", true, {kDiary, "ShowSkillBookPage"}},
        {"skillbook_bt2", "normal", true, {}},
        {"notebook_btn", "lock", true, {kDiary, "ShowJournalPage 1 -1 0"}},
        {"provebook_btn", "lock", true, {kDiary, "ShowJournalPage 2 -1 0"}},
        {"stats-up-int_btr", "lock", true, {"SpendPoints 0 3 -1 1"}},
        {"stats-down-const_btr", "lock", true, {"SpendPoints 0 2 -1 -1"}},
        {"stats-up-int_btr", "normal", true, {}}, // the release does nothing more
        {"skill05_statsfb-up_btr", "lock", true, {"SpendPoints 0 -1 75 1"}},
        {"skill32_statsfb-down_btr", "lock", true, {"SpendPoints 0 -1 102 -1"}},
        {"skill00_statsfb-up_btr", "lock", true, {"SpendPoints 0 -1 70 1"}},
        {"skill33_statsfb-up_btr", "lock", true, {}}, // past the last skill
        {"skill-1_statsfb-up_btr", "lock", true, {}},
        {"skillab_statsfb-up_btr", "lock", true, {}},
        {"abcde_statsfb-up_btr", "lock", true, {}}, // no number after five characters
        {"unknown_btn", "lock", true, {}},
    };
    // The message names the object and the request, since all rows share these two checks and run
    // on one fixture.
    for (const auto& c : cases) {
        EXPECT_EQ(Event(c.object, "normal", c.requested, 3), c.result) << c.object;
        EXPECT_EQ(Reactions(), c.reactions) << c.object << " " << c.requested;
    }
}

TEST_F(HudEvents, JournalAndSpellBookShowTheirPageWhenTheirTabIsLocked)
{
    // With these states set, the same two buttons that lock a tab in the test above must show the
    // page directly, and no SetButtonState may appear.
    services->buttonStates["questbook_btn"] = "lock";
    services->buttonStates["fire_btn"] = "lock";
    EXPECT_TRUE(Event("journal_btn", "normal", "lock", 3));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"ShowJournalPage 0 -1 0", kMultipanel}));
    EXPECT_TRUE(Event("ssbook_btn", "normal", "lock", 3));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"ShowSpellBookPage 4", kMultipanel}));
    EXPECT_TRUE(Event("inv_btn", "normal", "lock", 3));
    EXPECT_TRUE(services->Has(kMultipanel));
}

// A soundFlag of 1 marks the click as the player's own. The handler uses it up: the first event
// sounds and sets it to 0, and an identical second event stays silent.
TEST_F(HudEvents, TabsSoundOnlyForTheLocalPlayersOwnClick)
{
    for (const char* tab : {"lbag2_btn", "rmapchar_btn", "shop3_btn", "chest5_btn"}) {
        // Set again for each tab, because the event before has used it up.
        game->players[0].soundFlag = 1;
        EXPECT_TRUE(Event(tab, "normal", "lock", 3));
        EXPECT_TRUE(services->Has("PlaySound UI\\pagechange 5 750")) << tab;
        EXPECT_EQ(game->players[0].soundFlag, 0);
        EXPECT_TRUE(Event(tab, "normal", "lock", 3));
        EXPECT_EQ(services->Count("PlaySound"), 0) << tab << ": set by program";
    }
    // The weapon set is the number in the name less one, so rqweapon2 selects 1 and lqweapon3
    // selects 2. The flag is set once for both clicks, which is why only the first one sounds.
    // Releasing a button selects nothing.
    game->players[0].soundFlag = 1;
    EXPECT_TRUE(Event("rqweapon2_btn", "normal", "lock", 3));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"PlaySound UI\\qweapchange 5 750", "SelectQuickWeapons 0 1"}));
    EXPECT_TRUE(Event("lqweapon3_btn", "normal", "lock", 3));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"SelectQuickWeapons 0 2"}));
    EXPECT_TRUE(Event("lqweapon3_btn", "lock", "normal", 3));
    EXPECT_TRUE(Reactions().empty());
}

// The press opens the map and still answers false, so the button does not stay locked. Closing is
// split: the back button's press is accepted without effect and its release returns to the running
// game.
TEST_F(HudEvents, TheLevelMapOpensOnThePressWhichIsAlwaysRefused)
{
    EXPECT_FALSE(Event("automap_btr", "normal", "lock", 1));
    EXPECT_EQ(game->state, Game::kLevelMap);
    EXPECT_TRUE(services->Has(kMultipanel));
    EXPECT_TRUE(services->Has("ToggleInventoryPanel close"));
    EXPECT_TRUE(Event("automap-back_btr", "normal", "lock", 1));
    EXPECT_EQ(game->state, Game::kLevelMap) << "back acts on the release";
    EXPECT_TRUE(Event("automap-back_btr", "lock", "normal", 2));
    EXPECT_EQ(game->state, Game::kRunning);

    // With an item held the player is told why not.
    game->mouseMode = Game::kMouseHeldItem;
    EXPECT_FALSE(Event("automap_btr", "normal", "lock", 1));
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_TRUE(services->Has("MessageToPlayer 0 1 LevelMap_CantShow_Now"));
    EXPECT_FALSE(services->Has(kMultipanel));
}

// One button both opens and closes the panel, and the steps build on each other through `shown`,
// which tells the handler what is on the screen.
TEST_F(HudEvents, TheInventoryFrameButton)
{
    // Opening: only through the rules engine, never by the click itself.
    EXPECT_FALSE(Event("maintop_bt2", "normal", "lock", 3));
    EXPECT_TRUE(services->Has("ToggleInventoryPanel toggle"));
    // From here on the panel counts as open, so a second request to open must not toggle it, as
    // that would close it.
    services->shown.insert("framebtns_uic");
    EXPECT_FALSE(Event("maintop_bt2", "normal", "lock", 3));
    EXPECT_FALSE(services->Has("ToggleInventoryPanel toggle")) << "already open";
    // Closing.
    EXPECT_FALSE(Event("maintop_bt2", "lock", "normal", 3));
    EXPECT_TRUE(services->Has("ToggleInventoryPanel toggle"));
    // While the item info box is shown, the closing request brings back the base panel instead of
    // toggling the inventory.
    services->shown.insert("iteminfoboxdt_uic");
    EXPECT_FALSE(Event("maintop_bt2", "lock", "normal", 3));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"ShowCurrentBasePanel"}));
    // Both entries go, so that the chest steps below are decided by the panel mode alone.
    services->shown.clear();
    // A chest closes; a client waits for the server's answer.
    game->players[0].panelMode = Game::kPanelChest;
    EXPECT_TRUE(Event("maintop_bt2", "lock", "normal", 3));
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelNone);
    game->players[0].panelMode = Game::kPanelChest;
    // A running network without the server role makes this game a client. It refuses the click and
    // sends the request, while the offline case above changes the panel mode at once.
    app->network->running = true;
    app->network->server = false;
    EXPECT_FALSE(Event("maintop_bt2", "lock", "normal", 3));
    EXPECT_TRUE(services->Has("SendPanelRequest 0 0"));
    // Offline and without a panel again, so that the last part depends only on the character's
    // health.
    app->network->running = false;
    game->players[0].panelMode = Game::kPanelNone;
    // A dead character can neither open nor close it.
    self->Health(0, 10);
    // The panel counts as shown, so that a request to close it would have something to do if the
    // character were alive.
    services->shown.insert("framebtns_uic");
    for (const char* requested : {"lock", "normal"}) {
        EXPECT_FALSE(Event("maintop_bt2", "normal", requested, 3));
        EXPECT_TRUE(Reactions().empty()) << requested;
    }
}

TEST_F(HudEvents, TheGameMenuButtonAndTheDropButtons)
{
    // A held item blocks the game menu just as it blocks the level map: the press is refused and
    // the state stays.
    game->mouseMode = Game::kMouseHeldItem;
    EXPECT_FALSE(Event("mainmiddle_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->state, Game::kRunning);
    game->mouseMode = Game::kMouseNormal;
    EXPECT_TRUE(Event("mainmiddle_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->state, Game::kGameMenu);
    // The step before has opened the menu, so the state is put back by hand.
    game->state = Game::kRunning;
    EXPECT_TRUE(Event("mainbottom_bt2", "normal", "lock", 3));
    EXPECT_TRUE(services->Actions().empty());

    // The right and the left drop button share one mouse mode: locking the right one starts
    // dropping, and releasing the left one ends it.
    EXPECT_TRUE(Event("rdropitem_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->mouseMode, Game::kMouseDrop);
    EXPECT_TRUE(Event("ldropitem_bt2", "lock", "normal", 3));
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);
}

// The shop's modes exclude each other: choosing one sets the other five buttons to normal, the
// exit button included, and leaves its own button out.
TEST_F(HudEvents, ShopModesAndStealingNeedsAThiefInTheParty)
{
    game->players[0].panelMode = Game::kPanelShop;
    EXPECT_TRUE(Event("shopsell_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->mouseMode, Game::kMouseShopSell);
    for (const char* other : {"shopbuy_bt2", "shopidentify_bt2", "shoprepair_bt2", "shopsteal_bt2", "shopexit_bt2"})
        EXPECT_TRUE(services->Has(std::string("SetButtonState ") + other + " normal")) << other;
    EXPECT_FALSE(services->Has("SetButtonState shopsell_bt2 normal"));
    // Switching it off resets the others and goes back to the normal mode.
    EXPECT_TRUE(Event("shopsell_bt2", "lock", "normal", 3));
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);
    EXPECT_TRUE(services->Has("SetButtonState shopbuy_bt2 normal"));

    // Without a thief the mode is left as it was, which is normal after the step before.
    EXPECT_FALSE(Event("shopsteal_bt2", "normal", "lock", 3));
    EXPECT_TRUE(services->Has("MessageToPlayer 0 1 Scroll_LowAbil"));
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);
    // A companion of the party with Steal rank 2 will do.
    gamekit::FakeBeing& companion = world->Being(level, 20);
    companion.partyLeader = 0;
    companion.skillRanks[99] = 2;
    EXPECT_TRUE(Event("shopsteal_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->mouseMode, Game::kMouseShopSteal);
    EXPECT_FALSE(services->Has("MessageToPlayer 0 1 Scroll_LowAbil"));

    // Exit works like the map button: the request is refused but acted on, so the button does not
    // stay locked while the shop closes.
    EXPECT_FALSE(Event("shopexit_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelNone);
}

// The three values of itemInfo are passed on in their order after the player's being, so 1, 3 and
// 4 become "DestroyItem 0 1 3 4 0". They are set before the box is shown, to prove that the open
// box decides and not the values.
TEST_F(HudEvents, TheItemInfoBoxsDestroyButton)
{
    services->itemInfo[0] = 1;
    services->itemInfo[1] = 3;
    services->itemInfo[2] = 4;
    EXPECT_TRUE(Event("itemdestroy_btr", "normal", "lock", 1));
    EXPECT_TRUE(Reactions().empty()) << "no box is open";
    services->shown.insert("iteminfoboxdt_uic");
    EXPECT_TRUE(Event("itemdestroy_btr", "normal", "lock", 1));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"DestroyItem 0 1 3 4 0", "ShowCurrentBasePanel"}));
    // The box is still in `shown` from the step before, so only the missing item differs.
    services->itemInfo[0] = -1;
    EXPECT_TRUE(Event("itemdestroy_btr", "normal", "lock", 1));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{"ShowCurrentBasePanel"}))
        << "the item shown has left its place: nothing is destroyed, the box closes";
}

// ShowJournalPage gets the book, the entry to turn from, and 1 for backwards. Going back starts
// from the first shown entry and going on from the last: with 7, 9 and 12 shown that is 7 and 12.
// Without entries it gets -1.
TEST_F(HudEvents, JournalPagesTurnFromTheShownEntriesOfTheLockedBook)
{
    EXPECT_TRUE(Event("prevpage_btr", "lock", "normal", 2));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{kDiary})) << "no tab is locked";
    EXPECT_TRUE(Event("nextpage_btr", "normal", "lock", 1));
    EXPECT_TRUE(Reactions().empty()) << "the press does nothing";

    // Two tabs are locked at once to show the order in which they are asked: the notebook (1)
    // comes before provebook (2), and further down the questbook (0) comes before both.
    services->buttonStates["notebook_btn"] = "lock";
    services->buttonStates["provebook_btn"] = "lock";
    EXPECT_TRUE(Event("prevpage_btr", "lock", "normal", 2));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{kDiary, "ShowJournalPage 1 -1 1"})) << "none shown";
    services->bookEntries = {7, 9, 12};
    EXPECT_TRUE(Event("prevpage_btr", "lock", "normal", 2));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{kDiary, "ShowJournalPage 1 7 1"}));
    services->buttonStates["questbook_btn"] = "lock";
    EXPECT_TRUE(Event("nextpage_btr", "lock", "normal", 2));
    EXPECT_EQ(Reactions(), (std::vector<std::string>{kDiary, "ShowJournalPage 0 12 0"}));
}

} // namespace
