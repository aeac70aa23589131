// Conversations on small written dialogues: starting and refusing, the
// dialogue box's lines, colours and scrolling, answers, pass-through nodes,
// the end with and without a trade, and what a server sends a remote player.
#include <string>
#include <vector>

#include "dialogue/conversation/Dialog.h"
#include "dialogue/script/ScriptHost.h"
#include "rules/interaction/ConversationLinks.h"
#include "tests/dialogue/ScriptKit.h"
#include "tests/rules/RulesKit.h"
#include "tools/kit/dialogue/DialogueWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using kit::KitDialogEntry;
using kit::KitDialogue;

// Builds one dialogue node. In these tests the tag "n" marks a line of the partner and "p" an
// answer of the player, and the children are what may follow. An empty text alone does not make a
// partner's line textless; tests that need that also clear hasText.
KitDialogEntry Text(const std::u16string& tag, const std::u16string& text, const std::u16string& action = u"",
                    std::vector<KitDialogEntry> children = {})
{
    KitDialogEntry entry = kit::Line(tag, u"", action, std::move(children));
    entry.text = text;
    return entry;
}

// The rules session with a dialogue box, the autosave, the pause and the
// messages to remote players recorded.
class TalkSession : public ruleskit::FakeRulesSession, public RulesConversationLinks {
public:
    // The colour stays 0 until the engine highlights the part, so a line that was added but not
    // coloured shows up in a comparison of colours.
    struct Part {
        std::u16string text;
        uint32_t colour = 0;
    };
    bool HasDialogueBox() override { return box; }
    // Counts the calls as well, so a test can tell that the box was left alone and not emptied and
    // filled again with equal lines.
    void ClearDialogueBox() override
    {
        parts.clear();
        offset = 0;
        ++clears;
    }
    int GetDialogueBoxPartCount() override { return int(parts.size()); }
    void AddDialogueBoxPart(const char16_t* text) override { parts.push_back({text, 0}); }
    // The parts behind the removed one move down by one, so a caller that removes several has to
    // allow for the shifted numbers. The part must exist; unlike in the highlighting below, the
    // index is not checked.
    void RemoveDialogueBoxPart(int part) override { parts.erase(parts.begin() + part); }
    void HighlightDialogueBoxPart(int part, uint32_t argb) override { parts.at(size_t(part)).colour = argb; }
    // Gives each part a height of 10, so a scroll target names the part it was computed from: 20
    // is part 2.
    int GetDialogueBoxPartScrollPos(int part) override { return part * 10; }
    // Records the target and leaves the offset as it is, which keeps jumps to new lines apart from
    // the scrolling by the edge bands.
    void ScrollDialogueBoxTo(int to, float) override { scrolledTo = to; }
    int GetDialogueBoxScrollOffset() override { return offset; }
    void SetDialogueBoxScrollOffset(int to) override { offset = to; }
    // A value from 0 up is a part, -1 is neither part nor band, -2 is the top band and -3 the
    // bottom one.
    int GetDialogueBoxPartUnderCursor() override { return underCursor; }
    bool SaveGame(const char* name) override
    {
        saves.push_back(name);
        return true;
    }
    void Pause(int reason) override { pauses.push_back(reason); }
    void Resume(int reason) override { resumes.push_back(reason); }
    // Copies the bytes, so that a message can still be compared after the sender's buffer is gone.
    bool SendDialogueMessage(int slot, const uint8_t* data, size_t size) override
    {
        sent.push_back({slot, std::vector<uint8_t>(data, data + size)});
        return true;
    }

    std::vector<std::u16string> Texts() const
    {
        std::vector<std::u16string> out;
        for (const Part& p : parts)
            out.push_back(p.text);
        return out;
    }
    std::vector<uint32_t> Colours() const
    {
        std::vector<uint32_t> out;
        for (const Part& p : parts)
            out.push_back(p.colour);
        return out;
    }

    // The starting values of -1 mean that nothing has been scrolled to and nothing lies under the
    // cursor.
    bool box = true;
    std::vector<Part> parts;
    int offset = 0, scrolledTo = -1, underCursor = -1, clears = 0;
    std::vector<std::string> saves;
    std::vector<int> pauses, resumes;
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;
};

using V = std::vector<std::u16string>;
using C = std::vector<uint32_t>;
// The colours tell a line's role: a partner's line awaiting an answer, an answer on offer, the
// answer hovered or chosen, and a partner's line that has been answered.
constexpr uint32_t kPartner = 0xFFE9D098, kAnswer = 0xFFF4EECF, kChosen = 0xFFFFC800, kAnswered = 0xFFDAB978;

