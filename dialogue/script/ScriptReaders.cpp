// The readers of the script language: words, values, potion sets and
// conditions with their predicates.
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "platform/core/CodePage.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

// Searches for other beings cover the indices 16..215; lower ones are never matched.
constexpr int kFirstOther = 16;
constexpr int kScriptBeingSlots = 216;
constexpr int kCompanionStore = 17;
constexpr int kStealSkill = 99;
constexpr uint32_t kOpenFlag = 0x4000;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Because "-" is included, "a-1" is one word. The backslash is here so that ReadWord enters its
// escape handling inside an unquoted word.
bool IsWordChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
           c == u'-' || c == u'.' || c == u'\\';
}

// The decimal number a text begins with (an optional "-", then digits; the
// rest is ignored), held to 32 bits.
int32_t LeadingNumber(const char16_t* npText)
{
    const char16_t* p = npText;
    bool negative = false;
    if (*p == u'-') {
        negative = true;
        ++p;
    }
    int64_t value = 0;
    // Digits stop adding once the value passes 2147483648, which keeps the 64-bit sum from
    // overflowing however long the text is. "99999999999" stops at 9999999999 and is then held to
    // 2147483647, while "-2147483648" still comes out exactly. A lone "-" gives 0.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (value <= int64_t(INT32_MAX) + 1)
            value = value * 10 + (*p - u'0');
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return int32_t(value);
}

bool SameName(const char* a, const std::string& b) { return StrCmpI(a, b.c_str()) == 0; }

// The owner index of a player's being: the player slot its party is of.
int OwnerOf(const Being& being) { return being.partyLeader; }

} // namespace

void ScriptContext::SkipBlanks()
{
    while (position < length && IsBlank(text[position]))
        ++position;
}

// Reads either a quoted string or a run of word characters. A length of 0 can mean that no word
// starts here, with the position left after the blanks, or that an empty pair of quotes was read;
// callers that care restore the position themselves.
int ScriptContext::ReadWord(std::u16string& out)
{
    out.clear();
    SkipBlanks();
    const int start = position;
    auto push = [&](char16_t c) {
        // One place is kept for the terminator, so a word holds at most 9999 characters.
        if (int(out.size()) >= kWordCapacity - 1)
            return false;
        out.push_back(c);
        return true;
    };
    if (AtEnd())
        return 0;
    const char16_t first = text[position];
    // Inside quotes every character is allowed, and only the same kind of quote closes the word,
    // so "it's" needs no escape.
    if (first == u'"' || first == u'\'') {
        ++position;
        while (position < length && text[position] != first) {
            // The character after a backslash is taken literally, so an escaped quote does not
            // close the word and a doubled backslash yields one. A backslash that is the last
            // character of the text stands for itself.
            if (text[position] == u'\\' && position + 1 < length)
                ++position;
            if (!push(text[position])) {
                position = start;
                return -1;
            }
            ++position;
        }
        // A missing closing quote is tolerated: the word then runs to the end of the text.
        if (position < length)
            ++position; // the closing quote
        return int(out.size());
    }
    while (position < length && IsWordChar(text[position])) {
        // An escape can bring in a character that would otherwise end the word, such as a blank.
        // Unlike in quotes, a backslash at the very end of the text is dropped.
        if (text[position] == u'\\') {
            if (position + 1 >= length) {
                ++position;
                break;
            }
            ++position;
        }
        if (!push(text[position])) {
            position = start;
            return -1;
        }
        ++position;
    }
    return int(out.size());
}

// With a text given, the read position is not touched; ParsePrimary relies on this to evaluate a
// word it has already consumed. The output is 0 on failure.
bool ScriptContext::ReadValue(int32_t* npOut, const char16_t* npText)
{
    std::u16string word;
    if (!npText) {
        if (ReadWord(word) < 0) {
            *npOut = 0;
            return false;
        }
        npText = word.c_str();
    }
    *npOut = 0;
    if (!*npText)
        return false;
    // The first character decides: a "-" or a digit makes it a number, so "-abc" reads as 0 and
    // still succeeds. The built-in names are tried next, and the rest are script variables.
    if (*npText == u'-' || (*npText >= u'0' && *npText <= u'9')) {
        *npOut = LeadingNumber(npText);
    } else if (TagReader::NamesEqual(npText, u"pmoney")) {
        *npOut = player ? player->money : 0;
    } else if (TagReader::NamesEqual(npText, u"popularity")) {
        *npOut = PartnerPopularity();
    } else if (TagReader::NamesEqual(npText, u"alignment")) {
        *npOut = GetScriptHost().GetAlignment();
    } else {
        *npOut = GetScriptVariable(npText, variables);
    }
    return true;
}

