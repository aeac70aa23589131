// Writers of the journal files "Local\notes.txt" and "Local\quests.txt":
// UTF-16 tagged text, one "note" or "quest" element per entry with "id"
// as its first child. Empty fields are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

struct KitNote {
    std::u16string id;
    bool proof = false;
    std::u16string quest, text, cond, action;
};

struct KitQuest {
    std::u16string id;
    std::u16string align; // "good", "neutral", "evil"; empty: left out
    std::u16string size;  // "minor", "mid", "major"; empty: left out
    std::u16string title, desc, cond, condFailed, action;
    int32_t exp = 0, money = 0; // 0: left out
};

std::vector<uint8_t> NotesFileBytes(const std::vector<KitNote>& notes);
std::vector<uint8_t> QuestsFileBytes(const std::vector<KitQuest>& quests);

} // namespace kit