class Conversation : public ruleskit::RulesFixture {
protected:
    // Replaces the base fixture's session and the script host with recording ones that share one
    // level, then places the player's being 0 and the elder, being 20. Player slot 0 and being 0
    // are linked in both directions, and the script host is told of the same pairing.
    void SetUp() override
    {
        RulesFixture::SetUp();
        // The host is global, so the previous one is kept and put back in TearDown; otherwise
        // later tests would reach a destroyed object.
        previousHost = SetScriptHost(&host);
        // Script variables outlive a test. They are cleared before and after, so that a value set
        // by an earlier dialogue cannot pass a check here.
        ClearGlobalScriptVariables();
        talk.items = &db;
        engine.SetSession(&talk);
        level = &MakeLevel(0, {"..........", "..........", ".........."});
        talk.levels[0] = host.levels[0] = level;
        player = &AddBeing(*level, 0, 60, 30);
        elder = &AddBeing(*level, 20, 100, 30);
        talk.players[0].active = 1;
        talk.players[0].levelSlot = 0;
        talk.players[0].beingIndex = 0;
        player->playerSlot = 0;
        talk.localSlot = 0;
        host.players[0] = {0, 0};
    }
    void TearDown() override
    {
        // The session drops its pointer to the level before the base fixture tears down.
        talk.levels[0] = nullptr;
        ClearGlobalScriptVariables();
        SetScriptHost(previousHost);
        RulesFixture::TearDown();
    }
    // Gives the being a dialogue of the file.
    Dialog& GiveDialogue(Being& being, const KitDialogue& file)
    {
        // The name comes from the being's index, so two beings get separate files; being 20 has
        // "talk20.dlg". A second call for the same being overwrites its file and replaces its
        // dialogue, which ends the reference returned before.
        const std::string name = "talk" + std::to_string(being.index) + ".dlg";
        TagTableWriter::WriteBytes(name.c_str(), kit::DialogueFileBytes(file));
        auto dialog = std::make_unique<Dialog>();
        EXPECT_TRUE(dialog->Load(name.c_str(), u"Elder"));
        // Taken before the pointer is moved away. The move hands over ownership and leaves the
        // object where it is, so the reference stays good as long as the being keeps this
        // dialogue.
        Dialog& result = *dialog;
        being.dialog = std::move(dialog);
        return result;
    }
    // Hello, then three answers: more talk, farewell (end) and the shop (trade).
    static KitDialogue Greeting()
    {
        KitDialogue file;
        // The answers are numbered from 0 in the order written: 0 leads on, 1 ends the talk, 2
        // ends it with a trade, and 3 is already past the last.
        file.body = {Text(u"n", u"Hello there.", u"", {
            Text(u"p", u"Tell me more.", u"", {Text(u"n", u"There is little to tell.", u"", {
                Text(u"p", u"Goodbye.", u"eod;")})}),
            Text(u"p", u"Farewell.", u"eod;"),
            Text(u"p", u"Show me your wares.", u"trade;"),
        })};
        return file;
    }
    // Linking comes first and showing the lines second, and the second step is not tried when the
    // first is refused. The last argument of the start lets the partner open the talk; false lets
    // the player open it.
    bool StartAndBegin()
    {
        return engine.StartConversation(0, 0, 20, true) && engine.BeginConversation(0, 0, 20);
    }
    // This machine becomes a server without a player of its own in slot 0,
    // and player 3, playing being 3 of the level, is a remote one.
    Being& BecomeServerOfRemotePlayer()
    {
        // The local slot stays 0, so player 3 counts as another machine's player. Slot 0 is made
        // inactive, as on a server without a player of its own.
        talk.network = talk.server = true;
        talk.players[0].active = 0;
        talk.players[3].active = 1;
        talk.players[3].levelSlot = 0;
        talk.players[3].beingIndex = 3;
        Being& remote = AddBeing(*level, 3, 60, 50);
        remote.playerSlot = 3;
        host.players[3] = {0, 3};
        return remote;
    }

    scriptkit::FakeHost host;
    ScriptHost* previousHost = nullptr;
    TalkSession talk;
    Level* level = nullptr;
    Being* player = nullptr;
    Being* elder = nullptr;
};

