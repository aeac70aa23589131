// The demo's dialogues in the running game, through the game's own
// adapters: the elder's conversation answer by answer, the wolf's death
// event, the talking signpost, and the dialogue variables through a save
// and a move to the companion store and back.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/game/GameServices.h"
#include "dialogue/conversation/Dialog.h"
#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptVariables.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/dialogue/DialogueWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/items/ItemDatabase.h"
#include "world/map/MapObject.h"

namespace {

class DemoDialogue : public apptest::DemoNewGameFixture {
protected:
    Dialog* Signpost()
    {
        for (uint32_t i = 0; level->map && i < level->map->GetObjectCount(); ++i)
            if (std::string(level->map->GetObject(i).name) == "signpost")
                return DialogOf(level->map->GetObject(i).dialogue);
        return nullptr;
    }
    std::u16string View(Dialog& dialog, int line) { return dialog.GetView()[line].text; }
    int Player() { return game->GetLocalPlayerBeingIndex(); }

    // Gives the elder a dialogue of the file, written into the game folder.
    Being* ElderWith(const kit::KitDialogue& file)
    {
        Being* elder = FindBeing("elder");
        if (elder == nullptr)
            return nullptr;
        TagTableWriter::WriteBytes("probe.dlg", kit::DialogueFileBytes(file));
        auto dialog = std::make_unique<Dialog>();
        if (!dialog->Load("probe.dlg", u"Elder"))
            return nullptr;
        elder->dialog = std::move(dialog);
        return elder;
    }
};

TEST_F(DemoDialogue, TheElderTalksAnswerByAnswer)
{
    StartDemoGame();
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    Dialog* dialog = DialogOf(*elder);
    ASSERT_NE(dialog, nullptr);
    Being* player = level->GetBeing(Player());
    ASSERT_NE(player, nullptr);
    const int money = player->money;

    ASSERT_TRUE(dialog->Start(levelSlot, Player(), elder->index, true));
    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    ASSERT_EQ(dialog->GetViewCount(), 1);
    EXPECT_EQ(View(*dialog, 0).rfind(u"Elder Maren: Welcome, ", 0), 0u) << "the file's name for the speaker";

    bool end = false, trade = false;
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    EXPECT_EQ(dialog->GetVar(u"greeted"), 1);
    ASSERT_TRUE(dialog->ReadNode(true, false, false, nullptr));
    ASSERT_EQ(dialog->GetViewCount(), 3) << "the greeting and two answers; the finished quest's is hidden";
    EXPECT_EQ(View(*dialog, 1), u"Is something troubling the village?");
    EXPECT_EQ(View(*dialog, 2), u"Farewell.");

    // The wolf: the quest, money and a new dagger.
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    EXPECT_FALSE(end);
    EXPECT_EQ(player->money, money + 10);
    const int dagger = app->items->FindType("dagger");
    ASSERT_GE(dagger, 0);
    EXPECT_TRUE(player->FindItem(nullptr, dagger, -1, nullptr, nullptr, 0));
    EXPECT_NE(game->questBook->quests.data[game->questBook->FindQuest("wolf")].timeWritten, 0);

    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    ASSERT_EQ(dialog->GetViewCount(), 1);
    EXPECT_EQ(View(*dialog, 0), u"Elder Maren: A grey wolf hunts north of the square. Take this and drive it off.");
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    ASSERT_TRUE(dialog->ReadNode(true, false, false, nullptr));
    ASSERT_EQ(dialog->GetViewCount(), 2);
    EXPECT_EQ(View(*dialog, 1), u"Farewell.") << "the included part";
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    EXPECT_TRUE(end);
    EXPECT_FALSE(trade);

    // Straight after the farewell he has nothing to say by himself: he does
    // not come after the player to greet again.
    ASSERT_TRUE(dialog->Start(levelSlot, Player(), elder->index, true));
    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    EXPECT_EQ(dialog->GetViewCount(), 0);
    EXPECT_FALSE(app->rules->CanTalk(levelSlot, Player(), elder->index, true));

    // Back from the hunt, the player is greeted differently and no longer
    // offered the wolf.
    SetScriptVariable(u"_wolfkilled", 1, nullptr);
    ASSERT_TRUE(dialog->Start(levelSlot, Player(), elder->index, true));
    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    EXPECT_EQ(View(*dialog, 0), u"Elder Maren: Back again? Sit, the fire is warm.");
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    ASSERT_TRUE(dialog->ReadNode(true, false, false, nullptr));
    // The gift for the village stands last while the player has the coins.
    ASSERT_EQ(dialog->GetViewCount(), 4);
    EXPECT_EQ(View(*dialog, 1), u"The wolf is dead.");
    EXPECT_EQ(View(*dialog, 2), u"Farewell.");
    EXPECT_EQ(View(*dialog, 3), u"Take these eight coins for the village.");
    ASSERT_TRUE(dialog->SelectAnswer(1, &end, &trade));
    EXPECT_TRUE(end);

    // Then he has nothing to say by himself (he does not come after the
    // player again), and a click still finds the player's words.
    ASSERT_TRUE(dialog->Start(levelSlot, Player(), elder->index, true));
    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    EXPECT_EQ(dialog->GetViewCount(), 0);
    EXPECT_FALSE(app->rules->CanTalk(levelSlot, Player(), elder->index, true));
    ASSERT_TRUE(dialog->Start(levelSlot, Player(), elder->index, false));
    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    ASSERT_EQ(dialog->GetViewCount(), 3);
    EXPECT_EQ(View(*dialog, 1), u"Farewell.");
    EXPECT_EQ(View(*dialog, 2), u"Take these eight coins for the village.");

    int32_t weight = 0;
    EXPECT_TRUE(GetBeingDialogueVariable(*elder, "AttribIncProbability_0", &weight));
    EXPECT_EQ(weight, 1);
    EXPECT_FALSE(GetBeingDialogueVariable(*elder, "AttribIncProbability_4", &weight));

    const std::string log = Log();
    EXPECT_EQ(log.find("Error loading dialog"), std::string::npos) << log;
    EXPECT_EQ(log.find("not found in .dlt"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: Givenewitem \"dagger\" - start"), std::string::npos) << log;
}

TEST_F(DemoDialogue, TheElderHearsOfTheWolfsDeathAndTheQuestIsDone)
{
    StartDemoGame();
    Being* elder = FindBeing("elder");
    Being* wolf = FindBeing("wolf_grey");
    Being* player = level->GetBeing(Player());
    ASSERT_NE(elder, nullptr);
    ASSERT_NE(wolf, nullptr);
    ASSERT_NE(player, nullptr);
    Dialog* dialog = DialogOf(*elder);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(DialogOf(*wolf), nullptr);
    // He has greeted twice and given the quest: a click starts his talk.
    dialog->SetVar(u"greeted", 1);
    dialog->SetVar(u"welcomed", 1);
    dialog->SetVar(u"asked", 1);
    game->Services().RunScript(levelSlot, Player(), elder->index, u"setquest wolf;");
    const Quest& quest = game->questBook->quests.data[game->questBook->FindQuest("wolf")];
    ASSERT_NE(quest.timeWritten, 0);
    auto playerLines = [&] {
        std::vector<std::u16string> lines;
        EXPECT_TRUE(dialog->Start(levelSlot, Player(), elder->index, false));
        EXPECT_TRUE(dialog->ReadNode(false, false, false, nullptr));
        for (int i = 0; i < dialog->GetViewCount(); ++i)
            lines.push_back(View(*dialog, i));
        return lines;
    };
    using Lines = std::vector<std::u16string>;
    EXPECT_EQ(playerLines(), Lines{u"Farewell."}) << "the wolf lives";

    const int money = player->money;
    wolf->health = 0;
    EXPECT_TRUE(app->rules->KillBeing(levelSlot, wolf->index, Player()));
    EXPECT_EQ(GlobalScriptVariables()[u"_wolfkilled"], 1) << "the KILLED handler";
    EXPECT_EQ(quest.timeCompleted, 0) << "the quest waits for the elder";
    EXPECT_EQ(player->money, money);

    // Telling him completes it: the reward and the fang's note.
    ASSERT_EQ(playerLines(), (Lines{u"The wolf is dead.", u"Farewell."}));
    bool end = false, trade = false;
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    EXPECT_FALSE(end);
    EXPECT_NE(quest.timeCompleted, 0);
    EXPECT_EQ(player->money, money + 40);
    EXPECT_TRUE(game->noteBook->IsWritten("wolffang"));
    ASSERT_TRUE(dialog->ReadNode(false, false, false, nullptr));
    ASSERT_EQ(dialog->GetViewCount(), 1);
    EXPECT_EQ(View(*dialog, 0), u"Elder Maren: Then the north road is safe again. The hunters owe you.");
    ASSERT_TRUE(dialog->SelectAnswer(0, &end, &trade));
    EXPECT_TRUE(end);
    // Told once: the reward is not paid again (the gift for the village is
    // still offered).
    EXPECT_EQ(playerLines(), (Lines{u"Farewell.", u"Take these eight coins for the village."}));
    EXPECT_EQ(player->money, money + 40);
}

TEST_F(DemoDialogue, TheWolfsDeathAloneLeavesTheQuestAndTheSignpostTalks)
{
    StartDemoGame();
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    ASSERT_NE(DialogOf(*wolf), nullptr);
    wolf->health = 0;
    EXPECT_TRUE(app->rules->KillBeing(levelSlot, wolf->index, Player()));
    EXPECT_EQ(GlobalScriptVariables()[u"_wolfkilled"], 1) << "the KILLED handler";
    EXPECT_EQ(game->questBook->quests.data[game->questBook->FindQuest("wolf")].timeCompleted, 0)
        << "done only once the elder hears of it";

    // The archer of the watch says his word once and then leaves the
    // player alone.
    Being* archer = FindBeing("guard_archer");
    ASSERT_NE(archer, nullptr);
    Dialog* watch = DialogOf(*archer);
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(app->rules->CanTalk(levelSlot, Player(), archer->index, true));
    ASSERT_TRUE(watch->Start(levelSlot, Player(), archer->index, true));
    ASSERT_TRUE(watch->ReadNode(false, false, false, nullptr));
    ASSERT_EQ(watch->GetViewCount(), 1);
    bool end = false, trade = false;
    ASSERT_TRUE(watch->SelectAnswer(0, &end, &trade));
    EXPECT_TRUE(end);
    EXPECT_FALSE(app->rules->CanTalk(levelSlot, Player(), archer->index, true));

    Dialog* signpost = Signpost();
    ASSERT_NE(signpost, nullptr) << "the talking object got its dialogue";
    ASSERT_TRUE(signpost->Start(levelSlot, Player(), int32_t(0x10000000), true));
    ASSERT_TRUE(signpost->ReadNode(false, false, false, nullptr));
    ASSERT_EQ(signpost->GetViewCount(), 1);
    EXPECT_EQ(std::u16string(signpost->GetView()[0].text), u"Signpost: North: the hunters' road. South: the ford.");
}

TEST_F(DemoDialogue, VariablesLiveThroughASaveAndAMoveAcrossLevels)
{
    StartDemoGame();
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    DialogOf(*elder)->SetVar(u"greeted", 1);
    DialogOf(*elder)->SetVar(u"asked", 5);
    ASSERT_NE(Signpost(), nullptr);
    Signpost()->SetVar(u"read", 3);

    ASSERT_TRUE(game->SaveGame("talk")) << Log();
    DialogOf(*elder)->SetVar(u"asked", 0);
    Signpost()->SetVar(u"read", 0);
    ASSERT_TRUE(game->LoadGame("talk")) << Log();
    level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    ASSERT_NE(level, nullptr);
    elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    ASSERT_NE(DialogOf(*elder), nullptr);
    EXPECT_EQ(DialogOf(*elder)->GetVar(u"asked"), 5) << "the being record";
    ASSERT_NE(Signpost(), nullptr);
    EXPECT_EQ(Signpost()->GetVar(u"read"), 3) << "the level state";

    // To the companion store and back, by statements.
    game->Services().RunScript(levelSlot, Player(), elder->index, u"player_getnpc Elder;");
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(FindBeing("elder"), nullptr) << "the elder left the village";
    game->Services().RunScript(levelSlot, Player(), -1, u"player_putnpcto Elder village 500 500;");
    for (int i = 0; i < 5; ++i)
        Frame();
    elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr) << "and came back";
    ASSERT_NE(DialogOf(*elder), nullptr);
    EXPECT_EQ(DialogOf(*elder)->GetVar(u"asked"), 5) << "with its dialogue's variables";
    EXPECT_EQ(DialogOf(*elder)->GetVar(u"greeted"), 1);
}

