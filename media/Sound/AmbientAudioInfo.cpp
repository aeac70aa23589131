/*
 * Reads an XML-like table of ambient audio settings and looks its records up by name. Load pulls
 * tags from a TagReader; for each "info" element it fills a local record, first from the
 * attributes, then from the child elements, and moves it into the table once the closing tag has
 * been read. The helpers share the reader's current name and value, so each must consume its tags
 * in document order. Times of day become fractions of kAmbientDayLength, and text is narrowed into
 * fixed-size buffers. Find then hands out pointers straight into the table.
 */
#include "media/Sound/AmbientAudioInfo.h"

#include <cstring>

#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"

namespace {

// A null text matches nothing, so callers can pass the reader's name or value without a check of
// their own.
bool Is(const char16_t* text, const char16_t* expected)
{
    return text && TagReader::NamesEqual(text, expected);
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// A decimal number as the C library reads one: leading blanks, an optional
// sign, the digits up to the first other character; no digits give 0. The
// value saturates at the 32-bit limits. *npEnd gets the first unread
// character.
int32_t ParseInt(const char16_t* text, const char16_t** npEnd = nullptr)
{
    const char16_t* p = text;
    if (!p) {
        if (npEnd)
            *npEnd = nullptr;
        return 0;
    }
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    int64_t value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p - u'0');
        // The cap is one above INT32_MAX so that "-2147483648" still comes out exactly; the check
        // after the sign brings a positive value down to 2147483647. Capping on each digit also
        // keeps the 64-bit product from overflowing on long digit runs.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
        ++p;
    }
    if (npEnd)
        *npEnd = p;
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Null text is stored as an empty string.
void ToNarrow(char* destination, const char16_t* text, int size)
{
    WideToNarrow(destination, text ? text : u"", size);
}

bool ReadInfoAttributes(TagReader& reader, AmbientInfo& info)
{
    while (reader.ReadAttribute(true)) {
        if (Is(reader.name, u"name"))
            ToNarrow(info.name, reader.value, AmbientInfo::kNameSize);
        else if (Is(reader.name, u"exclusive")) {
            // Only the value "false" sets the flag; any other value, or no attribute at all,
            // leaves the record exclusive.
            if (Is(reader.value, u"false"))
                info.flags |= AmbientInfo::kNotExclusive;
        }
    }
    return true;
}

void ReadSoundAttributes(TagReader& reader, AmbientSound& sound)
{
    // Attributes are handled in the order they appear. Those not given keep the constructor's
    // defaults, such as volume 100 and a range from 0 to kAmbientDayLength.
    while (reader.ReadAttribute(true)) {
        const char16_t* v = reader.value;
        if (Is(reader.name, u"loop")) {
            if (Is(v, u"ogg"))
                sound.mode = AmbientSound::kLoopOgg;
            else if (Is(v, u"simple"))
                sound.mode = AmbientSound::kLoopSimple;
            else if (Is(v, u"bidi"))
                sound.mode = AmbientSound::kLoopBidi;
        } else if (Is(reader.name, u"repeat")) {
            // A loop mode read earlier wins over a repeat count, since both live in mode. If
            // "loop" comes later, it overwrites the count.
            if (!sound.IsLoop())
                sound.mode = ParseInt(v);
        } else if (Is(reader.name, u"reprange")) {
            if (!sound.IsLoop())
                sound.repeatRange = ParseInt(v);
        } else if (Is(reader.name, u"from")) {
            sound.from = AmbientAudioInfo::ParseDayTime(v);
        } else if (Is(reader.name, u"to")) {
            sound.to = AmbientAudioInfo::ParseDayTime(v);
        } else if (Is(reader.name, u"fade")) {
            // The fade is a length of time but is written like a time of day, so the wrapping and
            // limits of ParseDayTime apply to it too.
            sound.fade = AmbientAudioInfo::ParseDayTime(v);
        } else if (Is(reader.name, u"volume")) {
            sound.volume = ParseInt(v);
        }
    }
}

// The children of one "info" element up to its closing tag (left unread).
bool ReadInfoChildren(TagReader& reader, AmbientInfo& info)
{
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return true;
        if (Is(reader.name, u"musicNormal")) {
            if (!reader.SkipTagEnd() || !reader.ReadText(true))
                return false;
            ToNarrow(info.music, reader.value, AmbientInfo::kNameSize);
        } else if (Is(reader.name, u"sound")) {
            AmbientSound sound;
            sound.mode = 0;
            ReadSoundAttributes(reader, sound);
            if (!reader.SkipTagEnd() || !reader.ReadText(true))
                return false;
            ToNarrow(sound.file, reader.value, AmbientSound::kFileSize);
            const uint32_t i = info.sounds.count;
            // The count goes up only after the array has grown, so a failed Grow leaves the sounds
            // read so far intact.
            if (!info.sounds.Grow(1))
                return false;
            ++info.sounds.count;
            info.sounds.data[i] = sound;
        } else {
            // An unknown child element fails the whole load, whereas unknown attributes are
            // skipped.
            return false;
        }
        if (!reader.ReadClosingTag(nullptr))
            return false;
    }
}

} // namespace

