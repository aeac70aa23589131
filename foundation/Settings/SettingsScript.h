// Settings-script interpreter.
//
// Settings files are read by running them as programs of a small integer
// language: assignments to named variables, if/else, while, print, the four
// arithmetic operations and six comparisons, with C-style /* */ comments.
//
//   statement  := ident "=" comparison ";" | "if" "(" comparison ")" statement ["else" statement]
//               | "while" "(" comparison ")" statement | "print" "(" comparison ")" ";"
//               | "{" statement* "}" | ";"
//   comparison := additive [("=="|"!="|"<"|"<="|">"|">=") additive]
//   additive   := term (("+"|"-") term)*          left-associative
//   term       := unary [("*"|"/") term]          right-associative: 8/4/2 is 4
//   unary      := ["-"] primary
//   primary    := number | ident | "(" comparison ")"
//
// Identifiers start with a letter and go on with letters, digits and "_" (at
// most 253 characters); keywords are case-sensitive. Values are signed 32-bit
// and wrap; division truncates toward zero, and division by zero or of the
// most negative value by -1 gives 0.
//
// The parser builds a tree of expression (Vyraz) and statement (Prikaz)
// nodes; executing the root runs the program. The variable table and the
// lexer state are module-wide: one script is read, parsed and run at a time,
// on one thread. Diagnostics go to the standard output. A run has a step
// budget, so a loop that never ends (while (1) ...) is stopped.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- expressions -------------------------------------------------------------

class Vyraz
{
public:
    virtual ~Vyraz() = default;
    virtual int32_t Evaluate() const = 0;
};

// A number literal.
class Cislo : public Vyraz
{
public:
    explicit Cislo(int32_t value) : _value(value) {}
    int32_t Evaluate() const override { return _value; }

private:
    int32_t _value;
};

// A variable: points at its value in the variable table (not owned).
class Prom : public Vyraz
{
public:
    explicit Prom(int32_t* value) : _value(value) {}
    int32_t Evaluate() const override { return *_value; }
    int32_t* GetTarget() const { return _value; }

private:
    int32_t* _value;
};

class UMinus : public Vyraz
{
public:
    explicit UMinus(Vyraz* operand) : _operand(operand) {}
    ~UMinus() override { delete _operand; }
    int32_t Evaluate() const override;

private:
    Vyraz* _operand;
};

class BinOp : public Vyraz
{
public:
    BinOp(Vyraz* left, Vyraz* right) : _left(left), _right(right) {}
    ~BinOp() override
    {
        delete _left;
        delete _right;
    }

protected:
    Vyraz* _left;
    Vyraz* _right;
};

#define TM_SCRIPT_BINOP(Name)                                                                                          \
    class Name : public BinOp                                                                                          \
    {                                                                                                                  \
    public:                                                                                                            \
        using BinOp::BinOp;                                                                                            \
        int32_t Evaluate() const override;                                                                             \
    };
TM_SCRIPT_BINOP(OPlus)        // left + right
TM_SCRIPT_BINOP(OMinus)       // left - right
TM_SCRIPT_BINOP(OKrat)        // left * right
TM_SCRIPT_BINOP(OLomitko)     // left / right
TM_SCRIPT_BINOP(SRovno)       // left == right
TM_SCRIPT_BINOP(SNeRovno)     // left != right
TM_SCRIPT_BINOP(SMensi)       // left < right
TM_SCRIPT_BINOP(SMensiRovno)  // left <= right
TM_SCRIPT_BINOP(SVetsi)       // left > right
TM_SCRIPT_BINOP(SVetsiRovno)  // left >= right
#undef TM_SCRIPT_BINOP

// ---- statements --------------------------------------------------------------

// A statement and, through `next`, the statements that follow it in its block.
// A node owns its operands, its sub-statements and the chain after it.
class Prikaz
{
public:
    Prikaz() = default;
    Prikaz(const Prikaz&) = delete;
    Prikaz& operator=(const Prikaz&) = delete;
    // Deletes the chain after this statement (iteratively, so long files do
    // not nest destructor calls).
    virtual ~Prikaz();

