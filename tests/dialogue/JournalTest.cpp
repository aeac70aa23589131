// The note and quest books: their files, their conditions and rewards.
#include <string>

#include "foundation/Report.h"
#include "tests/common/TempFolder.h"
#include "tests/dialogue/ScriptKit.h"
#include "tools/kit/dialogue/JournalWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using kit::KitNote;
using kit::KitQuest;
using scriptkit::ScriptFixture;

// Puts both books through their files: the helpers turn kit entries or raw text into bytes, write
// these into the test's folder and load them from there. Conditions, actions and rewards then run
// against the host, the script context and the variables of ScriptFixture, where the tests read
// off messages, sounds, fame and money. Entries are looked up by id again for each check, since a
// load replaces the whole book.
class Journal : public ScriptFixture {
protected:
    bool LoadNotes(const std::vector<KitNote>& entries) { return LoadNotesText(kit::NotesFileBytes(entries)); }
    bool LoadQuests(const std::vector<KitQuest>& entries) { return LoadQuestsText(kit::QuestsFileBytes(entries)); }
    bool LoadNotesText(const std::vector<uint8_t>& bytes)
    {
        const std::string path = "notes.txt";
        TagTableWriter::WriteBytes(path, bytes);
        return notes.Load(path.c_str());
    }
    bool LoadQuestsText(const std::vector<uint8_t>& bytes)
    {
        const std::string path = "quests.txt";
        TagTableWriter::WriteBytes(path, bytes);
        return quests.Load(path.c_str());
    }
    static std::vector<uint8_t> Bytes(const std::u16string& text)
    {
        TagTableWriter table;
        table.Raw(text);
        return table.Bytes();
    }
    // FindQuest gives -1 for an unknown id, which is no index, so ask only for quests that were
    // loaded.
    const Quest& Q(const char* id) { return quests.quests.data[quests.FindQuest(id)]; }
    const Note& N(const char* id) { return notes.notes.data[notes.FindNote(id)]; }

    // The game reads its loose files inside its folder only: the tests work
    // in a fresh one.
    testkit::TempFolder folder{"tm_journal_", true};
};

TEST_F(Journal, FilesLoadEveryField)
{
    KitNote proof{u"Fang", true, u"wolf", u"A fang.", u"didquest wolf", u"_fang = 1;"};
    KitNote plain{u"arrival"};
    plain.text = u"Arrived.";
    ASSERT_TRUE(LoadNotes({proof, plain}));
    ASSERT_EQ(notes.notes.count, 2u);
    // Found by "fang" but stored as "Fang": the search ignores case and the book keeps the
    // spelling of the file.
    EXPECT_STREQ(N("fang").id, "Fang");
    EXPECT_EQ(N("fang").flags, Note::kProof);
    EXPECT_STREQ(N("fang").quest, "wolf");
    EXPECT_EQ(std::u16string(N("fang").cond), u"didquest wolf");
    EXPECT_EQ(std::u16string(N("fang").action), u"_fang = 1;");
    EXPECT_EQ(N("arrival").flags, 0u);
    EXPECT_EQ(std::u16string(N("arrival").text), u"Arrived.");

    KitQuest wolf{u"wolf", u"Evil", u"major", u"The wolf", u"Kill it.", u"_w == 1", u"_w == 2", u"note x;", 150, -40};
    KitQuest bare{u"bare"};
    ASSERT_TRUE(LoadQuests({wolf, bare}));
    ASSERT_EQ(quests.quests.count, 2u);
    EXPECT_EQ(Q("WOLF").GetAlignment(), Quest::kEvil);
    EXPECT_EQ(Q("wolf").GetSize(), Quest::kMajor);
    EXPECT_EQ(Q("wolf").exp, 150);
    EXPECT_EQ(Q("wolf").money, -40);
    EXPECT_EQ(std::u16string(Q("wolf").condFailed), u"_w == 2");
    EXPECT_EQ(std::u16string(Q("wolf").title), u"The wolf");
    EXPECT_EQ(Q("bare").GetAlignment(), Quest::kGood);
    EXPECT_EQ(Q("bare").GetSize(), Quest::kMinor);
    EXPECT_EQ(Q("bare").money, 0);
    EXPECT_EQ(quests.FindQuest("none"), -1);
}

