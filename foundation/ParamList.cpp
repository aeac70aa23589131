// ParamList settings files. See ParamList.h.
#include "foundation/ParamList.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Settings/SettingsScript.h"
#include "platform/files/Files.h"
#include "platform/threads/Handle.h"

// Pair has no destructor, so the name copies made by Append are freed here.
ParamList::~ParamList()
{
    ResetVariables();
    for (int32_t i = 0; i < _pairs.count; ++i) {
        delete[] _pairs.data[i].name;
        _pairs.data[i].name = nullptr;
    }
}

// The name is copied because Load passes names from the interpreter's table, which it empties
// afterwards. No search for duplicates is made: after loading a=1 and then a second file with a=2,
// the list holds both pairs and Get returns 1. The name must not be null.
void ParamList::Append(const char* name, int32_t value)
{
    size_t length = std::strlen(name);
    Pair pair;
    pair.name = new char[length + 1];
    std::memcpy(pair.name, name, length + 1);
    pair.value = value;
    _pairs.Append(pair);
}

// Pairs are appended only after the program has been parsed and has run to its end, so a failed
// load leaves the list as it was.
bool ParamList::Load(const char* npPath)
{
    if (!npPath)
        return false;
    char* text = ReadScriptFile(npPath);
    if (!text)
        return false;
    if (!InitScriptSource(text)) {
        delete[] text;
        return false;
    }
    Prikaz* program = ParseScript();
    delete[] text;
    if (!program) {
        // Forget the variables the failed parse created: they belong to no
        // settings file and must not turn up in the next one loaded.
        ResetVariables();
        return false;
    }

    program->Execute();
    if (ScriptRanOutOfSteps()) {
        // The file never finished: none of its values is trusted.
        delete program;
        ResetVariables();
        return false;
    }
    // Variables have their final values only after Execute, and they must be copied out before
    // ResetVariables clears them.
    int count = GetVariableCount();
    for (int i = 0; i < count; ++i)
        Append(GetVariableName(i), GetVariableValue(i));

    delete program;
    // Leftover variables would otherwise be appended again by the next load, in this list or
    // another.
    ResetVariables();
    return true;
}

bool ParamList::Save(const char* npPath) const
{
    return SaveText(npPath, Text());
}

std::string ParamList::Text() const
{
    // Text-file lines: "name=value" with CR LF.
    std::string content;
    // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes are
    // enough.
    char number[16];
    for (int32_t i = 0; i < _pairs.count; ++i) {
        const Pair& pair = _pairs.data[i];
        if (!pair.name)
            continue;
        std::snprintf(number, sizeof number, "%d", pair.value);
        content.append(pair.name);
        content.push_back('=');
        content.append(number);
        content.append("\r\n");
    }
    return content;
}

bool ParamList::SaveText(const char* npPath, const std::string& text)
{
    if (!npPath)
        return false;
    // The file is replaced whole: until the new one is complete the old one
    // stays as it was, whatever fails or stops the program.
    if (WriteWholeFile(npPath, text.data(), static_cast<DWORD>(text.size())))
        return true;
    // The code is read before printf, which may change it, and put back afterwards for the caller.
    const DWORD error = GetLastError();
    // The code only selects the word in the message: a missing folder gives "open", while a full
    // disk gives "write".
    const bool opening = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                         error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_NAME ||
                         error == ERROR_FILENAME_EXCED_RANGE;
    std::printf("\nERROR: Can't %s file %s\n", opening ? "open" : "write", npPath);
    SetLastError(error);
    return false;
}

// The pointer refers to the list's own copy, which no method frees or replaces before the list is
// destroyed.
const char* ParamList::GetName(int index) const
{
    if (index < 0 || index >= _pairs.count)
        return nullptr;
    return _pairs.data[index].name;
}

bool ParamList::GetValue(int index, int32_t* outValue) const
{
    if (index < 0 || index >= _pairs.count || !outValue)
        return false;
    *outValue = _pairs.data[index].value;
    return true;
}

bool ParamList::Get(const char* name, int32_t* outValue) const
{
    if (!name || !outValue)
        return false;
    for (int32_t i = 0; i < _pairs.count; ++i) {
        const Pair& pair = _pairs.data[i];
        if (pair.name && std::strcmp(pair.name, name) == 0) {
            *outValue = pair.value;
            return true;
        }
    }
    return false;
}

// Changing the first match is enough for Get to see the new value, since it searches in the same
// order; later pairs of that name keep theirs. The null check also protects Append, which measures
// the name.
bool ParamList::Set(const char* name, int32_t value)
{
    if (!name)
        return false;
    for (int32_t i = 0; i < _pairs.count; ++i) {
        Pair& pair = _pairs.data[i];
        if (pair.name && std::strcmp(pair.name, name) == 0) {
            pair.value = value;
            return true;
        }
    }
    Append(name, value);
    return true;
}
