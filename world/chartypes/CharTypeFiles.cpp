// The character-type file "Data\main.cht", the visible names of
// "Local\chtdesc.txt" and item bodies.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"
#include "world/projectiles/TaggedFields.h"

using namespace tagfields;

namespace {

constexpr int kItemAttributeValues = 2; // "attrib": id and value

// The element names of the sound kinds, in kind order.
const char16_t* const kSoundElements[kSoundNameCount] = {
    u"default",  u"walk_grass", u"walk_earth", u"walk_stone", u"walk_wood", u"walk_water", u"death",    u"hit",
    u"HitSmall", u"CallHelp",   u"CallTrap",   u"EnemySeen",  u"attack",    u"attack2",    u"Music_Fight"};

struct IntChild {
    const char16_t* name;
    int32_t CharAttributes::*field;
};

// Read by the one loop at the end of ReadCharAttribs. Save writes each of these fields with a line
// of its own, so an entry added here also needs a line there.
const IntChild kAttributeInts[] = {
    {u"abils", &CharAttributes::abils},
    {u"VisAngle", &CharAttributes::VisAngle},
    {u"VisRange", &CharAttributes::VisRange},
    {u"HearRange", &CharAttributes::HearRange},
    {u"level", &CharAttributes::level},
    {u"experience", &CharAttributes::experience},
    {u"ExperienceGain", &CharAttributes::ExperienceGain},
    {u"AIFlags", &CharAttributes::AIFlags},
    {u"Cognizance", &CharAttributes::Cognizance},
};

// Children of "charattribs" that are read and ignored.
const char16_t* const kIgnoredAttributes[] = {u"DispName", u"MaxHealth", u"MaxMana", u"MaxStamina", u"DifOfIdent"};

// "%f" read as a formatted scan: the leading number of the text; false,
// with *out unchanged, when the text does not start with one.
bool ScanFloat(const char16_t* text, float* out)
{
    // strtof needs 8-bit text, so the ASCII part is copied out and the copy ends at the first
    // other character. "1.5x" gives 1.5, as what follows the number is left unread.
    std::string narrow;
    for (const char16_t* p = text; *p != 0 && *p < 0x80; ++p)
        narrow += static_cast<char>(*p);
    char* end = nullptr;
    const float value = std::strtof(narrow.c_str(), &end);
    // strtof leaves `end` at the start when it converts nothing, which tells a text without a
    // number from a real 0.
    if (end == narrow.c_str())
        return false;
    *out = value;
    return true;
}

// The text of the current element, read with `collapse`, then its closing tag.
bool ReadTextElement(TagReader& reader, const std::u16string& name, bool collapse, std::u16string& text)
{
    if (!reader.ReadText(collapse))
        return false;
    // The value is copied out before the closing tag is read through the same reader. For the same
    // reason callers pass a copy of reader.name.
    text = reader.value;
    return reader.ReadClosingTag(name.c_str());
}

bool ReadCharAttribs(TagReader& reader, CharAttributes& a)
{
    if (!reader.SkipTagEnd())
        return false;
    // Each round reads one child, in whatever order the file has them, until the enclosing element
    // ends. False means the reader stands somewhere inside the element, so callers give up the
    // whole load and do not try to go on.
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"charattribs");
        const std::u16string name = reader.name;
        const char16_t* n = name.c_str();
        std::u16string text;
        // Handled apart from the numbers because these two texts are read without collapsing,
        // whereas all later children share one read that collapses.
        if (Is(n, u"name") || Is(n, u"dialogue")) {
            if (!ReadTextElement(reader, name, false, text))
                return false;
            if (Is(n, u"name"))
                NarrowField(a.name, text.c_str());
            else
                NarrowField(a.dialogue, text.c_str());
            continue;
        }
        bool ignored = false;
        for (const char16_t* skip : kIgnoredAttributes)
            ignored = ignored || Is(n, skip);
        if (ignored) {
            if (!reader.ReadClosingTag(n))
                return false;
            continue;
        }
        if (!ReadTextElement(reader, name, true, text))
            return false;
        const char16_t* t = text.c_str();
        int32_t number = 0;
        bool known = true;
        if (Is(n, u"atts")) {
            // The count returned is not looked at, so a list of the wrong length does not fail the
            // load.
            ScanIntList(t, a.atts, kBaseAttributeCount);
        } else if (Is(n, u"imunities")) {
            ScanIntList(t, a.imunities, kImmunityCount);
        } else if (Is(n, u"SpellsFlags")) {
            ScanIntList(t, a.SpellsFlags, kSpellFlagCount);
        } else if (Is(n, u"Abilities")) {
            // The points go through a plain array because the skills are structs and not a row of
            // bytes. Just the scanned ones are copied: a list of three numbers sets skill ids 70
            // to 72 and leaves the others at their present points.
            uint8_t points[kSkillCount] = {};
            const int count = ScanIntList(t, points, kSkillCount);
            for (int s = 0; s < count; ++s)
                a.skills[s].points = points[s];
        } else if (Is(n, u"ArchType")) {
            // A text without a number keeps the field's present value, and the load goes on. The
            // same holds for Cowardice and Alignment.
            if (ScanFirstInt(t, &number))
                a.ArchType = static_cast<uint8_t>(number);
        } else if (Is(n, u"Cowardice")) {
            if (ScanFirstInt(t, &number))
                a.Cowardice = static_cast<uint8_t>(number);
        } else if (Is(n, u"Alignment")) {
            if (ScanFirstInt(t, &number))
                a.Alignment = static_cast<int16_t>(number);
        } else {
            known = false;
            for (const IntChild& child : kAttributeInts) {
                if (Is(n, child.name)) {
                    ScanFirstInt(t, &(a.*child.field));
                    // The name alone decides whether a child is known; a known one with no number
                    // in it leaves its field unchanged.
                    known = true;
                    break;
                }
            }
        }
        // A name that is in none of the lists fails the file, so a new attribute must be added
        // here before files can carry it.
        if (!known)
            return false;
    }
}

