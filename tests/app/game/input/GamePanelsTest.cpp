// Interaction panels: opening while one is open, the trade state of both
// partners and the trade pause, the server's side of remote players' panels
// and their requests, and the rebuild of the inventory page.
#include "net/NetworkSession.h"
#include "tests/app/game/InteractionKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using gamekit::FakeBeing;
using gamekit::InteractionTest;
using Lines = std::vector<std::string>;

// Each test drives the real Game through SetPlayerPanel, RequestPanel, HandlePanelRequest or
// RebuildInventoryPanel and reads the result back in two places: the player and being fields, and
// services->calls, a list of text lines in call order. The list keeps growing until it is cleared,
// so a test clears it before the step whose calls it compares.
class Panels : public InteractionTest {
protected:
    // The base SetUp has to come first, since world and level are used right after it. Being 40 is
    // the partner in every shop and dialogue below.
    void SetUp() override
    {
        InteractionTest::SetUp();
        trader = &world->Being(level, 40);
    }
    // A remote player in slot 3 with its own character in the level.
    void AddRemotePlayer()
    {
        // A fatal assertion leaves only this helper, not the test that called it. The link must be
        // made both ways: the slot names being 3, and being 3 names the slot.
        ASSERT_EQ(game->AddPlayer(3), 3);
        game->players[3].levelSlot = 1;
        game->players[3].beingIndex = 3;
        world->Being(level, 3).player = 3;
    }
    // Both flags are needed for a server. Clearing server alone afterwards leaves a running
    // session that is not a server, which is a client.
    void BeServer() { app->network->running = app->network->server = true; }

    FakeBeing* trader = nullptr;
};

TEST_F(Panels, OneOpenPanelAtATime)
{
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelChest, 7, 0));
    // The refused opening must leave the first panel as it was, both its mode and its target.
    EXPECT_FALSE(game->SetPlayerPanel(0, Game::kPanelDialogue, 40, 0));
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelChest);
    EXPECT_EQ(game->players[0].panelTarget, 7);

    services->calls.clear();
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelNone, 0, 0));
    EXPECT_EQ(services->Of("ShowPanel"), Lines{"ShowPanel main_uic"});
    EXPECT_TRUE(services->Has("ClearChestItemAreas"));
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelDialogue, 40, 0));
    // The list was not cleared after the close, so it holds the main page from closing and then
    // the dialogue box from opening.
    EXPECT_EQ(services->Of("ShowPanel"), (Lines{"ShowPanel main_uic", "ShowPanel dialogbox_uic"}));
    EXPECT_EQ(services->calls.back(), "UpdateHoverTarget");
}

TEST_F(Panels, AChestShowsItsOwnItemsIdentifiedWhereTheBeingCan)
{
    ItemRecord item;
    item.type = 5;
    // Each stored item is paired with the number of its chest, and all chests of the level share
    // this list. Chest 7 owns entries 0 and 2, so the expected ShowChestItem lines end in 0 and 2
    // and skip 1.
    world->Of(level).storedItems = {{7, item}, {8, item}, {7, item}};
    services->identifies = true;
    game->mouseMode = Game::kMouseDrop;
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelChest, 7, 0));
    EXPECT_EQ(game->mouseMode, 0) << "the drop mode ends";
    EXPECT_EQ(services->Of("ShowChestItem"), (Lines{"ShowChestItem 1 0", "ShowChestItem 1 2"}));
    EXPECT_TRUE(services->Has("SetButtonStateByName chest1_btn lock"));
    EXPECT_TRUE(world->Of(level).storedItems[0].second.IsIdentified());
    EXPECT_FALSE(world->Of(level).storedItems[1].second.IsIdentified()) << "another chest's item";
}