TEST_F(Conversation, AnExchangeIsShownAnsweredAndEnded)
{
    GiveDialogue(*elder, Greeting());
    // A leftover line from some earlier talk, there to show that linking the partners empties the
    // box before any new line is added.
    talk.parts = {{u"old", 0}};
    ASSERT_TRUE(engine.StartConversation(0, 0, 20, true));
    EXPECT_EQ(talk.saves, std::vector<std::string>{"AutoSave-Dialog"});
    EXPECT_EQ(player->behaviour.conversationPartner, 20);
    EXPECT_EQ(elder->behaviour.conversationPartner, 0);
    EXPECT_EQ(player->behaviour.conversationState, 0u) << "linked, waiting to begin";
    EXPECT_TRUE(talk.parts.empty()) << "the box is emptied when the partners are linked";

    ASSERT_TRUE(engine.BeginConversation(0, 0, 20));
    EXPECT_EQ(player->behaviour.conversationState, 0x80000000u);
    EXPECT_EQ(elder->behaviour.conversationState, 0x80000000u);
    EXPECT_EQ(talk.Texts(), (V{u"Elder: Hello there.", u"Tell me more.", u"Farewell.", u"Show me your wares."}));
    EXPECT_EQ(talk.Colours(), (C{kPartner, kAnswer, kAnswer, kAnswer}));
    // This is a part number in the box and not an answer number: part 0 is the partner's line, so
    // the first answer is part 1.
    EXPECT_EQ(engine.firstSelectableAnswer, 1);
    EXPECT_EQ(engine.answerCount, 3);
    EXPECT_EQ(talk.scrolledTo, 0) << "to the first part just added";
    ASSERT_FALSE(talk.panels.empty());
    // The three values are the player slot, the panel and a being. Panel 3 is the dialogue, 4 the
    // shop with the trading partner's index, and 0 closes the panel.
    EXPECT_EQ(talk.panels.back(), (std::array<int, 3>{0, 3, 0}));
    EXPECT_EQ(talk.pauses, std::vector<int>{1});

    // Cuts the answers that were not chosen and recolours the remaining two lines. It is called
    // before the answer is submitted, while the box still holds the lines the number refers to.
    engine.KeepChosenAnswer(0);
    EXPECT_EQ(talk.Texts(), (V{u"Elder: Hello there.", u"Tell me more."}));
    EXPECT_EQ(talk.Colours(), (C{kAnswered, kChosen}));
    // Returns true both here, where the talk goes on, and below, where the dialogue has ended. The
    // result means that the answer was taken and says nothing about what follows.
    ASSERT_TRUE(engine.SubmitDialogueAnswer(0, 0, 20, 0));
    ASSERT_TRUE(engine.AdvanceConversation(0, 0, 20));
    EXPECT_EQ(talk.Texts(), (V{u"Elder: Hello there.", u"Tell me more.", u"Elder: There is little to tell.",
                               u"Goodbye."}))
        << "the history stays above";
    EXPECT_EQ(talk.Colours(), (C{kAnswered, kChosen, kPartner, kAnswer}));
    // Parts 0 and 1 are the history and part 2 is the partner's new line, so the first answer is
    // part 3. The box scrolls to part 2, at 2 * 10 = 20.
    EXPECT_EQ(engine.firstSelectableAnswer, 3);
    EXPECT_EQ(talk.scrolledTo, 20);

    EXPECT_TRUE(engine.SubmitDialogueAnswer(0, 0, 20, 0)) << "the dialogue ended";
    engine.EndConversation(0, 0, 20);
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_EQ(talk.panels.back(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(talk.resumes, std::vector<int>{1});
}

TEST_F(Conversation, AnAnswerPastTheLastEndsTheConversation)
{
    GiveDialogue(*elder, Greeting());
    ASSERT_TRUE(StartAndBegin());
    // The greeting has answers 0 to 2, so 3 is the first number beyond them.
    EXPECT_TRUE(engine.SubmitDialogueAnswer(0, 0, 20, 3));
    EXPECT_TRUE(engine.SubmitDialogueAnswer(0, 0, 20, 0)) << "the ended flag stays until the next link";
    EXPECT_FALSE(engine.SubmitDialogueAnswer(0, 16, 20, 0)) << "no such player slot";
}

TEST_F(Conversation, ATradeEndingOpensTheShopAndKeepsThePause)
{
    GiveDialogue(*elder, Greeting());
    ASSERT_TRUE(StartAndBegin());
    EXPECT_TRUE(engine.SubmitDialogueAnswer(0, 0, 20, 2));
    engine.EndConversation(0, 0, 20);
    EXPECT_EQ(talk.panels.back(), (std::array<int, 3>{0, 4, 20}));
    EXPECT_TRUE(talk.resumes.empty()) << "leaving the shop resumes the game";
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
}

TEST_F(Conversation, StartsAreRefusedWithNothingChangedButTheAutosave)
{
    // No dialogue.
    EXPECT_FALSE(engine.StartConversation(0, 0, 20, true));
    EXPECT_FALSE(engine.CanTalk(0, 0, 20, true));
    EXPECT_FALSE(engine.CanTalkTo(0, 0, 20, false));
    EXPECT_EQ(talk.saves.size(), 1u);
    EXPECT_EQ(player->behaviour.conversationPartner, -1);

    GiveDialogue(*elder, Greeting());
    // The last argument of true skips the question of whether the partner perceives the player;
    // with false, the relation from the elder to the player must have its seen flag.
    EXPECT_FALSE(engine.CanTalk(0, 0, 20, false)) << "the elder does not perceive the player";
    EXPECT_TRUE(engine.CanTalk(0, 0, 20, true));
    level->relations[20][0] |= kRelationSeen;
    EXPECT_TRUE(engine.CanTalk(0, 0, 20, false));
    EXPECT_FALSE(engine.CanTalkTo(0, 0, 20, true)) << "it reads the player's opening lines; the elder opens";

    // A partner already talking.
    elder->behaviour.conversationPartner = 5;
    EXPECT_FALSE(engine.StartConversation(0, 0, 20, true));
    EXPECT_FALSE(engine.CanTalk(0, 0, 20, true));
    EXPECT_FALSE(engine.CanTalkTo(0, 0, 20, false));
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_TRUE(talk.panels.empty());
}

TEST_F(Conversation, CanTalkToKeepsItsAnswerForAHundredMilliseconds)
{
    // The dialogue opens with a line of the player, which is what CanTalkTo looks for.
    KitDialogue file;
    file.body = {Text(u"p", u"Hello?", u"eod;")};
    Dialog& dialog = GiveDialogue(*elder, file);
    engine.clock = 1000;
    EXPECT_TRUE(engine.CanTalkTo(0, 0, 20, true));
    // The stored answer is made wrong on purpose, so that the returned value tells whether it was
    // read back or worked out anew. At 1099, 99 ms after the test, it is still read back; at 1100
    // the hundred are over and a fresh test restores true.
    dialog.cachedCanTalk = 0; // a changed answer shows only after a fresh test
    engine.clock = 1099;
    EXPECT_FALSE(engine.CanTalkTo(0, 0, 20, true));
    engine.clock = 1100;
    EXPECT_TRUE(engine.CanTalkTo(0, 0, 20, true));
}

TEST_F(Conversation, AnEmptyAnswerIsPassedThrough)
{
    // The player speaks first with a single empty answer: it is chosen at
    // once and the partner's reply shows.
    KitDialogue file;
    // Three levels deep: an empty answer, the partner's reply and a real answer. The empty one
    // takes no part in the box, so the reply is part 0 and the first answer part 1.
    file.body = {Text(u"p", u"", u"", {Text(u"n", u"Finally.", u"", {Text(u"p", u"Yes.", u"eod;")})})};
    GiveDialogue(*elder, file);
    ASSERT_TRUE(engine.StartConversation(0, 0, 20, false));
    ASSERT_TRUE(engine.BeginConversation(0, 0, 20));
    EXPECT_EQ(talk.Texts(), (V{u"Elder: Finally.", u"Yes."}));
    EXPECT_EQ(engine.firstSelectableAnswer, 1);
}

TEST_F(Conversation, AFailingDialogueEndsTheConversation)
{
    KitDialogue file;
    // The partner is asked to open but the dialogue holds an answer only. Linking does not look at
    // the lines, so the failure shows when the talk begins, and that call must undo the link
    // itself.
    file.body = {Text(u"p", u"Only an answer.", u"eod;")};
    GiveDialogue(*elder, file);
    ASSERT_TRUE(engine.StartConversation(0, 0, 20, true));
    EXPECT_FALSE(engine.BeginConversation(0, 0, 20)) << "the partner has nothing to say";
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_TRUE(talk.parts.empty());
}

TEST_F(Conversation, TheBoxScrollsByItsEdgeBandsAndColoursTheHoveredAnswer)
{
    GiveDialogue(*elder, Greeting());
    ASSERT_TRUE(StartAndBegin());
    // The update acts only while the player's panel is the dialogue, and the session records panel
    // changes without setting this mode, so it is set by hand.
    talk.players[0].panelMode = 3;
    talk.underCursor = 2;
    engine.UpdateDialogueBox();
    EXPECT_EQ(talk.Colours(), (C{kPartner, kAnswer, kChosen, kAnswer}));
    // Moving from an answer to the partner's line must give the answer back its plain colour and
    // leave the partner's line as it was.
    talk.underCursor = 0;
    engine.UpdateDialogueBox();
    EXPECT_EQ(talk.Colours(), (C{kPartner, kAnswer, kAnswer, kAnswer})) << "the partner's line is no answer";

    struct Step {
        int under;
        int64_t clock;
        int offset;
    };
    const Step steps[] = {
        {-2, 1000, -1},  // one pixel at first
        {-2, 1005, -1},  // at most 10 ms: nothing
        {-2, 1035, -4},  // 35 ms: three steps
        {-2, 5000, -24}, // never more than 20 in a frame
        {-1, 5100, -24}, // off the bands: stops
        {-3, 5200, -23}, // the bottom band starts again with one pixel
        {-3, 5230, -20},
    };
    // The steps build on the offset and time left by the ones before, so their order matters. Each
    // full 10 ms is one pixel: 35 ms give 3, the 3965 ms until 5000 would give 396 and are cut to
    // 20, and 30 ms in the bottom band give 3 the other way. Leaving the bands forgets the time,
    // so 5200 begins again with a single pixel.
    for (const Step& s : steps) {
        talk.underCursor = s.under;
        engine.clock = s.clock;
        engine.UpdateDialogueBox();
        EXPECT_EQ(talk.offset, s.offset) << s.clock;
    }

    // The cursor is in the top band and much time has passed, so an unchanged offset can only come
    // from the closed panel.
    talk.players[0].panelMode = 0;
    talk.underCursor = -2;
    engine.clock = 9000;
    engine.UpdateDialogueBox();
    EXPECT_EQ(talk.offset, -20) << "only while the dialogue panel is open";
}

TEST_F(Conversation, AServerKeepsARemotePlayersBoxInStep)
{
    GiveDialogue(*elder, Greeting());
    BecomeServerOfRemotePlayer();

    ASSERT_TRUE(engine.StartConversation(0, 3, 20, true));
    ASSERT_EQ(talk.sent.size(), 1u);
    EXPECT_EQ(talk.sent[0].first, 3);
    // The first byte is 14 in all dialogue messages here and the second names the step: 0 links
    // the partners, 1 brings lines and 2 ends the talk. The 20 is the elder's index.
    EXPECT_EQ(talk.sent[0].second, (std::vector<uint8_t>{14, 0, 20, 0, 0, 0}));

    ASSERT_TRUE(engine.BeginConversation(0, 3, 20));
    ASSERT_EQ(talk.sent.size(), 2u);
    // Refers into the list of sent messages, so it must not be used once another message has been
    // recorded.
    const std::vector<uint8_t>& lines = talk.sent[1].second;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], 14);
    EXPECT_EQ(lines[1], 1);
    EXPECT_EQ(lines[3], 4) << "line count";
    EXPECT_EQ(lines[4], 3) << "answer count";
    const size_t texts = std::u16string(u"Elder: Hello there.").size() + std::u16string(u"Tell me more.").size()
                         + std::u16string(u"Farewell.").size() + std::u16string(u"Show me your wares.").size();
    // Five bytes of header, three for each line and two for each UTF-16 unit, without terminators.
    // The four texts have 19 + 13 + 9 + 19 = 60 units, which makes 5 + 12 + 120 = 137 bytes.
    EXPECT_EQ(lines.size(), 5 + 4 * 3 + 2 * texts);
    EXPECT_TRUE(talk.parts.empty()) << "the server's own box is untouched";
    EXPECT_TRUE(talk.pauses.empty());

    engine.EndConversation(0, 3, 20);
    ASSERT_EQ(talk.sent.size(), 3u);
    EXPECT_EQ(talk.sent[2].second, (std::vector<uint8_t>{14, 2}));
    EXPECT_TRUE(talk.panels.empty() || talk.panels.back()[0] != 0);
}