TEST_F(Journal, LongFieldsAreCut)
{
    KitNote note{std::u16string(60, u'i')};
    note.text = std::u16string(1500, u't');
    ASSERT_TRUE(LoadNotes({note}));
    // The entry is read by index, as its id was cut from 60 characters to 39. The text keeps 999
    // of its 1500.
    EXPECT_EQ(std::string(notes.notes.data[0].id), std::string(39, 'i'));
    EXPECT_EQ(std::u16string(notes.notes.data[0].text).size(), 999u);
}

TEST_F(Journal, MalformedFilesFailTheWholeLoad)
{
    ErrorLog::SetFlags(0);
    const std::pair<const char*, std::u16string> badNotes[] = {
        {"no id first", u"<note><text>a</text><id>x</id></note>"},
        {"unknown child", u"<note><id>x</id><colour>red</colour></note>"},
        {"other top element", u"<note><id>x</id></note><quest><id>y</id></quest>"},
        {"unclosed", u"<note><id>x</id>"},
        {"stray closing tag", u"<note><id>x</id></note></note>"},
        {"text at the top", u"hello"},
    };
    for (const auto& [name, text] : badNotes) {
        // A good book comes first, so that the count of 0 shows a failed load empties the book
        // instead of leaving the old entries.
        ASSERT_TRUE(LoadNotes({KitNote{u"kept"}}));
        EXPECT_FALSE(LoadNotesText(Bytes(text))) << name;
        EXPECT_EQ(notes.notes.count, 0u) << name;
    }
    const std::pair<const char*, std::u16string> badQuests[] = {
        {"bad align", u"<quest><id>x</id><align>bad</align></quest>"},
        {"bad size", u"<quest><id>x</id><size>huge</size></quest>"},
        {"no id", u"<quest><title>t</title></quest>"},
        {"unknown child", u"<quest><id>x</id><reward>1</reward></quest>"},
    };
    for (const auto& [name, text] : badQuests) {
        EXPECT_FALSE(LoadQuestsText(Bytes(text))) << name;
        // A quest whose id was already read when the load failed is not kept either.
        EXPECT_EQ(quests.quests.count, 0u) << name;
    }
    // What may vary: case, other attributes, an empty file.
    EXPECT_TRUE(LoadQuestsText(Bytes(u"<QUEST a='1'><ID>x</ID><Align>Good</Align><SIZE>Mid</SIZE></QUEST>")));
    EXPECT_EQ(quests.quests.data[0].GetSize(), Quest::kMid);
    EXPECT_TRUE(LoadNotesText(Bytes(u"<note type='other'><id>n</id></note>")));
    EXPECT_EQ(notes.notes.data[0].flags, 0u);
    EXPECT_TRUE(LoadNotesText(Bytes(u"")));
    EXPECT_FALSE(notes.Load("missing.txt"));
    EXPECT_FALSE(quests.Load("missing.txt"));
}

