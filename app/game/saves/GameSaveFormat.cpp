// The main record of a saved game, its hexadecimal fields and info.dat.
#include "app/game/saves/GameSaveFormat.h"

#include <climits>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptHost.h"
#include "dialogue/script/ScriptVariables.h"
#include "foundation/GameClock.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/beings/BeingLinks.h"
#include "world/level/Level.h"

// ---- hexadecimal fields ---------------------------------------------------------------------

void Game::EncodeHex(std::u16string& out, const void* npData, size_t size)
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    // The high nibble goes first, so the byte 0x3C becomes "3C". Text is appended to what out
    // already holds, and a size of 0 adds nothing.
    const auto* bytes = static_cast<const uint8_t*>(npData);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
}

// Decodes up to bufferSize bytes, high nibble first, and succeeds when it reaches the terminating
// zero. Too few digits are accepted: the text "1 2A" in a two-byte buffer gives 12 A0, since the
// space is skipped and the last byte keeps a zero low nibble. On failure the buffer holds what was
// decoded before the bad character, which the tolerant calls of RecordReader::Hex rely on.
bool Game::DecodeHex(void* npBuffer, size_t bufferSize, size_t textLength, const char16_t* npText)
{
    auto* bytes = static_cast<uint8_t*>(npBuffer);
    // Zeroing first gives defined bytes to short, missing or broken text, and lets the low nibble
    // be OR-ed in below.
    if (bufferSize)
        std::memset(bytes, 0, bufferSize);
    if (!npText)
        return false;
    size_t nibbles = 0;
    for (size_t i = 0;; ++i) {
        const char16_t c = npText[i];
        // The end is tested before the limits, so text that exactly fills the buffer still
        // succeeds.
        if (c == 0)
            return true;
        // nibbles / 2 is the byte the next digit would go to. With a one-byte buffer, a third
        // digit finds 2 / 2 = 1 and fails instead of writing past the end.
        if (i >= textLength || nibbles / 2 >= bufferSize)
            return false;
        int value;
        if (c >= u'A' && c <= u'F')
            value = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            value = c - u'a' + 10;
        else if (c >= u'0' && c <= u'9')
            value = c - u'0';
        else if (c == u' ')
            continue;
        else
            return false;
        // An even count starts a new byte with its high half; an odd count completes that byte.
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = uint8_t(value << 4);
        else
            bytes[nibbles / 2] |= uint8_t(value);
        ++nibbles;
    }
}

namespace savefile {
namespace {

// ---- writing --------------------------------------------------------------------------------

class RecordWriter {
public:
    // The record starts with the byte order mark U+FEFF; everything else is appended after it.
    std::u16string text = u"\uFEFF";

