// hnpk: makes, lists and unpacks the game's "HNPK" archives.
//
//   hnpk pack FOLDER OUT.dat     every file below FOLDER, paths relative to it
//   hnpk list A.dat              size, stored size and path of every entry
//   hnpk extract A.dat DIR       every entry as a file below DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/ToolUsage.h"

namespace {

void PrintUsage(FILE* out)
{
    std::fprintf(out,
                 "usage:\n"
                 "  hnpk pack FOLDER OUT.dat\n"
                 "  hnpk list A.dat\n"
                 "  hnpk extract A.dat DIR\n");
}

int Usage()
{
    PrintUsage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (kit::AsksForHelp(argc, argv)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "pack" && argc == 4)
    {
        if (!kit::PackFolder(argv[2], argv[3], &error))
        {
            std::fprintf(stderr, "hnpk: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "list" && argc == 3)
    {
        std::vector<kit::ArchiveListing> entries;
        if (!kit::ListArchive(argv[2], &entries, &error))
        {
            std::fprintf(stderr, "hnpk: %s\n", error.c_str());
            return 1;
        }
        for (const kit::ArchiveListing& e : entries)
            std::printf("%10u %10u %s\n", e.size, e.storedSize, e.path.c_str());
        return 0;
    }
    if (command == "extract" && argc == 4)
    {
        if (!kit::ExtractArchive(argv[2], argv[3], &error))
        {
            std::fprintf(stderr, "hnpk: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
