/*
 * Checks how the engine turns text ids and arguments into messages and how it carries messages and
 * sounds to player slots. A text is looked up in the fake game's table, formatted, and then either
 * added to the local console or recorded as sent to a remote slot; sounds are recorded with a gain
 * and an offset worked out from the listener's being. Slot 0 is the local player throughout. The
 * console, sent texts and played sounds accumulate within a test, so later expectations index or
 * count past the earlier ones.
 */
#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"


namespace {

class MessageTest : public ruleskit::RulesFixture {
protected:
    // The texts cover the formatter's cases: one with a number, one without arguments, and one
    // whose %s cannot take the number it is given.
    void SetUp() override
    {
        RulesFixture::SetUp();
        game.texts["GainedXExp"] = u"You gained %d experience.";
        game.texts["Plain"] = u"Hello";
        game.texts["Bad"] = u"Broken %s text";
        game.texts["PCB_Charge"] = u"Charge";
        game.localSlot = 0;
        game.players[0].active = 1;
    }
};

TEST_F(MessageTest, ALineIsFormattedColouredAndScrolledIn)
{
    EXPECT_TRUE(engine.MessageToPlayer(0, 3, "GainedXExp", {25}));
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"You gained 25 experience.");
    EXPECT_EQ(game.console.lines[0].second, 0xFFE8A150u);
    ASSERT_EQ(game.console.scrolls.size(), 1u);
    EXPECT_EQ(game.console.scrolls[0], 500000);
}

TEST_F(MessageTest, ColourKinds)
{
    // Indexed by message kind. Kinds 0, 2, 6, 8 and 9 share the default colour, which kinds
    // outside the table, such as -1 and 255, also get.
    const uint32_t colours[] = {0xFFEED5AA, 0xFFD26B00, 0xFFEED5AA, 0xFFE8A150, 0xFFA9B800,
                                0xFF00FF00, 0xFFEED5AA, 0xFFFFC800, 0xFFEED5AA, 0xFFEED5AA};
    for (int kind = 0; kind < 10; ++kind) {
        EXPECT_EQ(GetMessageColour(kind), colours[kind]) << kind;
        engine.ShowConsoleMessage(0, kind, u"x");
        EXPECT_EQ(game.console.lines.back().second, colours[kind]) << kind;
    }
    EXPECT_EQ(GetMessageColour(-1), 0xFFEED5AAu);
    EXPECT_EQ(GetMessageColour(255), 0xFFEED5AAu);
}

TEST_F(MessageTest, TheConsoleKeepsTheNewestFiftyOneLines)
{
    for (int i = 0; i < 52; ++i) {
        const std::u16string line = u"line " + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        engine.ShowConsoleMessage(0, 0, line.c_str());
    }
    ASSERT_EQ(game.console.lines.size(), 51u);
    EXPECT_EQ(game.console.lines.front().first, u"line B0") << "the 52nd line removed the first";
    EXPECT_EQ(game.console.lines.back().first, u"line Z1");
}

TEST_F(MessageTest, AMissingTextIsLoggedAndShowsNothing)
{
    scenekit::LogCapture log;
    // Starts non-empty to show that a failed lookup clears the output instead of leaving the old
    // text in it.
    std::u16string out = u"old";
    EXPECT_FALSE(engine.FormatLocalizedText(out, "NoSuchText"));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(engine.MessageToPlayer(0, 1, "NoSuchText"));
    EXPECT_FALSE(engine.MessageToAllPlayers(1, "NoSuchText"));
    EXPECT_TRUE(game.console.lines.empty());
    EXPECT_TRUE(log.Contains("ERROR: Localized text not found (id: NoSuchText) (error in file Local\\texts.txt)"));
}

TEST_F(MessageTest, ATextThatDoesNotFitItsArgumentsIsShownRaw)
{
    scenekit::LogCapture log;
    // A mismatch still counts as delivered: the player sees the unformatted text and the log names
    // the id.
    EXPECT_TRUE(engine.MessageToPlayer(0, 1, "Bad", {7})); // %s given a number
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"Broken %s text");
    EXPECT_TRUE(log.Contains("Bad"));
    EXPECT_TRUE(engine.MessageToPlayer(0, 1, "GainedXExp")) << "too few arguments";
    EXPECT_EQ(game.console.lines[1].first, u"You gained %d experience.");
}

TEST_F(MessageTest, LongMessagesAreCut)
{
    // Longer than the limit, so the shown line must have exactly kMessageLimit characters.
    std::u16string big(12000, u'x');
    game.texts["Big"] = big;
    EXPECT_TRUE(engine.MessageToPlayer(0, 0, "Big"));
    EXPECT_EQ(game.console.lines[0].first.size(), RulesEngine::kMessageLimit);
}

