// A conversation with the demo's elder in the running game, through the
// game's own adapters: the start, the being step that
// begins it, the answers, and the end that closes the panel and resumes.
// And a mod whose trader's dialogue asks for more than any dialogue may.
#include <filesystem>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "dialogue/conversation/Dialog.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/dialogue/MultiplyingParts.h"
#include "tools/kit/dialogue/DialogueWriter.h"
#include "tools/kit/foundation/ArchiveKit.h"

namespace {

using DemoConversation = apptest::DemoNewGameFixture;

// A mod archive in the game folder while this lives; it sorts behind the
// demo's own archives, so its files win.
class ModArchive {
public:
    ModArchive(const std::string& path, const std::vector<kit::ArchiveFile>& files) : _path(path)
    {
        std::string error;
        written = kit::WriteArchive(path, files, &error);
        EXPECT_TRUE(written) << error;
    }
    ~ModArchive() { std::filesystem::remove(_path); }
    ModArchive(const ModArchive&) = delete;
    ModArchive& operator=(const ModArchive&) = delete;
    bool written = false;

private:
    std::string _path;
};

Being* BeingWithDialogue(Level& level, const char* npName)
{
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
        if (Being* being = level.GetBeing(i); being && std::string(being->attribs.dialogue) == npName)
            return being;
    return nullptr;
}

int Occurrences(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(DemoConversation, TheElderIsTalkedToThroughTheRulesEngine)
{
    StartDemoGame();
    RulesEngine& rules = *app->rules;
    const int slot = game->localPlayerSlot;
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    Being* player = level->GetBeing(slot);
    ASSERT_NE(player, nullptr);
    const int money = player->money;

    EXPECT_TRUE(rules.CanTalk(levelSlot, slot, elder->index, true));
    ASSERT_TRUE(rules.StartConversation(levelSlot, slot, elder->index, true));
    EXPECT_EQ(player->behaviour.conversationPartner, elder->index);
    EXPECT_EQ(elder->behaviour.conversationPartner, slot);
    EXPECT_FALSE(rules.CanTalk(levelSlot, slot, elder->index, true)) << "the elder is busy";

    // The being step begins the conversation once the elder stands ready.
    for (int i = 0; i < 50 && (player->behaviour.conversationState & 0x80000000u) == 0; ++i)
        Frame();
    ASSERT_NE(player->behaviour.conversationState & 0x80000000u, 0u);
    EXPECT_EQ(game->players[slot].panelMode, 3) << "the dialogue panel";
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(rules.shownLineCount, 3) << "the greeting and two answers";
    EXPECT_EQ(rules.answerCount, 2);

    // The wolf's quest: money, then the elder's reply and the farewell.
    ASSERT_TRUE(rules.SubmitDialogueAnswer(levelSlot, slot, elder->index, 0));
    EXPECT_EQ(player->money, money + 10);
    ASSERT_TRUE(rules.AdvanceConversation(levelSlot, slot, elder->index));
    EXPECT_EQ(rules.answerCount, 1);
    EXPECT_TRUE(rules.SubmitDialogueAnswer(levelSlot, slot, elder->index, 0)) << "farewell ends the dialogue";
    rules.EndConversation(levelSlot, slot, elder->index);
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_EQ(game->players[slot].panelMode, 0);
    EXPECT_FALSE(game->IsPaused());
}

// A mod replaces the herb trader's dialogue by one whose parts include each
// other twice at every level: 2^39 copies of her lines in one step. Talking
// to her is refused with one ERROR line naming the file; the game goes on.
TEST_F(DemoConversation, ATraderWhosePartsMultiplyIsRefusedAndTheGameGoesOn)
{
    const std::vector<uint8_t> bytes = kit::DialogueFileBytes(
        scriptkit::MultiplyingParts(40, {kit::Line(u"n", u"wares"), kit::Line(u"p", u"buy", u"trade;")}));
    std::vector<kit::ArchiveFile> files;
    for (const char* suffix : {"_pri", "_pal", "_thi"})
        files.push_back(
            {std::string("Local\\dlg\\trader_herbs") + suffix + ".dlg", std::string(bytes.begin(), bytes.end())});
    const ModArchive mod(data->path + "/zmod.dat", files);
    ASSERT_TRUE(mod.written);
    StartDemoGame();
    RulesEngine& rules = *app->rules;
    const int slot = game->localPlayerSlot;
    Being* player = level->GetBeing(slot);
    Being* trader = BeingWithDialogue(*level, "trader_herbs");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(trader, nullptr);
    Dialog* dialog = DialogOf(*trader);
    ASSERT_NE(dialog, nullptr) << "the mod's dialogue loads: only its parts are indexed";
    const std::string path = dialog->GetPath();

    // A click on her asks whether the player has something to say; the talk
    // the game would start (as when she comes over by herself) is refused
    // too.
    EXPECT_EQ(rules.RequestBeingAction(levelSlot, slot, 0, trader->index, 0), 0) << "nothing to do";
    EXPECT_FALSE(rules.StartConversation(levelSlot, slot, trader->index, true));
    EXPECT_FALSE(rules.CanTalk(levelSlot, slot, trader->index, true));
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(trader->behaviour.conversationPartner, -1);
    EXPECT_EQ(game->players[slot].panelMode, 0) << "no dialogue panel";
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(dialog->GetLineCount(), 0);
    const std::string log = Log();
    EXPECT_NE(path.find("trader_herbs"), std::string::npos) << path;
    EXPECT_EQ(Occurrences(log, "ERROR: Dialog \"" + path + "\""), 1) << log;
    EXPECT_EQ(Occurrences(log, "ERROR"), 1) << log;

    // The rest of the village talks as before.
    Being* elder = BeingWithDialogue(*level, "elder");
    ASSERT_NE(elder, nullptr);
    EXPECT_TRUE(rules.CanTalk(levelSlot, slot, elder->index, true));
    ASSERT_TRUE(rules.StartConversation(levelSlot, slot, elder->index, true));
    for (int i = 0; i < 50 && (player->behaviour.conversationState & 0x80000000u) == 0; ++i)
        Frame();
    EXPECT_EQ(game->players[slot].panelMode, 3) << "the dialogue panel";
    EXPECT_EQ(rules.shownLineCount, 3) << "the greeting and two answers";
}

} // namespace
