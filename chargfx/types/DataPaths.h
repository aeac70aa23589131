// Paths that the character files and containers build from their data
// (folder names, layer and picture names) must name files inside the mounted
// data: relative, without drive letters and without ".." components.
#pragma once

#include <cstring>

inline bool IsRelativeDataPath(const char* npPath)
{
    if (!npPath || !*npPath || npPath[0] == '\\' || npPath[0] == '/' || std::strchr(npPath, ':'))
        return false;
    const char* part = npPath;
    for (const char* p = npPath;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*p == 0)
                return true;
            part = p + 1;
        }
    }
}