    RecordWriter& Raw(const char16_t* npText)
    {
        text += npText;
        return *this;
    }
    RecordWriter& Number(int64_t value)
    {
        // The digits and the minus sign are plain ASCII, so each char can be widened by itself.
        // ParseNumber reads this form back.
        const std::string digits = std::to_string(value);
        text.append(digits.begin(), digits.end());
        return *this;
    }
    // Writes an integer as its bytes in hexadecimal, lowest byte first, whatever the byte order of
    // the machine. A 64-bit 1000 (0x3E8) becomes "E803000000000000", and RecordReader::Hex64 puts
    // it together again in the same order. The width of T decides the number of digits, so a
    // change of a field's type changes the saved text.
    template <typename T>
    RecordWriter& Hex(const T& value)
    {
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
        Game::EncodeHex(text, bytes, sizeof bytes);
        return *this;
    }
    // An 8-bit game name widened, then escaped so that the reader gives it
    // back unchanged.
    RecordWriter& Text(const char* npText, size_t maxLength)
    {
        std::string narrow(npText ? npText : "");
        // The limit counts 8-bit characters before widening and escaping, so the escaped text may
        // be longer than maxLength.
        if (narrow.size() > maxLength)
            narrow.resize(maxLength);
        // One element more than the name, for the terminating zero; NarrowToWide is given the full
        // size.
        std::u16string wide(narrow.size() + 1, u'\0');
        NarrowToWide(wide.data(), narrow.c_str(), int(wide.size()));
        return Wide(wide.c_str());
    }
    RecordWriter& Wide(const char16_t* npText)
    {
        std::u16string plain(npText);
        // The buffer has room for two characters per source character and the terminator.
        std::u16string escaped(plain.size() * 2 + 1, u'\0');
        TagReader::EscapeText(plain.c_str(), escaped.data());
        // Going through c_str() appends up to the first zero and leaves out the unused rest of the
        // buffer.
        text += escaped.c_str();
        return *this;
    }
    RecordWriter& Line() { return Raw(u"\n"); }
};

} // namespace

// Builds the whole record as text in one pass, with the element and attribute names that
// RecordReader matches. An optional number or flag without a value is written as 0, so after a
// round trip it is present with 0 and no longer absent; invincible is the exception, being left
// out unless it is true.
std::u16string WriteMainRecord(const SaveRecord& record)
{
    RecordWriter w;
    w.Raw(u"<main>").Line();
    if (record.invincible.value_or(false))
        w.Raw(u"  <Debug_Invincible>1</Debug_Invincible>").Line();
    w.Raw(u"  <Debug_TimerSave>").Number(record.timerSave.value_or(false) ? 1 : 0).Raw(u"</Debug_TimerSave>").Line();
    w.Raw(u"  <playerType>").Number(record.playerType.value_or(0)).Raw(u"</playerType>").Line();
    w.Raw(u"  <gameType>").Number(record.gameType.value_or(0)).Raw(u"</gameType>").Line();
    w.Raw(u"  <gameDifficulty>").Number(record.difficulty.value_or(0)).Raw(u"</gameDifficulty>").Line().Line();
    w.Raw(u"  <gameShare_Fame>").Number(record.fame.value_or(0)).Raw(u"</gameShare_Fame>").Line().Line();
    w.Raw(u"  <misGameTime>").Hex(record.gameTime).Raw(u"</misGameTime>").Line();
    w.Raw(u"  <aiActTime>").Hex(record.rulesTime.value_or(0)).Raw(u"</aiActTime>").Line().Line();

    w.Raw(u"  <gameActions>").Line();
    // An event is a name field of kEventNameSize bytes followed by a header: the size in bytes 0
    // to 3, the time in 4 to 11 and the type in 12 and 13. The data starts kEventHeaderSize bytes
    // into it. ReadEvent builds the same layout, so both must change together.
    for (const std::vector<uint8_t>& event : record.events) {
        // The header must be there in full before its size can be read; a shorter event is left
        // out of the save.
        if (event.size() < size_t(Game::kEventNameSize + Game::kEventHeaderSize))
            continue;
        const uint8_t* e = event.data() + Game::kEventNameSize;
        // The size is stored lowest byte first. The unsigned casts keep a top byte of 0x80 or more
        // from being shifted into the sign of an int.
        const int32_t size = int32_t(uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 |
                                     uint32_t(e[3]) << 24);
        // The stored size counts the header and the data but not the name field. A size that is
        // negative, smaller than the header or beyond the event's end drops the event; bytes after
        // the stated size are not written.
        if (size < Game::kEventHeaderSize || event.size() < size_t(Game::kEventNameSize) + size_t(size))
            continue;
        // The extra zero ends the name even when it fills its whole field.
        char name[Game::kEventNameSize + 1] = {};
        std::memcpy(name, event.data(), Game::kEventNameSize);
        w.Raw(u"    <gameAction structSize=\"").Number(size).Raw(u"\">").Line();
        w.Raw(u"      <gaLevel>").Text(name, 254).Raw(u"</gaLevel>").Line();
        w.Raw(u"      <gaData>");
        Game::EncodeHex(w.text, e + Game::kEventHeaderSize, size_t(size - Game::kEventHeaderSize));
        w.Raw(u"</gaData>").Line();
        w.Raw(u"      <gaTime>");
        // The eight time bytes are copied as they stand, without being made into a number, and
        // ReadEvent decodes them to the same place.
        Game::EncodeHex(w.text, e + 4, 8);
        w.Raw(u"</gaTime>").Line();
        // The two type bytes are joined lowest first: 01 02 gives 513.
        w.Raw(u"      <gaType>").Number(uint16_t(e[12] | e[13] << 8)).Raw(u"</gaType>").Line();
        w.Raw(u"    </gameAction>").Line();
    }
    w.Raw(u"  </gameActions>").Line().Line();

    w.Raw(u"  <notes>").Line();
    for (const GameSaveLinks::Note& note : record.notes) {
        w.Raw(u"    <note id=\"").Text(note.id.c_str(), 39).Raw(u"\">").Line();
        w.Raw(u"      <noteTimeWritten>").Hex(note.written).Raw(u"</noteTimeWritten>").Line();
        w.Raw(u"    </note>").Line();
    }
    w.Raw(u"  </notes>").Line().Line();

    w.Raw(u"  <quests>").Line();
    for (const GameSaveLinks::Quest& quest : record.quests) {
        w.Raw(u"    <quest id=\"").Text(quest.id.c_str(), 39).Raw(u"\">").Line();
        w.Raw(u"      <questTimeWritten>").Hex(quest.written).Raw(u"</questTimeWritten>").Line();
        w.Raw(u"      <questTimeCompleted>").Hex(quest.completed).Raw(u"</questTimeCompleted>").Line();
        w.Raw(u"      <questTimeFailed>").Hex(quest.failed).Raw(u"</questTimeFailed>").Line();
        w.Raw(u"    </quest>").Line();
    }
    w.Raw(u"  </quests>").Line().Line();

    w.Raw(u"  <globalVars>").Line();
    // Names are already wide, so they are escaped directly and not cut to a length.
    for (const auto& [name, value] : record.variables)
        w.Raw(u"    <gVar name=\"").Wide(name.c_str()).Raw(u"\">").Number(value).Raw(u"</gVar>").Line();
    w.Raw(u"  </globalVars>").Line().Line();

    w.Raw(u"  <playerCharsInfo>").Line();
    for (const SavedCharacterInfo& c : record.characters) {
        w.Raw(u"    <playerChar fileid=\"").Number(c.fileid).Raw(u"\" level=\"").Text(c.levelName, 254);
        w.Raw(u"\" levelfile=\"").Text(c.levelFileName, 254).Raw(u"\">").Line();
        w.Raw(u"      <pcPosX>").Number(c.x).Raw(u"</pcPosX>").Line();
        w.Raw(u"      <pcPosY>").Number(c.y).Raw(u"</pcPosY>").Line();
        w.Raw(u"      <pcPosDir>").Number(c.direction).Raw(u"</pcPosDir>").Line();
        w.Raw(u"    </playerChar>").Line();
    }
    w.Raw(u"  </playerCharsInfo>").Line();
    w.Raw(u"</main>").Line();
    return w.text;
}

// ---- reading --------------------------------------------------------------------------------

int32_t ParseNumber(const char16_t* npText)
{
    // Null text, empty text and text without leading digits all give 0, so a caller cannot tell
    // them from a real zero. Reading stops at the first character that is no digit: "12abc" gives
    // 12.
    if (!npText)
        return 0;
    size_t i = 0;
    while (npText[i] == u' ' || npText[i] == u'\t' || npText[i] == u'\n' || npText[i] == u'\r' ||
           npText[i] == u'\v' || npText[i] == u'\f')
        ++i;
    bool negative = false;
    // One sign at most is taken; after a second one no digit follows and the result is 0.
    if (npText[i] == u'+' || npText[i] == u'-')
        negative = npText[i++] == u'-';
    int64_t value = 0;
    // Digits stop being added once value has passed INT_MAX + 1, which keeps the 64-bit sum from
    // overflowing on long input. "99999999999" stops at 9999999999 and is clamped to INT_MAX
    // below. The one extra step allowed above INT_MAX lets "-2147483648" through exactly.
    for (; npText[i] >= u'0' && npText[i] <= u'9'; ++i)
        if (value <= int64_t(INT_MAX) + 1)
            value = value * 10 + (npText[i] - u'0');
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int32_t(value);
}

namespace {

// Reads one record in document order and stops at the first error. The members share the position
// of r: a handler is called with its tag open and its attributes unread, and returns with the
// reader before the closing tag, which the calling loop then consumes. Breaking that order makes
// the next ReadClosingTag or NextTag start at the wrong place.
class RecordReader {
public:
    RecordReader(TagReader& reader, GameSaveLinks& links, SaveRecord& record, std::string* npError)
        : r(reader), links(links), record(record), error(npError)
    {
    }

