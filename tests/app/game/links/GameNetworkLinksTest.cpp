// The network session's links on the demo's running game: a joining
// player's being is made in the level, and the requests the messages carry
// reach the level's beings and items and the rules engine; the rules
// engine's requests and notices leave through the game's rules session.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game/GameWorld.h"
#include "chargfx/character/CharacterGfx.h"
#include "net/NetworkLinks.h"
#include "net/state/WorldStateLinks.h"
#include "media/Sound/SoundManager.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/net/SessionKit.h"
#include "tools/kit/net/ClientFloods.h"
#include "world/beings/Being.h"
#include "world/inventory/Inventory.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

class GameNetworkLinksTest : public apptest::DemoNewGameFixture {
protected:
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

TEST_F(GameNetworkLinksTest, PlayersJoiningAgainAndAgainAddLittleToTheLog)
{
    // A peer controls how often players join: each join makes a player's
    // being (its character type and moves with it), which must not write
    // the same lines to the server's log again every time.
    StartDemoGame();
    ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", 1));
    level->RemoveBeing(1);
    const size_t before = apptest::ReadText("log.txt").size();
    for (int join = 0; join < 100; ++join) {
        ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", 1 + join % 15));
        level->RemoveBeing(1 + join % 15);
    }
    const size_t added = apptest::ReadText("log.txt").size() - before;
    EXPECT_LE(added, 100u * 2048) << apptest::ReadText("log.txt").substr(before, 4000);
    EXPECT_LE(added, 100u * 200) << "a few lines at most";
}

TEST_F(GameNetworkLinksTest, AJoiningPlayerPlacedBesideTheServersCharacterIsSentWhereItStands)
{
    StartDemoGame();
    int ls = -1, x = 0, y = 0;
    ASSERT_TRUE(links->GetServerCharacterCentre(&ls, &x, &y));
    ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", 1));
    links->PlaceBeing(levelSlot, 1, x, y);
    int bx = 0, by = 0, sx = 0, sy = 0;
    ASSERT_TRUE(game->World().GetPosition(*level, 1, &bx, &by));
    ASSERT_TRUE(game->World().GetPosition(*level, game->players[game->localPlayerSlot].beingIndex, &sx, &sy));
    EXPECT_TRUE(bx != sx || by != sy) << "pushed off the server's character";
    // The state a client is sent puts the being where it stands.
    WorldStateLinks* world = links->WorldState();
    ASSERT_NE(world, nullptr);
    uint8_t status[kCharacterStatusSize] = {};
    ASSERT_TRUE(world->GetBeingStatus(levelSlot, 1, status));
    EXPECT_EQ(status[11] | status[12] << 8, bx);
    EXPECT_EQ(status[13] | status[14] << 8, by);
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

// A remote player's request to destroy an item reaches only what it holds:
// its own being's items, not the items lying on the ground.
TEST_F(GameNetworkLinksTest, ARemotePlayerDestroysOnlyWhatItHolds)
{
    StartDemoGame();
    constexpr int kRemote = 2;
    ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", kRemote));
    PlayerSlot& remote = game->players[kRemote];
    remote.active = 1;
    remote.levelSlot = levelSlot;
    remote.beingIndex = kRemote;
    Being* own = level->GetBeing(kRemote);
    ASSERT_NE(own, nullptr);
    ASSERT_GT(level->groundItems.count, 0u);
    const uint32_t count = level->groundItems.count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t id = level->groundItems.data[i].uniqueId;
        links->DestroyItem(kRemote, 0, int32_t(id >> 32), int32_t(uint32_t(id)));
    }
    EXPECT_EQ(level->groundItems.count, count);
    // What its being carries goes: a copy of a ground item in its spare
    // weapon slot.
    own->inventory.stored[0] = level->groundItems.data[0].item;
    ItemRecord there;
    ASSERT_TRUE(app->rules->TakeItem(levelSlot, kRemote, kPlaceStoredWeapons, 0, &there, true));
    links->DestroyItem(kRemote, 1, kPlaceStoredWeapons, 0);
    EXPECT_TRUE(own->inventory.stored[0].IsEmpty());
    // The local player's Destroy button still reaches the ground.
    const uint64_t id = level->groundItems.data[0].uniqueId;
    EXPECT_TRUE(app->rules->DestroyItem(game->localPlayerSlot, 0, int32_t(id >> 32), int32_t(uint32_t(id)), false));
    EXPECT_EQ(level->groundItems.count, count - 1);
}

// The answer list's id a server sends with the lines is kept to go back
// with the answer.
TEST_F(GameNetworkLinksTest, TheAnswerListIdIsKeptToGoBackWithTheAnswer)
{
    StartDemoGame();
    const int me = game->localPlayerSlot;
    int ls = -1, being = -1;
    ASSERT_TRUE(links->GetPlayerBeing(me, &ls, &being));
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    level->GetBeing(being)->behaviour.conversationPartner = elder->index;
    links->ShowDialogueAnswers(me, 3, {1}, {u"Yes"}, 1);
    EXPECT_EQ(app->rules->receivedAnswerList, 3);
}

TEST_F(GameNetworkLinksTest, ASkillTheServerPutOnTheBeltIsShownAsASkill)
{
    StartDemoGame();
    const int me = game->localPlayerSlot;
    int ls = -1, being = -1;
    ASSERT_TRUE(links->GetPlayerBeing(me, &ls, &being));
    const BeltEntry& entry = level->GetBeing(being)->inventory.belt[3];
    links->AssignSkillToBelt(me, 3, 94);
    EXPECT_EQ(entry.kind, kBeltSkill);
    EXPECT_EQ(entry.value, 94);
    links->AssignSpellToBelt(me, 3, 12);
    EXPECT_EQ(entry.kind, kBeltSpell);
    EXPECT_EQ(entry.value, 12);
}

// The rules engine's requests and notices go through the game's rules
// session to the running session of that role, and reach the other side.
TEST_F(GameNetworkLinksTest, TheRulesSessionSendsRequestsAndNotices)
{
    StartDemoGame();
    RulesSession* rules = app->rules->GetSession();
    ASSERT_NE(rules, nullptr);
    // Without a network game nothing is sent (and nothing fails).
    rules->SendConfirmPointsRequest();
    rules->SendDialogueEnded(1);

    nettest::LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_TRUE(pair.JoinToFirstState());
    pair.host.Slot(1).levelSlot = 0;
    pair.host.Slot(1).beingIndex = 1;
    NetworkSession* own = app->network;
    const uint8_t ids[] = {4};
    const char16_t* const texts[] = {u"Farewell."};
    struct Case {
        const char* name;
        bool fromClient;
        std::function<void()> send;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"action", true, [&] { rules->SendActionRequest(6, 0, 0, 1, 2, 0, nullptr); },
         "ChooseDialogueAnswer 0 1 1 2 0"},
        {"quick weapons", true, [&] { rules->SendQuickWeaponsRequest(2); }, "SelectQuickWeapons 1 2"},
        {"use item", true, [&] { rules->SendUseItemRequest(-1, 3, -1, -1, -1); }, "UseItem 0 1 -1 3"},
        {"destroy", true, [&] { rules->SendDestroyItemRequest(1, -1, 2); }, "DestroyItem 1 1 -1 2"},
        {"spend", true, [&] { rules->SendSpendPointsRequest(2, -1, 1); }, "SpendPoints 1 2 -1 1"},
        {"confirm", true, [&] { rules->SendConfirmPointsRequest(); }, "ConfirmPointSpending 1"},
        {"started", false, [&] { rules->SendDialogueStarted(1, 20); }, "LinkConversationPartners 1 20"},
        {"answers", false, [&] { rules->SendDialogueAnswers(1, 2, ids, texts, 1, 1); },
         "ShowDialogueAnswers 1 2 4:Farewell.; 1"},
        {"ended", false, [&] { rules->SendDialogueEnded(1); }, "EndConversation 1"},
        {"quick weapons set", false, [&] { rules->SendQuickWeapons(1, 0); }, "SelectQuickWeapons 1 0"},
        {"belt skill", false, [&] { rules->SendBeltSlot(1, 5, kBeltSkill, 94); }, "AssignSkillToBelt 1 5 94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::Side& to = c.fromClient ? pair.host : pair.client;
        to.game->calls.clear();
        // A request goes out only from a client, a notice only from a server.
        app->network = c.fromClient ? pair.host.session : pair.client.session;
        c.send();
        app->network = c.fromClient ? pair.client.session : pair.host.session;
        c.send();
        app->network = own;
        ASSERT_TRUE(pair.Pump([&] { return !to.game->calls.empty(); }));
        pair.Pump([] { return false; }, nullptr, 20);
        EXPECT_EQ(to.game->calls, std::vector<std::string>{c.call});
    }
}

// A server's play-sound messages of one sound of the game's, faster than it
// ends (hostilepeers server sound-repeat): the client keeps a few copies of
// it, while the game's own plays and loads of that sound still get theirs.
TEST_F(GameNetworkLinksTest, AServersRepeatedSoundKeepsAFewCopiesAndTheGamesOwnSoundsTheirs)
{
    StartDemoGame({.sound = true});
    SoundManager* sound = app->sound;
    ASSERT_TRUE(sound != nullptr && sound->IsInitialised());
    const char* name = kit::clientfloods::kExistingSound;
    const int before = sound->GetWaveCount();
    for (int i = 0; i < 200; ++i)
        links->PlaySound(name, 1000, 0, 0);
    const int copies = sound->GetWaveCount() - before;
    EXPECT_GE(copies, 1);
    EXPECT_LE(copies, SoundManager::kMaxBusyCopies);

    RulesSession* rules = app->rules->GetSession();
    ASSERT_NE(rules, nullptr);
    rules->PlaySoundFile(name, int(SoundCategory::Ambient), 1000, 0, 0);
    EXPECT_EQ(sound->GetWaveCount(), before + copies + 1) << "the game's own play of the sound";
    const int held = sound->LoadWave(name, 0);
    EXPECT_NE(held, 0);
    EXPECT_EQ(sound->GetWaveCount(), before + copies + 2) << "a load that holds the sound";
    sound->ReleaseWave(held);
}

} // namespace
