// Helpers shared by the book, journal and item-info pages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/Str/CheckedFormat.h"

class RulesPages;
class RulesSession;

namespace pages {

// The localized text of an id; null when missing (nothing is reported).
const char16_t* FindText(RulesSession* npSession, const char* npId);
// The localized text of an id built from a format and a number ("SkillName_%d").
const char16_t* FindTextOf(RulesSession* npSession, const char* npIdFormat, int number);
// The localized text formatted with the arguments; false, with out empty,
// when the text is missing.
bool FormatText(RulesSession* npSession, std::u16string& out, const char* npId,
                std::initializer_list<FormatArg> args);
// Every "$$X$$" of the text replaced by the number, in one left-to-right
// scan: a partial match that fails is copied unchanged together with the
// character that broke it, and the search goes on after that character.
std::u16string ReplaceLevelMarker(const char16_t* npText, int value);
// Adds a text part in the font (null: the window's default) at scale 1,
// centred across the window; false when nothing was added (a null text adds
// nothing).
bool AddLine(RulesPages& pages, const char* npWindow, const char16_t* npText, const char16_t* npFont = nullptr);

} // namespace pages