// ---- records ---------------------------------------------------------------------------

AmbientSound::AmbientSound()
    : mode(0), repeatRange(0), from(0), to(kAmbientDayLength), fade(0), volume(100), handle(0), nextTime(0),
      state(0)
{
    std::memset(file, 0, sizeof(file));
}

AmbientInfo::AmbientInfo() : flags(0), sounds(1)
{
    std::memset(name, 0, sizeof(name));
    std::memset(music, 0, sizeof(music));
    std::memset(music2, 0, sizeof(music2));
    std::memset(music3, 0, sizeof(music3));
}

void AmbientInfo::Clear()
{
    std::memset(name, 0, sizeof(name));
    flags = 0;
    std::memset(music, 0, sizeof(music));
    std::memset(music2, 0, sizeof(music2));
    std::memset(music3, 0, sizeof(music3));
    sounds.Free();
}

// Copying can fail for lack of room for the sounds, hence a bool result. On failure the target is
// cleared, so it never keeps the new names with an incomplete sound list.
bool AmbientInfo::CopyFrom(const AmbientInfo& other)
{
    if (&other == this)
        return true;
    std::memcpy(name, other.name, sizeof(name));
    flags = other.flags;
    std::memcpy(music, other.music, sizeof(music));
    std::memcpy(music2, other.music2, sizeof(music2));
    std::memcpy(music3, other.music3, sizeof(music3));
    if (!sounds.Assign(other.sounds)) {
        Clear();
        return false;
    }
    return true;
}

// ---- the table -------------------------------------------------------------------------

AmbientAudioInfo::AmbientAudioInfo() : _infos(1) {}

AmbientAudioInfo::~AmbientAudioInfo()
{
    _infos.Free();
}

// Turns "hours:minutes" into a share of the day: "6:30" gives 390 minutes and so 390 *
// kAmbientDayLength / 1440. Without a colon the number counts as whole hours. Null text gives 0.
int64_t AmbientAudioInfo::ParseDayTime(const char16_t* npText)
{
    if (!npText)
        return 0;
    // Only the first nine characters count.
    char16_t text[10];
    int n = 0;
    while (n < 9 && npText[n]) {
        text[n] = npText[n];
        ++n;
    }
    text[n] = 0;

    const char16_t* p = nullptr;
    int64_t hours = ParseInt(text, &p);
    int64_t minutes = 0;
    if (p && *p == u':')
        minutes = ParseInt(p + 1);
    // More than a full day in total is rejected as 0. Exactly 1440 passes here.
    if (hours * 60 + minutes > 1440)
        hours = minutes = 0;
    // Surplus minutes carry into the hours: "0:90" becomes 1:30. For 59 the step changes nothing.
    if (minutes > 58) {
        hours += minutes / 60;
        minutes %= 60;
    }
    // "24:00" wraps to 0, the start of the day. The end of the day, kAmbientDayLength, is
    // therefore only had by leaving out the "to" attribute.
    if (hours > 23)
        hours = 0;
    return (hours * 60 + minutes) * kAmbientDayLength / 1440;
}

// The old table is dropped before the file is opened, so a failed load never leaves earlier
// records behind. When parsing breaks off midway, the result is false but the records completed
// before the error stay in the table.
bool AmbientAudioInfo::Load(const char* npFileName, bool direct)
{
    _infos.Free();
    TagReader reader;
    if (!npFileName || !reader.Open(npFileName, nullptr, direct))
        return false;
    if (!reader.SkipTagEnd() || !Is(reader.name, u"infos"))
        return false;

    bool ok = true;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end)) {
            ok = false;
            break;
        }
        if (end)
            break;
        if (!Is(reader.name, u"info")) {
            ok = false;
            break;
        }
        // A fresh record for each element; if the element fails partway, the record is discarded
        // without reaching the table.
        AmbientInfo info;
        if (!ReadInfoAttributes(reader, info) || !reader.SkipTagEnd() || !ReadInfoChildren(reader, info) ||
            !reader.ReadClosingTag(u"info")) {
            ok = false;
            break;
        }
        const uint32_t i = _infos.count;
        if (!_infos.Grow(1)) {
            ok = false;
            break;
        }
        ++_infos.count;
        _infos.data[i] = std::move(info);
    }
    if (ok)
        ok = reader.ReadClosingTag(u"infos");
    _infos.Compact();
    reader.Close();
    return ok;
}

// With duplicate names the first record in file order is returned. The pointer refers into the
// table and is invalid after the next Load or the destruction of this object.
const AmbientInfo* AmbientAudioInfo::Find(const char* npName) const
{
    if (!npName)
        return nullptr;
    for (uint32_t i = 0; i < _infos.count; ++i)
        if (StrCmpI(_infos.data[i].name, npName) == 0)
            return &_infos.data[i];
    return nullptr;
}

AmbientInfo* AmbientAudioInfo::Find(const char* npName)
{
    // The cast to const selects the other overload; without it this method would call itself
    // forever. Removing const from the result is sound because this object is not const here.
    return const_cast<AmbientInfo*>(static_cast<const AmbientAudioInfo*>(this)->Find(npName));
}