TEST_F(MessageTest, RemotePlayersGetTheFormattedTextOnlyFromAServer)
{
    // Slot 3 is active but not local, so its messages can only go over the network. The flags are
    // then switched on one at a time, from single player to client to server.
    game.players[3].active = 1;
    // A single-player game with a stray slot, then a client: nothing is sent, success is reported.
    EXPECT_TRUE(engine.MessageToPlayer(3, 2, "Plain"));
    game.network = true;
    EXPECT_TRUE(engine.MessageToPlayer(3, 2, "Plain"));
    EXPECT_TRUE(game.sentTexts.empty());
    game.server = true;
    EXPECT_TRUE(engine.MessageToPlayer(3, 2, "GainedXExp", {4}));
    ASSERT_EQ(game.sentTexts.size(), 1u);
    EXPECT_EQ(game.sentTexts[0].slot, 3);
    EXPECT_EQ(game.sentTexts[0].kind, 2);
    // The number is already filled in, so the receiver gets finished text rather than an id and
    // arguments.
    EXPECT_EQ(game.sentTexts[0].text, u"You gained 4 experience.");
    EXPECT_TRUE(engine.ShowConsoleMessage(16, 0, u"x"));
    EXPECT_TRUE(engine.ShowConsoleMessage(-7, 0, u"x"));
    EXPECT_EQ(game.sentTexts.size(), 1u) << "slots outside 0..15 are never sent to";
    EXPECT_TRUE(game.console.lines.empty());

    // The active slots are 0 and 3: one line goes to the local console and one more text is sent,
    // from 1 to 2.
    EXPECT_TRUE(engine.MessageToAllPlayers(6, "Plain"));
    EXPECT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.sentTexts.size(), 2u);
}

TEST_F(MessageTest, WithoutAConsoleNothingIsShown)
{
    game.hasConsole = false;
    // A missing console is not a failure to the caller.
    EXPECT_TRUE(engine.MessageToPlayer(0, 0, "Plain"));
}

TEST_F(MessageTest, PositionedSoundsFadeWithDistance)
{
    Level& level = MakeLevel(1, {"................................"});
    // Both beings and the sounds share y = 10, so distances are purely horizontal.
    AddBeing(level, 0, 100, 10);
    AddBeing(level, 3, 600, 10);
    SetPlayer(0, level, 0);
    SetPlayer(3, level, 3, false);

    EXPECT_TRUE(engine.PlaySoundForPlayer(0, "hit", 3, 400, 10));
    ASSERT_EQ(game.played.size(), 1u);
    EXPECT_EQ(game.played[0].slot, -1);
    EXPECT_EQ(game.played[0].category, 3);
    // The gain is 1000 minus the distance: 400 - 100 = 300 leaves 700. dx keeps its sign, positive
    // to the listener's right.
    EXPECT_DOUBLE_EQ(game.played[0].gain, 700);
    EXPECT_DOUBLE_EQ(game.played[0].dx, 300);

    EXPECT_TRUE(engine.PlaySoundForPlayer(0, "far", 3, 1100, 10));
    // At 1100 - 100 = 1000 the gain reaches 0, yet the sound is still played and reported as a
    // success.
    EXPECT_DOUBLE_EQ(game.played[1].gain, 0) << "1000 pixels or more";

    EXPECT_TRUE(engine.PlaySoundForPlayer(3, "hit", 3, 400, 10));
    EXPECT_EQ(game.played[2].slot, 3) << "another player's sound goes over the network";
    // Measured from the being of slot 3: 600 - 400 = 200, so 800.
    EXPECT_DOUBLE_EQ(game.played[2].gain, 800);

    EXPECT_FALSE(engine.PlaySoundForPlayer(16, "hit", 3, 0, 0));
    EXPECT_FALSE(engine.PlaySoundForPlayer(-1, "hit", 3, 0, 0));
    game.players[5].active = 1;
    EXPECT_FALSE(engine.PlaySoundForPlayer(5, "hit", 3, 0, 0)) << "no controlled being";
    // One active player without a being makes the whole call report failure, even though slots 0
    // and 3 could hear it.
    EXPECT_FALSE(engine.PlaySoundForAllPlayers("all", 3, 0, 0));
    game.players[5].active = 0;
    // Drops the earlier sounds, so that the count below is one for slot 0 and one for slot 3.
    game.played.clear();
    EXPECT_TRUE(engine.PlaySoundForAllPlayers("all", 3, 0, 0));
    EXPECT_EQ(game.played.size(), 2u);
}

} // namespace