TEST_F(Panels, ATradeBindsBothPartnersAndItsEndResumesTheGame)
{
    trader->inventory.bag.InsertRange(0, 1);
    trader->inventory.bag.data[0].item.type = 21;
    trader->inventory.bag.data[0].x = 2;
    trader->inventory.bag.data[0].y = 3;
    // The pause is set by hand so that closing the shop has something to lift.
    game->Pause(Game::kPauseConversation);

    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelShop, 40, 0));
    // The parameter passed in was 0, yet 40 is stored: outside a client the game finds the value
    // itself and does not take the caller's.
    EXPECT_EQ(game->players[0].panelParam, 40) << "the trader's opinion of the player";
    EXPECT_TRUE(services->Has("RestockTrader 1 40"));
    // Each partner's actionTarget holds the other's being index: 40 on the player, 0 on the
    // trader. The same two top bits are set in both flags.
    EXPECT_EQ(self->actionTarget, 40);
    EXPECT_EQ(self->actionFlags, 0xC0000000u);
    EXPECT_EQ(trader->actionTarget, 0);
    EXPECT_EQ(trader->actionFlags, 0xC0000000u);
    // The line repeats the bag entry made above: being 40, type 21, cell 2 3.
    EXPECT_TRUE(services->Has("ShowItemInSlot 40 21 2 3 shop"));
    EXPECT_TRUE(services->Has("SetButtonStateByName shop1_btn lock"));
    EXPECT_EQ(services->Count("SetButtonState"), 6) << "every shop button normal";
    EXPECT_TRUE(game->SetMouseMode(Game::kMouseShopSell)) << "a trade allows mode changes";

    services->calls.clear();
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelNone, 0, 0));
    EXPECT_EQ(game->mouseMode, 0);
    // The free state is -1 and not 0, because 0 is the player's own being index.
    EXPECT_EQ(self->actionTarget, -1);
    EXPECT_EQ(self->actionFlags, 0u);
    EXPECT_EQ(trader->actionTarget, -1);
    EXPECT_EQ(trader->actionFlags, 0u);
    EXPECT_TRUE(services->Has("ClearShopItemAreas"));
    EXPECT_FALSE(game->pauseReasons[Game::kPauseConversation]);

    // A trader that is gone still ends the trade pause.
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelShop, 40, 0));
    world->RemoveBeing(*level, 40);
    // Here the pause is set only after the trader has left, so the close has to lift it without
    // finding a partner.
    game->Pause(Game::kPauseConversation);
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelNone, 0, 0));
    EXPECT_FALSE(game->pauseReasons[Game::kPauseConversation]);
    EXPECT_FALSE(game->IsPaused());
}

TEST_F(Panels, AServerOpensARemotePlayersShopOnlyByMessage)
{
    AddRemotePlayer();
    BeServer();
    ASSERT_TRUE(game->SetPlayerPanel(3, Game::kPanelShop, 40, 0));
    // The whole list is compared, so one extra call, such as a ShowPanel on the server's own
    // screen, would fail the test. The last line carries slot 3, panel kind 4, target 40 and the
    // parameter 40 found just before.
    EXPECT_EQ(services->calls,
              (Lines{"GetPopularity 1 40", "RestockTrader 1 40", "SendPlayerPanel 3 4 40 40"}));
    EXPECT_EQ(game->players[3].panelMode, Game::kPanelShop);
    EXPECT_EQ(trader->actionTarget, -1) << "the server's interface and the trade state are untouched";

    // A client only applies what the server sent.
    app->network->server = false;
    services->calls.clear();
    // The session is still running, so this is a client now. It keeps the given 25, looks nothing
    // up and sends nothing on.
    ASSERT_TRUE(game->SetPlayerPanel(0, Game::kPanelShop, 40, 25));
    EXPECT_EQ(game->players[0].panelParam, 25);
    EXPECT_EQ(services->Count("GetPopularity"), 0);
    EXPECT_EQ(services->Count("SendPlayerPanel"), 0);
}