    bool Read()
    {
        if (!r.NextTag(nullptr))
            return Fail("no root element");
        if (!TagReader::NamesEqual(r.name, u"main"))
            return Fail("the root element is not \"main\"");
        // The attributes have to be used up before SkipTagEnd, which steps over the ">" of the
        // tag.
        if (!NoAttributes() || !r.SkipTagEnd())
            return Fail("malformed text");
        for (;;) {
            bool end = false;
            if (!r.NextTag(&end))
                return Fail("malformed text");
            if (end)
                break;
            // The name is copied because r.name is overwritten by the attributes and tags inside
            // the element, and it is needed again for the closing tag.
            const std::u16string child = r.name;
            if (!ReadChild(child.c_str()))
                return false;
            if (!r.ReadClosingTag(child.c_str()))
                return Fail("a closing tag does not match");
        }
        if (!r.ReadClosingTag(u"main"))
            return Fail("the record does not end with </main>");
        return true;
    }

private:
    // Keeps the first message, so the innermost cause is not replaced by a later one. It returns
    // false so that callers can pass the failure on in one statement, and the error string may be
    // null.
    bool Fail(const std::string& message)
    {
        if (error && error->empty())
            *error = message;
        return false;
    }
    static bool Is(const char16_t* a, const char16_t* b) { return TagReader::NamesEqual(a, b); }

