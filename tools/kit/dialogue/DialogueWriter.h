// Writer of dialogue files: the ".dlg" conversation tree (UTF-16 tagged
// text: an optional "NPCName", "vars", "def" parts, then the body of "p" and
// "n" entries, "inc" references and event handlers) and its ".dlt" string
// table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// An entry ("p", "n" or any other name below the top level) or, with the
// tag "inc", a reference to a part with its "param" attributes.
struct KitDialogEntry {
    std::u16string tag = u"p";
    std::u16string preact;        // empty: left out
    std::u16string cond;          // empty: left out
    std::u16string textId;        // the line from the string table ...
    std::u16string text;          // ... or its own text
    bool hasText = true;          // false: no "text" child
    std::u16string action;        // empty: no "action"
    std::vector<KitDialogEntry> children;
    // "inc" only.
    std::u16string part;
    std::vector<std::u16string> params; // "name value"
};

struct KitDialogEvent {
    std::u16string name;          // "KILLED", "FRIENDATTACK", ...
    std::u16string cond;
    std::vector<std::u16string> actions;
};

struct KitDialogue {
    std::u16string npcName;       // empty: left out
    std::vector<std::pair<std::u16string, int32_t>> vars;
    std::vector<std::pair<std::u16string, std::vector<KitDialogEntry>>> parts;
    std::vector<KitDialogEntry> body;
    std::vector<KitDialogEvent> events;
};

KitDialogEntry Line(const std::u16string& tag, const std::u16string& textId, const std::u16string& action = u"",
                    std::vector<KitDialogEntry> children = {});
KitDialogEntry Include(const std::u16string& part, std::vector<std::u16string> params = {});

std::vector<uint8_t> DialogueFileBytes(const KitDialogue& dialogue);
// The ".dlt": one "string" element per id and text.
std::vector<uint8_t> DialogueStringsBytes(const std::vector<std::pair<std::u16string, std::u16string>>& strings);

} // namespace kit
