// What in the demo reaches each rule a player can meet, proven by play: a
// table of rows, one per rule, each naming the demo content that reaches the
// rule, the play-through that walks it (tests/app/playthrough/NAME.script,
// or a case NAME@CASE of NAME.cases) and the changes the rule makes in the
// running game there: state-line fields whose values differ between two of
// its checkpoints. A row holds when those checkpoints are taken by the
// script, in that order, and its expected lines name the fields with
// values that differ; the play-through itself runs in ./test.sh and fails
// when the game's state differs from its expected lines, so that together
// they prove the row by play.
//
// Rows are gathered from the files beside this one: each file registers its
// own rows at start-up,
//
//   const demoreach::Rows rows{{"rule", "content", "party", {{"field", "before", "after"}}}};
//
// and DemoReachTest.cpp checks every registered row. A row may also carry a
// check of the demo data as the started game loaded it (its character
// types, items, texts and the dialogue files in its archives): it returns
// an empty text when the data holds what the row needs, otherwise what is
// missing. No row holds on its data alone.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class Application;
struct CharType;

namespace demoreach {

// The demo as the started game holds it.
class Demo {
public:
    explicit Demo(Application& app) : app(app) {}

    Application& app;

    // A character type by name (null when the table lacks it).
    const CharType* Type(const char* name) const;
    // The dialogue "Local\dlg\<name>_pri.dlg" as 8-bit text (empty when
    // it can't be read).
    std::string Dialogue(const std::string& name) const;
    // The statements of the dialogue's answers and lines: each "action"
    // attribute's text, and the conditions ("cond").
    std::vector<std::string> Actions(const std::string& name) const;
    std::vector<std::string> Conditions(const std::string& name) const;
    // True when one of the dialogue's actions holds the statement (a word
    // and what follows it up to its ';', e.g. "join" or "addexp 5300").
    bool HasStatement(const std::string& name, const std::string& statement) const;
    // The value of the first statement "WORD N;" of the dialogue; -1 when
    // none.
    long StatementValue(const std::string& name, const std::string& word) const;
    // A localized text ("" when missing).
    std::string Text(const char* id) const;
};

// A change the rule makes in the running game: a field of the game's state
// line (app/script/InputScriptRun.h) whose value differs between two
// checkpoints of the play-through, `before` taken earlier than `after`.
// Where `shows` is given, the value after holds that text and the value
// before does not (the part of the change that is the rule's). A kept
// field (Kept) is the other way round: the rule is that the field keeps
// its value between the two checkpoints, where the row's changes show that
// what would have changed it ran; a row holds on kept fields only beside a
// change.
struct Change {
    const char* field;
    const char* before;
    const char* after;
    const char* shows = nullptr;
    bool kept = false;
};

inline Change Kept(const char* field, const char* before, const char* after)
{
    return Change{field, before, after, nullptr, true};
}

using Check = std::function<std::string(Demo&)>;

struct Row {
    Row(const char* rule, const char* content, const char* playthrough, std::vector<Change> changes,
        Check check = nullptr)
        : rule(rule), content(content), playthrough(playthrough), changes(std::move(changes)), check(std::move(check))
    {
    }
    // A row that names no play: the table lists it as not yet walked and
    // does not count it as reached.
    Row(const char* rule, const char* content, Check check) : rule(rule), content(content), check(std::move(check)) {}

    const char* rule;
    const char* content;
    const char* playthrough = nullptr; // "NAME" or "NAME@CASE"
    std::vector<Change> changes;
    Check check; // what the demo data must hold besides; may be empty
};

std::vector<Row>& AllRows();

// Registers its rows with AllRows.
struct Rows {
    Rows(std::initializer_list<Row> rows)
    {
        for (const Row& row : rows)
            AllRows().push_back(row);
    }
};

// Where the play-throughs are: the folder of their scripts, expected lines
// and case tables, and the text of the script that plays them all in CI
// (./test.sh).
struct Plays {
    std::string folder;
    std::string runner;
};

// What keeps the row from being proven by play ("" when nothing does): no
// play-through named or played by the runner, a case its table lacks, a
// checkpoint the script does not take (or takes in the other order), one
// without an expected line, a field the state line has not, one an expected
// line does not name, one whose value does not change (a kept one that
// does), a change that does not show what the row says.
std::string ProvenByPlay(const Row& row, const Plays& plays);

} // namespace demoreach
