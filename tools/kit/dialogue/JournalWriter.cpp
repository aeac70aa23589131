/*
 * Builds the notes and quests files of the journal, one element per entry in the order given. Both
 * writers put the id first and pass the other texts through Field, which drops empty ones, so a
 * missing element stands for an unset field. Ids are neither checked nor merged here.
 */
#include "tools/kit/dialogue/JournalWriter.h"

#include "tools/kit/foundation/TagTableWriter.h"

namespace kit {

namespace {

void Field(TagTableWriter& table, std::u16string_view name, const std::u16string& text)
{
    if (!text.empty())
        table.Raw(u"  ").Element(name, {}, text).NewLine();
}

std::u16string Number(int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

std::vector<uint8_t> NotesFileBytes(const std::vector<KitNote>& notes)
{
    TagTableWriter table;
    for (const KitNote& note : notes) {
        TagTableWriter::Attributes attributes;
        if (note.proof)
            attributes.push_back({u"type", u"proof"});
        table.Open(u"note", attributes).NewLine();
        // Written without Field, so the id element is there even when the id is empty.
        table.Raw(u"  ").Element(u"id", {}, note.id).NewLine();
        Field(table, u"quest", note.quest);
        Field(table, u"text", note.text);
        Field(table, u"cond", note.cond);
        Field(table, u"action", note.action);
        table.Close().NewLine();
    }
    return table.Bytes();
}

std::vector<uint8_t> QuestsFileBytes(const std::vector<KitQuest>& quests)
{
    TagTableWriter table;
    for (const KitQuest& quest : quests) {
        table.Open(u"quest").NewLine();
        table.Raw(u"  ").Element(u"id", {}, quest.id).NewLine();
        Field(table, u"align", quest.align);
        Field(table, u"size", quest.size);
        Field(table, u"title", quest.title);
        Field(table, u"desc", quest.desc);
        Field(table, u"cond", quest.cond);
        Field(table, u"condfailed", quest.condFailed);
        // The zero test has to come before Number: it would turn 0 into "0", which is not empty,
        // and Field would write it.
        if (quest.exp)
            Field(table, u"exp", Number(quest.exp));
        if (quest.money)
            Field(table, u"money", Number(quest.money));
        Field(table, u"action", quest.action);
        table.Close().NewLine();
    }
    return table.Bytes();
}

} // namespace kit