TEST_F(DemoDialogue, WorldStatementsActThroughTheRulesEngine)
{
    StartDemoGame();
    Being* elder = FindBeing("elder");
    Being* player = level->GetBeing(Player());
    ASSERT_NE(elder, nullptr);
    ASSERT_NE(player, nullptr);
    const int dagger = app->items->FindType("dagger");
    ASSERT_GE(dagger, 0);
    auto run = [&](const char16_t* script) { game->Services().RunScript(levelSlot, Player(), elder->index, script); };
    auto has = [&](Being& being) { return being.FindItem(nullptr, dagger, -1, nullptr, nullptr, 0); };

    ASSERT_FALSE(has(*player));
    ASSERT_FALSE(has(*elder));
    run(u"getitem dagger;");
    EXPECT_FALSE(has(*elder)) << "nothing to take";
    run(u"givenewitem dagger;");
    ASSERT_TRUE(has(*player));
    run(u"getitem dagger;");
    EXPECT_FALSE(has(*player));
    EXPECT_TRUE(has(*elder)) << "taken from the player, given to the partner";
    run(u"giveitem dagger;");
    EXPECT_TRUE(has(*player));
    EXPECT_FALSE(has(*elder));

    // A party member hurt below what the heal takes keeps 1 health.
    run(u"join;");
    EXPECT_EQ(elder->partyLeader, Player());
    elder->health = 30;
    run(u"heal -1000;");
    EXPECT_EQ(elder->health, 1);
    run(u"heal 5;");
    EXPECT_EQ(elder->health, 6);

    // A new being at the player's position (or as near as it fits).
    int px = 0, py = 0;
    ASSERT_NE(player->gfx, nullptr);
    player->gfx->GetBasePos(&px, &py);
    int wolves = 0;
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
        wolves += level->GetBeing(i) && std::string(level->GetBeing(i)->attribs.name) == "wolf_grey";
    run(u"addbeing_pfriend wolf_grey -1 -1;");
    Being* added = nullptr;
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
        if (Being* b = level->GetBeing(i); b && std::string(b->attribs.name) == "wolf_grey" && b->partyLeader == 242)
            added = b;
    ASSERT_NE(added, nullptr);
    int wx = 0, wy = 0;
    ASSERT_NE(added->gfx, nullptr);
    added->gfx->GetBasePos(&wx, &wy);
    EXPECT_LT(std::abs(wx - px) + std::abs(wy - py), 200);
    EXPECT_TRUE(added->behaviour.groupName.empty());
}