    // The next attribute of the open tag into name and value; false at the
    // tag's end (at the ">"), *npBad on malformed text.
    bool NextAttribute(bool* npBad)
    {
        *npBad = false;
        r.SkipBlanks();
        if (r.MatchChar(u'>', false))
            return false;
        if (!r.ReadAttribute(false)) {
            *npBad = true;
            return false;
        }
        return true;
    }
    // Succeeds when the tag has no attributes, and leaves the reader at the ">", where ReadText or
    // SkipTagEnd goes on.
    bool NoAttributes()
    {
        bool bad = false;
        if (NextAttribute(&bad))
            return Fail("an unknown attribute");
        return bad ? Fail("a malformed attribute") : true;
    }
    bool Text(std::u16string* npOut, bool collapse = false)
    {
        if (!r.ReadText(collapse))
            return Fail("malformed text");
        *npOut = r.value;
        return true;
    }
    // Text that is no number is not an error here: ParseNumber turns it into 0. The output is left
    // alone when the reading fails.
    bool Number(int32_t* npOut, bool collapse = false)
    {
        std::u16string text;
        if (!NoAttributes() || !Text(&text, collapse))
            return false;
        *npOut = ParseNumber(text.c_str());
        return true;
    }
    // An H field into size bytes; a failed decoding fails unless tolerated
    // (the bytes then hold what was decoded).
    bool Hex(void* npOut, size_t size, bool tolerate = false)
    {
        std::u16string text;
        if (!NoAttributes() || !Text(&text))
            return false;
        if (!Game::DecodeHex(npOut, size, text.size(), text.c_str()) && !tolerate)
            return Fail("bad hexadecimal digits");
        return true;
    }
    bool Hex64(int64_t* npOut, bool tolerate = false)
    {
        // The bytes are stored lowest first, so they are joined from index 7 down. Short text
        // counts as having zeros above it: "E803" gives 1000. With tolerate, "E8XX" gives 232, the
        // part before the bad digit. The output is set on failure too, so the caller must look at
        // the result.
        uint8_t bytes[8] = {};
        const bool ok = Hex(bytes, sizeof bytes, tolerate);
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | bytes[i];
        *npOut = int64_t(value);
        return ok;
    }
    static void Narrow(const std::u16string& text, char* npOut, int size) { WideToNarrow(npOut, text.c_str(), size); }

    // Runs child(name) for every element of the open group, then leaves the
    // reader before the group's closing tag.
    template <typename Child>
    bool Children(Child child)
    {
        // Runs after the group's attributes have been read, since it steps over the ">" first.
        if (!r.SkipTagEnd())
            return Fail("malformed text");
        for (;;) {
            bool end = false;
            if (!r.NextTag(&end))
                return Fail("malformed text");
            if (end)
                return true;
            // Copied for the same reason as in Read: the callback moves the reader on and r.name
            // changes.
            const std::u16string name = r.name;
            if (!child(name.c_str()))
                return false;
            if (!r.ReadClosingTag(name.c_str()))
                return Fail("a closing tag does not match");
        }
    }
    // A group without attributes whose children all carry one name; any other child ends the
    // reading of the record.
    template <typename Element>
    bool Group(const char16_t* npElement, Element element)
    {
        if (!NoAttributes())
            return false;
        return Children([&](const char16_t* npName) {
            if (!Is(npName, npElement))
                return Fail("an unknown element in a group");
            return element();
        });
    }

    // Sends each child of the root to its field or group. A repeated single field replaces the
    // earlier value, while a repeated group adds its entries to those already read. An unknown
    // name is an error, so a new element has to be added here before the writer uses it.
    bool ReadChild(const char16_t* npName)
    {
        int32_t n = 0;
        if (Is(npName, u"Debug_Invincible")) {
            if (!Number(&n))
                return false;
            // The flag is true for exactly 1; any other number gives false but still marks the
            // field as present.
            record.invincible = n == 1;
        } else if (Is(npName, u"Debug_TimerSave")) {
            if (!Number(&n))
                return false;
            record.timerSave = n == 1;
        } else if (Is(npName, u"playerType")) {
            if (!Number(&n))
                return false;
            record.playerType = n;
        } else if (Is(npName, u"gameType")) {
            if (!Number(&n))
                return false;
            record.gameType = n;
        } else if (Is(npName, u"gameDifficulty")) {
            if (!Number(&n))
                return false;
            record.difficulty = n;
        } else if (Is(npName, u"gameShare_Alignment")) {
            // The alignment has no field in the record, but its text must still be read to bring
            // the reader to the closing tag.
            std::u16string ignored;
            return NoAttributes() && Text(&ignored);
        } else if (Is(npName, u"gameShare_Fame")) {
            if (!Number(&n))
                return false;
            record.fame = n;
        } else if (Is(npName, u"misGameTime")) {
            // The game runs on from this time: it must be one its clock
            // and animations can count on from.
            if (!Hex64(&record.gameTime))
                return false;
            // The value was read as signed, so sixteen F digits give -1 and are refused here, as
            // is everything above kMaxTime.
            if (record.gameTime < 0 || record.gameTime > GameClock::kMaxTime)
                return Fail("a game time the game cannot run from");
        } else if (Is(npName, u"aiActTime")) {
            // Read into a local first, so that rulesTime stays empty unless the time is valid.
            int64_t time = 0;
            if (!Hex64(&time))
                return false;
            if (time < 0 || time > GameClock::kMaxTime)
                return Fail("a rules time the game cannot run from");
            record.rulesTime = time;
        } else if (Is(npName, u"gameActions")) {
            return Group(u"gameAction", [&] { return ReadEvent(); });
        } else if (Is(npName, u"notes")) {
            return Group(u"note", [&] { return ReadNote(); });
        } else if (Is(npName, u"quests")) {
            return Group(u"quest", [&] { return ReadQuest(); });
        } else if (Is(npName, u"globalVars")) {
            return Group(u"gVar", [&] { return ReadVariable(); });
        } else if (Is(npName, u"playerCharsInfo")) {
            return Group(u"playerChar", [&] { return ReadCharacter(); });
        } else {
            return Fail("an unknown element");
        }
        return true;
    }

