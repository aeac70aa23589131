// The game script language: a short UTF-16 text of statements separated by
// ";" run against a context that names the level, the player character and
// the conversation partner. Dialogues, notes, quests, map and level scripts,
// the console and the key handler bind a context and call Run.
//
//   statement list := { statement } ending at the end of the text, at a ")"
//                     where a statement would begin (consumed), or at a
//                     character that cannot start a word
//   statement      := "(" list | if | simple ";"
//   if             := "if" "(" condition ")" "then" "(" list [ "else" "(" list ]
//   simple         := keyword arguments | NAME "=" value [ ("+"|"-"|"*") value ]
//
// Conditions (right-recursive, no precedence: each "&" or "|" takes all of
// the rest as its right operand):
//
//   condition := [ "!" ] primary [ ("&"|"|") condition ] [ ")" ]
//   primary   := "(" condition | predicate | value op value
//
// Text expansion replaces "$$directive$$" by numbers and part parameters.
//
// Source files: ScriptContext.cpp (binding, run, statements),
// ScriptReaders.cpp (words, values, potions, conditions), ScriptText.cpp
// (text expansion), ScriptStatements.cpp (the statement table),
// ScriptVariables.cpp, ScriptHost.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/script/ScriptVariables.h"

class Being;
class Level;
class ScriptContext;

// A part parameter of a dialogue: a name of at most 19 characters and a
// text value.
struct DialogParam {
    static constexpr int kNameSize = 20;
    char16_t name[kNameSize] = {};
    std::u16string value;

    DialogParam() = default;
    DialogParam(const DialogParam& other) = default;
    DialogParam& operator=(const DialogParam& other) = default;
    // Cuts the name to 19 characters.
    DialogParam(const char16_t* npName, std::u16string text);
};
using DialogParamList = std::vector<DialogParam>;
// The parameter lists of the dialogue nodes from the start to the current one.
using DialogNodeStack = std::vector<const DialogParamList*>;

// The flags a run hands back to its caller and the flow state inside it.
struct ScriptFlow {
    bool end = false;     // the end flag ("eod", "trade", transfers)
    bool trade = false;   // the open-trade flag
    bool stop = false;    // the run stops at once
    int32_t backSteps = 0;
    bool hasBackSteps = false;
};

// The arguments of a table statement, by their position in its signature.
struct ScriptArgs {
    static constexpr int kMax = 6;
    std::u16string words[kMax];
    int32_t values[kMax] = {};
    uint8_t potion[5] = {255, 255, 255, 255, 255};
};

// A statement of the table: the keyword, its arguments ("w" a word, "W" a
// word that must not be empty, "v" a value, "p" a potion set) and what it
// does. A handler runs only when the statement is not skipped.
using ScriptStatementHandler = void (*)(ScriptContext& context, const ScriptArgs& args, ScriptFlow& flow);
struct ScriptStatement {
    const char16_t* keyword;
    const char* signature;
    ScriptStatementHandler handler;
};

// Registers more statements (the world statements); an entry with a keyword
// already registered replaces that one's signature and handler.
void RegisterScriptStatements(const ScriptStatement* npStatements, int count);
// A keyword in lower case; empty for a word that no keyword can equal.
std::u16string ScriptKeywordKey(std::u16string_view word);
// The statement of a keyword (case ignored); null for none.
const ScriptStatement* FindScriptStatement(const char16_t* npKeyword);

class ScriptContext {
public:
    // Words and numbers are read into buffers of this many characters with
    // the terminator; a longer word is a syntax error.
    static constexpr int kWordCapacity = 10000;
    // Expanded texts fit this many characters with the terminator.
    static constexpr int kTextCapacity = 10000;
    // Blocks and parenthesised conditions nest at most this deep; deeper
    // nesting is a syntax error (it would otherwise exhaust the stack).
    static constexpr int kMaxNesting = 500;

    ScriptContext() { Set(-1, -1, -1, nullptr); }
    ~ScriptContext() = default;

    // Stores the indices and the variable map and resolves the level, the
    // partner and the player from the game's level table.
    void Set(int levelIndex, int playerIndex, int partnerIndex, ScriptVariableMap* npVariables);