bool ReadSounds(TagReader& reader, CharType& type)
{
    if (!reader.SkipTagEnd())
        return false;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"sounds");
        const std::u16string name = reader.name;
        int kind = -1;
        // The search ends at the first match, and the position found is the sound kind itself, so
        // kSoundElements must keep the order of CharSoundKind. The last entry, the fight music,
        // has a name slot but no wave handles.
        for (int k = 0; k < kSoundNameCount && kind < 0; ++k)
            if (Is(name.c_str(), kSoundElements[k]))
                kind = k;
        std::u16string text;
        if (kind < 0 || !ReadTextElement(reader, name, false, text))
            return false;
        // The text is kept as written; PlaySound splits it into wave names when the kind is used.
        NarrowField(type.soundNames[kind], text.c_str());
    }
}

void AppendInt(std::vector<uint8_t>& buffer, int32_t value)
{
    // Going through unsigned makes the shifts well defined for negative values: -1 becomes four FF
    // bytes, the mark that ends a layer's item list.
    for (int i = 0; i < 4; ++i)
        buffer.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

void Warn(const std::string& message)
{
    Report(("WARNING: " + message).c_str(), false);
}

std::u16string FloatText(float value)
{
    // The largest float has 39 digits before the point, so with six decimals it fits easily. 1.0
    // is written as "1.000000". The decimal sign follows the C locale, as it does for strtof in
    // ScanFloat, so both must run under the same one.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    return Ascii(buffer);
}

template <class T>
std::u16string NumberList(const T* values, int count)
{
    // The values are parted by single blanks with none at the ends: 1, 0, 3 becomes "1 0 3".
    std::u16string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += u' ';
        out += Number(values[i]);
    }
    return out;
}

void Line(std::u16string& out, const char16_t* indent, const char16_t* tag, const std::u16string& value)
{
    out += indent;
    out += u'<';
    out += tag;
    out += u'>';
    // The value goes out unchanged, so a caller that passes free text must have put it through
    // Escaped first.
    out += value;
    out += u"</";
    out += tag;
    out += u">\n";
}

} // namespace

