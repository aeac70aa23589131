// A mod archive that replaces the herb trader's dialogue by one whose parts
// include each other twice at every level (2^39 copies of her lines in one
// step): talking to her in the running game is refused with an ERROR line
// naming the file, and the game goes on.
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

class DemoModDialogue : public apptest::DemoNewGameFixture {
protected:
    // The mod's archive sorts behind the demo's own, so its files win.
    void WriteMod()
    {
        kit::KitDialogEntry greeting = kit::Line(u"n", u"wares");
        kit::KitDialogEntry answer = kit::Line(u"p", u"buy", u"trade;");
        const std::vector<uint8_t> bytes =
            kit::DialogueFileBytes(scriptkit::MultiplyingParts(40, {greeting, answer}));
        std::vector<kit::ArchiveFile> files;
        for (const char* suffix : {"_pri", "_pal", "_thi"})
            files.push_back({std::string("Local\\dlg\\trader_herbs") + suffix + ".dlg",
                             std::string(bytes.begin(), bytes.end())});
        std::string error;
        ASSERT_TRUE(kit::WriteArchive(data->path + "/zmod.dat", files, &error)) << error;
    }
    Being* BeingWithDialogue(const char* npName)
    {
        for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
            if (Being* being = level->GetBeing(i); being && std::string(being->attribs.dialogue) == npName)
                return being;
        return nullptr;
    }
    static int Count(const std::string& text, const std::string& what)
    {
        int count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
};

TEST_F(DemoModDialogue, TalkingToATraderWhosePartsMultiplyIsRefusedAndTheGameGoesOn)
{
    WriteMod();
    StartDemoGame();
    RulesEngine& rules = *app->rules;
    const int slot = game->localPlayerSlot;
    Being* player = level->GetBeing(slot);
    Being* trader = BeingWithDialogue("trader_herbs");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(trader, nullptr);
    Dialog* dialog = DialogOf(*trader);
    ASSERT_NE(dialog, nullptr) << "the mod's dialogue loads: only its parts are indexed";
    const std::string path = dialog->GetPath();
    EXPECT_NE(path.find("trader_herbs"), std::string::npos) << path;

    // A click on her asks whether the player has something to say; the
    // talk the game would start (as when she comes over by herself) is
    // refused too.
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
    EXPECT_EQ(Count(log, "ERROR: Dialog \"" + path + "\""), 1) << log;
    EXPECT_EQ(Count(log, "ERROR"), 1) << log;

    // The rest of the village talks as before.
    Being* elder = BeingWithDialogue("elder");
    ASSERT_NE(elder, nullptr);
    EXPECT_TRUE(rules.CanTalk(levelSlot, slot, elder->index, true));
    ASSERT_TRUE(rules.StartConversation(levelSlot, slot, elder->index, true));
    for (int i = 0; i < 50 && (player->behaviour.conversationState & 0x80000000u) == 0; ++i)
        Frame();
    EXPECT_EQ(game->players[slot].panelMode, 3) << "the dialogue panel";
    EXPECT_EQ(rules.shownLineCount, 3) << "the greeting and two answers";
}

} // namespace