TEST_F(Conversation, ARemotePlayersTalkLeavesTheHostsOpenTalkWhole)
{
    // The host (slot 0) talks with the elder; on its server the archer
    // greets player 3, whose talk starts, is shown and ends meanwhile.
    GiveDialogue(*elder, Greeting());
    Being& archer = AddBeing(*level, 21, 140, 30);
    GiveDialogue(archer, Greeting());
    // Unlike in BecomeServerOfRemotePlayer, slot 0 stays active here, because the host takes part
    // with a talk of its own.
    talk.network = talk.server = true;
    talk.players[3].active = 1;
    talk.players[3].levelSlot = 0;
    talk.players[3].beingIndex = 3;
    AddBeing(*level, 3, 60, 50).playerSlot = 3;
    host.players[3] = {0, 3};
    ASSERT_TRUE(StartAndBegin());
    // Copies of the host's box and counters. The remote talk runs through the same engine object,
    // so anything it wrote to the shared members would show as a difference afterwards.
    const V texts = talk.Texts();
    const C colours = talk.Colours();
    const int first = engine.firstSelectableAnswer, shown = engine.shownLineCount, answers = engine.answerCount;
    const int clears = talk.clears;
    const size_t panels = talk.panels.size();

    ASSERT_TRUE(engine.StartConversation(0, 3, 21, true));
    ASSERT_TRUE(engine.BeginConversation(0, 3, 21));
    // Returns true while the talk goes on and false once it has ended or the answer was refused,
    // unlike SubmitDialogueAnswer.
    ASSERT_TRUE(engine.ChooseDialogueAnswer(0, 3, 0, 0));
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 3, 0, 0)) << "Goodbye ends the remote talk";
    EXPECT_EQ(archer.behaviour.conversationPartner, -1);
    EXPECT_EQ(talk.sent.size(), 4u) << "linked, two showings and the end, all sent to player 3";

    EXPECT_EQ(talk.clears, clears) << "the host's box is not emptied for another player's talk";
    EXPECT_EQ(talk.Texts(), texts);
    EXPECT_EQ(talk.Colours(), colours);
    EXPECT_EQ(engine.firstSelectableAnswer, first);
    EXPECT_EQ(engine.shownLineCount, shown);
    EXPECT_EQ(engine.answerCount, answers);
    EXPECT_EQ(talk.panels.size(), panels) << "nor its panel opened or closed";
    EXPECT_TRUE(talk.resumes.empty()) << "nor its talk's pause let go";

    // The host's talk goes on and ends by its own answers.
    EXPECT_TRUE(engine.ChooseDialogueAnswer(0, 0, 0, 0));
    EXPECT_EQ(talk.Texts(), (V{u"Elder: Hello there.", u"Tell me more.", u"Elder: There is little to tell.",
                               u"Goodbye."}));
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, 0, 0));
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(talk.panels.back(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(talk.resumes, std::vector<int>{1});
}

// On a server the world goes on while a player talks: a being with
// something to say leaves a player's character that talks (or trades)
// already alone, neither coming up to it nor drawing it into a talk of its
// own once there. The talk going on keeps its partner, who takes the
// player's next answer; the being's talk would have taken it over and left
// the elder bound to a player no longer talking to him.
TEST_F(Conversation, ABeingWithSomethingToSayLeavesARunningTalkAlone)
{
    GiveDialogue(*elder, Greeting());
    Being& archer = AddBeing(*level, 21, 140, 30);
    GiveDialogue(archer, Greeting());
    Being& remote = BecomeServerOfRemotePlayer();
    level->relations[21][3] |= kRelationSeen;
    // Shows that nothing else stands in the way, so the refusals further down are due to the
    // running talk alone.
    ASSERT_TRUE(engine.CanTalk(0, 3, 21, false)) << "the archer comes to a player who does not talk";
    ASSERT_TRUE(engine.StartConversation(0, 3, 20, true));
    ASSERT_TRUE(engine.BeginConversation(0, 3, 20));
    const size_t sent = talk.sent.size();

    EXPECT_FALSE(engine.CanTalk(0, 3, 21, false));
    EXPECT_FALSE(engine.StartConversation(0, 3, 21, true));
    EXPECT_EQ(remote.behaviour.conversationPartner, 20);
    EXPECT_EQ(elder->behaviour.conversationPartner, 3);
    EXPECT_EQ(archer.behaviour.conversationPartner, -1);
    EXPECT_EQ(talk.sent.size(), sent) << "the player is sent no other talk";
    ASSERT_TRUE(engine.ChooseDialogueAnswer(0, 3, 0, 0));
    // Exactly one message follows the answer, and its step byte is 1: the elder still holds the
    // talk and shows his next lines.
    ASSERT_EQ(talk.sent.size(), sent + 1);
    EXPECT_EQ(talk.sent.back().second[1], 1) << "the elder's next lines";

    // A trade holds the character as well.
    engine.EndConversation(0, 3, 20);
    // Sets the character's link by hand, as during a trade. The elder's own link is already gone,
    // so the refusals rest on the player's side of it.
    remote.behaviour.conversationPartner = 20;
    EXPECT_FALSE(engine.CanTalk(0, 3, 21, false));
    EXPECT_FALSE(engine.StartConversation(0, 3, 21, true));
    EXPECT_EQ(archer.behaviour.conversationPartner, -1);
}

TEST_F(Conversation, EmptyNodesThatLeadBackEndTheConversationWithAnError)
{
    // The partner's line without text and the player's empty answer both
    // restart the dialogue: nothing would ever be shown.
    scenekit::LogCapture log;
    KitDialogEntry silent = Text(u"n", u"", u"back -1;");
    silent.hasText = false;
    KitDialogue file;
    file.body = {silent, Text(u"p", u"", u"back -1;")};
    GiveDialogue(*elder, file);
    ASSERT_TRUE(engine.StartConversation(0, 0, 20, true));
    // Returning at all is part of the check: both nodes lead back to the start, and without a
    // guard against the loop this call would not come back.
    EXPECT_FALSE(engine.BeginConversation(0, 0, 20));
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_TRUE(talk.parts.empty());
    EXPECT_TRUE(log.Contains("ERROR: Dialog \"talk20.dlg\"")) << log.Text();

    // A chain of empty nodes that ends in text is no loop.
    KitDialogEntry pause = Text(u"n", u"", u"", {Text(u"p", u"", u"", {Text(u"n", u"At last.", u"", {
        Text(u"p", u"Yes.", u"eod;")})})});
    pause.hasText = false;
    // Three nodes without text, an answer, a partner's line and another answer, come before "At
    // last.". The dialogue opens with an answer, so the talk is started with the player speaking
    // first.
    file.body = {Text(u"p", u"", u"", {pause})};
    GiveDialogue(*elder, file);
    ASSERT_TRUE(engine.StartConversation(0, 0, 20, false));
    ASSERT_TRUE(engine.BeginConversation(0, 0, 20));
    EXPECT_EQ(talk.Texts(), (V{u"Elder: At last.", u"Yes."}));
}

// More lines than the box takes: the first hundred are shown, and answers
// are counted among those, so a click on an answer chooses that answer.
class ManyAnswers : public Conversation {
protected:
    // Well above the hundred lines the box takes, so most answers are cut off.
    static constexpr int kAnswers = 300;
    void SetUp() override
    {
        // Must run first, since it creates the elder who receives the dialogue.
        Conversation::SetUp();
        KitDialogEntry hello = Text(u"n", u"Choose.");
        for (int i = 0; i < kAnswers; ++i) {
            const std::string n = std::to_string(i);
            const std::u16string number(n.begin(), n.end());
            // Every answer stores its own number before ending the dialogue, so the variable tells
            // afterwards which answer was carried out.
            hello.children.push_back(Text(u"p", u"Answer " + number, u"_chosen = " + number + u"; eod;"));
        }
        KitDialogue file;
        file.body = {hello};
        GiveDialogue(*elder, file);
    }
};

TEST_F(ManyAnswers, TheBoxShowsTheFirstHundredLinesAndAClickChoosesTheAnswerUnderIt)
{
    ASSERT_TRUE(StartAndBegin());
    // The partner's line takes one of the hundred places, which leaves 99 of the 300 answers,
    // numbers 0 to 98.
    ASSERT_EQ(talk.parts.size(), 100u);
    EXPECT_EQ(talk.parts[1].text, u"Answer 0");
    EXPECT_EQ(engine.answerCount, 99);
    EXPECT_EQ(engine.firstSelectableAnswer, 1) << "the partner's line is no answer";
    // The click handler's answer for a line: line - first selectable answer.
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, 2 - engine.firstSelectableAnswer, 0)) << "eod";
    // The click was on part 2, and 2 - 1 gives answer 1, the one whose text stands there.
    EXPECT_EQ(GetScriptVariable(u"_chosen", nullptr), 1);
}

