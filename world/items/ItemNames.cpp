// Visible names and tooltip descriptions of items, composed from the
// localized texts by the item's type, quality and attributes.
//
// Text ids: "ItemPotPre_<strength>", "ItemPot_<ingredients>", "SpellName_<id>",
// "UnknownSpell", "SealQuality<grade>", "SealUnidentified",
// "ItemAttSpec_Good_<group>", "ItemAttSpec_Best_<group>",
// "ItemAtt_<short name>_<group>", "ItemAtt_<short name>_Desc" (a format),
// "BaseAttrib_<n>", "Abil_<skill name>", "Lang_pcs", "Lang_sps",
// "Unidentified", "Book_Known", "Book_Unknown", "Scroll_MagReq",
// "Scroll_MagKnown", "Scroll_MagUnknown", "Scroll_Unknown".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "foundation/Str/CheckedFormat.h"
#include "foundation/StrUtil.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"

namespace
{

// Scroll names exist for spell ids 0 to 69; GetItemName refuses a scroll whose value lies outside
// that range.
constexpr int kSpellCount = 70;
// Items store a skill as its distance from this id, so 7 in an attribute value means skill 77. It
// equals kSpellCount by number only; the two are used for different tables.
constexpr int kFirstSkillId = 70;

std::string Num(long long value) { return std::to_string(value); }

// Wraps like 32-bit integer arithmetic.
int Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// Tests for kCategoryNever before reading the prefix bit, so that value is not taken for a set of
// flags. An attribute of that category therefore counts as a suffix in GetItemName.
bool IsPrefix(int category) { return category != kCategoryNever && (category & kCategoryPrefix) != 0; }

std::u16string Widen(const char* text)
{
    // One unit more than the text is reserved for a terminator; the resize below drops it, so that
    // later appends follow the last letter directly.
    std::u16string out(std::strlen(text) + 1, u'\0');
    NarrowToWide(out.data(), text, static_cast<int>(out.size()));
    out.resize(std::strlen(text));
    return out;
}

void ReportError(const std::string& message) { Report(message.c_str(), true); }

} // namespace

// ---- building blocks ---------------------------------------------------------------------

const char16_t* ItemDatabase::GetSkillDisplayName(int skillId)
{
    // The result is null in three cases: no skill link, an id the skill table does not know, or no
    // localized text. Callers have to test it before they append it or pass it as a format
    // argument.
    const char* name = _links.skills != nullptr ? _links.skills->GetSkillName(skillId) : nullptr;
    if (name == nullptr)
        return nullptr;
    return Text(("Abil_" + std::string(name)).c_str());
}

// Builds the text id from the attribute's short name and the item type's name group, so the same
// attribute can read differently on different kinds of items. Null means that the word is to be
// left out.
const char16_t* ItemDatabase::GetAttributeName(int attributeId, int nameGroup)
{
    const char* shortName = FindItemAttributeName(attributeId);
    if (shortName == nullptr)
    {
        // These two ids have no short name by design, so they return null without an error report.
        if (attributeId != kAttributeScrollSpell && attributeId != kAttributeEquippedSeal)
            ReportError("ERROR: No name is known for the item attribute id " + Num(attributeId) + ".");
        return nullptr;
    }
    const std::string id = "ItemAtt_" + std::string(shortName) + "_" + Num(nameGroup);
    const char16_t* text = Text(id.c_str());
    if (text == nullptr)
        ReportError("ERROR: Localized name for attribute " + id + " not found.");
    return text;
}

// Sorting the ids makes the key independent of the order in which the ingredients were added: ids
// 9, 3 and ids 3, 9 give the same text id. Repeated ids stay in the key, and an id without an
// ingredient name adds nothing.
void ItemDatabase::GetPotionNameId(std::string& out, const ItemRecord& potion) const
{
    out = "ItemPot_";
    std::vector<int> ids;
    for (int i = 0; i < kItemAttributeSlots && potion.attributes[i].id != kAttributeEnd; ++i)
        ids.push_back(potion.attributes[i].id);
    std::sort(ids.begin(), ids.end());
    for (int id : ids)
        if (const char* name = GetIngredientName(id))
            out += name;
}

// ---- names ------------------------------------------------------------------------------