// ---- item bodies ------------------------------------------------------------------------

bool CharTypeTable::ReadItem(TagReader& reader, ItemRecord& item, std::string* npUnknownName)
{
    // Reads the children of an item body up to the end of the enclosing element, but leaves the
    // closing tag to the caller, since the body stands under item, DefaultWeapon or DefaultArmour.
    // Emptying first means that a body without a name gives an empty item.
    item.MakeEmpty();
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return true;
        const std::u16string name = reader.name;
        const char16_t* n = name.c_str();
        std::u16string text;
        if (Is(n, u"name")) {
            if (!ReadTextElement(reader, name, false, text))
                return false;
            const std::string typeName = Narrow(text.c_str());
            const int typeIndex = _links.items != nullptr ? _links.items->FindType(typeName.c_str()) : -1;
            // Creating the item fills the record from its type, and the flags and attributes that
            // follow then change it. The name therefore has to come first, as SaveItem writes it.
            if (typeIndex < 0 || !_links.items->CreateItem(item, typeIndex, 0)) {
                // An unknown name is no read error: the body is read to its end and the name
                // handed back, so that the caller can warn and decide what to do.
                item.MakeEmpty();
                if (npUnknownName != nullptr)
                    *npUnknownName = typeName;
            }
        } else if (Is(n, u"remainder") || Is(n, u"remainderMax")) {
            // SaveItem writes both numbers, but they are not taken over here; the amounts stay as
            // CreateItem set them.
            if (!reader.ReadClosingTag(n))
                return false;
        } else if (Is(n, u"item_flags")) {
            int32_t flags = 0;
            if (!ReadTextElement(reader, name, true, text))
                return false;
            if (ScanFirstInt(text.c_str(), &flags))
                item.flags = static_cast<uint8_t>(flags);
        } else if (Is(n, u"attribs")) {
            if (!reader.SkipTagEnd())
                return false;
            int slot = 0;
            for (;;) {
                if (!reader.NextTag(&end))
                    return false;
                if (end)
                    break;
                const std::u16string child = reader.name;
                if (!Is(child.c_str(), u"attrib") || !ReadTextElement(reader, child, true, text))
                    return false;
                // Entries beyond the last slot are still read, so that the reader reaches the end
                // of the list, but they are not stored.
                if (slot < kItemAttributeSlots) {
                    // Starts from what the slot already holds, so a text with one number changes
                    // the id and keeps the value.
                    int32_t values[kItemAttributeValues] = {item.attributes[slot].id, item.attributes[slot].value};
                    int position = 0;
                    int value = 0;
                    for (int i = 0; i < kItemAttributeValues && TagReader::ScanInt(text.c_str(), &position, &value); ++i)
                        values[i] = value;
                    item.attributes[slot] = {static_cast<uint8_t>(values[0]), values[1]};
                    ++slot;
                }
            }
            if (!reader.ReadClosingTag(u"attribs"))
                return false;
        } else {
            return false;
        }
    }
}

void CharTypeTable::SaveItem(std::u16string& out, const char16_t* npIndent, const ItemRecord& item) const
{
    const ItemType* type = _links.items != nullptr ? _links.items->GetType(item.type) : nullptr;
    // An empty item, or one whose type is not in the database, writes nothing. The enclosing
    // element then stays empty and reads back as an empty item.
    if (item.IsEmpty() || type == nullptr)
        return;
    const std::u16string indent = npIndent != nullptr ? npIndent : u"";
    Line(out, indent.c_str(), u"name", Escaped(type->name));
    Line(out, indent.c_str(), u"remainder", Number(item.count));
    Line(out, indent.c_str(), u"remainderMax", Number(item.maximum));
    Line(out, indent.c_str(), u"item_flags", Number(item.flags));
    out += indent + u"<attribs>\n";
    for (const ItemAttribute& attribute : item.attributes) {
        // The end mark is written too, with 0 as its value, and the slots after it are left out.
        // Reading the mark back puts it into the same slot, so the list ends where it did before.
        const bool last = attribute.id == kAttributeEnd;
        Line(out, (indent + u"  ").c_str(), u"attrib",
             Number(attribute.id) + u" " + Number(last ? 0 : attribute.value));
        if (last)
            break;
    }
    out += indent + u"</attribs>\n";
}

