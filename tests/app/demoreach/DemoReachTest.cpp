// Checks every row of the demo's reach table (DemoReach.h): proven by the
// play-throughs' scripts and expected lines, and its data checks on the demo
// data of one started game; and that a row whose play does not show its
// change fails.
#include "tests/app/demoreach/DemoReach.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "foundation/Archive/LHFS.h"
#include "foundation/LocalizedTexts.h"
#include "tests/app/AppFixture.h"
#include "tests/common/TempFolder.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"

namespace demoreach {

// Reads the demo's dialogues and texts for the reach table's data checks and runs the table's rows
// as tests. Dialogue turns a file into ASCII text, Attributes cuts pieces out of it, Actions and
// Conditions choose which pieces, and HasStatement and StatementValue search the actions. The
// tests walk the one vector AllRows hands out, a function-local static that is built on first use,
// whatever the order in which other static objects are initialised. ProvenByPlay and a row's own
// check both answer with an empty string for success and with a message otherwise.
std::vector<Row>& AllRows()
{
    static std::vector<Row> rows;
    return rows;
}

// Goes from name to index to type; without a type table the answer is null, so a check must test
// the result before it uses it.
const CharType* Demo::Type(const char* name) const
{
    return app.charTypes ? app.charTypes->GetType(app.charTypes->FindByName(name)) : nullptr;
}

// A file that cannot be loaded gives an empty string, which the searches built on this method
// treat as a dialogue without actions or conditions.
std::string Demo::Dialogue(const std::string& name) const
{
    void* data = nullptr;
    DWORD size = 0;
    if (!LHFS::LoadFile(("Local\\dlg\\" + name + "_pri.dlg").c_str(), &data, &size) || !data)
        return "";
    // UTF-16 little-endian: the demo's dialogues are plain ASCII.
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Takes two bytes at a time, low byte first: 41 00 becomes 'A'. The bound i + 1 < size leaves
    // out an odd last byte instead of reading past the buffer. The byte order mark is dropped, and
    // a unit from 0x80 up becomes one '?'.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const unsigned c = bytes[i] | (unsigned(bytes[i + 1]) << 8);
        if (c != 0xFEFF)
            text += c < 0x80 ? char(c) : '?';
    }
    return text;
}

namespace {

// The word "action" selects the text between action tags; another word selects the quoted value of
// the attribute of that name. Both patterns have exactly one group, so the loop can take group 1
// whichever is used. The iterator refers to the text and the regex without copying them, so both
// must outlive the loop.
std::vector<std::string> Attributes(const std::string& text, const char* attribute)
{
    std::vector<std::string> values;
    const std::regex pattern(std::string("<action>([^<]*)</action>"));
    const std::regex quoted(std::string(attribute) + "=\"([^\"]*)\"");
    const std::regex& used = std::strcmp(attribute, "action") == 0 ? pattern : quoted;
    for (std::sregex_iterator it(text.begin(), text.end(), used), end; it != end; ++it)
        values.push_back((*it)[1]);
    return values;
}

} // namespace

std::vector<std::string> Demo::Actions(const std::string& name) const
{
    return Attributes(Dialogue(name), "action");
}

std::vector<std::string> Demo::Conditions(const std::string& name) const
{
    return Attributes(Dialogue(name), "cond");
}