    // Performs this statement and then every statement chained after it.
    // The result is always 0. A run (the outermost call) takes at most the
    // step budget (SetScriptStepLimit): each statement performed and each
    // loop condition tested is one step; when it is spent the run stops with
    // "ERROR: Script stopped after %d steps (endless loop?)" and
    // ScriptRanOutOfSteps answers true.
    int32_t Execute();

    Prikaz* next = nullptr;

protected:
    // This statement's own action.
    virtual void Run() = 0;
};

class PPrirazeni : public Prikaz
{
public:
    PPrirazeni(Prom* target, Vyraz* expression) : _target(target), _expression(expression) {}
    ~PPrirazeni() override;

protected:
    void Run() override;

private:
    Prom* _target;
    Vyraz* _expression;
};

class PIf : public Prikaz
{
public:
    PIf(Vyraz* condition, Prikaz* thenPart, Prikaz* elsePart)
        : _condition(condition), _then(thenPart), _else(elsePart)
    {
    }
    ~PIf() override;

protected:
    void Run() override;

private:
    Vyraz* _condition;
    Prikaz* _then;
    Prikaz* _else; // may be null
};

class PWhile : public Prikaz
{
public:
    PWhile(Vyraz* condition, Prikaz* body) : _condition(condition), _body(body) {}
    ~PWhile() override;

protected:
    void Run() override;

private:
    Vyraz* _condition;
    Prikaz* _body;
};

class PPrint : public Prikaz
{
public:
    explicit PPrint(Vyraz* expression) : _expression(expression) {}
    ~PPrint() override;

protected:
    void Run() override;

private:
    Vyraz* _expression;
};

// The empty statement: an empty block "{ }" (and so an empty settings file).
class PPrazdny : public Prikaz
{
protected:
    void Run() override {}
};

// ---- interface ---------------------------------------------------------------

// Sets the text to read (the caller keeps and frees it after parsing), resets
// the read position, the line and column counters and the lookahead, and reads
// the first character. False for a null text.
bool InitScriptSource(const char* npText);

// Parses one statement of the source (a settings file is wrapped into one
// block). Null when nothing could be parsed. The caller deletes the result.
Prikaz* ParseScript();

// The address of the named variable's value; a new variable (value 0) when
// the name is not yet known; null (and "ERROR: Too many variables.") when the
// table already holds 255 variables. Names are case-sensitive.
int32_t* FindOrAddVariable(const char* name);

int GetVariableCount();
// The i-th variable's name in order of creation; null out of range.
const char* GetVariableName(int index);
// The i-th variable's value; 0 out of range.
int32_t GetVariableValue(int index);
// Forgets every variable, the lookahead, the last identifier and the last number.
void ResetVariables();
// Prints every variable as "Promenna name=value".
void DumpVariables();

// Reads a settings file into a program: "{" + every line that is neither empty
// nor a section header "[...]", each followed by ";\n", then "}\n". CR LF line
// ends read as LF; lines of any length are kept whole. Null (with a message)
// when the file cannot be opened or read, is not a regular file or is larger
// than kMaxScriptFileSize. The caller frees the result with delete[].
char* ReadScriptFile(const char* npPath);
// The largest settings file ReadScriptFile reads (d3dparams.ini and the
// other settings files hold a few kilobytes); a larger one is refused.
constexpr size_t kMaxScriptFileSize = 1 << 20;

// Whether the last run was stopped because its step budget was spent.
bool ScriptRanOutOfSteps();
// The step budget of a run; 0 or less restores kScriptStepLimit.
void SetScriptStepLimit(int steps);
constexpr int kScriptStepLimit = 1000000;

// The maximum number of variables in the table.
constexpr int kMaxScriptVariables = 255;
// The maximum identifier length; one more is an error.
constexpr int kMaxScriptIdentifier = 253;
