// Helpers shared by the book, journal and item-info pages.
#include "rules/pages/PageTexts.h"

#include <cstdio>

#include "rules/RulesLinks.h"
#include "rules/pages/PagesLink.h"

namespace pages {

const char16_t* FindText(RulesSession* npSession, const char* npId)
{
    return npSession != nullptr && npId != nullptr ? npSession->GetLocalizedText(npId, false) : nullptr;
}

const char16_t* FindTextOf(RulesSession* npSession, const char* npIdFormat, int number)
{
    // The format must take exactly one int. An id longer than 63 characters is cut, and the cut id
    // is the one looked up.
    char id[64];
    std::snprintf(id, sizeof id, npIdFormat, number);
    return FindText(npSession, id);
}

bool FormatText(RulesSession* npSession, std::u16string& out, const char* npId,
                std::initializer_list<FormatArg> args)
{
    out.clear();
    const char16_t* format = FindText(npSession, npId);
    if (format == nullptr)
        return false;
    // The true below says that the text was found; it does not depend on how the formatting went.
    CheckedFormatLogged(out, npId, format, args);
    return true;
}

std::u16string ReplaceLevelMarker(const char16_t* npText, int value)
{
    static constexpr char16_t kMarker[] = u"$$X$$";
    constexpr size_t kMarkerLength = 5;
    std::u16string out;
    if (npText == nullptr)
        return out;
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    // The number of marker characters matched but not yet written to out.
    size_t held = 0;
    for (const char16_t* p = npText; *p != 0; ++p) {
        if (*p == kMarker[held]) {
            // A full match writes the number instead of the held characters: "L$$X$$" with 5 gives
            // "L5". "$$$X$$" stays as it is, because the third $ breaks the match and is copied
            // along with the two before it.
            if (++held == kMarkerLength) {
                for (const char* n = number; *n != 0; ++n)
                    out.push_back(char16_t(*n));
                held = 0;
            }
            continue;
        }
        out.append(kMarker, held);
        out.push_back(*p);
        held = 0;
    }
    // Text that ends inside a partial match still owes those characters: the last $ of "5$" is
    // written here.
    out.append(kMarker, held);
    return out;
}

bool AddLine(RulesPages& pages, const char* npWindow, const char16_t* npText, const char16_t* npFont)
{
    return npText != nullptr && pages.AddText(npWindow, npText, npFont, 2, 2, 0);
}

} // namespace pages