TEST_F(Journal, JournalStatementsWriteCompleteAndReport)
{
    ErrorLog::SetFlags(0);
    ASSERT_TRUE(LoadQuests({KitQuest{u"wolf"}, KitQuest{u"well"}}));
    ASSERT_TRUE(LoadNotes({KitNote{u"arrival"}}));
    // A time of 0 means not written, so a real clock of 0 has to be stored as something else.
    host.clock = 0;
    // Unknown ids do not stop the script: Run succeeds, and only the two known entries leave a
    // sound and a message.
    ASSERT_TRUE(Run(u"setquest wolf; note arrival; setquest nosuch; note nosuch; unsetquest nosuch;"));
    EXPECT_EQ(Q("wolf").timeWritten, 1) << "a clock of 0 is stored as 1";
    EXPECT_EQ(N("arrival").timeWritten, 1);
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"UI\\SetQuest", "UI\\SetQuest"}));
    EXPECT_EQ(host.messages, (std::vector<std::string>{"2 QuestWritten", "6 NoteWritten"}));

    host.clock = 900;
    host.messages.clear();
    host.sounds.clear();
    // The second donequest and both unsetquest are without effect: wolf is already complete and
    // well was not written. So one message and one sound remain.
    ASSERT_TRUE(Run(u"donequest wolf; donequest wolf; unsetquest wolf; unsetquest well;"));
    EXPECT_EQ(Q("wolf").timeCompleted, 900);
    EXPECT_EQ(Q("wolf").timeWritten, 1) << "a completed quest stays written";
    EXPECT_EQ(Q("well").timeWritten, 0);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"2 QuestCompleted"}));
    EXPECT_EQ(host.sounds, (std::vector<std::string>{"UI\\DoneQuest"}));

    ASSERT_TRUE(Run(u"setquest well; unsetquest well;"));
    EXPECT_EQ(Q("well").timeWritten, 0);
    EXPECT_EQ(host.messages.back(), "2 QuestUnWritten");
}

TEST_F(Journal, RewardsComeOnceWhenWrittenAndCompleted)
{
    Level& level = MakeLevel(4);
    Being& first = AddBeing(level, 0);
    Being& second = AddBeing(level, 1);
    first.money = second.money = 100;
    // Player 2 is active but in no level: counted when the money is split, yet left without a
    // share.
    host.players = {{0, {4, 0}}, {1, {4, 1}}, {2, {-1, -1}}};
    ASSERT_TRUE(LoadQuests({KitQuest{u"good", u"good", u"mid", u"", u"", u"", u"", u"", 70, 10},
                            KitQuest{u"evil", u"evil", u"major", u"", u"", u"", u"", u"", 0, -10}}));

    // Completing an unwritten quest grants nothing ...
    ASSERT_TRUE(quests.CompleteQuestById("good", 50));
    // Fame stands at 1 from the start, so this means no gain.
    EXPECT_EQ(host.fame, 1);
    EXPECT_TRUE(host.experience.empty());
    // ... writing it then does, once.
    ASSERT_TRUE(quests.WriteQuest("good"));
    ASSERT_TRUE(quests.WriteQuest("good"));
    EXPECT_FALSE(quests.CompleteQuestById("good", 60));
    // Fame grows with the size of the quest: by 2 for mid (1 to 3), by 3 for major (3 to 6) and by
    // 1 for the last quest, whose size is empty (6 to 7). Alignment moves by the same amount, up
    // for good and down for evil, and stays for neutral.
    EXPECT_EQ(host.fame, 3);
    EXPECT_EQ(host.alignment, 2);
    EXPECT_EQ(host.experience, (std::vector<scriptkit::FakeHost::Award>{{4, 0, -1, 70}}));
    // Three active players: shares of (10 + 2) / 3; the one in no level gets none.
    EXPECT_EQ(first.money, 104);
    EXPECT_EQ(second.money, 104);

    // A negative reward is a negative share, (-10 + 2) / 3, never a huge one.
    ASSERT_TRUE(quests.WriteQuest("evil"));
    ASSERT_TRUE(quests.CompleteQuestById("evil", 70));
    EXPECT_EQ(host.fame, 6);
    EXPECT_EQ(host.alignment, -1);
    // -8 / 3 is -2, as the division cuts toward zero, so 104 becomes 102. In unsigned arithmetic
    // the same sum would give a huge number.
    EXPECT_EQ(first.money, 102);
    EXPECT_EQ(second.money, 102);

    // Without player 0 in a level only fame and alignment change.
    host.players = {{0, {-1, -1}}};
    ASSERT_TRUE(LoadQuests({KitQuest{u"q", u"neutral", u"", u"", u"", u"", u"", u"", 5, 5}}));
    ASSERT_TRUE(quests.WriteQuest("q"));
    ASSERT_TRUE(quests.CompleteQuestById("q", 1));
    EXPECT_EQ(host.fame, 7);
    EXPECT_EQ(host.alignment, -1);
    EXPECT_EQ(host.experience.size(), 2u);
    EXPECT_EQ(first.money, 102);
}