// Each letter becomes 240 plus its place in the letter list, and unused places stay 255: "sd"
// gives 240, 242, 255, 255, 255. Only lower case matches, and letters after the fifth are ignored.
// On an unknown letter the ids already stored remain in the output.
bool ScriptContext::ReadPotionSpec(uint8_t npOut[5], const char16_t* npText)
{
    std::memset(npOut, 255, 5);
    std::u16string word;
    if (!npText) {
        if (ReadWord(word) < 0)
            return false;
        npText = word.c_str();
    }
    if (!*npText)
        return false;
    static constexpr char16_t kLetters[] = u"sbdirzmto";
    for (int i = 0; i < 5 && npText[i]; ++i) {
        int id = -1;
        for (int k = 0; kLetters[k]; ++k)
            if (npText[i] == kLetters[k])
                id = 240 + k;
        if (id < 0)
            return false;
        npOut[i] = uint8_t(id);
    }
    return true;
}

// The return value says whether the text could be read, npResult whether the condition holds, so
// callers must look at both. The text and position of a running script are put back on return,
// which lets it be called in the middle of a run.
bool ScriptContext::EvaluateCondition(bool* npResult, const char16_t* npText, bool expanded)
{
    *npResult = false;
    if (!npText)
        npText = u"";
    const KeepReading keep(*this);
    std::u16string expandedText;
    if (!expanded && !ReadsAsItStands(npText)) {
        if (!ExpandText(npText, expandedText, kTextCapacity, nullptr, nullptr))
            return false;
        npText = expandedText.c_str();
    }
    text = npText;
    length = int32_t(std::char_traits<char16_t>::length(npText));
    position = 0;
    return ParseCondition(npResult);
}

// One ")" closes a whole chain, because the innermost call consumes it and the outer calls just
// return. "false & true | true" is read as false & (true | true) and gives false, where the usual
// precedence would give true.
bool ScriptContext::ParseCondition(bool* npResult)
{
    *npResult = false;
    // A chain costs depth as well as parentheses do, since each "&" or "|" enters another call: a
    // condition evaluated on its own may have 500 operands, but not 501.
    const Nesting nesting(_nesting);
    if (nesting.TooDeep())
        return false;
    if (AtEnd())
        return false;
    SkipBlanks();
    bool negate = false;
    if (Peek() == u'!') {
        negate = true;
        ++position;
    }
    SkipBlanks();
    if (AtEnd())
        return false;
    bool result = false;
    if (!ParsePrimary(&result))
        return false;
    // Negation covers only the first primary: "!a & b" means (!a) & b.
    if (negate)
        result = !result;
    SkipBlanks();
    // The end of the text closes a condition just as a ")" does, so a missing final parenthesis is
    // accepted.
    if (AtEnd()) {
        *npResult = result;
        return true;
    }
    const char16_t c = Peek();
    if (c == u')') {
        ++position;
        *npResult = result;
        return true;
    }
    if (c != u'&' && c != u'|')
        return false;
    ++position;
    bool rest = false;
    // The right side is parsed even when the left already decides the result, because its text has
    // to be consumed and checked.
    if (!ParseCondition(&rest))
        return false;
    *npResult = c == u'&' ? (result && rest) : (result || rest);
    return true;
}

bool ScriptContext::ParsePrimary(bool* npResult)
{
    if (Peek() == u'(') {
        ++position;
        return ParseCondition(npResult);
    }
    std::u16string word;
    if (ReadWord(word) <= 0)
        return false;
    // A word starting with a digit can only be the left side of a comparison. A negative number is
    // no predicate either and reaches ReadValue below.
    if (word[0] >= u'0' && word[0] <= u'9')
        return ParseComparison(LeadingNumber(word.c_str()), npResult);
    bool isPredicate = false;
    if (!ParsePredicate(word, npResult, &isPredicate))
        return false;
    if (isPredicate)
        return true;
    int32_t value = 0;
    // The word has already been consumed, so it is passed as text rather than read again.
    if (!ReadValue(&value, word.c_str()))
        return false;
    return ParseComparison(value, npResult);
}