// Splits each action at its semicolons and compares whole pieces, so "open door" does not match
// "open doors". Leading blanks are removed first, but trailing ones count. The last piece is
// compared even when no semicolon closes it.
bool Demo::HasStatement(const std::string& name, const std::string& statement) const
{
    for (const std::string& action : Actions(name)) {
        size_t start = 0;
        while (start < action.size()) {
            const size_t end = action.find(';', start);
            std::string one = action.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // For a piece of blanks alone find_first_not_of gives npos, and the erase then empties
            // the piece.
            one.erase(0, one.find_first_not_of(' '));
            if (one == statement)
                return true;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return false;
}

// Finds the word with a whole number after it and a closing semicolon: for "gold", the action "x;
// gold 50;" gives 50. The word must follow the start, a semicolon or a blank, so "marigold 50;"
// does not count. The first match wins. A result of -1 means none was found, but a written -1
// looks the same. The word goes into the pattern as it is, so regex signs in it keep their
// meaning.
long Demo::StatementValue(const std::string& name, const std::string& word) const
{
    const std::regex pattern("(^|[; ])" + word + " +(-?[0-9]+) *;");
    for (const std::string& action : Actions(name)) {
        std::smatch match;
        // Group 1 is the separator before the word; the number is group 2.
        if (std::regex_search(action, match, pattern))
            return std::stol(match[2]);
    }
    return -1;
}

// An unknown text or a missing text table gives an empty string, because the loop tests the
// pointer before it reads through it.
std::string Demo::Text(const char* id) const
{
    const char16_t* text = app.texts ? app.texts->Get(id, false) : nullptr;
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

} // namespace demoreach

namespace {

using demoreach::Change;
using demoreach::Plays;
using demoreach::Row;

Plays TheGamesPlays()
{
    return {TM_SOURCE_DIR "/tests/app/playthrough", apptest::ReadText(TM_SOURCE_DIR "/test.sh")};
}

TEST(DemoReachTable, EveryRuleIsReachedByPlay)
{
    // With an empty table the loop below would check nothing and the test would pass.
    ASSERT_FALSE(demoreach::AllRows().empty());
    const Plays plays = TheGamesPlays();
    ASSERT_FALSE(plays.runner.empty());
    for (const Row& row : demoreach::AllRows()) {
        if (row.playthrough == nullptr)
            continue; // listed by RulesNoPlayWalksYet
        SCOPED_TRACE(std::string(row.rule) + ": " + row.content);
        EXPECT_EQ(demoreach::ProvenByPlay(row, plays), "");
    }
}

// The rules whose rows name no play-through yet: the demo holds their
// content (their data checks run with the others), but no play walks them,
// so the table does not count them as reached. They are named here, and the
// test is skipped while any is left.
TEST(DemoReachTable, RulesNoPlayWalksYet)
{
    std::string open;
    for (const Row& row : demoreach::AllRows())
        if (row.playthrough == nullptr)
            open += std::string("\n  ") + row.rule + " (" + row.content + ")";
    if (!open.empty())
        GTEST_SKIP() << "not yet walked by a play-through:" << open;
}

// A small play-through and its runner: a row fails whenever the play does
// not show its change.
TEST(DemoReachTable, ARowFailsWhereThePlayDoesNotShowItsChange)
{
    // The cases below share this one small play-through; its files are in a temporary folder, so
    // they do not depend on the real scripts.
    testkit::TempFolder folder("tm_demoreach_");
    // The ASSERT leaves only this lambda, not the test; a file that could not be written is still
    // reported as a failure.
    auto write = [&](const char* name, const std::string& text) {
        ASSERT_TRUE(testkit::WriteFileBytes(folder.path + "/" + name, text)) << name;
    };
    // A word between @ signs is replaced by the case's value. With LATE empty the line reads
    // "checkpoint late" and is played; with LATE=# it becomes a comment.
    write("walk.script", "seed 7\n"
                         "checkpoint start\n"
                         "wait 5 # on\n"
                         "checkpoint there\n"
                         "@LATE@checkpoint late\n"
                         "# checkpoint never\n"
                         "checkpoint unexpected\n"
                         "checkpoint same\n"
                         "checkpoint own\n");
    // The first line ends in CR LF, the others in LF. Under "hurt" the second "own" line is live
    // and replaces the one before it; under "whole" it begins with # and is ignored.
    write("walk.expected", "# The checkpoints of walk.script.\n"
                           "start: level=hills health=55 traps=10:armed,11:armed\r\n"
                           "there: level=village health=@HEALTH@ traps=10:spent,11:armed\n"
                           "late: level=village\n"
                           "never: level=crypt\n"
                           "same: level=village health=@HEALTH@\n"
                           "own: level=village traps=10:spent,11:armed\n"
                           "@LATE@own: level=village traps=10:spent,11:spent\n");
    // Against the 55 of "start", HEALTH=40 makes health change at "there" and HEALTH=55 keeps it
    // the same. "broken" and "unset" are malformed on purpose.
    write("walk.cases", "# cases\n"
                        "hurt HEALTH=40 LATE=\n"
                        "whole HEALTH=55 LATE=#\n"
                        "broken HEALTH\n"
                        "unset LATE=\n");
    const Plays plays{folder.path, "for name in \"walk@hurt menu.cfg\" \"walk@whole menu.cfg\" \"walk@broken\" "
                                   "\"walk@unset\" \"walk@none\" walk\n"
                                   "  networked_game network-walk\n"
                                   "# walk@ghost is only a comment\n"};
    struct Case {
        const char* what;
        const char* playthrough;
        std::vector<Change> changes;
        const char* fails; // a part of what the check says; null: it holds
    };
    // A change names a field, the checkpoint before, the checkpoint after and, optionally, a part
    // that must newly appear. For traps from start to there, 10:armed becomes 10:spent, so
    // 10:spent is shown, while 11:armed was there before and proves nothing.
    const Case cases[] = {
        {"a field that changes", "walk@hurt", {{"level", "start", "there"}, {"health", "start", "there", "40"}}, nullptr},
        {"the change shown, a case's line played", "walk@hurt", {{"traps", "start", "there", "10:spent"}}, nullptr},
        {"no play-through", nullptr, {}, "no play-through walks it"},
        {"no change named", "walk@hurt", {}, "no play-through walks it"},
        {"a play-through the runner does not play", "walk@ghost", {{"level", "start", "there"}}, "not played in CI"},
        {"a play-through without its files", "network-walk-host", {{"level", "start", "there"}}, "no play-through network-walk"},
        {"a case its table lacks", "walk@none", {{"level", "start", "there"}}, "has no case none"},
        {"a case word that is not KEY=VALUE", "walk@broken", {{"level", "start", "there"}}, "is not KEY=VALUE"},
        {"a case that leaves a key unset", "walk@unset", {{"level", "start", "there"}}, "leaves @HEALTH@ unset"},
        {"a field the state line has not", "walk@hurt", {{"wealth", "start", "there"}}, "has no field wealth"},
        {"a checkpoint the script does not take", "walk@hurt", {{"level", "start", "gone"}}, "takes no checkpoint gone"},
        {"a checkpoint only in a comment", "walk@hurt", {{"level", "start", "never"}}, "takes no checkpoint never"},
        {"a case's line not played", "walk@whole", {{"level", "start", "late"}}, "takes no checkpoint late"},
        {"the checkpoints the other way round", "walk@hurt", {{"level", "there", "start"}}, "takes start before there"},
        {"a checkpoint without its expected line", "walk@hurt", {{"level", "start", "unexpected"}},
         "no expected line unexpected"},
        {"a field an expected line does not name", "walk@hurt", {{"health", "there", "late"}},
         "late of walk@hurt does not name health"},
        {"a field that does not change", "walk@whole", {{"health", "start", "there"}}, "does not change"},
        {"a field that keeps its value", "walk@hurt", {{"health", "there", "same"}}, "does not change"},
        {"a change that does not show what the row says", "walk@hurt", {{"traps", "start", "there", "11:spent"}},
         "does not come to show 11:spent"},
        {"a shown part there before", "walk@hurt", {{"traps", "start", "there", "11:armed"}},
         "does not come to show 11:armed"},
        {"one change of two missing", "walk@hurt", {{"level", "start", "there"}, {"level", "there", "late"}},
         "does not change"},
        {"a field kept beside a change", "walk@hurt", {{"level", "start", "there"}, demoreach::Kept("level", "there", "same")},
         nullptr},
        {"a kept field that changes", "walk@hurt", {{"level", "start", "there"}, demoreach::Kept("health", "start", "there")},
         "health does not keep its value"},
        {"kept fields alone", "walk@whole", {demoreach::Kept("health", "start", "there")}, "no play-through walks it"},
        {"a case's own line stands in for the line before it", "walk@hurt", {{"traps", "there", "own", "11:spent"}},
         nullptr},
        {"another case's own line is a comment", "walk@whole", {{"traps", "there", "own", "11:spent"}},
         "does not change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a play-through needs the constructor that takes a data check instead; its
        // check does nothing.
        const Row row = c.playthrough ? Row("rule", "content", c.playthrough, c.changes)
                                      : Row("rule", "content", demoreach::Check([](demoreach::Demo&) { return std::string(); }));
        const std::string said = demoreach::ProvenByPlay(row, plays);
        if (c.fails == nullptr)
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.fails), std::string::npos) << said;
    }
}

class DemoReach : public apptest::AppFixture {
protected:
    // The tables are asserted here because Demo's lookups answer null or an empty string without
    // them, which would look like missing demo content. A fatal failure in SetUp keeps the test
    // body from running.
    void SetUp() override
    {
        AppFixture::SetUp();
        Start();
        ASSERT_NE(app->charTypes, nullptr);
        ASSERT_NE(app->items, nullptr);
        ASSERT_NE(app->texts, nullptr);
    }
};

// The checks run one after another on the same started game, so a check that changed the game
// would be seen by the rows after it.
TEST_F(DemoReach, TheDemoDataHoldsWhatTheRowsNeed)
{
    demoreach::Demo demo(*app);
    for (const Row& row : demoreach::AllRows()) {
        if (!row.check)
            continue;
        SCOPED_TRACE(std::string(row.rule) + ": " + row.content);
        EXPECT_EQ(row.check(demo), "");
    }
}

} // namespace
