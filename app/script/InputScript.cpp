/*
 * Turns the text of an input script into a list of checked steps and supplies the clock a script
 * runs by. ParseInputScript cuts the text into lines and words, looks up keys, buttons and state
 * fields through the helpers, and appends one step per command line; the first bad line ends the
 * parse with its number and a reason. InputScriptFieldValue reads the same kind of field names
 * back out of a state line of "field=value" words. The clock is separate from the parser: its time
 * is one shared atomic that moves by a fixed amount per pass, not with real time.
 */
#include "app/script/InputScript.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/dinput/DInput.h"
#include "platform/threads/Time.h"

namespace {

// Pairs a script's key word with its DirectInput code. No entry may have code 0, as InputScriptKey
// returns that for an unknown name.
struct KeyName {
    const char* name;
    BYTE code;
};

constexpr KeyName kKeys[] = {
    {"ESCAPE", DIK_ESCAPE}, {"1", DIK_1}, {"2", DIK_2}, {"3", DIK_3}, {"4", DIK_4}, {"5", DIK_5},
    {"6", DIK_6}, {"7", DIK_7}, {"8", DIK_8}, {"9", DIK_9}, {"0", DIK_0}, {"MINUS", DIK_MINUS},
    {"EQUALS", DIK_EQUALS}, {"BACK", DIK_BACK}, {"TAB", DIK_TAB}, {"Q", DIK_Q}, {"W", DIK_W}, {"E", DIK_E},
    {"R", DIK_R}, {"T", DIK_T}, {"Y", DIK_Y}, {"U", DIK_U}, {"I", DIK_I}, {"O", DIK_O}, {"P", DIK_P},
    {"LBRACKET", DIK_LBRACKET}, {"RBRACKET", DIK_RBRACKET}, {"RETURN", DIK_RETURN}, {"LCONTROL", DIK_LCONTROL},
    {"A", DIK_A}, {"S", DIK_S}, {"D", DIK_D}, {"F", DIK_F}, {"G", DIK_G}, {"H", DIK_H}, {"J", DIK_J},
    {"K", DIK_K}, {"L", DIK_L}, {"SEMICOLON", DIK_SEMICOLON}, {"APOSTROPHE", DIK_APOSTROPHE},
    {"GRAVE", DIK_GRAVE}, {"LSHIFT", DIK_LSHIFT}, {"BACKSLASH", DIK_BACKSLASH}, {"Z", DIK_Z}, {"X", DIK_X},
    {"C", DIK_C}, {"V", DIK_V}, {"B", DIK_B}, {"N", DIK_N}, {"M", DIK_M}, {"COMMA", DIK_COMMA},
    {"PERIOD", DIK_PERIOD}, {"SLASH", DIK_SLASH}, {"RSHIFT", DIK_RSHIFT}, {"LMENU", DIK_LMENU},
    {"SPACE", DIK_SPACE}, {"F1", DIK_F1}, {"F2", DIK_F2}, {"F3", DIK_F3}, {"F4", DIK_F4}, {"F5", DIK_F5},
    {"F6", DIK_F6}, {"F7", DIK_F7}, {"F8", DIK_F8}, {"F9", DIK_F9}, {"F10", DIK_F10}, {"F11", DIK_F11},
    {"F12", DIK_F12}, {"NUMPADENTER", DIK_NUMPADENTER}, {"RCONTROL", DIK_RCONTROL}, {"RMENU", DIK_RMENU},
    {"PAUSE", DIK_PAUSE}, {"HOME", DIK_HOME}, {"UP", DIK_UP}, {"PRIOR", DIK_PRIOR}, {"LEFT", DIK_LEFT},
    {"RIGHT", DIK_RIGHT}, {"END", DIK_END}, {"DOWN", DIK_DOWN}, {"NEXT", DIK_NEXT}, {"INSERT", DIK_INSERT},
    {"DELETE", DIK_DELETE},
};

// The sizes are compared first, so std::equal can't read past the end of b. The casts matter
// because toupper is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Returns -1 for an unknown name, which the callers turn into a parse error; case doesn't matter.
int ButtonOf(std::string_view name)
{
    if (SameName(name, "left"))
        return 0;
    if (SameName(name, "right"))
        return 1;
    if (SameName(name, "middle"))
        return 2;
    return -1;
}

// Splits at runs of blanks and tabs, so no word is ever empty: "  move\t10 20" gives "move", "10"
// and "20". The words are views into the line and need its text to outlive them; the text command
// also uses their addresses to find its place in the line.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // Blanks at the end of the line leave start at the end with nothing behind it; this keeps
        // them from adding an empty word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Accepts a decimal number that fills the whole word and lies in the inclusive range. "12x" and
// "+5" fail, as does a value too big for 64 bits, and out then keeps its old value.
bool Number(std::string_view word, int64_t low, int64_t high, int64_t& out)
{
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Takes 1 to 64 characters; the cast keeps isalnum defined for bytes above 127.
bool PlainName(std::string_view word)
{
    return !word.empty() && word.size() <= 64 && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Shared by ScriptClock and the millisecond source installed from it; being atomic, it may be read
// on one thread while a pass advances it on another.
std::atomic<uint64_t> g_scriptNow{ScriptClock::kStart};

// A plain function, because the time source is handed over as a function pointer.
uint64_t ScriptMilliseconds() { return g_scriptNow.load(); }

} // namespace

const std::vector<std::string>& InputScriptFields()
{
    // Built once on the first call and kept, so the returned reference stays valid. A waituntil on
    // a name that is neither here nor accepted by InputScriptTypeField is refused when the script
    // is parsed.
    static const std::vector<std::string> fields = {"state", "level", "x",     "y",    "health",
                                                    "money", "items", "bag",    "held",  "quests", "done",
                                                    "players",
                                                    "others", "shop",   "doors", "talk", "notes",
                                                    "moved",  "ground", "targets", "hover", "chat",
                                                    "saves",  "chosen", "question",
                                                    "paused", "panel",  "lit",     "journal", "name",
                                                    "screen", "window", "tabs",    "hud",     "mana",
                                                    "spells", "stamina", "active", "estimate", "unknown",
                                                    "char",   "attribs", "skills",  "potions",
                                                    "drink",  "party",  "said",    "popularity", "heard",
                                                    "exp",    "portraits",
                                                    "traps",  "shown",  "flying",  "afflicted",
                                                    "tip",    "told"};
    return fields;
}

// Covers fields that can't be listed because they end in a type name: one of the prefixes followed
// by a plain name. The bare prefix is not a field.
bool InputScriptTypeField(std::string_view field)
{
    for (const std::string_view prefix :
         {kInputScriptHealthPrefix, kInputScriptEffectsPrefix, kInputScriptResistPrefix, kInputScriptMarksPrefix})
        if (field.size() > prefix.size() && field.substr(0, prefix.size()) == prefix &&
            PlainName(field.substr(prefix.size())))
            return true;
    return false;
}

int InputScriptKey(std::string_view name)
{
    for (const KeyName& key : kKeys)
        if (SameName(name, key.name))
            return key.code;
    return 0;
}

// Returns the value of the first matching word: "x" in "level=town x=12" gives "12". A missing
// field and one with nothing after its '=' both give an empty string.
std::string InputScriptFieldValue(const std::string& stateLine, const std::string& field)
{
    for (std::string_view word : Words(stateLine)) {
        // The size test comes first so that the index of the '=' is within the word. Requiring '='
        // right there keeps "x" from matching a longer field that begins with x.
        if (word.size() > field.size() && word.substr(0, field.size()) == field && word[field.size()] == '=')
            return std::string(word.substr(field.size() + 1));
    }
    return {};
}

// Appends to out without clearing it, and after a failure the steps of the earlier lines are still
// there, so a caller has to go by the return value. npError may be null.
bool ParseInputScript(std::string_view text, int width, int height, InputScript& out, std::string* npError)
{
    int lineNumber = 0;
    size_t position = 0;
    // Holds lineNumber by reference and so reports the line being parsed; returning false lets
    // each check end with "return fail(...)".
    auto fail = [&](const std::string& reason) {
        if (npError)
            *npError = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    // With <= a text that ends in a newline yields one more, empty line, which is skipped. For
    // "wait 5" the end is 6 and position becomes 7, which stops the loop.
    while (position <= text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        // Words doesn't split at a carriage return, so a line with a Windows ending would
        // otherwise give "20\r" as its last word and fail as a number.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string_view> all = Words(line);
        if (all.empty() || all[0][0] == '#')
            continue;
        std::vector<std::string_view> words;
        // A comment starts at a word beginning with '#'; a '#' inside a word, as in "a#b", belongs
        // to the word.
        for (std::string_view word : all) {
            if (word[0] == '#')
                break;
            words.push_back(word);
        }
        // The first word is known not to be a comment, so there is at least one word here and the
        // count of arguments below can't wrap around.
        const std::string_view command = words[0];
        const size_t args = words.size() - 1;
        ScriptStep step;
        step.line = lineNumber;
        // Reads two words from the given index without checking that they exist, so count has to
        // succeed first. Positions start at 0: in a window 800 wide the last valid x is 799.
        auto position2 = [&](size_t first) {
            if (!Number(words[first], 0, INT32_MAX, step.a) || !Number(words[first + 1], 0, INT32_MAX, step.b))
                return fail("a position is two numbers of 0 or more");
            if (step.a >= width || step.b >= height)
                return fail("the position " + std::to_string(step.a) + " " + std::to_string(step.b) +
                            " is outside the " + std::to_string(width) + " x " + std::to_string(height) +
                            " window");
            return true;
        };
        auto count = [&](size_t wanted) {
            if (args == wanted)
                return true;
            return fail(std::string(command) + " takes " + std::to_string(wanted) + " word" +
                        (wanted == 1 ? "" : "s"));
        };
        if (command == "seed") {
            if (!count(1))
                return false;
            step.op = ScriptOp::Seed;
            if (!Number(words[1], 0, UINT32_MAX, step.a))
                return fail("a seed is a number from 0 to 4294967295");
        } else if (command == "move") {
            // The order matters: count has to run first, because position2 would otherwise index
            // words that aren't there.
            if (!count(2) || !position2(1))
                return false;
            step.op = ScriptOp::Move;
        } else if (command == "press" || command == "release") {
            if (!count(1))
                return false;
            step.op = command == "press" ? ScriptOp::Press : ScriptOp::Release;
            step.button = ButtonOf(words[1]);
            if (step.button < 0)
                return fail("no mouse button \"" + std::string(words[1]) + "\" (left, right, middle)");
        } else if (command == "click") {
            if (!count(3))
                return false;
            step.op = ScriptOp::Click;
            step.button = ButtonOf(words[1]);
            if (step.button < 0)
                return fail("no mouse button \"" + std::string(words[1]) + "\" (left, right, middle)");
            if (!position2(2))
                return false;
        } else if (command == "key" || command == "keydown" || command == "keyup") {
            if (!count(1))
                return false;
            step.op = command == "key" ? ScriptOp::Key : command == "keydown" ? ScriptOp::KeyDown : ScriptOp::KeyUp;
            step.a = InputScriptKey(words[1]);
            if (step.a == 0)
                return fail("no key \"" + std::string(words[1]) + "\"");
        } else if (command == "text") {
            if (args == 0)
                return fail("text takes the characters to type");
            step.op = ScriptOp::Text;
            // Everything after "text " up to a comment, spaces kept.
            const size_t start = size_t(words[1].data() - line.data());
            // Both ends come from word addresses inside the line. "text a  b # note" gives start 5
            // and stop 9, thus "a  b" with both inner spaces; blanks before the first and after
            // the last word are lost and have to be written as \s.
            const size_t stop = size_t(words.back().data() + words.back().size() - line.data());
            const std::string_view typed = line.substr(start, stop - start);
            for (size_t k = 0; k < typed.size(); ++k) {
                const char c = typed[k];
                // Also refuses a tab between two words, which Words would have taken for a
                // separator but which is still part of the slice.
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    return fail("text takes printable characters");
                if (c != '\\') {
                    step.text += c;
                    continue;
                }
                // Escapes: \r Enter, \e Escape, \b Backspace, \\ a backslash.
                const char next = k + 1 < typed.size() ? typed[++k] : '\0';
                // The two tables pair up by position: 's' is at index 3 in the first and a space
                // is at index 3 in the second. A new escape needs an entry at the same place in
                // both.
                const char* const from = "rebs\\";
                const char to[] = {'\r', '\x1b', '\b', ' ', '\\'};
                // A backslash at the very end leaves next at zero. Without this test strchr would
                // find the string's terminator at index 5, one past the last replacement.
                const char* found = next ? std::strchr(from, next) : nullptr;
                if (!found)
                    return fail("text knows the escapes \\r, \\e, \\b, \\s and \\\\");
                step.text += to[found - from];
            }
        } else if (command == "focus") {
            if (!count(1))
                return false;
            step.op = ScriptOp::Focus;
            // Compared exactly, so "On" is refused, whereas button and key names ignore case.
            if (words[1] != "on" && words[1] != "off")
                return fail("focus takes on or off");
            step.a = words[1] == "on";
        } else if (command == "wait") {
            if (!count(1))
                return false;
            step.op = ScriptOp::Wait;
            if (!Number(words[1], 1, 1000000, step.a))
                return fail("wait takes a count of passes from 1 to 1000000");
        } else if (command == "waituntil") {
            if (!count(3))
                return false;
            step.op = ScriptOp::WaitUntil;
            // The step holds the field in text, the value to compare in value and the limit of
            // passes in b. The value is a single word, as are the values in a state line.
            step.text = std::string(words[1]);
            const auto& fields = InputScriptFields();
            if (std::find(fields.begin(), fields.end(), step.text) == fields.end() &&
                !InputScriptTypeField(step.text))
                return fail("the game state has no field \"" + step.text + "\"");
            step.value = std::string(words[2]);
            if (!Number(words[3], 1, 1000000, step.b))
                return fail("waituntil takes a limit of passes from 1 to 1000000");
        } else if (command == "aim") {
            if (!count(2))
                return false;
            step.op = ScriptOp::Aim;
            if (!PlainName(words[1]))
                return fail("a character type is letters, digits, '_' and '-'");
            step.text = std::string(words[1]);
            if (!Number(words[2], 1, 1000000, step.b))
                return fail("aim takes a limit of passes from 1 to 1000000");
        } else if (command == "checkpoint") {
            if (!count(1))
                return false;
            step.op = ScriptOp::Checkpoint;
            if (!PlainName(words[1]))
                return fail("a checkpoint name is letters, digits, '_' and '-'");
            step.text = std::string(words[1]);
        } else {
            return fail("no command \"" + std::string(command) + "\"");
        }
        // Reached only when all checks of the line have passed, so a half-filled step never enters
        // the list.
        out.steps.push_back(std::move(step));
    }
    return true;
}

// Resets the time whether it is switched on or off, and does so before the source is installed, so
// the first reading through it is kStart and not what an earlier run left behind.
void ScriptClock::Install(bool on)
{
    g_scriptNow = kStart;
    SetMillisecondSourceForTesting(on ? &ScriptMilliseconds : nullptr);
}

// Between two calls script time stands still: after n passes it is kStart plus n times
// kPassMilliseconds, however long the passes really took.
void ScriptClock::NextPass() { g_scriptNow += kPassMilliseconds; }

uint64_t ScriptClock::Now() { return g_scriptNow.load(); }