// An operator is required, so a bare value such as "5" is a syntax error rather than a truth test.
bool ScriptContext::ParseComparison(int32_t left, bool* npResult)
{
    SkipBlanks();
    char16_t op[4] = {};
    int count = 0;
    // Gathers the operator up to the first other character. "a<-1" gives "<" and the value -1,
    // while "< =" fails because the blank ends the operator. Three characters can be collected but
    // match nothing below, and a fourth fails at once.
    while (!AtEnd() && (Peek() == u'!' || Peek() == u'=' || Peek() == u'<' || Peek() == u'>')) {
        if (count == 3)
            return false;
        op[count++] = Peek();
        ++position;
    }
    int32_t right = 0;
    if (!ReadValue(&right, nullptr))
        return false;
    const std::u16string_view o(op, count);
    if (o == u"==")
        *npResult = left == right;
    else if (o == u"!=")
        *npResult = left != right;
    else if (o == u"<")
        *npResult = left < right;
    else if (o == u"<=")
        *npResult = left <= right;
    else if (o == u">")
        *npResult = left > right;
    else if (o == u">=")
        *npResult = left >= right;
    else
        return false;
    return true;
}

// Two answers come back: false means a syntax error, while true with npIsPredicate false means the
// word is something else and nothing was read after it. The argument is read before the state is
// consulted, so the position advances the same way whatever is bound.
bool ScriptContext::ParsePredicate(const std::u16string& word, bool* npResult, bool* npIsPredicate)
{
    enum Arg { kNone, kWord, kRequiredWord, kPotion };
    struct Predicate {
        const char16_t* name;
        Arg arg;
    };
    // The place in this table is the case number in the switch below, for example "hasitem" at 8.
    // Inserting or moving an entry means renumbering the cases.
    static constexpr Predicate kPredicates[] = {
        {u"true", kNone},           {u"false", kNone},
        {u"canthreat", kNone},      {u"cansteal", kNone},
        {u"noted", kRequiredWord},  {u"hasquest", kRequiredWord},
        {u"didquest", kRequiredWord}, {u"friend", kNone},
        {u"hasitem", kRequiredWord}, {u"playerhasitem", kRequiredWord},
        {u"playerhasitem_dressed", kRequiredWord}, {u"haspotion", kPotion},
        {u"playerhaspotion", kPotion}, {u"playerhasnpc", kWord},
        {u"inlevel", kWord},        {u"isopen", kWord},
        {u"istrapped", kWord},      {u"joined", kNone},
        {u"joinedany", kNone},      {u"joinedbeing", kWord},
    };
    // Built on the first call and kept. Its keys and the looked-up word pass through the same
    // folding, so case does not matter.
    static const std::unordered_map<std::u16string, int> kIndex = [] {
        std::unordered_map<std::u16string, int> index;
        for (int i = 0; i < int(std::size(kPredicates)); ++i)
            index[ScriptKeywordKey(kPredicates[i].name)] = i;
        return index;
    }();
    const std::u16string key = ScriptKeywordKey(word);
    auto found = key.empty() ? kIndex.end() : kIndex.find(key);
    const int which = found == kIndex.end() ? -1 : found->second;
    *npIsPredicate = which >= 0;
    *npResult = false;
    if (which < 0)
        return true;

    std::string name;
    // Up to five ids and the end mark the potion search reads after them.
    uint8_t potion[6];
    potion[5] = 255;
    switch (kPredicates[which].arg) {
    case kNone:
        break;
    case kWord:
    case kRequiredWord: {
        std::u16string argument;
        const int size = ReadWord(argument);
        // An optional word may be missing and leaves the name empty; a required one that is
        // missing makes the whole condition a syntax error.
        if (size < 0 || (size == 0 && kPredicates[which].arg == kRequiredWord))
            return false;
        name = WideToCodePage(argument);
        break;
    }
    case kPotion:
        if (!ReadPotionSpec(potion, nullptr))
            return false;
        break;
    }

    ScriptHost& host = GetScriptHost();
    auto findItem = [&](Being* being, int flags) {
        // An unknown item type gives a negative index and counts as not having the item, not as an
        // error.
        const int type = host.FindItemType(name.c_str());
        return being && type >= 0 && being->FindItem(nullptr, type, -1, nullptr, nullptr, flags);
    };
    // The first living being 16..215 of a level named so (any being when
    // living is false); null when none.
    auto findNamed = [&](Level* in, bool living) -> Being* {
        // A null level skips the loop, so callers may pass the result of a level lookup unchecked.
        for (int i = kFirstOther; in && i < kScriptBeingSlots; ++i) {
            Being* being = in->GetBeing(i);
            if (being && (!living || being->health != 0) && SameName(being->name, name))
                return being;
        }
        return nullptr;
    };
    // Yields the first object of that name, as a pointer into the map's own array, so it must not
    // be kept.
    auto findObject = [&]() -> IAObj* {
        if (!level || !level->map)
            return nullptr;
        for (uint32_t i = 0; i < level->map->objects.count; ++i)
            if (SameName(level->map->objects.data[i].name, name))
                return &level->map->objects.data[i];
        return nullptr;
    };

    bool& r = *npResult;
    switch (which) {
    case 0: r = true; break;
    case 1: r = false; break;
    case 2: r = partner && player && partner->attribs.level < player->attribs.level; break;
    case 3:
        // Set leaves a being null for a negative index, so testing both beings first also keeps
        // the relation table from being indexed with -1.
        r = level && partner && player && player->GetSkillRank(kStealSkill) >= 1 &&
            ((level->relations[partnerIndex][playerIndex] & 0x40000000u) == 0 ||
             !host.IsHostile(levelIndex, playerIndex, partnerIndex));
        break;
    case 4: {
        NoteBook* notes = host.GetNoteBook();
        r = notes && notes->IsWritten(name.c_str());
        break;
    }
    case 5: {
        QuestBook* quests = host.GetQuestBook();
        r = quests && quests->IsWritten(name.c_str());
        break;
    }
    case 6: {
        QuestBook* quests = host.GetQuestBook();
        // Asks only for the completed time; whether the quest is written plays no part.
        r = quests && quests->GetCompletedTime(name.c_str()) != 0;
        break;
    }
    case 7: r = level && partner && player && host.IsHostile(levelIndex, playerIndex, partnerIndex); break;
    case 8: r = findItem(partner, 0); break;
    case 9: r = findItem(player, 0); break;
    case 10: r = findItem(player, 1); break;
    case 11: r = partner && partner->FindPotion(potion, nullptr, nullptr, true, false); break;
    case 12: r = player && player->FindPotion(potion, nullptr, nullptr, true, false); break;
    // Looks in the companion store and accepts a being with no health left, unlike "joinedbeing".
    case 13: r = findNamed(host.GetLevel(kCompanionStore), false) != nullptr; break;
    case 14: r = level && SameName(level->name, name); break;
    case 15: {
        IAObj* object = findObject();
        // An object that does not exist is not open, so "!isopen" holds for an unknown name.
        r = object && (object->state & kOpenFlag) != 0;
        break;
    }
    case 16: {
        IAObj* object = findObject();
        // An object without a trap has the id -1. A non-negative result also proves that level and
        // map exist, since findObject returned something.
        const int trap = object && object->trapId != -1 ? level->map->FindTrap(object->trapId) : -1;
        r = trap >= 0 && (level->map->traps.data[trap].flags & 0x80000000u) == 0;
        break;
    }
    case 17: r = partner && player && partner->partyLeader == OwnerOf(*player); break;
    case 18:
        // Stops at the first living being whose party leader matches the player's; beings with
        // health 0 do not count.
        for (int i = kFirstOther; level && player && i < kScriptBeingSlots && !r; ++i) {
            Being* being = level->GetBeing(i);
            r = being && being->health != 0 && being->partyLeader == OwnerOf(*player);
        }
        break;
    case 19: {
        // Without a player the search is skipped, which also guards the dereference in the next
        // line.
        Being* being = player ? findNamed(level, true) : nullptr;
        r = being && being->partyLeader == OwnerOf(*player);
        break;
    }
    }
    // A predicate that is false is still read successfully; the verdict is in npResult.
    return true;
}