TEST_F(Panels, TheLocalPlayersRequests)
{
    // Single player: set at once.
    ASSERT_TRUE(game->RequestPanel(Game::kPanelChest, 7));
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelChest);
    ASSERT_TRUE(game->RequestPanel(Game::kPanelNone, 0));

    // A client asks the server; the send result is the answer.
    app->network->running = true;
    services->calls.clear();
    EXPECT_TRUE(game->RequestPanel(Game::kPanelChest, 7));
    // From here the send reports failure. The attempt is still listed, but RequestPanel passes the
    // failure on as its own result.
    services->sent = false;
    EXPECT_FALSE(game->RequestPanel(Game::kPanelNone, 0));
    EXPECT_EQ(services->calls, (Lines{"SendPanelRequest 2 7", "SendPanelRequest 0 0"}));
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelNone) << "the server's answer changes it";
}

TEST_F(Panels, AServerChecksARemotePlayersRequests)
{
    AddRemotePlayer();
    // Even closing, which a server allows, is refused while no server runs.
    EXPECT_FALSE(game->HandlePanelRequest(3, Game::kPanelNone, 0)) << "not a server";
    BeServer();
    // Shops, chests and conversations open on the server's side only.
    struct Case {
        uint8_t kind;
        int32_t target;
    };
    const Case cases[] = {
        {Game::kPanelShop, 40}, {Game::kPanelShop, -1}, {Game::kPanelChest, 7}, {Game::kPanelDialogue, 40}, {9, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.target));
        // Mode and list are reset for each case, so that a request wrongly accepted in one case
        // cannot colour the next.
        game->players[3].panelMode = Game::kPanelNone;
        services->calls.clear();
        EXPECT_FALSE(game->HandlePanelRequest(3, c.kind, c.target));
        EXPECT_EQ(game->players[3].panelMode, Game::kPanelNone);
        EXPECT_EQ(services->Count("SendPlayerPanel"), 0);
    }
    // The open chest is written straight into the slot, since the cases above show that a request
    // cannot open it.
    game->players[3].panelMode = Game::kPanelChest;
    game->players[3].panelTarget = 7;
    // Closing is always allowed; requests for the server's own or an empty slot are not.
    EXPECT_TRUE(game->HandlePanelRequest(3, Game::kPanelNone, 12345));
    // The last case of the loop cleared the list and sent nothing, so this one message belongs to
    // the close. The target 12345 is dropped and 0 is stored.
    EXPECT_EQ(services->Count("SendPlayerPanel"), 1);
    EXPECT_EQ(game->players[3].panelMode, Game::kPanelNone);
    EXPECT_EQ(game->players[3].panelTarget, 0);
    EXPECT_FALSE(game->HandlePanelRequest(0, Game::kPanelNone, 0));
    EXPECT_FALSE(game->HandlePanelRequest(5, Game::kPanelNone, 0));
    // The slots run from 0 to 15; -1 and 16 lie just outside on either side.
    EXPECT_FALSE(game->HandlePanelRequest(-1, Game::kPanelNone, 0));
    EXPECT_FALSE(game->HandlePanelRequest(16, Game::kPanelNone, 0));
}