// ---- main.cht ---------------------------------------------------------------------------

bool CharTypeTable::ReadItems(TagReader& reader, CharType& type)
{
    if (!reader.SkipTagEnd())
        return false;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"items");
        if (!Is(reader.name, u"item"))
            return false;
        CharTypeItem entry;
        // The callback accepts cht_flags alone, and only with a whole number as its value.
        const bool attributesOk = ReadAttributes(reader, [&](const char16_t* name, const char16_t* value) {
            return Is(name, u"cht_flags") && ParseWholeInt(value, &entry.cht_flags);
        });
        std::string unknown;
        // The order matters: ReadItem stops before the closing tag, which has to be read next for
        // the following round to start at a new element.
        if (!attributesOk || !ReadItem(reader, entry.item, &unknown) || !reader.ReadClosingTag(u"item"))
            return false;
        // Empty entries are not added, so an entry's index counts the kept items and can differ
        // from its place in the file. An unknown name is reported, while an entry without a name
        // is dropped silently.
        if (entry.item.IsEmpty()) {
            if (!unknown.empty())
                Warn("CharType \"" + std::string(type.attribs.name) + "\": unknown item \"" + unknown +
                     "\" left out of its items.");
            continue;
        }
        CharTypeItem* added = AppendNew(type.items);
        // No room for a further entry fails the whole load, so the type does not end up with a
        // shortened list.
        if (added == nullptr)
            return false;
        *added = entry;
    }
}

bool CharTypeTable::ReadLayers(TagReader& reader, CharType& type)
{
    std::vector<uint8_t>& buffer = type.layers;
    // A new type's buffer holds a single zero, the empty list. It has to go first, or that zero
    // would end the list before the layers added here.
    buffer.clear();
    if (!reader.SkipTagEnd())
        return false;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end) {
            // The empty name that ends the list. It is written even when there are no layers, so
            // the buffer is not left without an end.
            buffer.push_back(0);
            return reader.ReadClosingTag(u"layers");
        }
        if (!Is(reader.name, u"layer"))
            return false;
        std::string layerName;
        int32_t flags = 0;
        const bool attributesOk = ReadAttributes(reader, [&](const char16_t* name, const char16_t* value) {
            if (Is(name, u"name")) {
                layerName = Narrow(value);
                return true;
            }
            return Is(name, u"flags") && ParseWholeInt(value, &flags);
        });
        // An empty name would read back as the end of the list and hide the layers after it, so it
        // is refused.
        if (!attributesOk || layerName.empty())
            return false;
        // A layer "Body" with flags 1 and item type 7 takes 14 bytes: the four letters and a zero,
        // 01, 07 00 00 00, then FF FF FF FF.
        buffer.insert(buffer.end(), layerName.begin(), layerName.end());
        buffer.push_back(0);
        buffer.push_back(static_cast<uint8_t>(flags));
        for (;;) {
            if (!reader.NextTag(&end))
                return false;
            if (end)
                break;
            const std::u16string child = reader.name;
            std::u16string text;
            if (!Is(child.c_str(), u"item") || !ReadTextElement(reader, child, false, text))
                return false;
            const std::string itemName = Narrow(text.c_str());
            const int typeIndex = _links.items != nullptr ? _links.items->FindType(itemName.c_str()) : -1;
            if (typeIndex < 0) {
                Warn("CharType \"" + std::string(type.attribs.name) + "\": unknown item \"" + itemName +
                     "\" left out of the layer \"" + layerName + "\".");
                continue;
            }
            // Stored as an index into the item database, so the buffer fits only the database it
            // was read with. Save turns the index back into a name.
            AppendInt(buffer, typeIndex);
        }
        AppendInt(buffer, -1);
        if (!reader.ReadClosingTag(u"layer"))
            return false;
    }
}