    // Rebuilds the byte layout that WriteMainRecord takes apart. The size comes from the attribute
    // and is checked before anything is allocated.
    bool ReadEvent()
    {
        std::optional<int32_t> size;
        bool bad = false;
        while (NextAttribute(&bad)) {
            if (!Is(r.name, u"structSize"))
                return Fail("an unknown attribute of a level event");
            size = ParseNumber(r.value);
        }
        if (bad)
            return Fail("a malformed attribute");
        if (!size || *size < Game::kEventHeaderSize)
            return Fail("a level event without a valid size");
        if (*size > SaveRecord::kMaxEventSize)
            return Fail("a level event too large");
        // The sum runs over all events of the record and counts the stated sizes without the name
        // fields. It is tested before the allocation, so many events of permitted size cannot add
        // up without limit.
        eventBytes += size_t(*size);
        if (eventBytes > SaveRecord::kMaxEventBytes)
            return Fail("level events too large together");
        // Filled with zeros, so a child element that is missing leaves an empty name, a zero time,
        // type or data.
        std::vector<uint8_t> event(size_t(Game::kEventNameSize) + size_t(*size), 0);
        // Points into the vector and is used by the callback below, so the vector must not grow or
        // move before the children are read.
        uint8_t* e = event.data() + Game::kEventNameSize;
        for (int i = 0; i < 4; ++i)
            e[i] = uint8_t(uint32_t(*size) >> (8 * i));
        const bool ok = Children([&](const char16_t* npName) {
            if (Is(npName, u"gaLevel")) {
                std::u16string text;
                if (!NoAttributes() || !Text(&text))
                    return false;
                Narrow(text, reinterpret_cast<char*>(event.data()), Game::kEventNameSize);
                return true;
            }
            // Data shorter than the stated size is padded with zeros; longer data makes DecodeHex
            // fail.
            if (Is(npName, u"gaData"))
                return Hex(e + Game::kEventHeaderSize, size_t(*size - Game::kEventHeaderSize));
            if (Is(npName, u"gaTime"))
                return Hex(e + 4, 8);
            if (Is(npName, u"gaType")) {
                int32_t type = 0;
                if (!Number(&type))
                    return false;
                // The low 16 bits are kept, lowest byte first: 513 becomes 01 02, and 65537 would
                // become 1.
                e[12] = uint8_t(type);
                e[13] = uint8_t(type >> 8);
                return true;
            }
            return Fail("an unknown element of a level event");
        });
        if (!ok)
            return false;
        record.events.push_back(std::move(event));
        return true;
    }

    // The only attribute "id", narrowed; false when missing, empty or another.
    bool ReadId(std::string* npId)
    {
        std::optional<std::u16string> id;
        bool bad = false;
        while (NextAttribute(&bad)) {
            if (!Is(r.name, u"id"))
                return Fail("an unknown attribute");
            id = std::u16string(r.value);
        }
        if (bad)
            return Fail("a malformed attribute");
        char narrow[GameSaveLinks::kIdSize] = {};
        if (id)
            Narrow(*id, narrow, sizeof narrow);
        // Tested after narrowing, so an id that narrows to nothing counts as missing, the same as
        // no attribute at all.
        if (!narrow[0])
            return Fail("an entry without an id");
        *npId = narrow;
        return true;
    }

    bool ReadNote()
    {
        GameSaveLinks::Note note;
        if (!ReadId(&note.id))
            return false;
        // A note that the book does not know is read over and dropped, so a save still loads when
        // its notes and those of the game differ.
        const bool known = links.HasNote(note.id.c_str());
        const bool ok = Children([&](const char16_t* npName) {
            if (!known)
                return true; // the closing tag skips the element
            if (!Is(npName, u"noteTimeWritten"))
                return Fail("an unknown element of a note");
            // Bad digits are tolerated here: the time keeps the part decoded before them and the
            // load goes on.
            return Hex64(&note.written, true);
        });
        if (!ok)
            return false;
        if (known)
            record.notes.push_back(note);
        return true;
    }

