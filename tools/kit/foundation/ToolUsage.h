// The command-line tools' answer to a request for their usage: a single
// argument "--help" (or "-h") prints the usage on standard output and ends
// the tool with 0; a call the tool cannot take prints it on standard error
// and ends with 2.
#pragma once

#include <cstring>

namespace kit {

inline bool AsksForHelp(int argc, char** argv)
{
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

} // namespace kit
