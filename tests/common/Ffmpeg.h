// Media fixtures made by the ffmpeg command line, for the tests of the video
// path. Header-only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"

namespace testkit {

// True when the ffmpeg command can be run.
inline bool HaveFfmpeg()
{
    return std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

// Runs ffmpeg with the input and codec arguments, writing the file `name` in a
// scratch folder, and returns the file's bytes; empty when ffmpeg fails.
inline std::vector<uint8_t> FfmpegBytes(const std::string& name, const std::string& arguments)
{
    TempFolder folder("ffmpeg");
    if (folder.path.empty())
        return {};
    const std::string out = folder / name;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return ReadFileBytes(out);
}

} // namespace testkit