    bool ReadQuest()
    {
        GameSaveLinks::Quest quest;
        if (!ReadId(&quest.id))
            return false;
        // Handled like a note: the children of an unknown quest are skipped whatever their names,
        // and the quest is not added to the record.
        const bool known = links.HasQuest(quest.id.c_str());
        const bool ok = Children([&](const char16_t* npName) {
            if (!known)
                return true;
            if (Is(npName, u"questTimeWritten"))
                return Hex64(&quest.written, true);
            if (Is(npName, u"questTimeCompleted"))
                return Hex64(&quest.completed, true);
            if (Is(npName, u"questTimeFailed"))
                return Hex64(&quest.failed, true);
            return Fail("an unknown element of a quest");
        });
        if (!ok)
            return false;
        if (known)
            record.quests.push_back(quest);
        return true;
    }

    bool ReadVariable()
    {
        std::u16string name;
        bool bad = false;
        // A variable has no child elements; its value is the text that follows straight after the
        // attributes.
        while (NextAttribute(&bad)) {
            if (!Is(r.name, u"name"))
                return Fail("an unknown attribute of a variable");
            name = r.value;
        }
        if (bad)
            return Fail("a malformed attribute");
        if (name.empty())
            return Fail("a variable without a name");
        std::u16string text;
        if (!Text(&text, true))
            return false;
        // Pairs are kept in the order of the text, and a repeated name is added again instead of
        // replacing the first.
        record.variables.emplace_back(name, ParseNumber(text.c_str()));
        return true;
    }

    bool ReadCharacter()
    {
        SavedCharacterInfo c;
        // Set here because pcPosDir may be missing from the text.
        c.direction = 0;
        bool bad = false;
        while (NextAttribute(&bad)) {
            if (Is(r.name, u"fileid"))
                c.fileid = ParseNumber(r.value);
            else if (Is(r.name, u"level"))
                Narrow(r.value, c.levelName, sizeof c.levelName);
            else if (Is(r.name, u"levelfile"))
                Narrow(r.value, c.levelFileName, sizeof c.levelFileName);
            else
                return Fail("an unknown attribute of a character");
        }
        if (bad)
            return Fail("a malformed attribute");
        const bool ok = Children([&](const char16_t* npName) {
            if (Is(npName, u"pcPosX"))
                return Number(&c.x);
            if (Is(npName, u"pcPosY"))
                return Number(&c.y);
            if (Is(npName, u"pcPosDir"))
                return Number(&c.direction);
            return Fail("an unknown element of a character");
        });
        if (!ok)
            return false;
        record.characters.push_back(c);
        return true;
    }