TEST_F(ManyAnswers, AServerSendsARemotePlayerTheLinesShownAndChecksItsAnswerAgainstThem)
{
    Being& remote = BecomeServerOfRemotePlayer();
    ASSERT_TRUE(engine.StartConversation(0, 3, 20, true));
    ASSERT_TRUE(engine.BeginConversation(0, 3, 20));
    ASSERT_EQ(talk.sent.size(), 2u);
    const std::vector<uint8_t>& lines = talk.sent[1].second;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], 100) << "line count";
    EXPECT_EQ(lines[4], 99) << "answer count";
    size_t texts = std::u16string(u"Elder: Choose.").size();
    // Adds up the units of the 99 answers sent: 99 * 7 for "Answer ", 10 single digits and 89
    // numbers of two digits, 881 in all. With the 14 of the partner's line that makes 895, so the
    // message has 5 + 300 + 1790 = 2095 bytes.
    for (int i = 0; i < 99; ++i)
        texts += std::u16string(u"Answer ").size() + std::to_string(i).size();
    EXPECT_EQ(lines.size(), 5 + 100 * 3 + 2 * texts) << "every line counted is sent, and no other";
    EXPECT_EQ(engine.answerCount, 0) << "this machine's box shows nothing";

    // The remote player's answer is one of the lines it was sent.
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 3, 98, 0)) << "eod";
    EXPECT_EQ(GetScriptVariable(u"_chosen", nullptr), 98);
    // The first answer ended the talk, so the player can be linked to the elder anew for the
    // second attempt.
    ASSERT_TRUE(engine.StartConversation(0, 3, 20, true));
    ASSERT_TRUE(engine.BeginConversation(0, 3, 20));
    // Answer 99 exists in the dialogue but was not among the lines sent. The limit is what the
    // player was shown, not what the file holds, and the variable keeps 98 from before.
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 3, 99, 0)) << "past the lines sent: the conversation ends";
    EXPECT_EQ(GetScriptVariable(u"_chosen", nullptr), 98) << "no answer was chosen";
    EXPECT_EQ(remote.behaviour.conversationPartner, -1);
}

} // namespace

