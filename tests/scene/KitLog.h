// Test kit: captures what Report writes, through a log file in a fresh
// folder (no message boxes), every line of it: the log's thinning by rate
// is off while it captures, as tests count the lines they cause.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Report.h"
#include "tests/scene/KitBitmaps.h"

namespace scenekit {

class LogCapture {
public:
    LogCapture()
    {
        _path = MakeTempDir() + "/log.txt";
        _savedFlags = ErrorLog::GetFlags();
        ErrorLog::SetLogFile(_path.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
        ErrorLog::SetThinning(false);
    }
    ~LogCapture()
    {
        ErrorLog::SetThinning(true);
        ErrorLog::CloseLogFile();
        ErrorLog::SetFlags(_savedFlags);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::ifstream in(_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }

private:
    std::string _path;
    uint8_t _savedFlags = 0;
};

} // namespace scenekit
