/*
 * Gives a single-face font a new family name by laying the file out afresh, and reads such a name
 * back. Both entry points first have the table directory checked, so that table ranges are known
 * to lie inside the input before they are copied or parsed. Renaming writes the header, reserves
 * the directory, then appends the tables in tag order and fills in each entry once its offset and
 * checksum are known. The file checksum comes last because it covers all the other bytes.
 */
#include "tools/kit/render/TrueTypeName.h"

#include <algorithm>
#include <cstring>

namespace kit {

namespace {

struct TableRecord {
    uint32_t tag;
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
};

// Packs the first character into the highest byte, as Get32 does with file bytes, so the two
// compare directly: "head" is 0x68656164.
constexpr uint32_t Tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// These big-endian readers do no bounds check; the caller must have shown that the bytes exist.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, uint16_t(v >> 16));
    Put16(b, uint16_t(v));
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// Adds big-endian 32-bit words modulo 2^32, a short tail being filled up with zeros: 01 02 03 04
// 05 gives 0x01020304 + 0x05000000 = 0x06020304. Zero padding after a table therefore does not
// change its sum.
uint32_t Checksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < length ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message, which ReadTrueTypeFamily relies on.
bool Fail(std::string* error, const char* message)
{
    if (error)
        *error = message;
    return false;
}

// The table directory, checked against the file's size.
bool ReadDirectory(const std::vector<uint8_t>& font, std::vector<TableRecord>& tables, std::string* error)
{
    if (font.size() < 12)
        return Fail(error, "not a font: shorter than its header");
    const uint32_t version = Get32(font, 0);
    if (version != 0x00010000u && version != Tag("OTTO") && version != Tag("true"))
        return Fail(error, "not a TrueType or OpenType font (a collection is not accepted)");
    const uint16_t count = Get16(font, 4);
    // The directory takes 12 + 16 * count bytes, so 10 tables need 172; the unchecked reads in the
    // loop depend on this test.
    if (count == 0 || 12 + size_t(count) * 16 > font.size())
        return Fail(error, "the table directory does not fit the file");
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = 12 + size_t(i) * 16;
        TableRecord t{Get32(font, at), Get32(font, at + 4), Get32(font, at + 8), Get32(font, at + 12)};
        // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap round to 0x10 in 32 bits
        // and pass.
        if (uint64_t(t.offset) + t.length > font.size())
            return Fail(error, "a table lies outside the file");
        tables.push_back(t);
    }
    return true;
}

// Collects records and strings in separate buffers, because a record's offset counts from the
// start of the string storage, and joins them at the end. Five names on two platforms make ten
// records.
std::vector<uint8_t> MakeNameTable(const std::string& family)
{
    struct Name {
        uint16_t id;
        std::string text;
    };
    const std::vector<Name> names = {{1, family}, {2, "Regular"}, {3, family}, {4, family}, {6, family}};
    // Macintosh Roman (1, 0, 0) with 8-bit strings, then Windows Unicode
    // English (3, 1, 0x409) with UTF-16BE strings; records sorted by platform,
    // encoding, language and name id.
    std::vector<uint8_t> strings;
    std::vector<uint8_t> records;
    for (int platform : {1, 3}) {
        for (const Name& n : names) {
            const size_t offset = strings.size();
            for (char c : n.text) {
                // A zero high byte completes the UTF-16BE unit because RenameTrueTypeFamily admits
                // ASCII names alone.
                if (platform == 3)
                    strings.push_back(0);
                strings.push_back(uint8_t(c));
            }
            Put16(records, uint16_t(platform));
            Put16(records, platform == 3 ? 1 : 0);
            Put16(records, platform == 3 ? 0x409 : 0);
            Put16(records, n.id);
            // Lengths are in bytes, not characters: "Regular" is stored as 7 in the first pass and
            // 14 in the second.
            Put16(records, uint16_t(strings.size() - offset));
            Put16(records, uint16_t(offset));
        }
    }
    std::vector<uint8_t> table;
    const uint16_t count = uint16_t(records.size() / 12);
    Put16(table, 0);
    Put16(table, count);
    // The storage starts after the 6-byte header and the records: 6 + 10 * 12 = 126.
    Put16(table, uint16_t(6 + records.size()));
    table.insert(table.end(), records.begin(), records.end());
    table.insert(table.end(), strings.begin(), strings.end());
    return table;
}

} // namespace