TEST_F(Panels, RebuildingTheInventoryPage)
{
    // Another player's page is only marked.
    AddRemotePlayer();
    // With the flags cleared first, the equality below proves that the mark is the only bit set.
    game->players[3].flags = 0;
    game->RebuildInventoryPanel(3);
    EXPECT_EQ(game->players[3].flags, PlayerSlot::kRebuildInventoryPage);
    EXPECT_TRUE(services->calls.empty());

    Inventory& inventory = self->inventory;
    // The index counts from 0 and the button names from 1, so set 1 locks lqweapon2_btn.
    inventory.quickSets[0] = 1;
    inventory.equipment[kSlotWeapon].type = 2;
    inventory.belt[0].kind = kBeltItem;
    inventory.belt[0].item.type = 3;
    inventory.belt[4] = {kBeltSpell, 12, {}};
    inventory.belt[5] = {kBeltSkill, 92, {}};
    inventory.bag.InsertRange(0, 2);
    inventory.bag.data[0] = {ItemRecord{}, 0, 0};
    inventory.bag.data[0].item.type = 6;
    inventory.bag.data[1] = {ItemRecord{}, 4, 11};
    inventory.bag.data[1].item.type = 7;
    self->money = 250;
    // Slot 5 holds the skill and slot 4 the spell, so one icon must come out active and the other
    // inactive.
    game->activeBeltSlot = 5;
    game->RebuildInventoryPanel(0);

    // The order matters: all areas are emptied before anything is shown, or pictures of the
    // previous build would stay behind.
    const Lines expectedStart = {"ClearItemArea bag1dt-left_uic",      "ClearItemArea bag2dt-left_uic",
                                 "ClearItemArea bag3dt-left_uic",      "ClearItemArea bag4dt-left_uic",
                                 "ClearItemArea mapchardt-left_uic",   "ClearItemArea mapcharq1dt-left_uic",
                                 "ClearItemArea mapcharq2dt-left_uic", "ClearItemArea mapcharq3dt-left_uic",
                                 "ClearItemArea unislots_uic",         "SetBagCount 4",       
                                 "UpdateMoneyCounters 0",              "UpdateMoneyCounters 250",
                                 "SetButtonState lqweapon2_btn lock"};
    // The size is checked fatally first, because the range below reads 13 entries from the start
    // of the list.
    ASSERT_GE(services->calls.size(), expectedStart.size());
    EXPECT_EQ(Lines(services->calls.begin(), services->calls.begin() + expectedStart.size()), expectedStart);
    EXPECT_EQ(services->Count("ShowItemInSlot"), 11 + 4 + 1 + 2);
    // A place outside the bag is told by a negative first number: -1 for equipment, -3 for the
    // belt, followed by the slot. Bag items give their cell, as in 4 11 below.
    EXPECT_TRUE(services->Has("ShowItemInSlot 0 2 -1 9 own"));
    EXPECT_TRUE(services->Has("ShowItemInSlot 0 3 -3 0 own"));
    EXPECT_TRUE(services->Has("ShowBeltSpellIcon 4 inactive"));
    EXPECT_TRUE(services->Has("ShowBeltSkillIcon 5 active"));
    EXPECT_EQ(services->calls.back(), "ShowItemInSlot 0 7 4 11 own");
}

TEST_F(Panels, TheRebuildIdentifiesBagItemsInTheirCells)
{
    ItemDatabase& items = *app->items;
    ASSERT_TRUE(items.AddType(kItemRing));
    ItemRecord ring;
    // New types are added at the end, so the ring's type is the last index.
    ring.type = items.GetTypeCount() - 1;
    ring.attributes[0] = {1, 5}; // a magic ring stays unknown until identified
    self->inventory.bag.InsertRange(0, 1);
    self->inventory.bag.data[0] = {ring, 3, 12};
    ASSERT_TRUE(items.IsUnidentified(ring));
    // The bag entry and the services' own map must agree on cell 3 12, because the rebuild looks
    // at, takes and puts back the item through the services.
    services->items[{3, 12}] = ring;

    game->RebuildInventoryPanel(0); // the being cannot identify it
    EXPECT_EQ(services->Count("PlaceItem"), 0);
    services->identifies = true;
    services->calls.clear();
    game->RebuildInventoryPanel(0);
    // The ring is identified before it is taken out, and goes back into the same cell it came
    // from. Only these first four calls are compared; the drawing of the page follows them.
    EXPECT_EQ(Lines(services->calls.begin(), services->calls.begin() + 4),
              (Lines{"LookAtItem 3 12", "AutoIdentify 1 0 " + std::to_string(ring.type), "TakeItem 3 12",
                     "PlaceItem 3 12 " + std::to_string(ring.type) + " identified"}));
}

} // namespace
