// The collation key of a text: the per-character weights StrCmpI compares.
// Two texts are equal under StrCmpI exactly when their keys are equal, so
// the key can index a table searched by StrCmpI equality.
#pragma once

#include <string>

std::u32string CollationKey(const char* text);