bool CharTypeTable::ReadCharType(TagReader& reader, CharType& type)
{
    // The children may come in different orders, but warnings about items and layers quote the
    // type's name, which is still blank until charattribs has been read.
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"CharType");
        const std::u16string name = reader.name;
        const char16_t* n = name.c_str();
        std::u16string text;
        int32_t number = 0;
        bool ok = true;
        if (Is(n, u"charattribs")) {
            ok = ReadCharAttribs(reader, type.attribs);
        } else if (Is(n, u"items")) {
            ok = ReadItems(reader, type);
        } else if (Is(n, u"layers")) {
            ok = ReadLayers(reader, type);
        } else if (Is(n, u"sounds")) {
            ok = ReadSounds(reader, type);
        } else if (Is(n, u"DefaultWeapon") || Is(n, u"DefaultArmour")) {
            ItemRecord& item = Is(n, u"DefaultWeapon") ? type.DefaultWeapon : type.DefaultArmour;
            std::string unknown;
            // Each step runs only if the one before it succeeded, and they follow the text: the
            // end of the opening tag, the body, then the closing tag that ReadItem left.
            ok = reader.SkipTagEnd() && ReadItem(reader, item, &unknown) && reader.ReadClosingTag(n);
            // An unknown default item leaves the type with an empty one and a warning, and the
            // load goes on.
            if (ok && !unknown.empty())
                Warn("CharType \"" + std::string(type.attribs.name) + "\": unknown item \"" + unknown + "\" as " +
                     Narrow(n) + ".");
        } else if (Is(n, u"MainLayer")) {
            ok = ReadTextElement(reader, name, false, text);
            NarrowField(type.MainLayer, text.c_str());
            // Built from the stored field and not from the text, so the file name agrees with
            // MainLayer even if the field cut it. A MainLayer of "Orc" gives "Animations\Orc.mve".
            if (ok && type.moves != nullptr)
                type.moves->SetFileName(("Animations\\" + std::string(type.MainLayer) + ".mve").c_str());
        } else if (Is(n, u"MinMoney") || Is(n, u"MaxMoney") || Is(n, u"BloodShift") || Is(n, u"VisSpeed") ||
                   Is(n, u"ShopItems") || Is(n, u"LayersType") || Is(n, u"LayersCharId")) {
            // One read serves all seven plain values. A text without a number leaves the field as
            // it was, so VisSpeed, for example, stays at its default of 1.0.
            ok = ReadTextElement(reader, name, true, text);
            const char16_t* t = text.c_str();
            if (Is(n, u"MinMoney"))
                ScanFirstInt(t, &type.MinMoney);
            else if (Is(n, u"MaxMoney"))
                ScanFirstInt(t, &type.MaxMoney);
            else if (Is(n, u"BloodShift"))
                ScanFirstInt(t, &type.BloodShift);
            else if (Is(n, u"VisSpeed"))
                ScanFloat(t, &type.VisSpeed);
            else if (Is(n, u"ShopItems"))
                ScanIntList(t, type.ShopItems, kShopItemClasses);
            else if (ScanFirstInt(t, &number))
                (Is(n, u"LayersType") ? type.LayersType : type.LayersCharId) = static_cast<uint8_t>(number);
        } else {
            // An unknown child fails the file, as it does within charattribs.
            ok = false;
        }
        if (!ok)
            return false;
    }
}

