// Loading a dialogue: the ".dlt" string table, the header of the ".dlg"
// (speaker name, variables, part index), and the variable block of the
// level-state and being-record files.
#include <cstring>

#include "dialogue/conversation/Dialog.h"
#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "platform/core/CodePage.h"

namespace {

// A null name matches nothing, so the reader's name can be passed without a check.
bool Is(const char16_t* npName, const char16_t* npExpected)
{
    return npName && TagReader::NamesEqual(npName, npExpected);
}

// Copies at most size - 1 characters and always terminates, so size must be at least 1. A null
// text gives an empty name.
void CopyName(char16_t* out, int size, const char16_t* npText)
{
    int i = 0;
    for (; npText && npText[i] && i < size - 1; ++i)
        out[i] = npText[i];
    out[i] = 0;
}

// Writes the low byte first whatever the machine's byte order: 258 becomes 02 01 00 00.
void PutI32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

int32_t GetI32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, so a high top byte never shifts into a
    // sign bit; FF FF FF FF reads back as -1.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

Dialog::Dialog() = default;

Dialog::~Dialog() { Clear(); }

// Afterwards there is no variable map: GetVar answers 0 and SetVar does nothing until a load makes
// a new one.
void Dialog::Clear()
{
    _parts.clear();
    _reader.Close();
    _open = false;
    _variables.reset();
    _strings.clear();
}

bool Dialog::Load(const char* npDlgPath, const char* npDefaultNpcName)
{
    // The cast selects the wide overload; a bare nullptr would fit both. Null must stay null
    // there, because it means "keep the present name", while an empty string would overwrite it.
    if (!npDefaultNpcName)
        return Load(npDlgPath, static_cast<const char16_t*>(nullptr));
    const std::u16string name = CodePageToWide(npDefaultNpcName);
    return Load(npDlgPath, name.c_str());
}

bool Dialog::Load(const char* npDlgPath, const char16_t* npDefaultNpcName)
{
    _loadFailure.clear();
    // LoadFiles sets a reason before the steps that may fail, so the text left over from a
    // successful load has to be cleared. After a failure an empty reason means that no path was
    // given or that the file does not exist.
    if (LoadFiles(npDlgPath, npDefaultNpcName, &_loadFailure)) {
        _loadFailure.clear();
        return true;
    }
    return false;
}

bool Dialog::LoadFiles(const char* npDlgPath, const char16_t* npDefaultNpcName, std::string* npWhy)
{
    // The old contents go before the path is even checked, so a failed load does not bring the
    // previous dialogue back.
    _refused = false;
    _work = DialogWork{};
    _strings.clear();
    _parts.clear();
    _nodes.clear();
    _lines.clear();
    _answers.clear();
    _viewCount = 0;
    _startPosition = 0;
    if (npDefaultNpcName)
        CopyName(_npcName, kNpcNameSize, npDefaultNpcName);
    _variables = std::make_unique<ScriptVariableMap>();
    if (!npDlgPath || !*npDlgPath)
        return false;
    _path = npDlgPath;

    std::string tablePath = npDlgPath;
    // Only the last letter changes: "talk.dlg" gives "talk.dlt". The check above ensures that
    // there is a last letter.
    tablePath.back() = 't';
    if (!ReadStrings(tablePath.c_str())) {
        *npWhy = "its string table " + tablePath + " cannot be read";
        return false;
    }

    _open = false;
    if (!_reader.Open(npDlgPath)) {
        // A missing file leaves the reason empty; only one that exists but does not open is
        // reported as such.
        if (FileExists(npDlgPath))
            *npWhy = "it cannot be opened";
        return false;
    }
    _open = true;
    // Moved forward after each header element, so that in the end it marks the first element of
    // the body.
    _startPosition = _reader.GetPosition();
    // Past this point the file is there: what fails is its text.
    *npWhy = "its elements cannot be read";

    bool end = false;
    if (!_reader.NextTag(&end))
        return false;
    if (end) {
        // A file without a single element (empty, or bytes that are no
        // tagged text) loads as a dialogue with nothing to say; it is named,
        // as a damaged file is.
        ErrorLog::WriteLine(("ERROR: Dialog file (" + _path + ") holds no element: it is empty or no tagged text")
                                .c_str());
        return true;
    }
    // The header elements are optional but their order is fixed: "NPCName", "vars", then any
    // number of "def". One that comes out of order is passed over as part of the body.
    if (Is(_reader.name, u"NPCName")) {
        if (!_reader.ReadText(false))
            return false;
        // The name in the file replaces the default copied above.
        CopyName(_npcName, kNpcNameSize, _reader.value);
        if (!_reader.ReadClosingTag(u"NPCName"))
            return false;
        // Taken before NextTag, which already reads into the following element; taken later, the
        // position would lie behind that element's start.
        _startPosition = _reader.GetPosition();
        if (!_reader.NextTag(&end))
            return false;
        if (end)
            return true;
    }
    if (Is(_reader.name, u"vars")) {
        if (!ReadVars())
            return false;
        _startPosition = _reader.GetPosition();
        if (!_reader.NextTag(&end))
            return false;
        if (end)
            return true;
    }
    _parts.clear();
    while (Is(_reader.name, u"def")) {
        DialogPartDef part;
        // Other attributes are ignored. A name longer than kNameLength is cut, and FindPart
        // compares with the cut form.
        while (_reader.ReadAttribute(false))
            if (Is(_reader.name, u"name"))
                part.name = std::u16string(_reader.value).substr(0, DialogPartDef::kNameLength);
        if (!_reader.SkipTagEnd())
            return false;
        // Just behind the opening tag, so reading from here meets the part's contents first.
        part.position = _reader.GetPosition();
        _parts.push_back(std::move(part));
        if (!_reader.ReadClosingTag(u"def"))
            return false;
        _startPosition = _reader.GetPosition();
        if (!_reader.NextTag(&end))
            return false;
        if (end)
            return true;
    }
    // The body: conversations and events read its elements again and again
    // from the first to the last; one that cannot be read through would end
    // every one of them without a word.
    for (;;) {
        // Copied, because the reader's name changes as it reads on.
        const std::u16string tag = _reader.name;
        if (!_reader.ReadClosingTag(tag.c_str()) || !_reader.NextTag(&end)) {
            *npWhy = "its elements cannot be read through";
            return false;
        }
        // The reader now stands at the end, but _startPosition still marks the first body element.
        if (end)
            return true;
    }
}

// "vars": "var" children, each a "name" and then a "value".
bool Dialog::ReadVars()
{
    if (!_reader.SkipTagEnd())
        return false;
    for (;;) {
        bool end = false;
        if (!_reader.NextTag(&end))
            return false;
        // End here means no further child. The closing tag is still unread and is checked after
        // the loop, which also catches a file that stops short.
        if (end)
            break;
        if (!Is(_reader.name, u"var") || !_reader.SkipTagEnd())
            return false;
        if (!_reader.NextTag(&end) || end || !Is(_reader.name, u"name") || !_reader.ReadText(true))
            return false;
        // Copied before the reader moves on to the value and overwrites its text.
        const std::u16string name = _reader.value;
        if (!_reader.ReadClosingTag(u"name"))
            return false;
        if (!_reader.NextTag(&end) || end || !Is(_reader.name, u"value") || !_reader.ReadText(true))
            return false;
        int position = 0;
        int value = 0;
        // A value that does not scan as a number fails the whole load.
        if (!TagReader::ScanInt(_reader.value, &position, &value))
            return false;
        if (!_reader.ReadClosingTag(u"value") || !_reader.ReadClosingTag(u"var"))
            return false;
        SetScriptVariable(name.c_str(), value, _variables.get());
    }
    return _reader.ReadClosingTag(u"vars");
}

// The string table; a table that does not open leaves the dialogue without
// strings, one that does not read fails the load.
bool Dialog::ReadStrings(const char* npPath)
{
    // A reader of its own, so the dialogue's _reader is not disturbed.
    TagReader table;
    if (!table.Open(npPath))
        return true;
    bool end = false;
    if (!table.NextTag(&end) || end || !Is(table.name, u"strings") || !table.SkipTagEnd())
        return false;
    for (;;) {
        if (!table.NextTag(&end))
            return false;
        if (end)
            break;
        if (!Is(table.name, u"string"))
            return false;
        DialogString entry;
        // An entry without an "id" is still kept, with an empty id.
        while (table.ReadAttribute(false))
            if (Is(table.name, u"id"))
                entry.id = table.value;
        if (!table.ReadText(false))
            return false;
        entry.text = table.value;
        if (!table.ReadClosingTag(u"string"))
            return false;
        _strings.push_back(std::move(entry));
    }
    return table.ReadClosingTag(u"strings");
}

// Searches in file order, so the first of equal ids wins. The pointer leads into _strings and is
// valid only until the next load or Clear.
const DialogString* Dialog::FindString(const char16_t* npId) const
{
    for (const DialogString& entry : _strings)
        if (TagReader::NamesEqual(entry.id.c_str(), npId))
            return &entry;
    return nullptr;
}

// Like FindString, returns the first match, as a pointer into _parts that lasts until the list
// changes.
const DialogPartDef* Dialog::FindPart(const char16_t* npName) const
{
    for (const DialogPartDef& part : _parts)
        if (TagReader::NamesEqual(part.name.c_str(), npName))
            return &part;
    return nullptr;
}

// ---- variables ------------------------------------------------------------------------

int32_t Dialog::GetVar(const char16_t* npName)
{
    if (!_variables || !npName)
        return 0;
    // Looking up an unknown name adds it with value 0, so it is also saved from then on. HasVar
    // asks without adding.
    return (*_variables)[npName];
}

void Dialog::SetVar(const char16_t* npName, int32_t value)
{
    if (_variables && npName)
        (*_variables)[npName] = value;
}

// npValue may be null, and is left unchanged when the variable is not found.
bool Dialog::HasVar(const char16_t* npName, int32_t* npValue) const
{
    if (!_variables || !npName)
        return false;
    auto found = _variables->find(npName);
    if (found == _variables->end())
        return false;
    if (npValue)
        *npValue = found->second;
    return true;
}

int Dialog::GetVarsSaveSize()
{
    // One version byte and a four-byte count, then for each variable its name with terminator, two
    // bytes a character, and a four-byte value. A single variable "hp" takes 5 + 6 + 4 = 15 bytes.
    int64_t size = 5;
    if (_variables)
        for (const auto& [name, value] : *_variables)
            size += 2 * int64_t(name.size() + 1) + 4;
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
}

bool Dialog::SaveVars(uint8_t* npOut, size_t size)
{
    const int needed = GetVarsSaveSize();
    // Checked before the first byte is written, so a buffer that is too small stays untouched.
    if (!npOut || size < size_t(needed))
        return false;
    uint8_t* p = npOut;
    *p++ = 0;
    PutI32(p, _variables ? int32_t(_variables->size()) : 0);
    p += 4;
    if (_variables)
        for (const auto& [name, value] : *_variables) {
            for (char16_t c : name) {
                *p++ = uint8_t(c);
                *p++ = uint8_t(c >> 8);
            }
            *p++ = 0;
            *p++ = 0;
            PutI32(p, value);
            p += 4;
        }
    return true;
}

// A block of a later version also counts as loaded, though it sets nothing.
bool Dialog::LoadVars(const uint8_t* npData, size_t size) { return LoadVarsBlock(npData, size) >= 0; }

// Returns the number of bytes used, so that a caller can read on behind the block, or -1 when it
// is damaged.
int64_t Dialog::LoadVarsBlock(const uint8_t* npData, size_t size)
{
    if (!npData || size < 5)
        return -1;
    if (npData[0] != 0)
        return 5; // a later version: nothing of it is understood
    const int32_t count = GetI32(npData + 1);
    if (count < 0)
        return -1;
    // Everything is read before anything is set, so that a damaged block
    // changes nothing.
    std::vector<std::pair<std::u16string, int32_t>> read;
    // Position never passes size, so the subtractions below cannot wrap. No memory is reserved
    // from count: a count too large simply runs out of data and fails.
    size_t position = 5;
    for (int32_t i = 0; i < count; ++i) {
        std::u16string name;
        for (;;) {
            if (size - position < 2)
                return -1;
            const char16_t c = char16_t(npData[position] | npData[position + 1] << 8);
            position += 2;
            if (c == 0)
                break;
            if (name.size() >= kMaxVarNameLength)
                return -1;
            name.push_back(c);
        }
        if (size - position < 4)
            return -1;
        read.emplace_back(std::move(name), GetI32(npData + position));
        position += 4;
    }
    if (!_variables)
        _variables = std::make_unique<ScriptVariableMap>();
    // Merges into the map: variables the block does not name keep their values, and the last of
    // equal names wins.
    for (auto& [name, value] : read)
        (*_variables)[name] = value;
    return int64_t(position);
}