TEST_F(Journal, GlobalAssignmentsRecheckTheConditions)
{
    // The sixth field is the condition, the seventh the failure condition and the eighth the
    // action. So "both" completes and fails on the same value, and "failing" has only a way to
    // fail.
    ASSERT_TRUE(LoadQuests({
        KitQuest{u"never", u"", u"", u"", u"", u"_a == 1", u"", u"_chain = 1;"},
        KitQuest{u"both", u"", u"", u"", u"", u"_b == 1", u"_b == 1"},
        KitQuest{u"chained", u"", u"", u"", u"", u"_chain == 1"},
        KitQuest{u"failing", u"", u"", u"", u"", u"", u"_c > 0"},
        KitQuest{u"broken", u"", u"", u"", u"", u"_a == "},
    }));
    // n2 can be written in two ways, by its own condition once n1 is written and by the statement
    // in n1's action. Its action counts in _n2, so a second writing would show as 2.
    ASSERT_TRUE(LoadNotes({KitNote{u"n1", false, u"", u"", u"didquest chained", u"_n1 = _n1 + 1; note n2;"},
                           KitNote{u"n2", false, u"", u"", u"noted n1", u"_n2 = _n2 + 1;"}}));
    host.clock = 77;

    // A local assignment checks nothing.
    context.Set(-1, -1, -1, &locals);
    ASSERT_TRUE(Run(u"a = 1;"));
    EXPECT_EQ(Q("never").timeCompleted, 0);

    // A global one completes a quest never written, whose action completes
    // another, whose note writes the next note once.
    ASSERT_TRUE(Run(u"_a = 1;"));
    EXPECT_EQ(Q("never").timeCompleted, 77);
    EXPECT_EQ(Q("never").timeWritten, 0);
    EXPECT_EQ(Q("chained").timeCompleted, 77);
    EXPECT_EQ(Q("broken").timeCompleted, 0) << "a condition that does not parse never holds";
    EXPECT_NE(N("n1").timeWritten, 0);
    EXPECT_NE(N("n2").timeWritten, 0);
    EXPECT_EQ(GetScriptVariable(u"_n1", nullptr), 1);
    EXPECT_EQ(GetScriptVariable(u"_n2", nullptr), 1);

    // Completed and failed in the same pass.
    ASSERT_TRUE(Run(u"_b = 1;"));
    EXPECT_EQ(Q("both").timeCompleted, 77);
    EXPECT_EQ(Q("both").timeFailed, 77);
    host.clock = 80;
    ASSERT_TRUE(Run(u"_c = 1; _c = 2;"));
    EXPECT_EQ(Q("failing").timeFailed, 80) << "failed once";
    EXPECT_EQ(Q("failing").timeCompleted, 0);

    // A network client never evaluates them.
    host.client = true;
    // A fresh quest whose condition would hold after the next line if it were checked.
    ASSERT_TRUE(LoadQuests({KitQuest{u"q", u"", u"", u"", u"", u"_d == 1"}}));
    ASSERT_TRUE(Run(u"_d = 1;"));
    EXPECT_EQ(Q("q").timeCompleted, 0);
}

TEST_F(Journal, ConditionsSeeTheBeingTheyAreCheckedFor)
{
    Level& level = MakeLevel(2);
    Being& player = AddBeing(level, 0);
    ASSERT_TRUE(LoadNotes({KitNote{u"rich", false, u"", u"", u"pmoney > 50"}}));
    // Without a level there is no being whose money pmoney could read. The call still returns
    // true: a condition that does not hold is no error.
    ASSERT_TRUE(notes.CheckConditions(-1, 0));
    EXPECT_EQ(N("rich").timeWritten, 0) << "no being bound";
    // 60 lies above the 50 in the condition, and the next call names level 2 and being 0, whose
    // money then counts.
    player.money = 60;
    ASSERT_TRUE(notes.CheckConditions(2, 0));
    EXPECT_NE(N("rich").timeWritten, 0);
}

} // namespace