bool RenameTrueTypeFamily(const std::vector<uint8_t>& font, const std::string& family, std::vector<uint8_t>& out,
                          std::string* error)
{
    // A byte of 0x80 or above is refused whether char is signed (it is negative, below 0x20) or
    // unsigned (it is above 0x7E).
    if (family.empty() || family.size() > 63 ||
        !std::all_of(family.begin(), family.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return Fail(error, "the family name must be 1 to 63 printable ASCII characters");
    std::vector<TableRecord> tables;
    if (!ReadDirectory(font, tables, error))
        return false;
    const std::vector<uint8_t> name = MakeNameTable(family);
    // An empty placeholder is enough: the copying loop takes the name table's bytes and length
    // from `name`, not from the record.
    if (std::none_of(tables.begin(), tables.end(), [](const TableRecord& t) { return t.tag == Tag("name"); }))
        tables.push_back({Tag("name"), 0, 0, 0});
    // The directory must be in tag order for readers that search it by halving, which the search
    // fields below serve.
    std::sort(tables.begin(), tables.end(), [](const TableRecord& a, const TableRecord& b) { return a.tag < b.tag; });

    const uint16_t count = uint16_t(tables.size());
    uint16_t entrySelector = 0;
    // Ends with the largest power of two not above count: 10 tables give entrySelector 3,
    // searchRange 128 and a remainder of 160 - 128 = 32.
    while ((2u << entrySelector) <= count)
        ++entrySelector;
    const uint16_t searchRange = uint16_t(16u << entrySelector);
    // `out` must not be the same vector as `font`, which is still read from here on.
    out.clear();
    Put32(out, Get32(font, 0));
    Put16(out, count);
    Put16(out, searchRange);
    Put16(out, entrySelector);
    Put16(out, uint16_t(count * 16 - searchRange));
    const size_t directory = out.size();
    // Reserving the directory now makes each later out.size() a final table offset.
    out.resize(directory + size_t(count) * 16);

    // Zero can stand for "no head table", since the tables begin after the header and the
    // directory.
    size_t headAt = 0;
    for (uint16_t i = 0; i < count; ++i) {
        TableRecord& t = tables[i];
        const uint8_t* data = t.tag == Tag("name") ? name.data() : font.data() + t.offset;
        const uint32_t length = t.tag == Tag("name") ? uint32_t(name.size()) : t.length;
        const size_t offset = out.size();
        out.insert(out.end(), data, data + length);
        if (t.tag == Tag("head")) {
            if (length < 12)
                return Fail(error, "the head table is too short");
            headAt = offset;
            // Must be cleared before the sums are taken: the head table's checksum and the file's
            // are both defined with this field at zero.
            Set32(out, offset + 8, 0); // the file checksum is set below
        }
        // Keeps each table on a 4-byte boundary, as the format requires; the padding is not
        // counted in the stored length.
        while (out.size() % 4)
            out.push_back(0);
        const size_t at = directory + size_t(i) * 16;
        Set32(out, at, t.tag);
        Set32(out, at + 4, Checksum(out.data() + offset, length));
        Set32(out, at + 8, uint32_t(offset));
        Set32(out, at + 12, length);
    }
    // Makes the finished file add up to 0xB1B0AFBA. The field is one aligned word, so filling it
    // adds exactly its value to the sum.
    if (headAt)
        Set32(out, headAt + 8, 0xB1B0AFBAu - Checksum(out.data(), out.size()));
    return true;
}

std::string ReadTrueTypeFamily(const std::vector<uint8_t>& font)
{
    std::vector<TableRecord> tables;
    if (!ReadDirectory(font, tables, nullptr))
        return {};
    for (const TableRecord& t : tables) {
        // The name table's own header takes 6 bytes, which are read next without a check.
        if (t.tag != Tag("name") || t.length < 6)
            continue;
        const size_t base = t.offset;
        const uint16_t count = Get16(font, base + 2);
        const size_t storage = base + Get16(font, base + 4);
        for (uint16_t i = 0; i < count; ++i) {
            const size_t at = base + 6 + size_t(i) * 12;
            // A record count too large for the table ends the search instead of reading past it.
            if (at + 12 > size_t(t.offset) + t.length)
                break;
            if (Get16(font, at) != 3 || Get16(font, at + 2) != 1 || Get16(font, at + 4) != 0x409 ||
                Get16(font, at + 6) != 1)
                continue;
            const size_t length = Get16(font, at + 8), start = storage + Get16(font, at + 10);
            if (start + length > size_t(t.offset) + t.length)
                return {};
            std::string family;
            // Takes the low byte of each UTF-16BE unit, which is the character itself for an ASCII
            // name: 00 41 gives "A". An odd last byte is ignored.
            for (size_t k = 0; k + 1 < length; k += 2)
                family += char(font[start + k + 1]);
            return family;
        }
    }
    return {};
}

} // namespace kit
