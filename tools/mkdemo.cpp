// mkdemo: writes the demo data set that the game starts on.
//
//   mkdemo OUTPUT_FOLDER
//   mkdemo --check FOLDER FILE...
//
// The folder receives the settings files, the start configuration
// ("start.cfg", and the same as "newgame.cfg"), the TrueType font and the
// archives; "tarrowmere start.cfg" there starts a new game straight in the
// demo level.
//
// --check tells which of the FILEs (paths relative to FOLDER) no longer open
// as what the game reads them as (demo::CheckDemoFile): each such path is
// written to standard output followed by a zero byte, and why to standard
// error. The exit code is 0 when the files could be checked, damaged or not.
#include <cstdio>
#include <string>

#include "tools/kit/demo/DemoData.h"

namespace {

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: mkdemo OUTPUT_FOLDER\n"
                      "       mkdemo --check FOLDER FILE...\n");
}

} // namespace

int main(int argc, char** argv)
{
    // An option is never taken for the folder ("./-x" names a folder -x).
    const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--check") {
        for (int i = 3; i < argc; ++i) {
            std::string why;
            if (demo::CheckDemoFile(argv[2], argv[i], &why))
                continue;
            std::fprintf(stderr, "mkdemo: %s\n", why.c_str());
            std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, stdout);
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc != 2 || argv[1][0] == '-') {
        PrintUsage(stderr);
        return 2;
    }
    std::string error;
    if (!demo::WriteDemoData(argv[1], &error)) {
        std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
