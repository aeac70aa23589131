// The item-type file "Data\main.itm" and the description file
// "Local\itdesc.txt", both tagged UTF-16 text tables.
//
// main.itm: a "version" element (2), then one "item" element per type with
// the class in its "type" attribute and one child element per field; the
// class's own fields sit inside a "typedata" element.
//
// itdesc.txt: one "item" element per entry, its first child the type's
// "name", then optionally "desc", "visName" and "AttribNameGroup".
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "world/items/ItemDatabase.h"

namespace
{

// Load accepts this version alone. Save writes the number as literal text in its first element, so
// both places must change together or Load refuses what Save has just written.
constexpr int kFileVersion = 2;
// Both limits count UTF-16 units without the terminating zero. A name of 49 units is accepted; one
// of 50 makes SetField fail, and with it the whole load.
constexpr size_t kMaxNameLength = 49;
constexpr size_t kMaxPictureLength = 39;

bool Is(const char16_t* name, const char16_t* expected)
{
    // A null name matches nothing, so callers can pass reader.name without testing it first.
    return name != nullptr && TagReader::NamesEqual(name, expected);
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// A decimal number as the wide string-to-long conversion with base 10 reads
// it: leading white space, an optional sign, the digits up to the first
// other character (none: 0); the value saturates at the 32-bit limits.
int32_t ParseLong(const char16_t* text)
{
    const char16_t* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    // The sum is held in 64 bits and capped at 2147483648, one above the 32-bit maximum, so that
    // the lowest negative value can still be formed. Once at the cap, further digits leave it
    // there, so a long run of digits cannot overflow.
    int64_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = std::min<int64_t>(value * 10 + (*p - u'0'), int64_t(INT32_MAX) + 1);
    if (negative)
        value = -value;
    // Only a positive value can still be one too large here: "2147483648" becomes 2147483647,
    // while "-2147483648" passes unchanged.
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// A floating-point number as the wide string-to-double conversion reads it,
// stored in single precision (beyond its range: infinity).
float ParseFloat(const char16_t* text)
{
    std::string narrow;
    // Copying stops at the first character outside ASCII, which could not belong to a number, so
    // the cast to char loses nothing.
    for (const char16_t* p = text; *p != 0 && *p < 0x80; ++p)
        narrow += static_cast<char>(*p);
    // strtod reads the longest numeric start of the text and yields 0 when there is none, so
    // "1.5x" gives 1.5 and an empty text gives 0.
    const double value = std::strtod(narrow.c_str(), nullptr);
    // The range is tested before the conversion because casting a double that a float cannot hold
    // is undefined behaviour.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

size_t Length(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// Copies a text of at most maxLength characters into an 8-bit field; false
// when it is longer.
template <size_t N>
bool CopyName(char (&field)[N], const char16_t* text, size_t maxLength)
{
    // The length is tested before anything is written, so a text that is too long leaves the field
    // as it was.
    if (Length(text) > maxLength)
        return false;
    WideToNarrow(field, text, static_cast<int>(N));
    return true;
}

std::string Narrow(const char16_t* text)
{
    // The extra character gives WideToNarrow room for its terminator; the resize below drops it
    // again so that the string's size matches the text.
    std::string out(Length(text) + 1, '\0');
    WideToNarrow(out.data(), text, static_cast<int>(out.size()));
    out.resize(Length(text));
    return out;
}

// After the last attribute the reader must stand at the tag's ">"; anything
// else is a malformed attribute.
bool AtTagEnd(TagReader& reader)
{
    reader.SkipBlanks();
    return reader.MatchChar(u'>', false);
}

// One child of "typedata"; unknown ones are ignored.
void SetTypeData(ItemType& type, const char16_t* name, const char16_t* text)
{
    // The number is parsed before the field is known. For text or fractional fields n is simply
    // not used, and a text without digits gives 0 rather than an error.
    const int32_t n = ParseLong(text);
    // The narrowing keeps the low bits and does not saturate: 300 becomes 44 as a byte, and 70000
    // becomes 4464 as a word.
    const auto byte = static_cast<uint8_t>(n);
    const auto word = static_cast<uint16_t>(n);
    // The item's class decides which names are recognised, so it has to be set before the first
    // field arrives. The armour-like classes share one set of fields and are handled ahead of the
    // switch.
    if (IsArmourLikeClass(type.itemClass))
    {
        if (Is(name, u"quality"))
            type.armour.quality = byte;
        else if (Is(name, u"id"))
            type.armour.id = byte;
        else if (Is(name, u"ReqLevel"))
            type.armour.ReqLevel = byte;
        else if (Is(name, u"RZO"))
            type.armour.RZO = ParseFloat(text);
        return;
    }
    switch (type.itemClass)
    {
    case kItemWeapon:
        if (Is(name, u"id"))
            type.weapon.id = byte;
        else if (Is(name, u"accuracy"))
            type.weapon.accuracy = byte;
        else if (Is(name, u"RZA"))
            type.weapon.RZA = ParseFloat(text);
        else if (Is(name, u"HitMin"))
            type.weapon.HitMin = byte;
        else if (Is(name, u"HitMax"))
            type.weapon.HitMax = byte;
        else if (Is(name, u"ReqLevel"))
            type.weapon.ReqLevel = byte;
        else if (Is(name, u"TwoHandedness"))
            type.weapon.TwoHandedness = byte;
        break; // "range1" and "range2" are accepted and ignored
    case kItemPotion:
        if (Is(name, u"type"))
            type.potion.type = byte;
        break;
    case kItemSeal:
        if (Is(name, u"type"))
            type.seal.type = byte;
        else if (Is(name, u"RestTime"))
            type.seal.RestTime = word;
        break;
    case kItemKey:
        if (Is(name, u"value"))
            type.key.value = word;
        else if (Is(name, u"MaxUses"))
            type.key.MaxUses = word;
        break;
    case kItemBookMagic:
        if (Is(name, u"MagicType"))
            type.book.MagicType = byte;
        break;
    default: break; // money's "NumPictures" is accepted and ignored
    }
}

// One field of an item; false for a name or picture that is too long.
bool SetField(ItemType& type, const char16_t* name, const char16_t* text)
{
    const int32_t n = ParseLong(text);
    // The three text fields return directly because they alone can fail. Numeric fields accept
    // whatever ParseLong or ParseFloat makes of the text.
    if (Is(name, u"name"))
        return CopyName(type.name, text, kMaxNameLength);
    if (Is(name, u"picture1"))
        return CopyName(type.picture1, text, kMaxPictureLength);
    if (Is(name, u"picture2"))
        return CopyName(type.picture2, text, kMaxPictureLength);
    // Fields narrower than 32 bits keep the low bits only, so a width of 256 is stored as 0.
    // MaxDurability, price and flags take the full parsed value.
    if (Is(name, u"width"))
        type.width = static_cast<uint8_t>(n);
    else if (Is(name, u"height"))
        type.height = static_cast<uint8_t>(n);
    else if (Is(name, u"MaxDurability"))
        type.MaxDurability = n;
    else if (Is(name, u"DifOfIdent"))
        type.DifOfIdent = static_cast<uint16_t>(n);
    else if (Is(name, u"DifOfRepair"))
        type.DifOfRepair = static_cast<uint16_t>(n);
    else if (Is(name, u"DifOfSteal"))
        type.DifOfSteal = ParseFloat(text);
    else if (Is(name, u"Percievability"))
        type.Percievability = static_cast<uint8_t>(n);
    else if (Is(name, u"price"))
        type.price = n;
    else if (Is(name, u"flags"))
        type.flags = n;
    else if (Is(name, u"NumPics"))
        type.NumPics = static_cast<uint8_t>(n);
    else if (Is(name, u"ScriptDestroy"))
        type.ScriptDestroy = std::u16string(text);
    else if (Is(name, u"NumRelictAttribs"))
        type.NumRelictAttribs = static_cast<uint8_t>(n);
    // Names that match nothing also end here and count as success, so an unfamiliar field does not
    // stop the load.
    return true;
}

// Called with the reader inside the opening "typedata" tag; on success it has consumed the closing
// tag as well. Fields may come in any order, and a repeated field overwrites the earlier value.
bool ReadTypeData(TagReader& reader, ItemType& type)
{
    if (!reader.SkipTagEnd())
        return false;
    for (;;)
    {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        // NextTag sets end when no further child opens. The closing tag must then be the one for
        // "typedata", otherwise the nesting is wrong and the load fails.
        if (end)
            return reader.ReadClosingTag(u"typedata");
        // The name is copied because the same reader goes on to read the text, and the name is
        // needed again to check the closing tag.
        const std::u16string name = reader.name;
        if (!reader.ReadText(false))
            return false;
        SetTypeData(type, name.c_str(), reader.value);
        if (!reader.ReadClosingTag(name.c_str()))
            return false;
    }
}

// Fills one type from the children of its "item" element, up to and including the closing tag. Any
// false result makes Load discard the whole table, so a partly filled type does not survive.
bool ReadItemFields(TagReader& reader, ItemType& type)
{
    for (;;)
    {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"item");
        const std::u16string name = reader.name;
        // "typedata" holds elements instead of text. ReadTypeData consumes its closing tag too, so
        // the loop goes straight on to the next child.
        if (Is(name.c_str(), u"typedata"))
        {
            if (!ReadTypeData(reader, type))
                return false;
            continue;
        }
        // The order matters: ReadText supplies the value that SetField stores, and only then can
        // the closing tag be read.
        if (!reader.ReadText(false) || !SetField(type, name.c_str(), reader.value) ||
            !reader.ReadClosingTag(name.c_str()))
            return false;
    }
}

// ---- writing ----------------------------------------------------------------------------

// The text with a backslash before every backslash, "<" and double quote, and
// before a leading single quote and a "#" after a line break, which the
// reader would otherwise take for a quoted string and a comment.
std::u16string Escape(const std::u16string& text)
{
    std::u16string out;
    // In the worst case every character gets a backslash, which doubles the length.
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        // The test looks at the source text, not at the output, so added backslashes do not hide a
        // preceding line break.
        const bool afterBreak = i > 0 && (text[i - 1] == u'\r' || text[i - 1] == u'\n');
        // For example, a<b is written as a\<b. A single quote is escaped only as the very first
        // character, and a "#" only straight after a line break.
        if (c == u'\\' || c == u'<' || c == u'"' || (i == 0 && c == u'\'') || (c == u'#' && afterBreak))
            out += u'\\';
        out += c;
    }
    return out;
}

// Counterpart of Narrow: one spare character for the terminator, removed again by the second
// resize.
std::u16string Widen(const char* text)
{
    std::u16string out(std::strlen(text) + 1, u'\0');
    NarrowToWide(out.data(), text, static_cast<int>(out.size()));
    out.resize(std::strlen(text));
    return out;
}

std::u16string Ascii(const char* text)
{
    std::u16string out;
    // Going through unsigned char keeps a byte of 0x80 or above from being sign-extended into a
    // 16-bit value such as 0xFF80.
    for (; *text; ++text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

std::u16string Number(long long value) { return Ascii(std::to_string(value).c_str()); }

std::u16string Decimal(float value)
{
    // "%f" writes all integer digits and six decimals. The largest float needs 39 digits before
    // the point, so the buffer is ample. Magnitudes below half a millionth come out as 0.000000.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    return Ascii(buffer);
}

// The value is inserted as it stands, so texts must go through Escape first. With indent 2, tag
// "width" and value "3" the result is "  <width>3</width>" and a line break.
void Line(std::u16string& out, int indent, const char16_t* tag, const std::u16string& value)
{
    out.append(static_cast<size_t>(indent), u' ');
    out += u'<';
    out += tag;
    out += u'>';
    out += value;
    out += u"</";
    out += tag;
    out += u">\n";
}

// Mirrors SetTypeData: each name written here must be one that SetTypeData recognises for the same
// class, or the value is lost on the next load. A class without fields of its own writes nothing,
// which leaves an empty "typedata" element.
void WriteTypeData(std::u16string& out, const ItemType& type)
{
    if (IsArmourLikeClass(type.itemClass))
    {
        Line(out, 4, u"quality", Number(type.armour.quality));
        Line(out, 4, u"id", Number(type.armour.id));
        Line(out, 4, u"ReqLevel", Number(type.armour.ReqLevel));
        Line(out, 4, u"RZO", Decimal(type.armour.RZO));
        return;
    }
    switch (type.itemClass)
    {
    case kItemWeapon:
        Line(out, 4, u"id", Number(type.weapon.id));
        Line(out, 4, u"accuracy", Number(type.weapon.accuracy));
        Line(out, 4, u"RZA", Decimal(type.weapon.RZA));
        Line(out, 4, u"HitMin", Number(type.weapon.HitMin));
        Line(out, 4, u"HitMax", Number(type.weapon.HitMax));
        Line(out, 4, u"ReqLevel", Number(type.weapon.ReqLevel));
        Line(out, 4, u"TwoHandedness", Number(type.weapon.TwoHandedness));
        break;
    case kItemPotion: Line(out, 4, u"type", Number(type.potion.type)); break;
    case kItemSeal:
        Line(out, 4, u"type", Number(type.seal.type));
        Line(out, 4, u"RestTime", Number(type.seal.RestTime));
        break;
    case kItemKey:
        Line(out, 4, u"value", Number(type.key.value));
        Line(out, 4, u"MaxUses", Number(type.key.MaxUses));
        break;
    case kItemBookMagic: Line(out, 4, u"MagicType", Number(type.book.MagicType)); break;
    default: break;
    }
}

std::u16string ItemElement(const ItemType& type)
{
    // The class goes into the attribute because Load needs it to create the type before it reads
    // any child element.
    std::u16string out = u"\n<item type=\"" + Number(type.itemClass) + u"\">\n";
    Line(out, 2, u"name", Escape(Widen(type.name)));
    Line(out, 2, u"picture1", Escape(Widen(type.picture1)));
    Line(out, 2, u"picture2", Escape(Widen(type.picture2)));
    Line(out, 2, u"width", Number(type.width));
    Line(out, 2, u"height", Number(type.height));
    Line(out, 2, u"MaxDurability", Number(type.MaxDurability));
    Line(out, 2, u"DifOfIdent", Number(type.DifOfIdent));
    Line(out, 2, u"DifOfRepair", Number(type.DifOfRepair));
    Line(out, 2, u"DifOfSteal", Decimal(type.DifOfSteal));
    Line(out, 2, u"Percievability", Number(type.Percievability));
    Line(out, 2, u"price", Number(type.price));
    Line(out, 2, u"flags", Number(type.flags));
    Line(out, 2, u"NumPics", Number(type.NumPics));
    // An unset script produces no element, while a set but empty one produces an empty element, so
    // the two cases stay distinct in the file.
    if (type.ScriptDestroy)
        Line(out, 2, u"ScriptDestroy", Escape(*type.ScriptDestroy));
    Line(out, 2, u"NumRelictAttribs", Number(type.NumRelictAttribs));
    out += u"  <typedata>\n";
    WriteTypeData(out, type);
    out += u"  </typedata>\n";
    out += u"</item>\n";
    return out;
}

// Writes each UTF-16 unit low byte first, matching the byte order mark that Save puts at the
// start; "<" becomes the bytes 3C 00. The bytes are gathered first so that one Write call covers
// the whole text.
bool WriteText(BufferedFileWrite& file, const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text)
    {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return file.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace

// ---- main.itm ---------------------------------------------------------------------------

bool ItemDatabase::Load(const char* npFileName)
{
    // The old types go before the file is even opened, so a failed load leaves an empty database
    // and not the previous contents.
    Clear();
    TagReader reader;
    bool ok = npFileName != nullptr && reader.Open(npFileName, nullptr, false);

    // The version element comes first.
    int version = 0, position = 0;
    // Each step runs only if the one before it succeeded, so a missing file, another first
    // element, a text that is no number or a different version all end with ok false and skip the
    // loop.
    ok = ok && reader.NextTag(nullptr) && Is(reader.name, u"version") && reader.ReadText(true) &&
         TagReader::ScanInt(reader.value, &position, &version) && version == kFileVersion &&
         reader.ReadClosingTag(u"version");

    while (ok)
    {
        bool end = false;
        if (!reader.NextTag(&end))
        {
            ok = false;
            break;
        }
        // Running out of elements is the normal end. A file with nothing after its version element
        // loads successfully with no types.
        if (end)
            break;
        if (!Is(reader.name, u"item"))
        {
            ok = false;
            break;
        }
        // Stays 0 if there is no "type" attribute, and is then judged by IsItemClass like any
        // other value. Other attributes are read and ignored; if "type" is repeated, the last one
        // counts.
        int32_t itemClass = 0;
        for (;;)
        {
            // A malformed attribute leaves the reader inside it: going back
            // to where it started tells it from the end of the tag.
            const DWORD start = reader.GetPosition();
            if (!reader.ReadAttribute(true))
            {
                reader.SeekTo(start, true);
                break;
            }
            if (Is(reader.name, u"type"))
                itemClass = ParseLong(reader.value);
        }
        if (!AtTagEnd(reader) || !reader.SkipTagEnd())
        {
            ok = false;
            break;
        }
        // The class is checked before AppendType so that no type of an unknown class enters the
        // table. The message counts from 1: with two types already loaded, the offending one is
        // reported as item 3.
        if (!IsItemClass(itemClass))
        {
            const std::string message = "ERROR: ItemDatabase::Load: item " + std::to_string(_types.count + 1) +
                                        " of " + npFileName + " has the unknown class " +
                                        std::to_string(itemClass) + ".";
            ErrorLog::WriteLine(message.c_str());
            ok = false;
            break;
        }
        // AppendType puts the new type at the end of the table, and ReadItemFields then fills that
        // last entry. The order of items in the file thus becomes the order of types.
        ok = AppendType(itemClass) && ReadItemFields(reader, _types.data[_types.count - 1]);
    }

    if (!ok)
    {
        Clear();
        return false;
    }
    // Runs once, after every type has been read, and not at all for a load that failed.
    RecountTypes();
    return true;
}

bool ItemDatabase::Save(const char* npFileName) const
{
    BufferedFileWrite file;
    if (npFileName == nullptr || !file.Open(npFileName, nullptr))
        return false;
    // The byte order mark for little-endian UTF-16, written raw ahead of the text.
    static const char bom[2] = {static_cast<char>(0xFF), static_cast<char>(0xFE)};
    bool ok = file.Write(bom, 2) && WriteText(file, u"<version>2</version>\n");
    // The loop stops at the first failed write or flush. Flushing after each item hands the data
    // on in item-sized steps.
    for (uint32_t i = 0; ok && i < _types.count; ++i)
        ok = WriteText(file, ItemElement(_types.data[i])) && file.Flush();
    // Close comes first in the condition so that it runs even when a write has failed; testing ok
    // first would skip it.
    return file.Close() && ok;
}

// ---- itdesc.txt -------------------------------------------------------------------------

bool ItemDatabase::LoadDescriptions(const char* npFileName)
{
    // The old descriptions are dropped even if the file then cannot be opened. Entries completed
    // before a later error stay in the table although the result is false.
    _descriptions.Free();
    TagReader reader;
    if (npFileName == nullptr || !reader.Open(npFileName, nullptr, false))
        return false;
    for (;;)
    {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            break;
        if (!Is(reader.name, u"item") || !reader.SkipTagEnd())
            return false;
        // The name must be the first child; an empty "item" element or one starting with another
        // child is an error.
        if (!reader.NextTag(&end) || end || !Is(reader.name, u"name") || !reader.ReadText(true) ||
            !reader.ReadClosingTag(u"name"))
            return false;

        ItemDescription entry;
        // The value is taken after the closing tag was read, so this relies on ReadClosingTag
        // leaving reader.value unchanged.
        entry.itemName = Narrow(reader.value);
        for (;;)
        {
            if (!reader.NextTag(&end))
                return false;
            if (end)
                break;
            const std::u16string name = reader.name;
            if (!reader.ReadText(true))
                return false;
            if (Is(name.c_str(), u"desc"))
            {
                // A backslash followed by n is a line break.
                entry.description.clear();
                for (const char16_t* p = reader.value; *p; ++p)
                {
                    // Looking one character ahead is within bounds, because p[0] is not the
                    // terminator and p[1] can at worst be it. Any other backslash is kept as it
                    // is.
                    if (p[0] == u'\\' && p[1] == u'n')
                    {
                        entry.description += u'\n';
                        ++p;
                    }
                    else
                    {
                        entry.description += *p;
                    }
                }
            }
            else if (Is(name.c_str(), u"visName"))
            {
                entry.visibleName = std::u16string(reader.value);
            }
            else if (Is(name.c_str(), u"AttribNameGroup"))
            {
                const int32_t group = ParseLong(reader.value);
                // A number outside 1 to 255 is ignored, and the entry keeps the group it had.
                if (group >= 1 && group <= 255)
                    entry.attribNameGroup = group;
            }
            if (!reader.ReadClosingTag(name.c_str()))
                return false;
        }
        if (!reader.ReadClosingTag(u"item"))
            return false;

        // The count goes up only after Grow has made room, so a failed Grow leaves the table
        // consistent. The finished entry is then moved in, not copied.
        const uint32_t index = _descriptions.count;
        if (!_descriptions.Grow(1))
            return false;
        ++_descriptions.count;
        _descriptions.data[index] = std::move(entry);
    }
    _descriptions.Compact();
    return true;
}
