// Dialogues whose parts are read again wherever they are included: parts
// d1 ... dN, each including the one before twice, make 2^(N-1) copies of
// the entries of d1 in one step.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/kit/dialogue/DialogueWriter.h"

namespace scriptkit {

inline std::u16string PartName(int level)
{
    const std::string digits = std::to_string(level);
    return u'd' + std::u16string(digits.begin(), digits.end());
}

// The body includes dN with the parameters given; d1 holds the entries.
inline kit::KitDialogue MultiplyingParts(int levels, std::vector<kit::KitDialogEntry> entries,
                                         std::vector<std::u16string> params = {})
{
    kit::KitDialogue file;
    file.parts.push_back({PartName(1), std::move(entries)});
    for (int i = 2; i <= levels; ++i)
        file.parts.push_back({PartName(i), {kit::Include(PartName(i - 1)), kit::Include(PartName(i - 1))}});
    file.body = {kit::Include(PartName(levels), std::move(params))};
    return file;
}

} // namespace scriptkit
