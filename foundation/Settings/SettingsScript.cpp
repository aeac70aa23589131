// Settings-script interpreter: lexer, recursive-descent parser, tree walker
// and the settings-file reader. See SettingsScript.h for the language.
#include "foundation/Settings/SettingsScript.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/Files.h"

namespace {

// ---- token codes ---------------------------------------------------------------

enum Token : int
{
    // Marks the empty lookahead slot and is also what PeekToken returns after a scan error. No
    // grammar rule matches it, so the parser treats a failed scan like a token that does not fit.
    kTokNone = -1,
    kTokEnd = 0,
    kTokIf = 2,
    kTokWhile = 3,
    kTokNumber = 4,
    kTokIdent = 5,
    kTokSemicolon = 6,
    kTokAssign = 7,
    // The comparison codes run without a gap from here to kTokGe, because ParseComparison tests
    // for them as a range. A new token must not be numbered in between.
    kTokEq = 8,
    kTokNe = 9,
    kTokLt = 10,
    kTokLe = 11,
    kTokGt = 12,
    kTokGe = 13,
    kTokPlus = 14,
    kTokMinus = 15,
    kTokStar = 16,
    kTokSlash = 17,
    kTokLParen = 18,
    kTokRParen = 19,
    kTokLBrace = 20,
    kTokRBrace = 21,
    kTokElse = 22,
    kTokPrint = 23,
};

struct Keyword
{
    int32_t token;
    char name[8];
};
// ScanToken compares a complete word with this table before taking it for an identifier. So "if"
// cannot name a variable, while "If" and "ifx" can.
const Keyword kKeywords[4] = {{kTokIf, "if"}, {kTokElse, "else"}, {kTokWhile, "while"}, {kTokPrint, "print"}};

// Character classes beyond the byte itself.
enum CharClass : int
{
    // Starts above the largest unsigned byte, so g_class can hold either one of these classes or a
    // punctuation byte itself, and a single switch handles both.
    kClassEnd = 256,
    kClassBlank,
    kClassDigit,
    kClassLetter,
};

// Nesting of statements and expressions the parser accepts; deeper input is
// refused rather than allowed to exhaust the stack while parsing, running or
// deleting the tree.
constexpr int kMaxNesting = 1000;

// ---- module state -------------------------------------------------------------

struct Variable
{
    std::string name;
    int32_t value = 0;
};

// Fixed storage: Prom nodes keep the address of a value, so the table never moves.
Variable g_variables[kMaxScriptVariables];
int g_variableCount = 0;

// Borrowed from the caller. Tree nodes hold numbers and variable addresses, not pointers into this
// text, so it is needed only while parsing.
const char* g_source = nullptr;
size_t g_readIndex = 0;
int g_char = 0;
// Describes the character in g_char. The lexer branches on this and uses g_char only to collect
// name characters and digit values.
int g_class = kClassEnd;
int g_line = 1;
int g_column = 1;

// One token of lookahead: PeekToken fills it, Consume and ExpectToken empty it.
int g_lookahead = kTokNone;
// Like g_lastIdent, overwritten when the next token of its kind is scanned, so the parser must use
// it before it peeks again.
int32_t g_lastNumber = 0;
std::string g_lastIdent;
int g_depth = 0;

// The step budget of one run: statements performed and loop conditions tested.
int g_stepLimit = kScriptStepLimit;
int g_stepsTaken = 0;
int g_runDepth = 0;  // nesting of Prikaz::Execute; 0 outside a run
// Stays set after the run has ended, until the next outermost Prikaz::Execute clears it.
bool g_stopped = false;

// Counts one step; false (and the run stops, with one message) once the
// budget is spent.
bool TakeStep()
{
    // Later requests fail silently, which lets nested loops and blocks unwind without repeating
    // the message.
    if (g_stopped)
        return false;
    // With a limit of 5, five steps succeed and the request for a sixth stops the run. A script
    // that needs exactly 5 finishes normally.
    if (g_stepsTaken >= g_stepLimit) {
        g_stopped = true;
        std::printf("ERROR: Script stopped after %d steps (endless loop?)\n", g_stepsTaken);
        return false;
    }
    ++g_stepsTaken;
    return true;
}

// ---- lexer --------------------------------------------------------------------

bool ReadNextChar()
{
    if (!g_source) {
        std::printf("ERROR: Lexical analyzer can't find script source text\n");
        return false;
    }
    // The unsigned type keeps bytes above 127 positive. As negative numbers they would pass the "c
    // <= 32" test below and count as blanks.
    unsigned char c = static_cast<unsigned char>(g_source[g_readIndex]);
    g_char = c;
    ++g_column;
    if (c == 0) {
        // Stay on the terminator: every later read sees the end again.
        g_class = kClassEnd;
        return true;
    }
    ++g_readIndex;
    if (c <= 32) {
        g_class = kClassBlank;
        if (c == '\n') {
            ++g_line;
            g_column = 1;
        }
    } else if (c >= '0' && c <= '9') {
        g_class = kClassDigit;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        g_class = kClassLetter;
    } else {
        // Punctuation, "_" and bytes above 127 stand for themselves here; ScanToken decides which
        // of them it accepts.
        g_class = c;
    }
    return true;
}

void LexError(const char* what)
{
    std::printf("ERROR at line %d, column %d: %s\n", g_line, g_column, what);
}

// Scans one token; false on a lexical error.
bool ScanToken(int& token)
{
    // On entry g_class describes the first character not yet used, and on success the one after
    // the token. That is why the single-character cases read once more before returning. The loop
    // repeats only to start over after a comment.
    for (;;) {
        while (g_class == kClassBlank)
            if (!ReadNextChar())
                return false;

        switch (g_class) {
        case '(': token = kTokLParen; return ReadNextChar();
        case ')': token = kTokRParen; return ReadNextChar();
        case '*': token = kTokStar; return ReadNextChar();
        case '+': token = kTokPlus; return ReadNextChar();
        case '-': token = kTokMinus; return ReadNextChar();
        case ';': token = kTokSemicolon; return ReadNextChar();
        case '{': token = kTokLBrace; return ReadNextChar();
        case '}': token = kTokRBrace; return ReadNextChar();
        case '<':
        case '>':
        case '=': {
            // The two characters must touch: "<=" is one token, while "< =" gives kTokLt and then
            // kTokAssign.
            int first = g_class;
            if (!ReadNextChar())
                return false;
            bool withEq = g_class == '=';
            if (withEq && !ReadNextChar())
                return false;
            if (first == '<')
                token = withEq ? kTokLe : kTokLt;
            else if (first == '>')
                token = withEq ? kTokGe : kTokGt;
            else
                token = withEq ? kTokEq : kTokAssign;
            return true;
        }
        case '!':
            if (!ReadNextChar())
                return false;
            if (g_class != '=') {
                LexError("'=' expected");
                return false;
            }
            token = kTokNe;
            return ReadNextChar();
        case '/':
            if (!ReadNextChar())
                return false;
            if (g_class != '*') {
                token = kTokSlash;
                return true;
            }
            // A comment: skip up to and including the next "*/" after "/*".
            if (!ReadNextChar())
                return false;
            for (;;) {
                if (g_class == kClassEnd) {
                    LexError("End of script in comment");
                    return false;
                }
                if (g_class == '*') {
                    if (!ReadNextChar())
                        return false;
                    if (g_class == '/') {
                        if (!ReadNextChar())
                            return false;
                        break;
                    }
                    continue; // "**/" closes too
                }
                if (!ReadNextChar())
                    return false;
            }
            continue; // scan on after the comment
        case kClassEnd:
            token = kTokEnd;
            return true;
        case kClassLetter: {
            char name[kMaxScriptIdentifier + 2];
            int length = 0;
            while (g_class == kClassLetter || g_class == kClassDigit || g_class == '_') {
                name[length++] = static_cast<char>(g_char);
                // The check follows the store: the 254th character still fits the 255-byte buffer
                // and is then refused. The longest accepted name has 253 characters, with its
                // terminator at index 253.
                if (length > kMaxScriptIdentifier) {
                    LexError("identificator too long");
                    return false;
                }
                if (!ReadNextChar())
                    return false;
            }
            name[length] = 0;
            for (const Keyword& k : kKeywords) {
                if (std::strcmp(k.name, name) == 0) {
                    token = k.token;
                    return true;
                }
            }
            g_lastIdent.assign(name, static_cast<size_t>(length));
            token = kTokIdent;
            return true;
        }
        case kClassDigit: {
            uint32_t value = 0; // wraps like 32-bit arithmetic
            while (g_class == kClassDigit) {
                value = value * 10u + static_cast<uint32_t>(g_char - '0');
                if (!ReadNextChar())
                    return false;
            }
            // 4294967297 becomes 1, and 2147483648 becomes the most negative value. Negating that
            // wraps back to itself, so "-2147483648" gives the number it spells.
            g_lastNumber = static_cast<int32_t>(value);
            token = kTokNumber;
            return true;
        }
        default:
            LexError("invalid character");
            return false;
        }
    }
}

// ---- parser -------------------------------------------------------------------

int PeekToken()
{
    if (g_lookahead == kTokNone) {
        int token = kTokNone;
        // A failed scan leaves the lookahead empty, so the next peek scans again from where the
        // lexer stopped and may report the same character once more.
        if (!ScanToken(token)) {
            std::printf("ERROR in lexical analyzer: Syntactic analyzer can't continue\n");
            return kTokNone;
        }
        g_lookahead = token;
    }
    return g_lookahead;
}

// The lexer has already scanned the offending token, so the position printed lies past that
// token's start.
void UnexpectedSymbol()
{
    std::printf("ERROR at line=%d, column=%d: unexpected symbol\n", g_line, g_column);
}

// Consumes the expected token. Otherwise reports it and drops whatever token
// stood there; callers go on as though the token had been present.
bool ExpectToken(int token)
{
    if (PeekToken() == token) {
        g_lookahead = kTokNone;
        return true;
    }
    UnexpectedSymbol();
    g_lookahead = kTokNone;
    return false;
}

// Does not scan. The next token is read only at the next PeekToken, so g_lastNumber and
// g_lastIdent still belong to the token just dropped.
void Consume()
{
    g_lookahead = kTokNone;
}

// Counts one level of nesting for the lifetime of a parse step.
class NestingGuard
{
public:
    // Tied to scope so that the many early returns of the parse functions give the level back too.
    NestingGuard() { ++g_depth; }
    ~NestingGuard() { --g_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    // Prints the message itself, so callers only have to return a failure. A depth of exactly
    // kMaxNesting still passes.
    bool TooDeep() const
    {
        if (g_depth <= kMaxNesting)
            return false;
        LexError("script nested too deeply");
        return true;
    }
};

// Declared ahead because ParsePrimary comes back to it for a parenthesized expression. Each pair
// of parentheses costs two nesting levels, one here and one in ParseTerm.
Vyraz* ParseComparison();

// Like the other expression parsers, returns a tree the caller owns, or null once the failure has
// been reported and any partial tree deleted.
Vyraz* ParsePrimary()
{
    switch (PeekToken()) {
    case kTokNumber:
        Consume();
        return new Cislo(g_lastNumber);
    case kTokIdent: {
        Consume();
        // Naming an unknown variable in an expression is no error: it is created here and reads as
        // 0.
        int32_t* value = FindOrAddVariable(g_lastIdent.c_str());
        return value ? new Prom(value) : nullptr;
    }
    case kTokLParen: {
        Consume();
        Vyraz* inner = ParseComparison();
        if (!inner)
            return nullptr;
        ExpectToken(kTokRParen);
        return inner;
    }
    default:
        UnexpectedSymbol();
        return nullptr;
    }
}

// The minus covers one primary: "-a*b" is (-a)*b. "3*-2" works because ParseTerm comes through
// here for its right operand too, but in "--3" the second minus is an unexpected symbol.
Vyraz* ParseUnary()
{
    if (PeekToken() == kTokMinus) {
        Consume();
        Vyraz* operand = ParsePrimary();
        return operand ? new UMinus(operand) : nullptr;
    }
    return ParsePrimary();
}

// The right operand is a whole term again, so 6/4*2 is parsed as 6/(4*2) and gives 0. Each
// operator therefore recurses and uses up one nesting level.
Vyraz* ParseTerm()
{
    NestingGuard guard;
    if (guard.TooDeep())
        return nullptr;
    Vyraz* left = ParseUnary();
    if (!left)
        return nullptr;
    int op = PeekToken();
    if (op != kTokStar && op != kTokSlash)
        return left;
    Consume();
    Vyraz* right = ParseTerm();
    if (!right) {
        // No node owns the left operand yet, so it has to be deleted by hand.
        delete left;
        return nullptr;
    }
    if (op == kTokStar)
        return new OKrat(left, right);
    return new OLomitko(left, right);
}

// Loops where ParseTerm recurses, so 10-3-2 becomes (10-3)-2 and gives 5.
Vyraz* ParseAdditive()
{
    Vyraz* left = ParseTerm();
    if (!left)
        return nullptr;
    // Each operator adds one level to the (left-leaning) tree.
    int levels = 0;
    for (;;) {
        int op = PeekToken();
        if (op != kTokPlus && op != kTokMinus)
            break;
        Consume();
        // Held until the loop ends, because the finished tree keeps this depth although parsing
        // has returned. In a top-level assignment of a settings file, block, statement and
        // comparison take 3 levels and each term one more while it is parsed, so 996 operators fit
        // and the 997th is refused.
        ++g_depth;
        ++levels;
        Vyraz* right = g_depth > kMaxNesting ? (LexError("script nested too deeply"), nullptr) : ParseTerm();
        if (!right) {
            delete left;
            left = nullptr;
            break;
        }
        if (op == kTokPlus)
            left = new OPlus(left, right);
        else
            left = new OMinus(left, right);
    }
    // Failures leave the loop by break rather than return, so the levels counted by hand are taken
    // off here in either case.
    g_depth -= levels;
    return left;
}

// Takes at most one comparison operator. In "a<b<c" the second "<" stays in the lookahead, where
// the caller meets it as an unexpected symbol.
Vyraz* ParseComparison()
{
    NestingGuard guard;
    if (guard.TooDeep())
        return nullptr;
    Vyraz* left = ParseAdditive();
    if (!left)
        return nullptr;
    int op = PeekToken();
    if (op < kTokEq || op > kTokGe)
        return left;
    Consume();
    Vyraz* right = ParseAdditive();
    if (!right) {
        delete left;
        return nullptr;
    }
    switch (op) {
    case kTokEq: return new SRovno(left, right);
    case kTokNe: return new SNeRovno(left, right);
    case kTokLt: return new SMensi(left, right);
    case kTokLe: return new SMensiRovno(left, right);
    case kTokGt: return new SVetsi(left, right);
    default: return new SVetsiRovno(left, right);
    }
}

// The outcome of parsing one statement. A block's closing brace and a failure
// both yield no statement; they are told apart so that an empty block is an
// empty statement while a failure ends the enclosing block.
enum class Parsed
{
    Statement, // `statement` holds the result
    BlockEnd,  // a "}" was consumed
    Failed,    // nothing could be parsed
};

// The pointer is set only together with Parsed::Statement, and whoever receives the result then
// owns it.
struct ParseResult
{
    Parsed kind;
    Prikaz* statement = nullptr;
};

ParseResult ParseStatement();

// The body of an if, else or while: a closing brace there is an error.
Prikaz* ParseBody()
{
    ParseResult body = ParseStatement();
    if (body.kind == Parsed::BlockEnd)
        UnexpectedSymbol();
    return body.kind == Parsed::Statement ? body.statement : nullptr;
}

// The keyword of an "if" or a "while" and the condition in parentheses after
// it; null when the condition does not parse.
Vyraz* ParseKeywordCondition()
{
    Consume();
    ExpectToken(kTokLParen);
    Vyraz* condition = ParseComparison();
    if (!condition)
        return nullptr;
    ExpectToken(kTokRParen);
    return condition;
}

// A block gets no node of its own: it is returned as its first statement, with the others linked
// through next. A body made of a block is therefore the head of a chain.
ParseResult ParseStatement()
{
    NestingGuard guard;
    if (guard.TooDeep())
        return {Parsed::Failed};

    int token = PeekToken();
    // ReadScriptFile puts a ";" after each line it keeps, so "while (a<3)" and "{" on separate
    // lines arrive as "while (a<3);" and "{;". Skipping the semicolons lets the block still become
    // the body of the loop.
    while (token == kTokSemicolon) { // empty statements vanish
        Consume();
        token = PeekToken();
    }

    switch (token) {
    case kTokIf: {
        Vyraz* condition = ParseKeywordCondition();
        if (!condition)
            return {Parsed::Failed};
        Prikaz* thenPart = ParseBody();
        if (!thenPart) {
            // PIf takes over its parts only once it is constructed; until then each failure path
            // deletes what it holds.
            delete condition;
            return {Parsed::Failed};
        }
        Prikaz* elsePart = nullptr;
        // An inner "if" makes this test first, so an "else" belongs to the nearest "if" before it.
        // Any other token stays in the lookahead for the next statement.
        if (PeekToken() == kTokElse) {
            Consume();
            elsePart = ParseBody();
            if (!elsePart) {
                delete condition;
                delete thenPart;
                return {Parsed::Failed};
            }
        }
        return {Parsed::Statement, new PIf(condition, thenPart, elsePart)};
    }
    case kTokWhile: {
        Vyraz* condition = ParseKeywordCondition();
        if (!condition)
            return {Parsed::Failed};
        Prikaz* body = ParseBody();
        if (!body) {
            delete condition;
            return {Parsed::Failed};
        }
        return {Parsed::Statement, new PWhile(condition, body)};
    }
    case kTokIdent: {
        Consume();
        // The variable exists from here on, even when the assignment fails.
        int32_t* value = FindOrAddVariable(g_lastIdent.c_str());
        if (!value)
            return {Parsed::Failed};
        // The address had to be looked up before this point, because identifiers in the expression
        // overwrite g_lastIdent.
        ExpectToken(kTokAssign);
        Vyraz* expression = ParseComparison();
        if (!expression)
            return {Parsed::Failed};
        Prikaz* assignment = new PPrirazeni(new Prom(value), expression);
        ExpectToken(kTokSemicolon);
        return {Parsed::Statement, assignment};
    }
    case kTokLBrace: {
        Consume();
        ParseResult first = ParseStatement();
        // An empty block still needs a node, since callers take a null statement for a failure.
        if (first.kind == Parsed::BlockEnd)
            return {Parsed::Statement, new PPrazdny};
        if (first.kind == Parsed::Failed)
            return {Parsed::Failed};
        // Chain every following statement at the end; a nested block brings
        // its own chain, so always walk to the last statement.
        Prikaz* last = first.statement;
        // In "{ {a=1; b=2;} c=3; }" the first result is a=1 with b=2 already chained, so the walk
        // must reach b=2 before c=3 is attached. Continuing from the last statement avoids walking
        // the whole chain again each time.
        for (;;) {
            while (last->next)
                last = last->next;
            ParseResult more = ParseStatement();
            if (more.kind != Parsed::Statement)
                break; // "}" ends the block; a failure ends it early
            last->next = more.statement;
        }
        return {Parsed::Statement, first.statement};
    }
    // Handed back to the caller, which alone knows whether a block is open at this point.
    case kTokRBrace:
        Consume();
        return {Parsed::BlockEnd};
    case kTokPrint: {
        Consume();
        ExpectToken(kTokLParen);
        Vyraz* expression = ParseComparison();
        if (!expression)
            return {Parsed::Failed};
        ExpectToken(kTokRParen);
        ExpectToken(kTokSemicolon);
        return {Parsed::Statement, new PPrint(expression)};
    }
    // The end of the text lands here too, so a block without its "}" reports an unexpected symbol
    // and keeps the statements already chained.
    default:
        UnexpectedSymbol();
        return {Parsed::Failed};
    }
}

} // namespace

// ---- expression evaluation ---------------------------------------------------

// Signed 32-bit arithmetic that wraps instead of overflowing.
static int32_t Wrap(int64_t value)
{
    // Keeps the low 32 bits, going through unsigned types where the reduction is modulo 2^32:
    // 2147483647 + 1 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Widened before negating, because the most negative 32-bit value has no 32-bit counterpart.
int32_t UMinus::Evaluate() const
{
    return Wrap(-static_cast<int64_t>(_operand->Evaluate()));
}
int32_t OPlus::Evaluate() const
{
    int64_t l = _left->Evaluate();
    return Wrap(l + _right->Evaluate());
}
int32_t OMinus::Evaluate() const
{
    int64_t l = _left->Evaluate();
    return Wrap(l - _right->Evaluate());
}
// The product of two 32-bit values always fits in 64 bits, so it is exact before it wraps: 65536 *
// 65536 is 4294967296, which wraps to 0.
int32_t OKrat::Evaluate() const
{
    int64_t l = _left->Evaluate();
    return Wrap(l * _right->Evaluate());
}
int32_t OLomitko::Evaluate() const
{
    int32_t l = _left->Evaluate();
    int32_t r = _right->Evaluate();
    // Both cases are undefined behavior for the C++ operator and must be caught before the
    // division. The second quotient would be 2147483648, one more than the type can hold.
    if (r == 0 || (l == INT32_MIN && r == -1))
        return 0;
    return l / r;
}
// Comparisons yield plain integers, so "x = (a < b) * 10;" stores 10 or 0.
#define TM_SCRIPT_COMPARE(Name, op)                                                                                    \
    int32_t Name::Evaluate() const                                                                                     \
    {                                                                                                                  \
        int32_t l = _left->Evaluate();                                                                                 \
        return l op _right->Evaluate() ? 1 : 0;                                                                        \
    }
TM_SCRIPT_COMPARE(SRovno, ==)
TM_SCRIPT_COMPARE(SNeRovno, !=)
TM_SCRIPT_COMPARE(SMensi, <)
TM_SCRIPT_COMPARE(SMensiRovno, <=)
TM_SCRIPT_COMPARE(SVetsi, >)
TM_SCRIPT_COMPARE(SVetsiRovno, >=)
#undef TM_SCRIPT_COMPARE

// ---- statements -----------------------------------------------------------------

Prikaz::~Prikaz()
{
    // Each follower is cut from the chain before it is deleted, so its own destructor finds no
    // next and does not recurse. Only nested bodies recurse, and the parser limits their depth.
    Prikaz* p = next;
    while (p) {
        Prikaz* following = p->next;
        p->next = nullptr;
        delete p;
        p = following;
    }
}

int32_t Prikaz::Execute()
{
    // The outermost call starts a run with a fresh budget.
    if (g_runDepth == 0) {
        g_stepsTaken = 0;
        g_stopped = false;
    }
    // PIf and PWhile call Execute again for their bodies. The nonzero depth makes those calls draw
    // on the same budget instead of starting a new one.
    ++g_runDepth;
    for (Prikaz* p = this; p && TakeStep(); p = p->next)
        p->Run();
    --g_runDepth;
    return 0;
}

PPrirazeni::~PPrirazeni()
{
    // Removes only the Prom node. The value itself lives in g_variables and outlasts the tree.
    delete _target;
    delete _expression;
}
// Writes straight into the variable table, so other Prom nodes for the same name read the new
// value from then on.
void PPrirazeni::Run()
{
    *_target->GetTarget() = _expression->Evaluate();
}

PIf::~PIf()
{
    delete _condition;
    delete _then;
    delete _else;
}
// Calls Execute rather than Run because a branch may be the head of a chain, of which Run would
// perform only the first statement.
void PIf::Run()
{
    if (_condition->Evaluate() != 0)
        _then->Execute();
    else if (_else)
        _else->Execute();
}

PWhile::~PWhile()
{
    delete _condition;
    delete _body;
}
// Starting from i = 0, "while (i < 3) i = i + 1;" takes 8 steps: 1 for the statement, 4 for the
// tests and 3 for the body. Once the budget is spent the condition is not evaluated again.
void PWhile::Run()
{
    while (TakeStep() && _condition->Evaluate() != 0)
        _body->Execute();
}

PPrint::~PPrint()
{
    delete _expression;
}
void PPrint::Run()
{
    std::printf("%d\n", _expression->Evaluate());
}

// ---- interface --------------------------------------------------------------------

bool ScriptRanOutOfSteps()
{
    return g_stopped;
}

void SetScriptStepLimit(int steps)
{
    // Takes effect at the next step and stays in force for later runs.
    g_stepLimit = steps > 0 ? steps : kScriptStepLimit;
}

bool InitScriptSource(const char* npText)
{
    // The position must be reset before ReadNextChar fetches the first character below. The
    // variable table is left alone, so a script sees the values set by earlier ones until
    // ResetVariables is called.
    g_readIndex = 0;
    g_line = 1;
    g_column = 1;
    g_source = npText;
    // A token left over from an earlier script must not leak into this one.
    g_lookahead = kTokNone;
    g_depth = 0;
    g_class = kClassBlank; // without a text the next scan reports the missing source
    if (!npText)
        return false;
    return ReadNextChar();
}

// Stops after one statement, which is why ReadScriptFile wraps its text in braces. Another call
// without InitScriptSource goes on with the text that follows.
Prikaz* ParseScript()
{
    g_depth = 0;
    ParseResult result = ParseStatement();
    return result.kind == Parsed::Statement ? result.statement : nullptr;
}

int32_t* FindOrAddVariable(const char* name)
{
    if (!name)
        return nullptr;
    // Known names are searched first, so they are still found when the table is full; only a new
    // name can fail.
    for (int i = 0; i < g_variableCount; ++i)
        if (g_variables[i].name == name)
            return &g_variables[i].value;
    if (g_variableCount >= kMaxScriptVariables) {
        std::printf("ERROR: Too many variables.");
        return nullptr;
    }
    Variable& v = g_variables[g_variableCount++];
    v.name = name;
    v.value = 0;
    return &v.value;
}

int GetVariableCount()
{
    return g_variableCount;
}

const char* GetVariableName(int index)
{
    if (index < 0 || index >= g_variableCount)
        return nullptr;
    // Points into the table's own string, so it is valid only until ResetVariables.
    return g_variables[index].name.c_str();
}

int32_t GetVariableValue(int index)
{
    if (index < 0 || index >= g_variableCount)
        return 0;
    return g_variables[index].value;
}

// Slots are filled again from index 0. A tree parsed earlier still points at them and would share
// values with whichever names come next, so parse again before running.
void ResetVariables()
{
    for (int i = 0; i < g_variableCount; ++i) {
        g_variables[i].name.clear();
        g_variables[i].name.shrink_to_fit();
        g_variables[i].value = 0;
    }
    g_variableCount = 0;
    g_lookahead = kTokNone;
    g_lastIdent.clear();
    g_lastNumber = 0;
}

void DumpVariables()
{
    for (int i = 0; i < g_variableCount; ++i)
        std::printf("Promenna %s=%d\n", g_variables[i].name.c_str(), g_variables[i].value);
}

// ---- settings-file reader -----------------------------------------------------

// The whole content of a file; false when it cannot be opened or read.
static bool ReadWholeFile(const char* path, std::vector<char>& content)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    content.clear();
    char chunk[4096];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        // Success with zero bytes marks the end of the file, which keeps it apart from a read
        // error.
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // A settings file holds a few hundred lines; a larger one is not one.
        if (content.size() + got > kMaxScriptFileSize) {
            std::printf("\nERROR: %s is larger than %u bytes\n", path, unsigned(kMaxScriptFileSize));
            ok = false;
            break;
        }
        // The size is tested before appending, so the buffer never exceeds the limit. A file of
        // exactly 1048576 bytes is accepted.
        content.insert(content.end(), chunk, chunk + got);
    }
    // The loop is left by break, not return, so the handle is closed after errors as well.
    CloseHandle(file);
    return ok;
}

