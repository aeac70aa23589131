// mkdemo: writes the demo data set that the game starts on.
//
//   mkdemo OUTPUT_FOLDER
//
// The folder receives the settings files, the start configuration
// ("start.cfg", and the same as "newgame.cfg"), the TrueType font and the
// archives; "tarrowmere start.cfg" there starts a new game straight in the
// demo level.
#include <cstdio>
#include <string>

#include "tools/kit/demo/DemoData.h"

int main(int argc, char** argv)
{
    // An option is never taken for the folder ("./-x" names a folder -x).
    const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(help ? stdout : stderr, "usage: mkdemo OUTPUT_FOLDER\n");
        return help ? 0 : 2;
    }
    std::string error;
    if (!demo::WriteDemoData(argv[1], &error)) {
        std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
