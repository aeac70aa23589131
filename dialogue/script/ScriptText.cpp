// Text expansion: "$$directive$$" replaced by prices, values and part
// parameters before a line is shown or a script is run.
#include <algorithm>
#include <string>

#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/TagReader.h"

namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The number a text begins with after leading blanks ("%d"-like, held to 32
// bits). Only the number is copied: a part parameter may be long.
int32_t NumberOf(std::u16string_view text)
{
    // The blanks the number reader passes over: space and tab to CR.
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    size_t end = i;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    const std::u16string number(text.substr(i, end - i));
    int position = 0;
    int value = 0;
    return TagReader::ScanInt(number.c_str(), &position, &value) ? value : 0;
}

// The value of the first parameter of that name: the part's own list first,
// then the nodes' from the start; null when none has it.
const std::u16string* FindParamValue(const char16_t* npName, const DialogNodeStack* npNodes,
                                     const DialogParamList* npParams)
{
    auto search = [&](const DialogParamList* list) -> const std::u16string* {
        if (list)
            for (const DialogParam& param : *list)
                if (TagReader::NamesEqual(param.name, npName))
                    return &param.value;
        return nullptr;
    };
    if (const std::u16string* found = search(npParams))
        return found;
    if (npNodes)
        for (const DialogParamList* list : *npNodes)
            if (const std::u16string* found = search(list))
                return found;
    return nullptr;
}

void AppendNumber(std::u16string& out, int64_t value)
{
    const int32_t v = int32_t(uint32_t(uint64_t(value)));
    const std::string digits = std::to_string(v);
    out.append(digits.begin(), digits.end());
}

} // namespace

bool ScriptContext::FindPartParam(const char16_t* npName, std::u16string* npValue, const DialogNodeStack* npNodes,
                                  const DialogParamList* npParams)
{
    const std::u16string* found = FindParamValue(npName, npNodes, npParams);
    if (found && npValue)
        *npValue = *found;
    return found != nullptr;
}

bool ScriptContext::ExpandText(const char16_t* npSource, std::u16string& out, int capacity,
                               const DialogNodeStack* npNodes, const DialogParamList* npParams)
{
    out.clear();
    if (!npSource)
        npSource = u"";
    const std::u16string_view source(npSource);
    // Most texts hold no directive at all.
    if (source.find(u'$') == std::u16string_view::npos) {
        if (int64_t(source.size()) + 1 > capacity)
            return false;
        out.assign(source);
        return true;
    }
    size_t i = 0;
    while (i < source.size()) {
        if (source[i] != u'$') {
            out.push_back(source[i++]);
        } else if (i + 1 >= source.size()) {
            ++i; // a "$" at the very end is dropped
        } else if (source[i + 1] != u'$') {
            out.push_back(source[i++]);
        } else {
            const size_t start = i + 2;
            const size_t close = source.find(u'$', start);
            if (close == std::u16string_view::npos || close + 1 >= source.size() || source[close + 1] != u'$')
                return false;
            const std::u16string directive(source.substr(start, close - start));
            const size_t left = source.size() - start;
            if (!Expand(directive, left, out, npNodes, npParams))
                return false;
            i = close + 2;
        }
        if (int64_t(out.size()) + 1 > capacity)
            return false;
    }
    return int64_t(out.size()) + 1 <= capacity;
}

bool ScriptContext::Expand(const std::u16string& directive, size_t left, std::u16string& out,
                           const DialogNodeStack* npNodes, const DialogParamList* npParams)
{
    ScriptHost& host = GetScriptHost();
    // The amount of a money directive: a part parameter named by the whole
    // rest, else the number the rest begins with.
    auto amountOf = [&](size_t keyword) {
        const std::u16string rest = directive.substr(keyword);
        if (const std::u16string* parameter = FindParamValue(rest.c_str(), npNodes, npParams))
            return int64_t(NumberOf(*parameter));
        return int64_t(NumberOf(rest));
    };
    if (left >= 9 && StartsWith(directive, u"getmoney")) {
        int64_t amount = amountOf(8);
        if (partner && player)
            amount = amount * (199 - std::clamp<int64_t>(PartnerPopularity(), 1, 100)) / 100;
        AppendNumber(out, amount);
    } else if (left >= 10 && StartsWith(directive, u"givemoney")) {
        int64_t amount = amountOf(9);
        if (partner && player)
            amount = amount * (std::clamp<int64_t>(PartnerPopularity(), 1, 100) + 99) / 100;
        AppendNumber(out, amount);
    } else if (left >= 9 && StartsWith(directive, u"moneypop")) {
        int64_t amount = amountOf(8);
        if (partner && player) {
            const int64_t popularity = PartnerPopularity();
            const int64_t chance = host.GetPersuasionChance(levelIndex, playerIndex, partnerIndex, 0);
            amount = popularity >= amount ? 0 : (amount - popularity) * (11 - chance);
        }
        AppendNumber(out, amount);
    } else if (left >= 5 && StartsWith(directive, u"var:")) {
        int32_t value = 0;
        if (!ReadValue(&value, directive.c_str() + 4))
            return false;
        AppendNumber(out, value);
    } else {
        const std::u16string* parameter = FindParamValue(directive.c_str(), npNodes, npParams);
        if (!parameter)
            return false;
        out += *parameter;
    }
    return true;
}
