// Formatted lines of the sound code for the error log.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "foundation/Report.h"

namespace soundlog {

// Formats one line into a buffer of Room characters (a longer line is cut)
// and writes it to the error log.
template <size_t Room = 400>
[[gnu::format(printf, 1, 2)]] void LogLine(const char* format, ...)
{
    char line[Room];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    ErrorLog::WriteLine(line);
}

} // namespace soundlog
