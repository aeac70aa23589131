// Binding a script context, running a script, and the statement grammar.
#include "dialogue/script/ScriptContext.h"

#include "dialogue/script/ScriptHost.h"
#include "foundation/TagReader.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

bool IsKeyword(const std::u16string& word, const char16_t* npKeyword)
{
    return TagReader::NamesEqual(word.c_str(), npKeyword);
}

} // namespace

bool ScriptContext::ReadsAsItStands(const char16_t* npText)
{
    // A text without directives that fits expands to itself.
    const std::u16string_view text(npText);
    // The capacity includes the terminator, so 9999 characters is the longest text that skips
    // expansion.
    return text.size() < size_t(kTextCapacity) && text.find(u'$') == std::u16string_view::npos;
}

DialogParam::DialogParam(const char16_t* npName, std::u16string text) : value(std::move(text))
{
    int i = 0;
    // A null name gives an empty one, and the loop leaves room for the terminator.
    for (; npName && npName[i] && i < kNameSize - 1; ++i)
        name[i] = npName[i];
    name[i] = 0;
}

// The level is resolved first because both beings are looked up in it. A negative index or an
// empty level slot leaves the pointer null, which the readers and Assign test for. The pointers
// are not refreshed later, so a caller must bind again once beings may have moved.
void ScriptContext::Set(int levelIndexIn, int playerIndexIn, int partnerIndexIn, ScriptVariableMap* npVariables)
{
    levelIndex = levelIndexIn;
    playerIndex = playerIndexIn;
    partnerIndex = partnerIndexIn;
    variables = npVariables;
    level = levelIndex >= 0 ? GetScriptHost().GetLevel(levelIndex) : nullptr;
    partner = level && partnerIndex >= 0 ? level->GetBeing(partnerIndex) : nullptr;
    player = level && playerIndex >= 0 ? level->GetBeing(playerIndex) : nullptr;
}

// Prepares the text, hands it to ExecuteStatements and copies the flow back to the caller. The
// three output pointers may be null. A null text runs as an empty one and succeeds.
bool ScriptContext::Run(bool* npEnd, bool* npTrade, int32_t* npBackSteps, const char16_t* npText, bool expanded,
                        bool skip)
{
    if (npEnd)
        *npEnd = false;
    if (npBackSteps)
        *npBackSteps = 0;
    if (!npText)
        npText = u"";
    // A nested run of the same context (an action that runs a script of its
    // own text) must not pull the text away from under the outer one: the
    // outer run reads on where it stopped once this one returns.
    const KeepReading keep(*this);
    // Declared at this level because the member text may point into it until the run returns.
    std::u16string expandedText;
    if (!expanded && !ReadsAsItStands(npText)) {
        if (!ExpandText(npText, expandedText, kTextCapacity, nullptr, nullptr)) {
            errorPosition = 0;
            return false;
        }
        npText = expandedText.c_str();
    }
    text = npText;
    length = int32_t(std::char_traits<char16_t>::length(npText));
    position = 0;

    ScriptFlow flow;
    // The trade flag goes in as well as out: a caller's true survives unless a statement changes
    // it. The end flag and back steps start afresh.
    flow.trade = npTrade && *npTrade;
    bool ok = ExecuteStatements(flow, skip);
    if (npEnd)
        *npEnd = flow.end;
    if (npTrade)
        *npTrade = flow.trade;
    if (npBackSteps && flow.hasBackSteps)
        *npBackSteps = flow.backSteps;
    // Unread text is an error for callers that do not take the end flag. In "a=1; )b=2" the list
    // ends after the ")" at position 6 of 9, so such a run fails.
    if (ok && position < length && !npEnd)
        ok = false;
    // Recorded here because leaving the function puts the outer run's position back. A successful
    // run leaves the old errorPosition in place.
    if (!ok)
        errorPosition = position;
    return ok;
}

bool ScriptContext::ExecuteStatements(ScriptFlow& flow, bool skip)
{
    return ExecuteList(flow, skip);
}

// Serves the whole text and each parenthesised block alike, so a ")" ends whichever list is being
// read. A true return means the syntax held so far; flow.stop tells the callers to unwind without
// reading on.
bool ScriptContext::ExecuteList(ScriptFlow& flow, bool skip)
{
    const Nesting nesting(_nesting);
    if (nesting.TooDeep())
        return false;
    for (;;) {
        SkipBlanks();
        if (AtEnd())
            return true;
        if (Peek() == u')') {
            ++position;
            return true;
        }
        if (Peek() == u'(') {
            ++position;
            if (!ExecuteList(flow, skip))
                return false;
            // The end flag alone lets the remaining statements of its own list run; it turns into
            // a stop once the enclosing block is left.
            if (flow.stop || flow.end) {
                flow.stop = true;
                return true;
            }
            continue;
        }
        const int start = position;
        std::u16string word;
        const int size = ReadWord(word);
        if (size < 0)
            return false;
        if (size == 0) {
            // No word starts here, as at the second ";" of "a=1;;b=2". The list ends on that
            // character and Run decides whether the leftover is an error. An empty quoted word is
            // put back the same way.
            position = start;
            return true;
        }
        if (IsKeyword(word, u"if")) {
            if (!ExecuteIf(flow, skip))
                return false;
            if (flow.stop)
                return true;
            continue;
        }
        const ScriptStatement* statement = FindScriptStatement(word.c_str());
        // A word that is no keyword must be the target of an assignment.
        if (!statement) {
            if (!ExecuteAssignment(word, skip) || !EndOfStatement())
                return false;
            continue;
        }
        ScriptArgs args;
        // Arguments are read even when skipping, since the position has to get past them.
        if (!ReadArguments(statement->signature, args))
            return false;
        if (!skip && statement->handler)
            statement->handler(*this, args, flow);
        if (flow.stop) {
            // A stopping statement ends the run where it stands; a ";"
            // right after it still belongs to it.
            SkipBlanks();
            if (Peek() == u';')
                ++position;
            SkipBlanks();
            return true;
        }
        if (!EndOfStatement())
            return false;
    }
}