namespace {

TEST_F(Conversation, ChosenAnswersAdvanceAndEndTheConversation)
{
    GiveDialogue(*elder, Greeting());
    ASSERT_TRUE(StartAndBegin());
    // Does in one call what the first test does in three: keeps the chosen line, submits the
    // answer and advances, so the box ends up with the same four lines.
    EXPECT_TRUE(engine.ChooseDialogueAnswer(0, 0, 0, 0));
    EXPECT_EQ(talk.Texts(), (V{u"Elder: Hello there.", u"Tell me more.", u"Elder: There is little to tell.",
                               u"Goodbye."}));
    EXPECT_EQ(player->behaviour.conversationPartner, 20);
    // "Goodbye." ends the dialogue: the conversation ends at once.
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, 0, 0));
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_EQ(talk.panels.back(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(talk.resumes, std::vector<int>{1});

    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, 0, 0)) << "no conversation any more";
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 16, 0, 0)) << "not a player character";
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, -1, 0));
}

TEST_F(Conversation, ARemoteAnswerLeavesTheLocalBoxAndAClientSendsItsAnswer)
{
    GiveDialogue(*elder, Greeting());
    ASSERT_TRUE(StartAndBegin());
    const V shown = talk.Texts();
    // Player 1 answers on the server: this machine's box keeps its lines.
    talk.network = talk.server = true;
    // With another local slot, player 0 is no longer this machine's own, though the box still
    // holds the lines shown before.
    talk.localSlot = 5;
    talk.players[0].active = 1;
    EXPECT_FALSE(engine.ChooseDialogueAnswer(1, 0, 0, 0)) << "not the sender's level";
    EXPECT_EQ(player->behaviour.conversationPartner, 20);
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, 1, 0)) << "Farewell ends it";
    EXPECT_EQ(talk.Texts(), shown) << "no lines are cut for another player's answer";
    EXPECT_EQ(player->behaviour.conversationPartner, -1);

    // A client keeps the chosen line and asks the server, once: until the
    // server's next lines show, the box holds nothing to choose from, and
    // a second click (on the line kept) sends nothing the server would take
    // for an answer to those next lines.
    talk.server = false;
    talk.localSlot = 0;
    // The lines kept on purpose above would otherwise stand before the new ones and shift the part
    // numbers.
    talk.parts.clear();
    const char16_t* const lines[] = {u"a", u"b", u"c"};
    // The number of the list on show travels with the answer, as the 7 and later the 9 in the
    // requests, so an answer can be matched to the lines it was given for.
    engine.receivedAnswerList = 7;
    ASSERT_TRUE(engine.ShowDialogueAnswers(0, 0, 20, lines, 3, 2));
    // Three lines with two answers leave one partner's line, so answer 1 is part 1 + 1 = 2, the
    // "c" that stays. The 0x40 is passed on and appears in the request as 00000040.
    EXPECT_TRUE(engine.ChooseDialogueAnswer(0, 0, 1, 0x40));
    EXPECT_EQ(talk.Texts(), (V{u"a", u"c"}));
    EXPECT_FALSE(engine.ChooseDialogueAnswer(0, 0, 0, 0x40)) << "the answer is on its way";
    EXPECT_EQ(talk.Texts(), (V{u"a", u"c"}));
    EXPECT_EQ(talk.sentRequests, std::vector<std::string>{"action 6 00000040 0 1 7 0"});
    engine.receivedAnswerList = 9;
    ASSERT_TRUE(engine.ShowDialogueAnswers(0, 0, 20, lines, 2, 1));
    EXPECT_TRUE(engine.ChooseDialogueAnswer(0, 0, 0, 0));
    EXPECT_EQ(talk.sentRequests.back(), "action 6 00000000 0 0 9 0") << "the next lines are answered";
}

} // namespace
