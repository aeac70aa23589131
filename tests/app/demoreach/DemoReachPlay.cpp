// A row of the reach table proven by play (DemoReach.h): the play-through's
// script and expected lines read as run-playthrough.sh gives them to the
// game, a case's keys substituted, and the script's checkpoints read by the
// game's own script reader.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/script/InputScript.h"
#include "tests/app/demoreach/DemoReach.h"

namespace demoreach {

namespace {

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A play-through as the game plays it: its script's checkpoints in order
// and its expected lines by checkpoint.
struct Play {
    std::vector<std::string> checkpoints;
    std::map<std::string, std::string> expected;
};

// Reads NAME.script and NAME.expected, or for NAME@CASE those of NAME with
// the case's words KEY=VALUE of NAME.cases substituted for each @KEY@; what
// is wrong in `error`.
std::optional<Play> ReadPlay(const std::string& folder, const std::string& name, std::string& error)
{
    const size_t at = name.find('@');
    const std::string base = name.substr(0, at);
    const std::optional<std::string> script = ReadFile(folder + "/" + base + ".script");
    const std::optional<std::string> expected = ReadFile(folder + "/" + base + ".expected");
    if (!script || !expected) {
        error = "no play-through " + base + " (" + base + (script ? ".expected" : ".script") + " can't be read)";
        return std::nullopt;
    }
    std::string scriptText = *script, expectedText = *expected;
    if (at != std::string::npos) {
        const std::string caseName = name.substr(at + 1);
        const std::optional<std::string> cases = ReadFile(folder + "/" + base + ".cases");
        std::vector<std::string> words;
        for (const std::string& line : cases ? Lines(*cases) : std::vector<std::string>())
            if (std::vector<std::string> w = Words(line); !w.empty() && w[0] == caseName) {
                words = w;
                break;
            }
        if (words.empty()) {
            error = base + ".cases has no case " + caseName;
            return std::nullopt;
        }
        static const std::regex keyValue("([A-Za-z0-9_]+)=(.*)");
        for (size_t i = 1; i < words.size(); ++i) {
            std::smatch match;
            if (!std::regex_match(words[i], match, keyValue)) {
                error = "the word " + words[i] + " of case " + caseName + " is not KEY=VALUE";
                return std::nullopt;
            }
            std::string key(1, '@');
            key += match[1].str();
            key += '@';
            ReplaceAll(scriptText, key, match[2].str());
            ReplaceAll(expectedText, key, match[2].str());
        }
        static const std::regex unset("@[A-Za-z0-9_]+@");
        std::smatch left;
        if (std::regex_search(scriptText, left, unset) || std::regex_search(expectedText, left, unset)) {
            error = "case " + caseName + " leaves " + left.str() + " unset";
            return std::nullopt;
        }
    }
    Play play;
    InputScript steps;
    std::string refused;
    // Positions are the game's to check against its screen.
    if (!ParseInputScript(scriptText, 1 << 20, 1 << 20, steps, &refused)) {
        error = base + ".script: " + refused;
        return std::nullopt;
    }
    for (const ScriptStep& step : steps.steps)
        if (step.op == ScriptOp::Checkpoint)
            play.checkpoints.push_back(step.text);
    // As the game reads them: "NAME: field=value ...", '#' a comment.
    for (const std::string& line : Lines(expectedText)) {
        const size_t colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string::npos)
            continue;
        play.expected[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return play;
}

// The value an expected line gives the field; nullopt when it names none.
std::optional<std::string> FieldValue(const std::string& line, const std::string& field)
{
    for (const std::string& word : Words(line))
        if (word.size() > field.size() && word.compare(0, field.size(), field) == 0 && word[field.size()] == '=')
            return word.substr(field.size() + 1);
    return std::nullopt;
}

bool IsStateField(const std::string& field)
{
    const std::vector<std::string>& fields = InputScriptFields();
    return InputScriptTypeField(field) || std::find(fields.begin(), fields.end(), field) != fields.end();
}

// True when a line of the runner that is not a comment names the
// play-through: NAME or NAME@CASE as a word of its own, or for the two
// sides of a networked game (NAME-host, NAME-client) the game's NAME.
bool Played(const std::string& runner, const std::string& name)
{
    std::vector<std::string> names{name};
    for (const char* side : {"-host", "-client"})
        if (const std::string s = side; name.size() > s.size() && name.ends_with(s))
            names.push_back(name.substr(0, name.size() - s.size()));
    auto partOfName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '@';
    };
    for (const std::string& line : Lines(runner)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        for (const std::string& wanted : names)
            for (size_t at = line.find(wanted); at != std::string::npos; at = line.find(wanted, at + 1)) {
                const size_t end = at + wanted.size();
                if ((at == 0 || !partOfName(line[at - 1])) && (end == line.size() || !partOfName(line[end])))
                    return true;
            }
    }
    return false;
}

} // namespace

std::string ProvenByPlay(const Row& row, const Plays& plays)
{
    if (row.playthrough == nullptr || *row.playthrough == '\0' ||
        std::all_of(row.changes.begin(), row.changes.end(), [](const Change& c) { return c.kept; }))
        return "no play-through walks it yet";
    const std::string name = row.playthrough;
    if (!Played(plays.runner, name))
        return "the play-through " + name + " is not played in CI";
    std::string error;
    const std::optional<Play> play = ReadPlay(plays.folder, name, error);
    if (!play)
        return error;
    std::string missing;
    auto fail = [&](const std::string& what) { missing += (missing.empty() ? "" : "; ") + what; };
    for (const Change& change : row.changes) {
        const std::string field = change.field, before = change.before, after = change.after;
        if (!IsStateField(field)) {
            fail("the state line has no field " + field);
            continue;
        }
        const auto taken = [&](const std::string& checkpoint) {
            return std::find(play->checkpoints.begin(), play->checkpoints.end(), checkpoint);
        };
        const auto takenBefore = taken(before), takenAfter = taken(after);
        if (takenBefore == play->checkpoints.end() || takenAfter == play->checkpoints.end()) {
            fail(name + " takes no checkpoint " + (takenBefore == play->checkpoints.end() ? before : after));
            continue;
        }
        if (takenAfter <= takenBefore) {
            fail(name + " takes " + after + " before " + before);
            continue;
        }
        std::optional<std::string> values[2];
        const std::string* checkpoints[2] = {&before, &after};
        bool named = true;
        for (int i = 0; i < 2; ++i) {
            const auto line = play->expected.find(*checkpoints[i]);
            if (line == play->expected.end()) {
                fail(name + " has no expected line " + *checkpoints[i]);
                named = false;
                continue;
            }
            values[i] = FieldValue(line->second, field);
            if (!values[i]) {
                fail("the expected line " + *checkpoints[i] + " of " + name + " does not name " + field);
                named = false;
            }
        }
        if (!named)
            continue;
        if (change.kept) {
            if (*values[0] != *values[1])
                fail(field + " does not keep its value from " + before + " (" + *values[0] + ") to " + after + " (" +
                     *values[1] + ")");
            continue;
        }
        if (*values[0] == *values[1]) {
            fail(field + " does not change from " + before + " to " + after + " (" + *values[0] + ")");
            continue;
        }
        if (change.shows && (values[1]->find(change.shows) == std::string::npos ||
                             values[0]->find(change.shows) != std::string::npos))
            fail(field + " from " + *values[0] + " at " + before + " to " + *values[1] + " at " + after +
                 " does not come to show " + change.shows);
    }
    return missing;
}

} // namespace demoreach