    TagReader& r;
    GameSaveLinks& links;
    SaveRecord& record;
    std::string* error;
    // Lives as long as the reader, which serves a single record, so the limit on event bytes holds
    // per record.
    size_t eventBytes = 0;
};

} // namespace

// The record is emptied first, so nothing from an earlier load survives. After a failure it holds
// the parts read up to the error and should not be applied. The links are just asked which notes
// and quests exist; nothing in the game changes here.
bool ReadMainRecord(TagReader& reader, GameSaveLinks& links, SaveRecord& record, std::string* npError)
{
    record = SaveRecord();
    return RecordReader(reader, links, record, npError).Read();
}

// ---- info.dat -------------------------------------------------------------------------------

std::vector<uint8_t> MakeInfo(const SYSTEMTIME& time, const char* npLevelName)
{
    // Byte 0 stays 0, bytes 1 to 16 hold the eight time fields and the level name starts at byte
    // 17.
    std::vector<uint8_t> info(kInfoSize, 0);
    // This is the member order of SYSTEMTIME, with the day of the week before the day; ParseInfo
    // depends on it when it fills the structure by position.
    const WORD fields[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
    for (int i = 0; i < 8; ++i) {
        // Each field is stored lowest byte first: the year 2024 (0x07E8) gives E8 07.
        info[size_t(1 + 2 * i)] = uint8_t(fields[i]);
        info[size_t(2 + 2 * i)] = uint8_t(fields[i] >> 8);
    }
    // At most kInfoLevelSize - 1 characters are copied into the zeroed buffer, so a long name is
    // cut and still ends in a zero.
    if (npLevelName)
        std::strncpy(reinterpret_cast<char*>(info.data() + 17), npLevelName, kInfoLevelSize - 1);
    return info;
}

// Takes shorter data as well: from 1 byte it succeeds with neither time nor level, from 17 bytes
// it has the time, and at kInfoSize the level too. The caller must check *npHasTime, because
// *npTime is not touched without a time.
bool ParseInfo(const uint8_t* npData, size_t size, SYSTEMTIME* npTime, bool* npHasTime, std::string* npLevel)
{
    *npHasTime = false;
    npLevel->clear();
    if (!npData || size < 1)
        return false;
    // 17 is the leading byte plus eight fields of two bytes.
    if (size >= 17) {
        WORD fields[8];
        for (int i = 0; i < 8; ++i)
            fields[i] = WORD(npData[1 + 2 * i] | npData[2 + 2 * i] << 8);
        *npTime = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
        *npHasTime = true;
    }
    if (size >= kInfoSize) {
        // One byte longer than the field, so a name that fills it is still terminated.
        char level[kInfoLevelSize + 1] = {};
        std::memcpy(level, npData + 17, kInfoLevelSize);
        *npLevel = level;
    }
    return true;
}

// ---- calendar times -------------------------------------------------------------------------

namespace {

// Days from 1601-01-01 to the date (proleptic Gregorian).
int64_t DaysFrom1601(int year, int month, int day)
{
    // Days from 0000-03-01 (civil), then shifted.
    const int y = year - (month <= 2);
    // Years are counted from March, which puts the leap day at the end of a year, and are grouped
    // in eras of 400 years with 146097 days each. The branch for negative years makes the division
    // round down.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before a month: 0 for March, 31 for
    // April, 61 for May.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + doe; // since 0000-03-01
    // For 1601-01-01 the year is 1600, the era 4 and the day of the year 306, so days is 4 *
    // 146097 + 306 = 584694 and the result is 0.
    return days - 584694;                             // 1601-01-01 is day 584694
}

} // namespace

// Converts to a count of 100-nanosecond steps since 1601. An impossible date or time returns false
// and leaves the output alone; wDayOfWeek is neither checked nor used.
bool SystemTimeToFileTime64(const SYSTEMTIME& t, uint64_t* npFileTime)
{
    // February has 29 here, so the table passes the leap day and the test below refuses it in
    // ordinary years.
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > kMonthDays[t.wMonth - 1] || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999)
        return false;
    const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
    if (t.wMonth == 2 && t.wDay == 29 && !leap)
        return false;
    const int64_t days = DaysFrom1601(t.wYear, t.wMonth, t.wDay);
    // days is 64 bits wide, which carries the whole sum in 64 bits. 1601-01-02 00:00:01 gives
    // 86401000 ms and so 864010000000 steps.
    const int64_t ms = ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000 + int64_t(t.wSecond) * 1000 + t.wMilliseconds;
    *npFileTime = uint64_t(ms) * 10000;
    return true;
}

void FileTime64ToSystemTime(uint64_t fileTime, SYSTEMTIME* npTime)
{
    // The rest below a millisecond is dropped, since SYSTEMTIME has no finer field.
    const uint64_t totalMs = fileTime / 10000;
    const int64_t days = int64_t(totalMs / 86400000);
    const uint64_t msOfDay = totalMs % 86400000;
    // Civil date from days since 1601-01-01.
    const int64_t d0 = days + 584694; // since 0000-03-01
    const int64_t era = (d0 >= 0 ? d0 : d0 - 146096) / 146097;
    const int64_t doe = d0 - era * 146097;
    // The corrections take the leap days out of the day count before the division by 365, so that
    // the last day of a leap year does not spill into the next one.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula of DaysFrom1601. For file time 0, doy is 306, so mp is 1532 / 153 =
    // 10, the day is 306 - 306 + 1 = 1 and the month is 10 - 9 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year counted from the March before, so 1600 becomes 1601
    // in that example.
    if (month <= 2)
        ++year;
    // Even the largest 64-bit file time ends near the year 60055, which fits a WORD.
    npTime->wYear = WORD(year);
    npTime->wMonth = WORD(month);
    npTime->wDay = WORD(day);
    npTime->wDayOfWeek = WORD((days + 1) % 7); // 1601-01-01 was a Monday
    npTime->wHour = WORD(msOfDay / 3600000);
    npTime->wMinute = WORD(msOfDay / 60000 % 60);
    npTime->wSecond = WORD(msOfDay / 1000 % 60);
    npTime->wMilliseconds = WORD(msOfDay % 1000);
}

// ---- entry names ----------------------------------------------------------------------------

bool IsLevelStateEntryName(const char* npName)
{
    if (!npName)
        return false;
    const size_t length = std::strlen(npName);
    // 10 is the length of "Level_" plus ".sta". It is tested first, so the prefix and the suffix
    // can be taken without leaving the string and cannot overlap.
    if (length < 10 || StrCmpI(std::string(npName, 6).c_str(), "Level_") != 0 ||
        StrCmpI(npName + length - 4, ".sta") != 0)
        return false;
    // The part between prefix and suffix: "Level_cave.sta" has 14 characters and leaves the 4 of
    // "cave". A dot in it is refused, so "Level_a.b.sta" is no level state.
    const std::string plain(npName + 6, length - 10);
    return IsPlainName(plain.c_str()) && plain.find('.') == std::string::npos;
}

} // namespace savefile

