/*
 * Parses the echo effect table into an array of fixed-size records and looks them up by name. Load
 * first resets the array to the default record, checks the version, then lets ReadEffect, ReadEcho
 * and ReadPart descend through the nested tags on one shared reader. Each of them consumes its own
 * closing tag, so the caller goes on at the next sibling. A record joins the array only after its
 * whole effect was read.
 */
#include "media/Sound/SoundEffectTable.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"

namespace {

// A decimal number as a wide string-to-long conversion with base 10 reads
// it: leading white space, an optional sign, digits up to the first other
// character; no digits give 0; the value saturates at the 32-bit limits and
// is then stored in 16 bits.
int16_t ParseNumber(const char16_t* text)
{
    if (!text)
        return 0;
    const char16_t* p = text;
    while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n' || *p == u'\v' || *p == u'\f')
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    int64_t value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p - u'0');
        // Capped in each round so that long digit strings cannot overflow. The cap is one above
        // INT32_MAX so that a negative number can still reach INT32_MIN.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    // Keeps the low 16 bits only: 70000 becomes 4464, and 3000000000, first cut to INT32_MAX,
    // becomes -1.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value))));
}

bool Is(const char16_t* name, const char16_t* expected)
{
    return name && TagReader::NamesEqual(name, expected);
}

// After the last attribute the reader must stand at the tag's ">"; anything
// else is a malformed attribute.
bool AtTagEnd(TagReader& reader)
{
    reader.SkipBlanks();
    return reader.MatchChar(u'>', false);
}

// Attributes may come in any order; unknown ones are ignored and absent ones stay 0.
bool ReadPart(TagReader& reader, EchoPart* part)
{
    *part = EchoPart{0, 0, 0};
    while (reader.ReadAttribute(true)) {
        if (Is(reader.name, u"delay"))
            part->delay = ParseNumber(reader.value);
        else if (Is(reader.name, u"left"))
            part->left = ParseNumber(reader.value);
        else if (Is(reader.name, u"right"))
            part->right = ParseNumber(reader.value);
    }
    return AtTagEnd(reader) && reader.SkipTagEnd() && reader.ReadClosingTag(u"part");
}

bool ReadEcho(TagReader& reader, SoundEffect* record)
{
    while (reader.ReadAttribute(true))
        if (Is(reader.name, u"feedback"))
            record->feedback = ParseNumber(reader.value);
    if (!AtTagEnd(reader) || !reader.SkipTagEnd())
        return false;
    // Counts the parts read, including those past the array, which still have to be parsed to
    // reach the closing tag.
    int index = 0;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            break;
        if (!Is(reader.name, u"part"))
            return false;
        EchoPart part;
        if (!ReadPart(reader, &part))
            return false;
        if (index < SoundEffect::kMaxParts)
            record->parts[index] = part;
        ++index;
    }
    // Ends the list: after three parts, parts[3].delay becomes 0. This also hides parts left there
    // by an earlier, longer echo of the same effect.
    if (index < SoundEffect::kMaxParts)
        record->parts[index].delay = 0;
    return reader.ReadClosingTag(u"echo");
}

bool ReadEffect(TagReader& reader, SoundEffect* record)
{
    while (reader.ReadAttribute(true))
        if (Is(reader.name, u"name"))
            WideToNarrow(record->name, reader.value, SoundEffect::kNameSize);
    if (!AtTagEnd(reader) || !reader.SkipTagEnd())
        return false;
    // An effect may hold no echo at all; it then keeps the feedback and empty parts that
    // MakeDefault gave it.
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            break;
        if (!Is(reader.name, u"echo"))
            return false;
        if (!ReadEcho(reader, record))
            return false;
    }
    return reader.ReadClosingTag(u"effect");
}

} // namespace

SoundEffectTable::SoundEffectTable() : _records(1)
{
    Reset();
}

SoundEffectTable::~SoundEffectTable()
{
    Clear();
}

void SoundEffectTable::MakeDefault(SoundEffect& record)
{
    std::memset(&record, 0, sizeof(record));
    record.feedback = SoundEffect::kDefaultFeedback;
}

bool SoundEffectTable::Reset()
{
    _records.RemoveRange(0, _records.count);
    if (!Reserve(1))
        return false;
    // Reserve makes room without raising the count, so the count is raised here, as it is in Load.
    MakeDefault(_records.data[_records.count++]);
    return true;
}

bool SoundEffectTable::Load(const char* npFileName, HarnelArchive* npArchive)
{
    if (!Reset())
        return false;
    TagReader reader;
    if (!npFileName || !reader.Open(npFileName, npArchive))
        return false;

    // The chain stops at the first mismatch, and then no effect is read; only the default record
    // remains.
    bool ok = reader.NextTag() && Is(reader.name, u"version") && reader.SkipTagEnd() && reader.ReadText(true) &&
              reader.value && std::u16string_view(reader.value) == u"1.0" && reader.ReadClosingTag(u"version");
    while (ok) {
        bool end = false;
        if (!reader.NextTag(&end)) {
            ok = false;
            break;
        }
        if (end)
            break;
        if (!Is(reader.name, u"effect")) {
            ok = false;
            break;
        }
        // Filled outside the array, so an effect that fails halfway leaves no partial record
        // behind.
        SoundEffect record;
        MakeDefault(record);
        if (!ReadEffect(reader, &record) || !Reserve(1)) {
            ok = false;
            break;
        }
        _records.data[_records.count++] = record;
    }
    // Runs after a failed parse too, since the effects completed before the fault stay in use.
    ShrinkToFit();
    reader.Close();
    return ok;
}

bool SoundEffectTable::Reserve(uint32_t n)
{
    if (!_records.Grow(n))
        return false;
    return true;
}

bool SoundEffectTable::ShrinkToFit()
{
    return _records.Compact();
}

bool SoundEffectTable::RemoveRange(uint32_t start, uint32_t n)
{
    return _records.RemoveRange(start, n);
}

void SoundEffectTable::Clear()
{
    _records.Free();
}

const SoundEffect* SoundEffectTable::Find(const char* npName) const
{
    if (!npName || !npName[0])
        return nullptr;
    // The first match wins when names repeat. Record 0 has an empty name, which is refused above,
    // so the default is never found by name.
    for (uint32_t i = 0; i < _records.count; ++i)
        if (StrCmpI(_records.data[i].name, npName) == 0)
            return &_records.data[i];
    return nullptr;
}