bool ItemDatabase::GetItemName(std::u16string& out, const ItemRecord* npItem)
{
    // Cleared before any check, so a false result leaves an empty name and never the caller's old
    // text.
    out.clear();
    if (npItem == nullptr || npItem->type == -1)
        return false;
    const ItemRecord& item = *npItem;
    const ItemType* type = TypeOf(item);
    if (type == nullptr)
        return false;
    LocalizedTexts* texts = _links.texts;
    // Applies MapChar to the first letter of a name that comes after another word. It works on its
    // own copy, because the localized text is shared; without a text link the name stays as it is.
    auto mapFirst = [texts](std::u16string text) {
        if (texts != nullptr && !text.empty())
            text[0] = texts->MapChar(text[0]);
        return text;
    };

    // A potion's name comes from its attributes alone: a strength word, then the name for its set
    // of ingredients. Neither the item description nor the quality is used.
    if (type->itemClass == kItemPotion)
    {
        const int n = item.AttributeCount();
        if (n == 0)
        {
            ReportError("ERROR: Potion has no attributes.");
            return false;
        }
        // The strength is the mean of the attribute values, rounded toward zero and raised to at
        // least 1. Values 2, 3 and 3 give 8 / 3 = 2, so the word is "ItemPotPre_2". The 64-bit sum
        // cannot overflow for int values.
        int64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += item.attributes[i].value;
        const int64_t strength = std::max<int64_t>(sum / n, 1);
        const char16_t* strengthWord = Text(("ItemPotPre_" + Num(strength)).c_str());
        if (strengthWord == nullptr)
            return false;
        std::string nameId;
        GetPotionNameId(nameId, item);
        const char16_t* name = Text(nameId.c_str());
        if (name == nullptr)
        {
            ReportError("ERROR: Localized potion name (" + nameId + ") not found.");
            return false;
        }
        out = std::u16string(strengthWord) + u" " + mapFirst(name);
        return true;
    }

    if (type->itemClass == kItemScroll)
    {
        const char16_t* text = nullptr;
        // The unidentified test has to come first, or the name would give away the spell. An
        // identified scroll must hold a spell id from 0 to 69 in slot 0; otherwise text stays null
        // and the item has no name.
        if (IsUnidentified(item))
            text = Text("UnknownSpell");
        else if (item.attributes[0].id == kAttributeScrollSpell && item.attributes[0].value >= 0 &&
                 item.attributes[0].value < kSpellCount)
            text = Text(("SpellName_" + Num(item.attributes[0].value)).c_str());
        if (text == nullptr)
            return false;
        out = text;
        return true;
    }

    // A type without a description is reported but still gets a name: this placeholder and name
    // group 1 stand in for the missing entry.
    std::u16string visible = u"ERROR";
    int group = 1;
    if (const ItemDescription* description = FindDescription(type->name))
    {
        // A description without a visible name falls back to the internal type name, widened to
        // 16-bit text.
        visible = description->visibleName ? *description->visibleName : Widen(type->name);
        group = description->attribNameGroup;
    }
    else
    {
        ReportError("ERROR: Localized name not defined for item " + std::string(type->name));
    }

    // Money leaves here, so neither a quality word nor attribute names can reach its name.
    if (type->itemClass == kItemMoney)
    {
        out = visible;
        return true;
    }

    // Attribute names appear for identified items that are not relics. The order is prefixes, base
    // name, suffixes, which takes two passes over the slots because a suffix may be stored before
    // a prefix.
    const bool named = item.IsIdentified() && !type->IsRelic();
    const int count = item.AttributeCount();
    std::u16string text;
    // An attribute name that is missing leaves its word out; the error is reported.
    if (named)
        for (int i = 0; i < count; ++i)
            if (IsPrefix(GetAttributeCategory(item.attributes[i].id)))
                if (const char16_t* name = GetAttributeName(item.attributes[i].id, group))
                    text += std::u16string(name) + u" ";

    // A quality word is used just for items without attributes. Seals get one for every grade,
    // including 0, while other items get none at grade 0, the good word at 1 and the best word
    // from 2 up. A missing quality word fails the whole name, unlike a missing attribute name.
    if (count == 0)
    {
        std::string wordId;
        if (type->itemClass == kItemSeal)
            wordId = "SealQuality" + Num(item.Quality());
        else if (item.Quality() == 1)
            wordId = "ItemAttSpec_Good_" + Num(group);
        else if (item.Quality() >= 2)
            wordId = "ItemAttSpec_Best_" + Num(group);
        if (!wordId.empty())
        {
            const char16_t* word = Text(wordId.c_str());
            if (word == nullptr)
                return false;
            text += std::u16string(word) + u" ";
        }
    }

    if (item.IsIdentified() || type->itemClass != kItemSeal)
    {
        // The first letter is mapped when a prefix or quality word already stands before the base
        // name; at the start of the name it stays as the text has it.
        text += text.empty() ? visible : mapFirst(visible);
    }
    else
    {
        const char16_t* unidentified = Text("SealUnidentified");
        if (unidentified == nullptr)
            return false;
        // Replaces the text instead of extending it, which throws away the quality word added
        // above and so hides the grade of an unidentified seal.
        text = unidentified;
    }

    if (named)
        for (int i = 0; i < count; ++i)
            if (!IsPrefix(GetAttributeCategory(item.attributes[i].id)))
                if (const char16_t* name = GetAttributeName(item.attributes[i].id, group))
                    text += u" " + std::u16string(name);

    out = std::move(text);
    return true;
}