bool CharTypeTable::Load(const char* npFileName)
{
    // The old types go before the file is opened, so pointers to them end here even if the load
    // fails. Together with the Clear at the end, the table holds either the complete file or
    // nothing.
    Clear();
    TagReader reader;
    bool ok = npFileName != nullptr && reader.Open(npFileName, nullptr, false) && ReadVersion(reader, u"1");
    while (ok) {
        bool end = false;
        if (!reader.NextTag(&end)) {
            ok = false;
            break;
        }
        if (end)
            break;
        // The entry is added first and then filled in place. ReadCharType adds no types, so the
        // reference into the array holds until it returns.
        if (!Is(reader.name, u"CharType") || !reader.SkipTagEnd() || !AddEntry()) {
            ok = false;
            break;
        }
        ok = ReadCharType(reader, _types.data[_types.count - 1]);
    }
    if (!ok) {
        Clear();
        return false;
    }
    for (CharType& type : _types) {
        // Worked out afresh from the shop bytes, and not written by Save. One entry with bit 0 is
        // enough: a 1 or a 3 makes a trader, a 2 does not.
        type.trader = 0;
        for (uint8_t shop : type.ShopItems)
            if (shop & 1)
                type.trader = 1;
    }
    return true;
}

bool CharTypeTable::Save(const char* npFileName) const
{
    BufferedFileWrite file;
    if (npFileName == nullptr || !file.Open(npFileName, nullptr))
        return false;
    // The version line is the one Load asks for before it reads any type.
    bool ok = WriteByteOrderMark(file) && WriteUtf16(file, u"<version>1</version>\n");
    // Each type is built as one string, written and flushed before the next. The first failure
    // ends the loop, and what was already written stays in the file.
    for (uint32_t i = 0; ok && i < _types.count; ++i) {
        const CharType& type = _types.data[i];
        const CharAttributes& a = type.attribs;
        // The attributes are written first, so a later load knows the type's name by the time it
        // has to warn about an item.
        std::u16string out = u"\n<CharType>\n  <CharAttribs>\n";
        const char16_t* const four = u"    ";
        Line(out, four, u"name", Escaped(a.name));
        Line(out, four, u"dialogue", Escaped(a.dialogue));
        Line(out, four, u"atts", NumberList(a.atts, kBaseAttributeCount));
        Line(out, four, u"abils", Number(a.abils));
        Line(out, four, u"VisAngle", Number(a.VisAngle));
        Line(out, four, u"VisRange", Number(a.VisRange));
        Line(out, four, u"HearRange", Number(a.HearRange));
        Line(out, four, u"level", Number(a.level));
        Line(out, four, u"experience", Number(a.experience));
        Line(out, four, u"ExperienceGain", Number(a.ExperienceGain));
        Line(out, four, u"AIFlags", Number(a.AIFlags));
        Line(out, four, u"imunities", NumberList(a.imunities, kImmunityCount));
        Line(out, four, u"Cognizance", Number(a.Cognizance));
        Line(out, four, u"SpellsFlags", NumberList(a.SpellsFlags, kSpellFlagCount));
        Line(out, four, u"ArchType", Number(a.ArchType));
        Line(out, four, u"Cowardice", Number(a.Cowardice));
        Line(out, four, u"Alignment", Number(a.Alignment));
        // Gathered into a byte array for NumberList. Points are all that is saved of a skill;
        // times, state and strength are not written, and neither is the visible name, which
        // LoadNames supplies.
        uint8_t points[kSkillCount];
        for (int s = 0; s < kSkillCount; ++s)
            points[s] = a.skills[s].points;
        Line(out, four, u"Abilities", NumberList(points, kSkillCount));
        out += u"  </CharAttribs>\n";

        const char16_t* const two = u"  ";
        Line(out, two, u"MinMoney", Number(type.MinMoney));
        Line(out, two, u"MaxMoney", Number(type.MaxMoney));
        out += u"  <items>\n";
        for (const CharTypeItem& entry : type.items) {
            out += u"    <item cht_flags=\"" + Number(entry.cht_flags) + u"\">\n";
            // If the item's type is not in the database, the element stays empty, and ReadItems
            // drops it on the next load.
            SaveItem(out, u"      ", entry.item);
            out += u"    </item>\n";
        }
        out += u"  </items>\n";
        Line(out, two, u"ShopItems", NumberList(type.ShopItems, kShopItemClasses));
        out += u"  <DefaultWeapon>\n";
        SaveItem(out, u"    ", type.DefaultWeapon);
        out += u"  </DefaultWeapon>\n  <DefaultArmour>\n";
        SaveItem(out, u"    ", type.DefaultArmour);
        out += u"  </DefaultArmour>\n";
        Line(out, two, u"VisSpeed", FloatText(type.VisSpeed));
        Line(out, two, u"BloodShift", Number(type.BloodShift));
        Line(out, two, u"MainLayer", Escaped(type.MainLayer));
        Line(out, two, u"LayersType", Number(type.LayersType));
        Line(out, two, u"LayersCharId", Number(type.LayersCharId));
        out += u"  <layers>\n";
        // The list is decoded from the byte buffer, so a malformed buffer saves just the layers
        // before the damage.
        for (const CharTypeLayer& layer : type.GetLayers()) {
            out += u"    <layer name=\"" + Escaped(layer.name.c_str()) + u"\" flags=\"" + Number(layer.flags) +
                   u"\">\n";
            for (int32_t typeIndex : layer.itemTypes) {
                // The file holds names and not indices, so it still fits when the item database is
                // reordered. An index without a type is left out.
                const ItemType* itemType = _links.items != nullptr ? _links.items->GetType(typeIndex) : nullptr;
                if (itemType != nullptr)
                    out += u"      <item>" + Escaped(itemType->name) + u"</item>\n";
            }
            out += u"    </layer>\n";
        }
        out += u"  </layers>\n  <sounds>\n";
        // Runs over all 15 names, including the fight music, which has no loaded variants.
        for (int k = 0; k < kSoundNameCount; ++k)
            Line(out, four, kSoundElements[k], Escaped(type.soundNames[k]));
        out += u"  </sounds>\n</CharType>\n";
        ok = WriteUtf16(file, out) && file.Flush();
    }
    // Close stands first so that it also runs after a failed write; with `ok` in front, the file
    // would be left open in that case.
    return file.Close() && ok;
}