    // Runs the statements of the text (expanded first unless already so).
    // A run that stops before the end of the text fails unless the caller
    // asked for the end flag. On failure errorPosition is the read position.
    bool Run(bool* npEnd, bool* npTrade, int32_t* npBackSteps, const char16_t* npText, bool expanded, bool skip);
    // Reads statements at the current position into the flow.
    bool ExecuteStatements(ScriptFlow& flow, bool skip);
    // The assignment target rule: "pmoney", "popularity", "alignment" or a
    // script variable.
    void Assign(const char16_t* npName, int32_t value);

    // ---- readers (ScriptReaders.cpp)
    void SkipBlanks();
    // The next word into out; its length, or -1 when it does not fit
    // kWordCapacity (the position then stands at its start).
    int ReadWord(std::u16string& out);
    // A value from the text given, or else from the next word.
    bool ReadValue(int32_t* npOut, const char16_t* npText);
    // Five attribute ids (255 for none) from the text given or the next word.
    bool ReadPotionSpec(uint8_t npOut[5], const char16_t* npText);
    // A condition at the current position.
    bool ParseCondition(bool* npResult);
    // A condition text (expanded first unless already so), from its start.
    bool EvaluateCondition(bool* npResult, const char16_t* npText, bool expanded);

    // ---- text expansion (ScriptText.cpp)
    bool ExpandText(const char16_t* npSource, std::u16string& out, int capacity, const DialogNodeStack* npNodes,
                    const DialogParamList* npParams);
    static bool FindPartParam(const char16_t* npName, std::u16string* npValue, const DialogNodeStack* npNodes,
                              const DialogParamList* npParams);

    // The partner's popularity as "popularity" reads it; 0 without a partner.
    int32_t PartnerPopularity();

    // ---- the bound values
    int32_t errorPosition = 0;
    int32_t levelIndex = -1;
    int32_t playerIndex = -1;
    int32_t partnerIndex = -1;
    Level* level = nullptr;
    Being* player = nullptr;
    Being* partner = nullptr;
    ScriptVariableMap* variables = nullptr;
    const char16_t* text = nullptr; // not owned
    int32_t position = 0;
    int32_t length = 0;

private:
    static bool ReadsAsItStands(const char16_t* npText);
    bool ExecuteList(ScriptFlow& flow, bool skip);
    bool Expand(const std::u16string& directive, size_t left, std::u16string& out, const DialogNodeStack* npNodes,
                const DialogParamList* npParams);
    bool ExecuteIf(ScriptFlow& flow, bool skip);
    bool ExecuteAssignment(const std::u16string& name, bool skip);
    bool ReadArguments(const char* npSignature, ScriptArgs& args);
    bool EndOfStatement();
    bool ParsePrimary(bool* npResult);
    bool ParsePredicate(const std::u16string& word, bool* npResult, bool* npIsPredicate);
    bool ParseComparison(int32_t left, bool* npResult);
    bool AtEnd() const { return position >= length; }
    // The text a run or a condition reads, put back when it leaves: a
    // statement may run another script on this very context (an event of
    // the dialogue raised inside an answer's action), and the interrupted
    // script goes on with its next statement.
    struct KeepReading {
        explicit KeepReading(ScriptContext& context)
            : _context(context), _text(context.text), _position(context.position), _length(context.length)
        {
        }
        ~KeepReading()
        {
            _context.text = _text;
            _context.position = _position;
            _context.length = _length;
        }
        KeepReading(const KeepReading&) = delete;
        KeepReading& operator=(const KeepReading&) = delete;
        ScriptContext& _context;
        const char16_t* _text;
        int32_t _position;
        int32_t _length;
    };
    // Counts one level of nesting while it lives.
    struct Nesting {
        explicit Nesting(int32_t& depth) : _depth(++depth) {}
        ~Nesting() { --_depth; }
        bool TooDeep() const { return _depth > kMaxNesting; }
        int32_t& _depth;
    };
    int32_t _nesting = 0;
    char16_t Peek() const { return position < length ? text[position] : 0; }
};