// ---- descriptions -----------------------------------------------------------------------

bool ItemDatabase::GetAttributeDescription(std::u16string& out, const ItemRecord& item, int slot)
{
    out.clear();
    if (slot < 0 || slot >= kItemAttributeSlots)
        return false;
    const int id = item.attributes[slot].id;
    const int v = item.attributes[slot].value;
    const char* shortName = FindItemAttributeName(id);
    if (shortName == nullptr)
    {
        if (id != kAttributeScrollSpell && id != kAttributeEquippedSeal)
            ReportError("ERROR: No name is known for the item attribute id " + Num(id) + ".");
        return false;
    }
    const std::string formatId = "ItemAtt_" + std::string(shortName) + "_Desc";
    const char16_t* format = Text(formatId.c_str());
    if (format == nullptr)
    {
        ReportError("ERROR: Localized description for attribute " + formatId + " not found.");
        return false;
    }

    // A curse turns the sign of most effects through this factor; some cases below use fixed or
    // halved values instead.
    const int s = item.IsCursed() ? -1 : 1;
    const bool cursed = item.IsCursed();
    std::vector<FormatArg> args;
    // Declared outside the switch because args receives its c_str() in case 86, and that pointer
    // must stay valid until the format call at the end.
    std::u16string baseName;
    // The skill names of the 6-bit fields of the value, each followed by s.
    auto addSkills = [&](int fields, int factor) {
        // Unpacks what SkillValue packs. With v = 647, the low six bits give 7 and the next six
        // give 10, so two fields name skills 77 and 80. One skill without a name fails the whole
        // description.
        for (int k = 0; k < fields; ++k)
        {
            const char16_t* skill = GetSkillDisplayName(((v >> (6 * k)) & 0x3F) + kFirstSkillId);
            if (skill == nullptr)
                return false;
            args.emplace_back(skill);
            args.emplace_back(factor * s);
        }
        return true;
    };

    switch (id)
    {
    // The value holds two 16-bit halves. 458755 is 3 + (7 << 16), shown as 3 and -7. A curse
    // changes the first to -3 but leaves the second at -7, since the second is not multiplied by
    // s.
    case 26:
    case 100:
        args.emplace_back(Wrap(int64_t(v & 0xFFFF) * s));
        args.emplace_back(Wrap(-int64_t(v >> 16)));
        break;
    case 56:
    case 58:
    {
        const char16_t* skill = GetSkillDisplayName(v + kFirstSkillId);
        if (skill == nullptr)
            return false;
        args.emplace_back(skill);
        args.emplace_back(s);
        break;
    }
    // Same layout as 56 and 58, a single skill in the whole value, but with an amount of 2 instead
    // of 1.
    case 206:
    case 208:
    {
        const char16_t* skill = GetSkillDisplayName(v + kFirstSkillId);
        if (skill == nullptr)
            return false;
        args.emplace_back(skill);
        args.emplace_back(2 * s);
        break;
    }
    case 57:
    case 59:
        if (!addSkills(2, 1))
            return false;
        break;
    case 133:
    case 135:
        if (!addSkills(3, 1))
            return false;
        break;
    // The low half is a base attribute counted from 0 while the text ids count from 1, and the
    // high half is the amount. 262146 is 2 + (4 << 16), which gives "BaseAttrib_3" and 4, or -4
    // when cursed. The last argument is -4 in both cases.
    case 86:
    {
        const char16_t* base = Text(("BaseAttrib_" + Num(int64_t(v & 0xFFFF) + 1)).c_str());
        if (base == nullptr)
            return false;
        baseName = base;
        if (_links.texts != nullptr && !baseName.empty())
            baseName[0] = _links.texts->MapChar(baseName[0]);
        args.emplace_back(baseName.c_str());
        args.emplace_back(Wrap(int64_t(v >> 16) * s));
        args.emplace_back(-4);
        break;
    }
    case 207: args.emplace_back(2 * s); break;
    case 134: args.emplace_back(s); break;
    // The number shown is fixed for these ids; the stored value is not read.
    case 36:
    case 37:
    case 38:
    case 39: args.emplace_back(cursed ? -25 : 50); break;
    // The value is counted from 100, and a curse turns the difference round and halves it: 150
    // shows 50, or -25 when cursed. The division drops fractions, so a cursed 145 shows -22.
    case 112:
    case 113:
    case 114:
    case 115: args.emplace_back(Wrap(cursed ? -(int64_t(v) - 100) / 2 : int64_t(v) - 100)); break;
    case 116: args.emplace_back(cursed ? -50 : 100); break;
    // The stored value is shown for an item without a curse; a cursed one shows -50 whatever the
    // value is.
    case 186:
    case 187:
    case 188:
    case 189: args.emplace_back(cursed ? -50 : v); break;
    // The product is made in 64 bits and then wrapped, because negating the smallest int directly
    // would overflow.
    default: args.emplace_back(Wrap(int64_t(v) * s)); break;
    }

    // A format that does not fit its arguments is logged and shown as it is.
    CheckedFormatLogged(out, formatId.c_str(), format, args.data(), args.size());
    return true;
}