// ---- chtdesc.txt ------------------------------------------------------------------------

bool CharTypeTable::LoadNames(const char* npFileName)
{
    // Cleared before the file is opened, so a type the file does not name, or a file that cannot
    // be opened, leaves empty visible names and not old ones. AttribNameGroup is not reset. After
    // a later error, the names read so far stay.
    for (CharType& type : _types)
        type.attribs.visname[0] = 0;
    TagReader reader;
    if (npFileName == nullptr || !reader.Open(npFileName, nullptr, false))
        return false;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return true;
        if (!Is(reader.name, u"chtype") || !reader.SkipTagEnd())
            return false;
        // The name must be the first child, because it decides which type the children after it
        // belong to.
        if (!reader.NextTag(&end) || end || !Is(reader.name, u"name") || !reader.ReadText(true))
            return false;
        // Blanks around the name are cut off, since the lookup needs the bare type name.
        const std::string typeName = Narrow(Trimmed(reader.value).c_str());
        if (!reader.ReadClosingTag(u"name"))
            return false;
        CharType* type = GetType(FindByName(typeName.c_str()));
        for (;;) {
            if (!reader.NextTag(&end))
                return false;
            if (end)
                break;
            const std::u16string name = reader.name;
            std::u16string text;
            // Read before the type is checked, so the children of an unknown type are consumed as
            // well and the reader arrives at the closing tag.
            if (!ReadTextElement(reader, name, true, text))
                return false;
            if (type == nullptr)
                continue; // a type this table does not hold
            // Other children are passed over without an error, in contrast to the type file, where
            // an unknown name stops the load.
            if (Is(name.c_str(), u"visname")) {
                SafeWcsCopy(type->attribs.visname, kVisibleNameSize, text.c_str());
            } else if (Is(name.c_str(), u"AttribNameGroup")) {
                int32_t group = 0;
                if (ScanFirstInt(text.c_str(), &group))
                    type->AttribNameGroup = static_cast<uint8_t>(group);
            }
        }
        if (!reader.ReadClosingTag(u"chtype"))
            return false;
    }
}
