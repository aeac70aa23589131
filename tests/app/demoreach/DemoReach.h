// What in the demo reaches each rule a player can meet: a table of rows, one
// per rule, each naming the demo content that reaches the rule and checking
// it on the demo data as the started game loaded it (its character types,
// items, texts and the dialogue files in its archives).
//
// Rows are gathered from the files beside this one: each file registers its
// own rows at start-up,
//
//   const demoreach::Rows rows{{"rule", "content", [](demoreach::Demo& demo) { return std::string(); }}};
//
// and DemoReachTest.cpp checks every registered row on one started game. A
// check returns an empty text when the content reaches the rule, otherwise
// what is missing.
#pragma once

#include <functional>
#include <string>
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

struct Row {
    const char* rule;
    const char* content;
    std::function<std::string(Demo&)> check;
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

} // namespace demoreach
