// Dialogues on files made by the dialogue writer: loading, the string
// table, conversations step by step, parts and their parameters, events
// and the variable block.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dialogue/conversation/Dialog.h"
#include "foundation/Report.h"
#include "tests/common/TempFolder.h"
#include "tests/dialogue/MultiplyingParts.h"
#include "tests/dialogue/ScriptKit.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/dialogue/DialogueWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using kit::KitDialogEntry;
using kit::KitDialogue;
using kit::Line;

using Strings = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string Number(int value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The log, written to "log.txt" in the working folder while this lives (or
// to a name of its own while another test program holds that one).
class LogFile {
public:
    // The flags are saved before they are changed, so that the destructor can put them back after
    // closing the file.
    LogFile()
    {
        ErrorLog::SaveFlags();
        ErrorLog::SetLogFile("log.txt");
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    ~LogFile()
    {
        ErrorLog::CloseLogFile();
        ErrorLog::RestoreFlags();
    }
    // A copy would close the log and restore the flags a second time.
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // The lines that hold the text.
    std::vector<std::string> LinesWith(const std::string& text) const
    {
        // Reads through a stream of its own while the log is still open. In binary mode a line may
        // keep its '\r', which does no harm as lines are searched, not compared.
        std::ifstream in(ErrorLog::GetFileName(), std::ios::binary); // log.2.txt while another holds log.txt
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
};

// Makes an entry that carries its text itself: Line gets an empty string id, and the text is
// filled in afterwards. Tests that use it need no "talk.dlt".
KitDialogEntry Text(const std::u16string& tag, const std::u16string& text, const std::u16string& action = u"",
                    std::vector<KitDialogEntry> children = {})
{
    KitDialogEntry entry = Line(tag, u"", action, std::move(children));
    entry.text = text;
    return entry;
}

// A typical test writes "talk.dlg" into a fresh folder, loads it into dialog and starts a talk.
// Then two calls take turns: ReadNode gathers the lines of the current step, and SelectAnswer
// moves on from one of them. The world behind it is level 0 with the player's being 0 and the
// partner 20, the numbers given to Start.
class DialogFiles : public scriptkit::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Level& level = MakeLevel(0);
        AddBeing(level, 0, "Hero");
        AddBeing(level, 20, "Maren");
        host.players[0] = {0, 0};
    }

    // Writes "talk.dlg" (and "talk.dlt" unless strings is null) and loads it.
    bool Load(const KitDialogue& file, const Strings* strings = nullptr, const char16_t* name = u"Elder")
    {
        TagTableWriter::WriteBytes("talk.dlg", kit::DialogueFileBytes(file));
        // Without strings no table is written, but one left by an earlier load in the same test
        // stays, so a test that needs it gone removes it itself.
        if (strings)
            TagTableWriter::WriteBytes("talk.dlt", kit::DialogueStringsBytes(*strings));
        return dialog.Load("talk.dlg", name);
    }
    bool LoadText(const std::u16string& text)
    {
        TagTableWriter table;
        table.Raw(text);
        TagTableWriter::WriteBytes("talk.dlg", table.Bytes());
        return dialog.Load("talk.dlg", u"Elder");
    }
    // The texts of the current step.
    std::vector<std::u16string> Lines() const
    {
        std::vector<std::u16string> out;
        // The view stops at Dialog::kViewSize, so a longer step gives fewer lines here than were
        // read; GetLineCount tells the full number. The texts are copied, so the result can still
        // be compared after the next step.
        for (int i = 0; i < dialog.GetViewCount(); ++i)
            out.push_back(dialog.GetView()[i].text);
        return out;
    }
    // Starts on the turn and reads the first step.
    std::vector<std::u16string> StartOn(bool npcTurn)
    {
        // Expectations instead of assertions, because gtest's ASSERT macros return without a value
        // and cannot stand in a function that returns one.
        EXPECT_TRUE(dialog.Start(0, 0, 20, npcTurn));
        EXPECT_TRUE(dialog.ReadNode(false, false, false, nullptr));
        return Lines();
    }
    // Picks an answer and reads the step it leads to, whether or not the answer ended the talk.
    // The trade flag is dropped, so the tests of ending answers call SelectAnswer themselves.
    std::vector<std::u16string> Choose(int answer, bool* end = nullptr)
    {
        bool ended = false, trade = false;
        EXPECT_TRUE(dialog.SelectAnswer(answer, &ended, &trade));
        if (end)
            *end = ended;
        EXPECT_TRUE(dialog.ReadNode(false, false, false, nullptr));
        return Lines();
    }

    testkit::TempFolder folder{"tm_dialog_", true};
    Dialog dialog;
};

using V = std::vector<std::u16string>;

TEST_F(DialogFiles, StringsComeFromTheTableAndAMissingTableShowsTheMessage)
{
    KitDialogue file;
    // The entry holds only the id, in small letters, while the table below spells it in capitals.
    // The double space and the line break in the table's text must come through unchanged.
    file.body = {Line(u"n", u"hello")};
    const Strings strings{{u"HELLO", u"Good  day,\r\nfriend."}};
    ASSERT_TRUE(Load(file, &strings));
    EXPECT_EQ(StartOn(true), V{u"Elder: Good  day,\r\nfriend."}) << "ids are matched without case; text as it stands";

    Dialog bare;
    std::remove("talk.dlt");
    ASSERT_TRUE(bare.Load("talk.dlg", u"Elder")) << "a dialogue without a string table loads";
    ASSERT_TRUE(bare.Start(0, 0, 20, true));
    ASSERT_TRUE(bare.ReadNode(false, false, false, nullptr));
    ASSERT_EQ(bare.GetViewCount(), 1);
    EXPECT_EQ(std::u16string(bare.GetView()[0].text), u"Elder: String id \"hello\" not found in .dlt file.");
}

TEST_F(DialogFiles, TheFileHeaderNamesTheSpeakerSetsVariablesAndIndexesParts)
{
    KitDialogue file;
    file.npcName = u"Maren the Wise";
    file.vars = {{u"mood", 3}, {u"_visits", 7}};
    file.parts = {{u"bye", {Text(u"p", u"Bye.")}}};
    file.body = {Text(u"n", u"Hm, mood $$var:mood$$.")};
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(std::u16string(dialog.GetNpcName()), u"Maren the Wise");
    EXPECT_EQ(dialog.GetVar(u"mood"), 3);
    EXPECT_EQ(GlobalScriptVariables()[u"_visits"], 7) << "a name with \"_\" is global";
    ASSERT_EQ(dialog.GetParts().size(), 1u);
    EXPECT_EQ(dialog.GetParts()[0].name, u"bye");

    // Zeroed so that the 7 seen afterwards can only come from the second load.
    GlobalScriptVariables()[u"_visits"] = 0;
    Dialog again;
    ASSERT_TRUE(again.Load("talk.dlg", u"Other"));
    EXPECT_EQ(GlobalScriptVariables()[u"_visits"], 7) << "each load sets it again";

    // A long "def" name is cut to twenty characters.
    file.parts = {{u"abcdefghijklmnopqrstuvwxyz", {Text(u"p", u"x")}}};
    // Loading into the same dialogue replaces the part index: entry 0 is now the new part, not
    // "bye". Of the 26 letters, a to t remain.
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(dialog.GetParts()[0].name, u"abcdefghijklmnopqrst");
}

TEST_F(DialogFiles, BrokenFilesDoNotLoad)
{
    struct Case {
        const char* what;
        std::u16string dlg;
        std::u16string dlt; // empty: no table
    };
    // The first three cases break the string table, the next three the header elements and the
    // rest the body, which is thus read through at load time and not first in a conversation.
    const Case cases[] = {
        {"a table whose first element is not strings", u"<n><text>x</text></n>", u"<table></table>"},
        {"a table child that is not string", u"<n><text>x</text></n>", u"<strings><str id=\"a\">x</str></strings>"},
        {"an unclosed string", u"<n><text>x</text></n>", u"<strings><string id=\"a\">x"},
        {"a var without a value", u"<vars><var><name>a</name></var></vars>", u""},
        {"a var value that is no number", u"<vars><var><name>a</name><value>x</value></var></vars>", u""},
        {"an unclosed def", u"<def name=\"a\"><p><text>x</text></p>", u""},
        // Bodies that conversations and events could never read through.
        {"a tag name running to the end of the file", u"<de" + std::u16string(300, u'\xFFFF'), u""},
        {"an entry never closed", u"<NPCName>a</NPCName><n><text>x</text>", u""},
        {"an entry closed under another name", u"<n><text>x</text></p>", u""},
        {"text between the elements", u"<n><text>x</text></n> stray <p><text>y</text></p>", u""},
    };
    for (const Case& c : cases) {
        // A table left by the case before would be loaded with this one and could be the reason
        // for the failure.
        std::remove("talk.dlt");
        if (!c.dlt.empty()) {
            TagTableWriter table;
            table.Raw(c.dlt);
            TagTableWriter::WriteBytes("talk.dlt", table.Bytes());
        }
        Dialog fresh;
        TagTableWriter table;
        table.Raw(c.dlg);
        TagTableWriter::WriteBytes("talk.dlg", table.Bytes());
        EXPECT_FALSE(fresh.Load("talk.dlg", u"x")) << c.what;
        EXPECT_FALSE(fresh.GetLoadFailure().empty()) << c.what << ": the owner names the file with why";
    }
    // A missing file is only missing (its owner tries another).
    Dialog missing;
    EXPECT_FALSE(missing.Load("none.dlg", u"x"));
    EXPECT_TRUE(missing.GetLoadFailure().empty());
    // A closing tag after the body's elements ends it, as it ends a conversation.
    std::remove("talk.dlt");
    // "</extra>" closes nothing that was opened. The words behind it are not taken as stray text
    // between elements, which fails in the cases above.
    TagTableWriter table;
    table.Raw(u"<n><text>x</text></n><p><text>y</text></p></extra> whatever follows");
    TagTableWriter::WriteBytes("talk.dlg", table.Bytes());
    Dialog ended;
    EXPECT_TRUE(ended.Load("talk.dlg", u"x"));
}

TEST_F(DialogFiles, AFileWithoutAnyElementSaysNothingAndIsNamed)
{
    // Empty or blank: a dialogue with nothing to say, and one ERROR line
    // naming the file. (Bytes that are no tagged text do not load: the
    // owner names the file then.)
    std::remove("talk.dlt");
    // The second string is given its length of 8 because it holds zero bytes: a UTF-16 byte order
    // mark, then a blank, '\r' and '\n' in two bytes each. Without the length it would end at its
    // first zero.
    for (const std::string& bytes : {std::string(), std::string("\xFF\xFE \0\r\0\n\0", 8), std::string("\r\n")}) {
        scenekit::LogCapture log;
        TagTableWriter::WriteBytes("talk.dlg", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        Dialog fresh;
        EXPECT_TRUE(fresh.Load("talk.dlg", u"x")) << bytes.size() << " bytes";
        EXPECT_TRUE(fresh.GetParts().empty());
        const std::string text = log.Text(), line = "ERROR: Dialog file (talk.dlg) holds no element";
        EXPECT_NE(text.find(line), std::string::npos) << bytes.size() << " bytes";
        // The first and the last find being the same place means that the line appears once. If it
        // were missing, both would be npos and still equal, so the check above is needed too.
        EXPECT_EQ(text.find(line), text.rfind(line));
    }
    for (size_t size : {1, 2, 4096, 4097}) {
        const std::string bytes(size, '\xFF');
        TagTableWriter::WriteBytes("talk.dlg", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        Dialog fresh;
        EXPECT_FALSE(fresh.Load("talk.dlg", u"x")) << size << " bytes of 0xFF";
    }
    // A file with only a speaker's name is a dialogue and says nothing of it.
    scenekit::LogCapture log;
    ASSERT_TRUE(LoadText(u"<NPCName>Maren</NPCName>"));
    EXPECT_FALSE(log.Contains("holds no element"));
}

TEST_F(DialogFiles, TurnsFilterTheTopLevelOnly)
{
    KitDialogue file;
    // At the top only the entries of the side whose turn it is are read: "p" for the player, "n"
    // for the partner. One level down the tag no longer matters, so even "other" is a line.
    file.body = {Text(u"p", u"player top", u"", {Text(u"p", u"player below"), Text(u"n", u"npc below")}),
                 Text(u"n", u"npc top", u"", {Text(u"n", u"npc below 2"), Text(u"other", u"any name")})};
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(StartOn(false), V{u"player top"});
    // The speaker's name goes by the turn, not by the tag: after the player's choice it is the
    // partner's turn, and so even a "p" entry gets "Elder: ".
    EXPECT_EQ(Choose(0), (V{u"Elder: player below", u"Elder: npc below"})) << "one level down both are read";
    EXPECT_EQ(StartOn(true), V{u"Elder: npc top"});
    EXPECT_EQ(Choose(0), (V{u"npc below 2", u"any name"}));
}

TEST_F(DialogFiles, AFalseConditionHidesTheEntryAfterItsPreactRan)
{
    KitDialogue file;
    KitDialogEntry hidden = Text(u"p", u"hidden");
    // The preact runs before the condition is tested. seen goes from 0 to 1, so "seen > 5" hides
    // this entry and the next one finds "seen == 1" true. A preact skipped with its entry would
    // leave seen at 0 and hide both.
    hidden.preact = u"seen = seen + 1;";
    hidden.cond = u"seen > 5";
    KitDialogEntry shown = Text(u"p", u"shown");
    shown.cond = u"seen == 1";
    file.body = {hidden, shown};
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(StartOn(false), V{u"shown"});
    EXPECT_EQ(dialog.GetAnswerCount(), 1);
    EXPECT_EQ(dialog.GetVar(u"seen"), 1);
}

TEST_F(DialogFiles, ActionsEndTradeAndStepBack)
{
    KitDialogue file;
    // start -> "a" -> npc "b" -> player "c" (back 1 / back -1 / back 9 / trade / eod)
    file.body = {Text(u"p", u"a", u"", {Text(u"n", u"b", u"", {
        Text(u"p", u"back one", u"back 1;"),
        Text(u"p", u"restart", u"back -1;"),
        Text(u"p", u"too far", u"back 9;"),
        Text(u"p", u"shop", u"trade;"),
        Text(u"p", u"bye", u"eod;"),
    })})};
    ASSERT_TRUE(Load(file));
    // Starts the talk over each time, because the answers tried below leave it at another depth or
    // end it.
    auto reachC = [&] {
        StartOn(false);
        Choose(0);  // "a": the NPC's turn
        return Choose(0); // "b": the player's answers
    };
    const V answers{u"back one", u"restart", u"too far", u"shop", u"bye"};
    ASSERT_EQ(reachC(), answers);
    EXPECT_EQ(dialog.GetNodeDepth(), 3);
    bool end = false;
    // back 1 leaves the node of "b": the NPC's line again (on the player's
    // turn the toggled reader finds "b" as an entry one level down).
    Choose(0, &end);
    EXPECT_FALSE(end);
    EXPECT_EQ(dialog.GetNodeDepth(), 2);
    // Both land at the top: back -1 asks for it, and back 9 asks for more levels than the 3 there
    // are, which stops at the first level instead of failing.
    for (int answer : {1, 2}) {
        ASSERT_EQ(reachC(), answers);
        Choose(answer, &end);
        EXPECT_EQ(dialog.GetNodeDepth(), 1) << answer;
        EXPECT_FALSE(end);
    }
    ASSERT_EQ(reachC(), answers);
    bool trade = false;
    // Called directly, as Choose drops the trade flag and would read on after the end. Trade ends
    // the talk as well, so both flags are set.
    ASSERT_TRUE(dialog.SelectAnswer(3, &end, &trade));
    EXPECT_TRUE(end);
    EXPECT_TRUE(trade);
    ASSERT_EQ(reachC(), answers);
    // trade is still true from the answer before, so the false below shows that SelectAnswer
    // writes the flag anew.
    ASSERT_TRUE(dialog.SelectAnswer(4, &end, &trade));
    EXPECT_TRUE(end);
    EXPECT_FALSE(trade);
    EXPECT_FALSE(dialog.SelectAnswer(5, &end, &trade)) << "no such answer";
}

TEST_F(DialogFiles, PartsSeeTheFirstParameterInTheInheritedOrder)
{
    KitDialogue file;
    file.parts = {{u"inner", {Text(u"p", u"x is $$x$$, y is $$y$$")}},
                  {u"outer", {kit::Include(u"inner", {u"x 1", u"y two words"})}}};
    // x is 2 here and 1 in the include inside "outer". Parameters handed down come before those of
    // the inner include and the first match counts, so the text shows 2. A value starts after the
    // first blank and may hold more: "y two words" gives "two words".
    file.body = {kit::Include(u"outer", {u"x 2"})};
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(StartOn(false), V{u"x is 2, y is two words"});
}

TEST_F(DialogFiles, BadIncludesFailTheRead)
{
    const std::u16string cases[] = {
        u"<inc name=\"nowhere\"></inc>",
        u"<def name=\"loop\"><inc name=\"loop\"></inc></def><inc name=\"loop\"></inc>",
        u"<def name=\"a\"><p><text>x</text></p></def><inc name=\"a\" param=\"noblank\"></inc>",
    };
    for (const std::u16string& text : cases) {
        Dialog fresh;
        TagTableWriter table;
        table.Raw(text);
        TagTableWriter::WriteBytes("talk.dlg", table.Bytes());
        // Load and Start succeed, since includes are followed only when a step is read; the
        // mistake shows in ReadNode.
        ASSERT_TRUE(fresh.Load("talk.dlg", u"x"));
        ASSERT_TRUE(fresh.Start(0, 0, 20, false));
        EXPECT_FALSE(fresh.ReadNode(false, false, false, nullptr));
    }
}

// Parts are read again wherever they are included, so that a few lines of a
// file can ask for work and memory that double with each level. A step
// that reads or keeps more than any real dialogue refuses the dialogue:
// once, with an ERROR line naming the file; it does nothing from then on.
TEST_F(DialogFiles, AStepPastTheBudgetRefusesTheDialogue)
{
    using scriptkit::MultiplyingParts;
    KitDialogEntry hidden = Text(u"p", u"never");
    hidden.cond = u"0 == 1";
    // One directive after another, each looked up behind a thousand
    // parameters.
    KitDialogEntry looked = Text(u"p", u"x");
    // 3000 lookups, each passing the 1000 parameters in front of "z", make three million
    // comparisons from a single entry.
    for (int i = 0; i < 3000; ++i)
        looked.cond += u"$$z$$";
    looked.cond += u"1 == 1";
    std::vector<std::u16string> params;
    for (int i = 0; i < 1000; ++i)
        params.push_back(u'p' + Number(i) + u" 1");
    params.push_back(u"z ");
    // Each of 1023 includes finds its part behind 3000 others.
    KitDialogue crowded = MultiplyingParts(10, {Text(u"p", u"x")});
    // Put in front, so that a search from the start passes the 3000 unused parts before it gets to
    // one that is included.
    for (int i = 0; i < 3000; ++i)
        crowded.parts.insert(crowded.parts.begin(), {u'q' + Number(i), {Text(u"p", u"q")}});
    struct Case {
        const char* what;
        KitDialogue file;
    };
    // The cases strain different things: entries read, lines kept, memory, parameter lookups and
    // part lookups. In the fourth, 512 answers with a parameter of 100000 characters each make
    // over 51 million characters.
    const Case cases[] = {
        {"8192 copies of a hidden entry", MultiplyingParts(14, {hidden})},
        {"8192 copies of a line", MultiplyingParts(14, {Text(u"p", u"line")})},
        {"2^39 copies of a line", MultiplyingParts(40, {Text(u"p", u"line")})},
        {"a wide parameter kept with each of 512 answers",
         MultiplyingParts(10, {Text(u"p", u"x")}, {u"w " + std::u16string(100000, u'w')})},
        {"a directive looked up 3000 times among 1001 parameters", MultiplyingParts(1, {looked}, params)},
        {"parts looked up among 3010", crowded},
    };
    for (const Case& c : cases) {
        LogFile log;
        TagTableWriter::WriteBytes("talk.dlg", kit::DialogueFileBytes(c.file));
        Dialog fresh;
        ASSERT_TRUE(fresh.Load("talk.dlg", u"x")) << c.what;
        ASSERT_TRUE(fresh.Start(0, 0, 20, false)) << c.what;
        EXPECT_FALSE(fresh.ReadNode(false, false, false, nullptr)) << c.what;
        EXPECT_EQ(fresh.GetLineCount(), 0) << c.what << ": what the step made is let go";
        EXPECT_EQ(fresh.GetViewCount(), 0) << c.what;
        EXPECT_EQ(fresh.GetView()[0].text, nullptr) << c.what;
        // The refusal belongs to the dialogue, not to the step: the other turn, another read and
        // an event all fail too, and none of them may add a second ERROR line.
        EXPECT_FALSE(fresh.Start(0, 0, 20, true)) << c.what << ": refused for good";
        EXPECT_FALSE(fresh.ReadNode(false, false, false, nullptr)) << c.what;
        EXPECT_FALSE(fresh.RunEvent(0, 20, "KILLED")) << c.what;
        const std::vector<std::string> errors = log.LinesWith("ERROR: Dialog \"talk.dlg\"");
        EXPECT_EQ(errors.size(), 1u) << c.what;
        for (const std::string& error : errors)
            EXPECT_NE(error.find("refused"), std::string::npos) << error;
    }
}

// The budget holds for each step on its own and lies far above what a real
// dialogue asks for: 1024 copies of a line with a wide parameter (and twice
// as many includes) are read step after step.
TEST_F(DialogFiles, AStepWithinTheBudgetReadsAsBefore)
{
    LogFile log;
    KitDialogEntry wide = Text(u"p", u"$$w$$");
    ASSERT_TRUE(Load(scriptkit::MultiplyingParts(11, {wide}, {u"w " + std::u16string(1000, u'w')})));
    // Three rounds, because a budget added up over the whole talk instead of per step could pass
    // in the first and fail later.
    for (int step = 0; step < 3; ++step) {
        const V lines = StartOn(false);
        ASSERT_EQ(lines.size(), size_t(Dialog::kViewSize)) << step;
        EXPECT_EQ(lines[99], std::u16string(1000, u'w'));
        EXPECT_EQ(dialog.GetLineCount(), 1024) << step;
        EXPECT_EQ(dialog.GetAnswerCount(), 1024) << step;
    }
    EXPECT_TRUE(log.LinesWith("ERROR").empty());
}

TEST_F(DialogFiles, StartNeedsTheLevelAndTheBeings)
{
    KitDialogue file;
    file.body = {Text(u"p", u"x")};
    ASSERT_TRUE(Load(file));
    EXPECT_FALSE(dialog.Start(5, 0, 20, false)) << "no level";
    EXPECT_FALSE(dialog.Start(0, 3, 20, false)) << "no player";
    EXPECT_FALSE(dialog.Start(0, 0, 30, false)) << "no partner";
    // Start accepts this target although no being stands behind it and reports the partner as -1,
    // so callers have to expect that index after a Start that succeeded.
    EXPECT_TRUE(dialog.Start(0, 0, int32_t(0x10000002), false)) << "a map object is no being partner";
    EXPECT_EQ(dialog.GetPartnerIndex(), -1);
}

TEST_F(DialogFiles, KeepRandomLineKeepsOneLineWithItsAnswer)
{
    KitDialogue file;
    // Each action stores the number of its own line, so that the answer chosen later tells which
    // line it belongs to.
    file.body = {Text(u"n", u"one", u"pick = 1;"), Text(u"n", u"two", u"pick = 2;"),
                 Text(u"n", u"three", u"pick = 3;")};
    ASSERT_TRUE(Load(file));
    StartOn(true);
    ASSERT_EQ(dialog.GetLineCount(), 3);
    dialog.KeepRandomLine();
    ASSERT_EQ(dialog.GetLineCount(), 1);
    ASSERT_EQ(dialog.GetAnswerCount(), 1);
    const std::u16string kept = dialog.GetView()[0].text;
    bool end = false, trade = false;
    ASSERT_TRUE(dialog.SelectAnswer(0, &end, &trade));
    const int pick = dialog.GetVar(u"pick");
    const char16_t* names[] = {u"", u"Elder: one", u"Elder: two", u"Elder: three"};
    ASSERT_TRUE(pick >= 1 && pick <= 3);
    EXPECT_EQ(kept, names[pick]) << "the line and its answer stay together";
}

TEST_F(DialogFiles, TheViewHoldsAHundredLines)
{
    KitDialogue file;
    for (int i = 0; i < 130; ++i)
        file.body.push_back(Text(u"p", u"line"));
    ASSERT_TRUE(Load(file));
    StartOn(false);
    EXPECT_EQ(dialog.GetLineCount(), 130);
    EXPECT_EQ(dialog.GetViewCount(), Dialog::kViewSize);
}

TEST_F(DialogFiles, EventsRunTheirActionsWhenTheirConditionHolds)
{
    KitDialogue file;
    file.body = {Text(u"p", u"hello")};
    // Names match in any case, and handlers of the same name are each tested on their own:
    // "KILLED" runs the first and, if hits is above 2, the second as well.
    file.events = {{u"KILLED", u"", {u"_dead = _dead + 1;", u"last = 1;"}},
                   {u"killed", u"hits > 2", {u"_late = 1;"}},
                   {u"FRIENDATTACK", u"", {u"_friend = 1;"}}};
    ASSERT_TRUE(Load(file));
    EXPECT_TRUE(dialog.RunEvent(0, 20, "KILLED"));
    EXPECT_EQ(GlobalScriptVariables()[u"_dead"], 1);
    EXPECT_EQ(dialog.GetVar(u"last"), 1);
    EXPECT_EQ(GlobalScriptVariables()[u"_late"], 0) << "its condition failed";
    dialog.SetVar(u"hits", 3);
    EXPECT_TRUE(dialog.RunEvent(0, 20, "Killed"));
    EXPECT_EQ(GlobalScriptVariables()[u"_dead"], 2);
    EXPECT_EQ(GlobalScriptVariables()[u"_late"], 1);
    EXPECT_EQ(GlobalScriptVariables()[u"_friend"], 0);
    EXPECT_TRUE(dialog.RunEvent(0, 20, "NPKILLED")) << "an event without a handler";

    // An event between two steps leaves the conversation where it was.
    EXPECT_EQ(StartOn(false), V{u"hello"});
    EXPECT_TRUE(dialog.RunEvent(0, 20, "FRIENDATTACK"));
    // Reads the same step again without a new Start or an answer; the event has moved neither the
    // position nor the partner.
    EXPECT_TRUE(dialog.ReadNode(false, false, false, nullptr));
    EXPECT_EQ(Lines(), V{u"hello"});
    EXPECT_EQ(dialog.GetPartnerIndex(), 20);

    ASSERT_TRUE(LoadText(u"<KILLED><action>nonsense(</action></KILLED>"));
    EXPECT_FALSE(dialog.RunEvent(0, 20, "KILLED")) << "a failing script";
}

TEST_F(DialogFiles, TheVariableBlockRoundTripsByteForByte)
{
    KitDialogue file;
    ASSERT_TRUE(Load(file));
    // Filled with 0xEE so that a byte the save leaves alone would show. An empty block is a
    // version byte of 0 and a count of 0 in four bytes.
    std::vector<uint8_t> empty(5, 0xEE);
    EXPECT_EQ(dialog.GetVarsSaveSize(), 5);
    ASSERT_TRUE(dialog.SaveVars(empty.data(), empty.size()));
    EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0, 0}));

    dialog.SetVar(u"b", -2);
    dialog.SetVar(u"a", 0x01020304);
    // A version byte and the count 2, then for each variable its name in two-byte characters, a
    // zero character and the value, low byte first: 5 + 2 * 8 = 21 bytes. a comes before b
    // although b was set first, and -2 is stored as FE FF FF FF.
    const std::vector<uint8_t> expected{0, 2, 0, 0, 0, 'a', 0, 0, 0, 4, 3, 2, 1, 'b', 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(dialog.GetVarsSaveSize(), int(expected.size()));
    std::vector<uint8_t> block(expected.size());
    EXPECT_FALSE(dialog.SaveVars(block.data(), block.size() - 1)) << "too little room";
    ASSERT_TRUE(dialog.SaveVars(block.data(), block.size()));
    EXPECT_EQ(block, expected);

    Dialog other;
    ASSERT_TRUE(other.Load("talk.dlg", u"x"));
    other.SetVar(u"keep", 9);
    other.SetVar(u"a", 1);
    EXPECT_EQ(other.LoadVarsBlock(block.data(), block.size()), int64_t(block.size()));
    EXPECT_EQ(other.GetVar(u"a"), 0x01020304);
    EXPECT_EQ(other.GetVar(u"b"), -2);
    EXPECT_EQ(other.GetVar(u"keep"), 9) << "variables not in the block keep their values";

    // With version 1 the four 9s are not taken as a count: 5 bytes are reported as used and 'x' is
    // left unread.
    const uint8_t later[] = {1, 9, 9, 9, 9, 'x'};
    EXPECT_EQ(other.LoadVarsBlock(later, sizeof later), 5) << "a later version is passed over";
    struct Damaged {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // In the third case the first q is complete and only the second variable is missing. A loader
    // that set values while reading would leave q behind, so the block has to be checked to its
    // end before the first value is set.
    const Damaged damaged[] = {
        {"short header", {0, 1, 0}},
        {"negative count", {0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"count beyond the data", {0, 2, 0, 0, 0, 'q', 0, 0, 0, 1, 0, 0, 0}},
        {"unterminated name", {0, 1, 0, 0, 0, 'q', 0}},
        {"value cut", {0, 1, 0, 0, 0, 'q', 0, 0, 0, 1, 0}},
    };
    for (const Damaged& d : damaged) {
        EXPECT_EQ(other.LoadVarsBlock(d.bytes.data(), d.bytes.size()), -1) << d.what;
        EXPECT_FALSE(other.HasVar(u"q")) << d.what << ": nothing is set";
    }
}

} // namespace