// ---- the default links ----------------------------------------------------------------------

namespace {

// The books are fetched from the script host at each use and may be null, which the callers below
// test for.
NoteBook* Notes() { return GetScriptHost().GetNoteBook(); }
QuestBook* Quests() { return GetScriptHost().GetQuestBook(); }

// The note and quest books of the game, the global script variables and
// the rules engine's clock.
class PendingSaveLinks final : public GameSaveLinks {
public:
    std::vector<Note> GetNotes() override
    {
        std::vector<Note> out;
        if (NoteBook* book = Notes())
            for (const ::Note& note : book->notes)
                out.push_back({note.id, note.timeWritten});
        return out;
    }
    std::vector<Quest> GetQuests() override
    {
        std::vector<Quest> out;
        if (QuestBook* book = Quests())
            for (const ::Quest& quest : book->quests)
                out.push_back({quest.id, quest.timeWritten, quest.timeCompleted, quest.timeFailed});
        return out;
    }
    bool HasNote(const char* npId) override
    {
        NoteBook* book = Notes();
        // FindNote gives a negative index for an unknown id. Without a book no note is known, so
        // ReadNote then drops them all.
        return book && book->FindNote(npId) >= 0;
    }
    bool HasQuest(const char* npId) override
    {
        QuestBook* book = Quests();
        return book && book->FindQuest(npId) >= 0;
    }
    void SetNoteTime(const char* npId, int64_t written) override
    {
        NoteBook* book = Notes();
        const int index = book ? book->FindNote(npId) : -1;
        // An id that is not in the book is ignored.
        if (index >= 0)
            book->notes.data[index].timeWritten = written;
    }
    void SetQuestTimes(const char* npId, int64_t written, int64_t completed, int64_t failed) override
    {
        QuestBook* book = Quests();
        const int index = book ? book->FindQuest(npId) : -1;
        if (index < 0)
            return;
        ::Quest& quest = book->quests.data[index];
        quest.timeWritten = written;
        quest.timeCompleted = completed;
        quest.timeFailed = failed;
    }
    void ResetBooks() override
    {
        // The entries stay in the books and just their times go back to 0, so HasNote and HasQuest
        // still find them afterwards.
        if (NoteBook* book = Notes())
            for (::Note& note : book->notes)
                note.timeWritten = 0;
        if (QuestBook* book = Quests())
            for (::Quest& quest : book->quests)
                quest.timeWritten = quest.timeCompleted = quest.timeFailed = 0;
    }
    std::vector<std::pair<std::u16string, int32_t>> GetVariables() override
    {
        const ScriptVariableMap& globals = GlobalScriptVariables();
        return std::vector<std::pair<std::u16string, int32_t>>(globals.begin(), globals.end());
    }
    void SetVariable(const char16_t* npName, int32_t value) override
    {
        // A new name is created and an existing one overwritten; a null or empty name is ignored.
        if (npName && *npName)
            GlobalScriptVariables()[npName] = value;
    }
    void ClearVariables() override { ClearGlobalScriptVariables(); }
    int64_t GetRulesClock() override
    {
        // Without an application or a rules engine the clock reads 0, and setting or resetting it
        // does nothing.
        RulesEngine* rules = theApplication ? theApplication->rules : nullptr;
        return rules ? rules->GetTime() : 0;
    }
    void SetRulesClock(int64_t time) override
    {
        if (RulesEngine* rules = theApplication ? theApplication->rules : nullptr)
            rules->SetTime(time);
    }
    void ResetRules() override
    {
        if (RulesEngine* rules = theApplication ? theApplication->rules : nullptr)
            rules->ResetForNewGame();
    }
    int GetFacing(Level& level, int being) override
    {
        Being* b = level.GetBeing(being);
        const int state = b && b->gfx ? b->gfx->GetAutomatState() : -1;
        // The low three bits of the state are the direction, 0 to 7: state 13 gives 5. The result
        // is -1 when there is no being, no gfx or a negative state.
        return state < 0 ? -1 : state & 7;
    }
    void TurnTo(Level& level, int being, int direction) override
    {
        Being* b = level.GetBeing(being);
        if (!b || !b->gfx)
            return;
        // The direction is sent first and the command -2 after it; the order matters to any change
        // here because both go to the same gfx.
        b->gfx->DoCommand(direction, 0, 0);
        b->gfx->DoCommand(-2, 0, 0);
    }
    void SetPartyLeader(Level& level, int being, int playerSlot) override
    {
        if (Being* b = level.GetBeing(being))
            b->SetPartyLeader(uint8_t(playerSlot));
    }
};

} // namespace

// Made with new, so the caller owns the object and has to delete it.
GameSaveLinks* CreateDefaultGameSaveLinks() { return new PendingSaveLinks; }
