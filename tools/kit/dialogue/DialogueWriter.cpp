/*
 * Turns a dialogue held in memory into the bytes of its two files. Line and Include build the
 * entries of the tree, WriteEntry writes one entry and calls itself for its children, and
 * DialogueFileBytes sets the sections in a fixed order: name, variables, parts, body, events. An
 * element opened on the TagTableWriter must be closed again in the same function, or what follows
 * would nest inside it. Ids, conditions and part names are written as given, so the caller must
 * make them agree.
 */
#include "tools/kit/dialogue/DialogueWriter.h"

#include "tools/kit/foundation/TagTableWriter.h"

namespace kit {

namespace {

std::u16string Number(int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

void WriteEntry(TagTableWriter& table, const KitDialogEntry& entry)
{
    TagTableWriter::Attributes attributes;
    // An include uses part and params alone; text, conditions, action and children set on it are
    // not written. Each param becomes an attribute with the same name, "param", so the attributes
    // are a list that may repeat a name.
    if (entry.tag == u"inc") {
        attributes.push_back({u"name", entry.part});
        for (const std::u16string& param : entry.params)
            attributes.push_back({u"param", param});
        table.Open(u"inc", attributes).Close().NewLine();
        return;
    }
    if (!entry.preact.empty())
        attributes.push_back({u"preact", entry.preact});
    if (!entry.cond.empty())
        attributes.push_back({u"cond", entry.cond});
    table.Open(entry.tag, attributes);
    // An id wins over the entry's own text. With both empty a "text" element is still written,
    // without content; only hasText = false leaves it out.
    if (entry.hasText) {
        if (!entry.textId.empty())
            table.Open(u"text", {{u"id", entry.textId}}).Close();
        else
            table.Element(u"text", {}, entry.text);
    }
    if (!entry.action.empty())
        table.Element(u"action", {}, entry.action);
    if (!entry.children.empty()) {
        table.NewLine();
        for (const KitDialogEntry& child : entry.children)
            WriteEntry(table, child);
    }
    table.Close().NewLine();
}

} // namespace

KitDialogEntry Line(const std::u16string& tag, const std::u16string& textId, const std::u16string& action,
                    std::vector<KitDialogEntry> children)
{
    KitDialogEntry entry;
    entry.tag = tag;
    entry.textId = textId;
    entry.action = action;
    entry.children = std::move(children);
    return entry;
}

KitDialogEntry Include(const std::u16string& part, std::vector<std::u16string> params)
{
    KitDialogEntry entry;
    entry.tag = u"inc";
    entry.part = part;
    entry.params = std::move(params);
    return entry;
}

std::vector<uint8_t> DialogueFileBytes(const KitDialogue& dialogue)
{
    TagTableWriter table;
    if (!dialogue.npcName.empty())
        table.Element(u"NPCName", {}, dialogue.npcName).NewLine();
    if (!dialogue.vars.empty()) {
        table.Open(u"vars").NewLine();
        for (const auto& [name, value] : dialogue.vars) {
            table.Open(u"var");
            table.Element(u"name", {}, name).Element(u"value", {}, Number(value));
            table.Close().NewLine();
        }
        table.Close().NewLine();
    }
    for (const auto& [name, entries] : dialogue.parts) {
        table.Open(u"def", {{u"name", name}}).NewLine();
        for (const KitDialogEntry& entry : entries)
            WriteEntry(table, entry);
        table.Close().NewLine();
    }
    for (const KitDialogEntry& entry : dialogue.body)
        WriteEntry(table, entry);
    // The event's name is itself the tag, and its actions keep their order, one element each.
    for (const KitDialogEvent& event : dialogue.events) {
        TagTableWriter::Attributes attributes;
        if (!event.cond.empty())
            attributes.push_back({u"cond", event.cond});
        table.Open(event.name, attributes);
        for (const std::u16string& action : event.actions)
            table.Element(u"action", {}, action);
        table.Close().NewLine();
    }
    return table.Bytes();
}

// Ids are written in the given order, and repeated ones are not merged.
std::vector<uint8_t> DialogueStringsBytes(const std::vector<std::pair<std::u16string, std::u16string>>& strings)
{
    TagTableWriter table;
    table.Open(u"strings").NewLine();
    for (const auto& [id, text] : strings)
        table.Element(u"string", {{u"id", id}}, text).NewLine();
    table.Close().NewLine();
    return table.Bytes();
}

} // namespace kit