// Both branches are parsed whatever the condition says, the losing one with skip set, so its
// syntax still counts and its closing ")" is found.
bool ScriptContext::ExecuteIf(ScriptFlow& flow, bool skip)
{
    SkipBlanks();
    if (Peek() != u'(')
        return false;
    ++position;
    bool condition = false;
    // ParseCondition consumes the ")" that closes the condition, so "then" must come next.
    if (!ParseCondition(&condition))
        return false;
    std::u16string word;
    if (ReadWord(word) <= 0 || !IsKeyword(word, u"then"))
        return false;
    SkipBlanks();
    if (Peek() != u'(')
        return false;
    ++position;
    if (!ExecuteList(flow, skip || !condition))
        return false;
    if (flow.stop || flow.end) {
        flow.stop = true;
        return true;
    }
    // A single remaining character cannot be an "else"; it is left for the enclosing list, for
    // instance its closing ")".
    if (length - position <= 1)
        return true;
    const int afterThen = position;
    if (ReadWord(word) <= 0 || !IsKeyword(word, u"else")) {
        // The word belongs to the next statement, so it is put back for the list to read.
        position = afterThen;
        return true;
    }
    SkipBlanks();
    if (Peek() != u'(')
        return false;
    ++position;
    if (!ExecuteList(flow, skip || condition))
        return false;
    if (flow.stop || flow.end)
        flow.stop = true;
    return true;
}

// Takes at most one operator. A "-" is also a word character, so subtraction needs a blank before
// it: "a=5 - 3" stores 2, while "a=5-3" reads the single word "5-3", whose leading number is 5.
bool ScriptContext::ExecuteAssignment(const std::u16string& name, bool skip)
{
    SkipBlanks();
    if (Peek() != u'=')
        return false;
    ++position;
    int32_t value = 0;
    if (!ReadValue(&value, nullptr))
        return false;
    SkipBlanks();
    if (!AtEnd() && Peek() != u';') {
        const char16_t op = Peek();
        ++position;
        int32_t other = 0;
        if ((op != u'+' && op != u'-' && op != u'*') || !ReadValue(&other, nullptr))
            return false;
        // 32-bit results wrap as the machine's arithmetic does.
        int64_t result = op == u'+' ? int64_t(value) + other : op == u'-' ? int64_t(value) - other
                                                                           : int64_t(value) * other;
        // For example 2147483647 + 1 is 2147483648 in 64 bits and is stored as -2147483648.
        value = int32_t(uint32_t(uint64_t(result)));
    }
    if (!skip)
        Assign(name.c_str(), value);
    return true;
}

bool ScriptContext::ReadArguments(const char* npSignature, ScriptArgs& args)
{
    // The signature position is also the array index: "wv" fills words[0] and values[1], leaving
    // words[1] empty. A potion set has one place, whatever its position.
    for (int i = 0; npSignature[i] && i < ScriptArgs::kMax; ++i) {
        switch (npSignature[i]) {
        case 'w':
        case 'W': {
            const int size = ReadWord(args.words[i]);
            if (size < 0 || (size == 0 && npSignature[i] == 'W'))
                return false;
            break;
        }
        case 'v':
            if (!ReadValue(&args.values[i], nullptr))
                return false;
            break;
        case 'p':
            if (!ReadPotionSpec(args.potion, nullptr))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// Only the end of the text may replace the ";". The last statement of a block needs one too, as in
// "(a=1;)".
bool ScriptContext::EndOfStatement()
{
    SkipBlanks();
    if (AtEnd())
        return true;
    if (Peek() != u';')
        return false;
    ++position;
    return true;
}

int32_t ScriptContext::PartnerPopularity()
{
    return partner ? GetScriptHost().GetPopularity(levelIndex, partnerIndex) : 0;
}

void ScriptContext::Assign(const char16_t* npName, int32_t value)
{
    if (!npName)
        return;
    if (TagReader::NamesEqual(npName, u"pmoney")) {
        // ChangeMoney takes a difference, so the wanted amount is turned into one: with 30 in
        // hand, "pmoney=100" passes 70. Without a player the assignment is dropped and no variable
        // of that name is made.
        if (player)
            player->ChangeMoney(int32_t(uint32_t(int64_t(value) - player->money)), false);
    } else if (TagReader::NamesEqual(npName, u"popularity")) {
        // Popularity is set by difference in the same way, measured against the value that
        // conditions read.
        if (partner)
            partner->ChangePopularity(int32_t(uint32_t(int64_t(value) - PartnerPopularity())));
    } else if (TagReader::NamesEqual(npName, u"alignment")) {
        GetScriptHost().SetAlignment(value);
    } else {
        SetScriptVariable(npName, value, variables);
    }
}
