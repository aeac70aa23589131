// The data file a loader is reading, named in what the readers report.
//
// A loader that opens a data file by its name marks it for as long as it
// reads; a record refused on the way (a version not known, a record cut
// short) is then reported with the name of the archive entry it came from,
// also when it sits inside another file (an animation inside a scene). The
// innermost mark counts; marks belong to the thread that reads.
#pragma once

#include <string>

#include "foundation/Report.h"

class LoadingFile
{
public:
    explicit LoadingFile(const char* npName) : _npOuter(t_npName) { t_npName = npName; }
    ~LoadingFile() { t_npName = _npOuter; }
    LoadingFile(const LoadingFile&) = delete;
    LoadingFile& operator=(const LoadingFile&) = delete;

    // The file being read, or null outside every loader.
    static const char* Name() { return t_npName; }

private:
    static inline thread_local const char* t_npName = nullptr;
    const char* _npOuter;
};

// Reports the text followed by ": " and the name of the file being read
// (nothing more outside a loader), then the ending ("." for a sentence).
inline void ReportLoading(const char* text, const char* ending = "")
{
    std::string line = text;
    if (const char* name = LoadingFile::Name()) {
        line += ": ";
        line += name;
    }
    line += ending;
    Report(line.c_str());
}
