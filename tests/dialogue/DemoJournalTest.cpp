// The journal and the script variables in the demo game, through the
// game's own adapters: the village's first script, the wolf's variable,
// a script that completes a quest, the key handler's "quitgame", and a save
// that keeps them all.
#include <string>

#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptVariables.h"
#include "platform/core/CodePage.h"
#include "rules/RulesEngine.h"
#include "world/items/ItemDatabase.h"
#include "world/level/LevelLinks.h"
#include "tests/app/game/DemoNewGameFixture.h"

namespace {

class DemoJournal : public apptest::DemoNewGameFixture {
protected:
    const Quest& Q(const char* id)
    {
        const int index = game->questBook->FindQuest(id);
        EXPECT_GE(index, 0) << id;
        return game->questBook->quests.data[index < 0 ? 0 : index];
    }
    int64_t Written(const char* note)
    {
        const int index = game->noteBook->FindNote(note);
        EXPECT_GE(index, 0) << note;
        return index < 0 ? 0 : game->noteBook->notes.data[index].timeWritten;
    }
};

TEST_F(DemoJournal, QuestsAndVariablesLiveThroughASave)
{
    StartDemoGame();
    ASSERT_NE(game->questBook, nullptr);
    ASSERT_NE(game->noteBook, nullptr);
    ASSERT_EQ(game->questBook->quests.count, 2u);

    // The village's first script gave the smith's quest and the arrival
    // note; the wolf's quest waits for the elder.
    EXPECT_EQ(Q("wolf").timeWritten, 0);
    EXPECT_NE(Q("supplies").timeWritten, 0);
    EXPECT_NE(Written("arrival"), 0);
    EXPECT_EQ(Written("wolftracks"), 0);
    EXPECT_EQ(Written("wolffang"), 0);

    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(player, nullptr);
    // The elder's statement gives it.
    game->Services().RunScript(levelSlot, player->index, -1, u"setquest wolf;");
    EXPECT_NE(Q("wolf").timeWritten, 0);
    const int money = player->money;
    const int experience = player->attribs.experience;

    // The wolf's death sets its variable; the quest waits for the elder to
    // hear of it, then completes by its condition, with its reward and its
    // proof note.
    game->World().SetScriptVariable(u"_wolfkilled", 1);
    EXPECT_EQ(Q("wolf").timeCompleted, 0);
    EXPECT_EQ(Written("wolffang"), 0);
    EXPECT_EQ(player->money, money);
    game->World().SetScriptVariable(u"_wolfreported", 1);
    EXPECT_NE(Q("wolf").timeCompleted, 0);
    EXPECT_NE(Written("wolffang"), 0);
    EXPECT_EQ(player->money, money + 40);
    EXPECT_GT(player->attribs.experience, experience);

    // A script statement completes the other, whose action writes a note.
    game->Services().RunScript(levelSlot, player->index, -1, u"donequest supplies;");
    EXPECT_NE(Q("supplies").timeCompleted, 0);
    EXPECT_NE(Written("ledger"), 0);
    EXPECT_EQ(player->money, money + 65);
    EXPECT_EQ(game->World().GetScriptVariable(u"_wolfkilled"), 1);

    const int64_t wolfDone = Q("wolf").timeCompleted;
    const int64_t ledger = Written("ledger");
    ASSERT_TRUE(game->SaveGame("journal")) << Log();
    SetScriptVariable(u"_wolfkilled", 0, nullptr);
    SetScriptVariable(u"_other", 3, nullptr);
    game->questBook->quests.data[0].timeCompleted = 0;

    ASSERT_TRUE(game->LoadGame("journal")) << Log();
    EXPECT_EQ(Q("wolf").timeCompleted, wolfDone);
    EXPECT_EQ(Written("ledger"), ledger);
    EXPECT_NE(Q("supplies").timeWritten, 0);
    EXPECT_EQ(game->World().GetScriptVariable(u"_wolfkilled"), 1);
    EXPECT_EQ(GlobalScriptVariables().count(u"_other"), 0u) << "a load replaces the variables";

    const std::string log = Log();
    EXPECT_EQ(log.find("doesn't exist"), std::string::npos) << log;
    EXPECT_EQ(log.find("can't be read"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error loafing"), std::string::npos) << log;
}

TEST_F(DemoJournal, ItemsAndArrivalsCheckTheConditionsAgain)
{
    StartDemoGame();
    ItemDatabase& items = *app->items;
    ASSERT_GT(items.GetTypeCount(), 0);
    const std::string typeName = items.GetType(0)->name;
    // The ledger note waits for an item of the first type.
    Note& ledger = game->noteBook->notes.data[game->noteBook->FindNote("ledger")];
    const std::u16string cond = u"playerhasitem " + CodePageToWide(typeName);
    cond.copy(ledger.cond, cond.size());
    ledger.cond[cond.size()] = 0;

    ItemRecord item;
    item.type = 0;
    item.count = 1;
    ASSERT_TRUE(app->rules->GiveItem(levelSlot, game->GetLocalPlayerBeingIndex(), item, 0));
    EXPECT_NE(Written("ledger"), 0) << "the rules engine's placement of an item with a player's being";

    // A variable set without the check is seen when a player's being
    // joins a level.
    GlobalScriptVariables()[u"_wolfkilled"] = 1;
    GlobalScriptVariables()[u"_wolfreported"] = 1;
    EXPECT_EQ(Q("wolf").timeCompleted, 0);
    Level::GetGameLink()->CheckQuestConditions();
    EXPECT_NE(Q("wolf").timeCompleted, 0);
}

TEST_F(DemoJournal, TheQuitStatementEndsTheGame)
{
    StartDemoGame();
    game->Services().RunScript(0, 0, 0, u"quitgame");
    EXPECT_EQ(game->endGameRequested, 1);
    Frame();
    EXPECT_EQ(game->state, Game::kMainMenu);
    // Ending the game forgot the journal and the variables.
    EXPECT_EQ(Q("wolf").timeWritten, 0);
    EXPECT_EQ(Written("arrival"), 0);
    EXPECT_TRUE(GlobalScriptVariables().empty());
}

} // namespace