char* ReadScriptFile(const char* npPath)
{
    if (!npPath)
        return nullptr;

    std::vector<char> content;
    if (!ReadWholeFile(npPath, content)) {
        std::printf("\nERROR: Can't open file %s\n", npPath);
        return nullptr;
    }

    // "[Video]", "width=640" and an empty line become "{width=640;\n}\n".
    std::string program = "{";
    size_t pos = 0;
    const size_t size = content.size();
    while (pos < size) {
        size_t end = pos;
        while (end < size && content[end] != '\n')
            ++end;
        // Fixed before the CR is trimmed, so trimming cannot shift the start of the next line. A
        // last line without a line end simply stops at the end of the content.
        size_t next = end < size ? end + 1 : end;
        // Text-mode reading: CR LF reads as LF.
        if (end > pos && content[end - 1] == '\r')
            --end;
        size_t length = end - pos;
        const char* line = content.data() + pos;
        pos = next;
        if (length == 0)
            continue;
        if (line[0] == '[' && line[length - 1] == ']')
            continue; // section header
        program.append(line, length);
        // Lets a line leave out its own semicolon; a doubled one vanishes in ParseStatement. Since
        // skipped lines add nothing here, line numbers in messages count only the lines that were
        // kept.
        program.append(";\n");
    }
    program.append("}\n");

    // The extra byte is the terminator, by which ReadNextChar recognizes the end of the script.
    char* text = new char[program.size() + 1];
    std::memcpy(text, program.c_str(), program.size() + 1);
    return text;
}