// The huntress who joins is told by the name the player knows her by: her
// character type's display name.
TEST_F(DemoDialogue, AJoiningHuntressIsToldByHerName)
{
    StartDemoGame();
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    game->Services().RunScript(levelSlot, Player(), elder->index, u"addbeing_pfriend hunter -1 -1;");
    Being* hunter = FindBeing("hunter");
    ASSERT_NE(hunter, nullptr);
    game->Services().RunScript(levelSlot, Player(), hunter->index, u"join;");
    EXPECT_EQ(hunter->partyLeader, Player());
    DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb");
    ASSERT_NE(console, nullptr);
    std::vector<std::u16string> lines;
    for (int i = 0; i < console->GetTextPartCount(); ++i)
        lines.push_back(console->GetTextPart(i)->text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Edda joined you."), lines.end());
}

// A script of a dialogue that raises an event of that very dialogue: the
// event runs its handler and the script goes on with its next statement.
// An answer's action attacks the partner (a friend of the player's side,
// whose friends then defend it), chosen as a click chooses it.
TEST_F(DemoDialogue, AnEventRaisedInsideAnAnswersActionLetsTheActionGoOn)
{
    StartDemoGame();
    Being* player = level->GetBeing(Player());
    ASSERT_NE(player, nullptr);
    kit::KitDialogue file;
    kit::KitDialogEntry hello = kit::Line(u"n", u"", u"", {kit::Line(u"p", u"", u"playerattack; _after = 7; eod;")});
    hello.text = u"Yes?";
    hello.children[0].text = u"Have at you.";
    file.body = {hello};
    file.events = {{u"FRIENDATTACK", u"", {u"_event = 1;"}}};
    Being* elder = ElderWith(file);
    ASSERT_NE(elder, nullptr);
    elder->SetPartyLeader(242);

    RulesEngine& rules = *app->rules;
    ASSERT_TRUE(rules.StartConversation(levelSlot, Player(), elder->index, true));
    for (int i = 0; i < 50 && (player->behaviour.conversationState & 0x80000000u) == 0; ++i)
        Frame();
    ASSERT_NE(player->behaviour.conversationState & 0x80000000u, 0u);
    ASSERT_EQ(rules.answerCount, 1);
    EXPECT_FALSE(rules.ChooseDialogueAnswer(levelSlot, Player(), 0, 0)) << "eod ends the conversation";
    EXPECT_EQ(GetScriptVariable(u"_event", nullptr), 1) << "the partner's event ran";
    EXPECT_EQ(GetScriptVariable(u"_after", nullptr), 7) << "the action went on behind the event";
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
}

// The partner killed by the preact of its own entry, which runs when the
// player's hover asks whether a conversation would have lines.
TEST_F(DemoDialogue, AnEventRaisedInsideAPreactLetsThePreactGoOn)
{
    StartDemoGame();
    kit::KitDialogue file;
    kit::KitDialogEntry hello = kit::Line(u"p", u"", u"eod;");
    hello.text = u"Hello.";
    hello.preact = u"kill - elder; _after = 8;";
    file.body = {hello};
    file.events = {{u"KILLED", u"", {u"_event = 2;"}}};
    Being* elder = ElderWith(file);
    ASSERT_NE(elder, nullptr);
    EXPECT_TRUE(app->rules->CanTalkTo(levelSlot, Player(), elder->index, false));
    EXPECT_EQ(elder->health, 0);
    EXPECT_EQ(GetScriptVariable(u"_event", nullptr), 2) << "the being's event ran";
    EXPECT_EQ(GetScriptVariable(u"_after", nullptr), 8) << "the preact went on behind the event";
}

} // namespace