// Composes the tooltip in order: quantity, name, usability reason, then lines that depend on the
// item class. The text is built in a local string and moved to out at the end, so a failure leaves
// out empty.
bool ItemDatabase::GetItemDescription(std::u16string& out, const ItemRecord* npItem)
{
    out.clear();
    if (npItem == nullptr || TypeOf(*npItem) == nullptr)
        return false;
    const ItemRecord& item = *npItem;
    const ItemType& type = *TypeOf(item);
    ItemGameLink* game = _links.game;
    // A line whose text is missing is left out; the lookup logs the id.
    auto addLine = [&](std::u16string& text, const char* id) {
        if (const char16_t* line = Text(id))
            text += u"\n\n" + std::u16string(line);
    };

    std::u16string text;
    const int kind = GetQuantityKind(&item, -1, nullptr);
    if (kind == kQuantityStack || kind == kQuantitySealUses)
    {
        const char16_t* unit = Text(kind == kQuantityStack ? "Lang_pcs" : "Lang_sps");
        text += u'(';
        // Num yields plain digits and perhaps a minus sign, so a cast of each character is enough.
        // A stack of 12 starts with "(12 ", the unit and ") "; a missing unit leaves its place
        // empty.
        for (char c : Num(item.count))
            text += static_cast<char16_t>(c);
        text += u' ';
        text += unit != nullptr ? unit : u"";
        text += u") ";
    }

    std::u16string name;
    if (!GetItemName(name, &item))
        return false;
    text += name;

    // Whether the usability line already says that the item is unknown.
    bool toldUnidentified = false;
    if (game != nullptr && game->HasLocalPlayerBeing())
    {
        const char* reason = nullptr;
        // A refusal without a reason adds no line.
        if (!game->CanUseItem(item, &reason) && reason != nullptr)
        {
            addLine(text, reason);
            toldUnidentified = std::strcmp(reason, "ItemStatus_NotIdentified") == 0;
        }
    }

    // Potions stop after the usability line, so not even the "Unidentified" line is added for them
    // here.
    if (type.itemClass == kItemPotion)
    {
        out = std::move(text);
        return true;
    }

    // Separate from the being tested above: the skill and spell queries below need the player's
    // own character, and without one the lines about known magic are left out.
    const bool character = game != nullptr && game->HasLocalPlayerCharacter();
    if (IsUnidentified(item))
    {
        // Said once: not again after the usability line.
        if (!toldUnidentified)
            addLine(text, "Unidentified");
    }
    else if (type.itemClass == kItemBookMagic)
    {
        if (character)
            addLine(text, game->GetSkillRank(type.book.MagicType + kFirstSkillId) > 0 ? "Book_Known" : "Book_Unknown");
    }
    else if (type.itemClass == kItemScroll)
    {
        // GetItemName has already failed for an identified scroll without a spell id from 0 to 69
        // in slot 0, so the value can be used here without another check.
        const int spell = item.attributes[0].value;
        int school = 0, circle = 0;
        const char16_t* required = Text("Scroll_MagReq");
        const char16_t* skill = nullptr;
        if (_links.spells != nullptr && _links.spells->GetSpellDefinition(spell, &school, &circle))
            skill = GetSkillDisplayName(school + kFirstSkillId);
        // All scroll lines hang on this test. If the label, the spell's definition or the school's
        // name is missing, the line about an unknown spell is left out too.
        if (required != nullptr && skill != nullptr)
        {
            text += u"\n\n" + std::u16string(required) + u": " + skill;
            if (character)
            {
                const char* knownId =
                    game->GetSkillRank(school + kFirstSkillId) > 0 ? "Scroll_MagKnown" : "Scroll_MagUnknown";
                if (const char16_t* known = Text(knownId))
                    text += u" (" + std::u16string(known) + u")";
                if (!game->KnowsSpell(spell))
                    addLine(text, "Scroll_Unknown");
            }
        }
    }
    else
    {
        int shown = 0;
        for (int i = 0; i < item.AttributeCount(); ++i)
        {
            std::u16string line;
            if (!GetAttributeDescription(line, item, i))
                continue;
            // Counts the lines written, not the slots, so the blank line comes before the first
            // description that succeeds even if slot 0 had none. Relics list their attributes here
            // although GetItemName leaves them out.
            text += (shown++ == 0 ? u"\n\n" : u"\n") + line;
        }
    }
    out = std::move(text);
    return true;
}
