// ParamList: the in-memory form of a settings file, an ordered list of
// (name, integer value) pairs.
//
// Load runs the file through the settings-script interpreter and appends one
// pair per variable the program created, in order of creation (variables only
// read get 0; variables assigned several times keep the last value). Save
// writes "name=value" lines (CR LF), without section headers. Names are
// matched case-sensitively; lookups take the first match. Every failure is a
// false result with at most a message on the standard output.
//
// The interpreter's variable table is shared by the whole process: settings
// files are loaded on one thread at a time, and destroying a ParamList empties
// that table.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Containers/SimpleArray.h"

class ParamList
{
public:
    struct Pair
    {
        char* name = nullptr; // owned, array-new
        int32_t value = 0;
    };

    ParamList() = default;
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;
    ~ParamList();

    // Appends the variables of the settings file; false when the file cannot
    // be read or nothing could be parsed.
    bool Load(const char* npPath);
    // Writes every named pair as "name=value", replacing the file whole
    // (WriteWholeFile): false, with the system's error code kept
    // (GetLastError), when it could not, and the old file is then as it was.
    bool Save(const char* npPath) const;
    // What Save writes: every named pair as a "name=value" line (CR LF).
    std::string Text() const;
    // Writes settings text as Save does, replacing the file whole; false,
    // with the system's error code kept, when it could not.
    static bool SaveText(const char* npPath, const std::string& text);

    int GetCount() const { return _pairs.count; }
    // The index-th name; null out of range.
    const char* GetName(int index) const;
    // The index-th value; false (value untouched) out of range.
    bool GetValue(int index, int32_t* outValue) const;
    bool GetValue(int index, int32_t& outValue) const { return GetValue(index, &outValue); }
    // The value of the first pair with that name; false when there is none.
    bool Get(const char* name, int32_t* outValue) const;
    bool Get(const char* name, int32_t& outValue) const { return Get(name, &outValue); }
    // Sets the first pair with that name, or appends a new pair; false for a
    // null name.
    bool Set(const char* name, int32_t value);

private:
    void Append(const char* name, int32_t value);

    SimpleArray<Pair> _pairs;
};
