// Fuzz target: an archive file of arbitrary bytes is mounted and every entry
// read, sought and folder-read; nothing may read or write out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"

namespace {

const std::string& ArchivePath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/tm_fuzz_archive_" + std::to_string(getpid()) + ".dat";
    }();
    return path;
}

struct Receiver : HACallback
{
    int OnFile(const char*, const char*, const BYTE* data, DWORD size, int, int) override
    {
        volatile BYTE sum = 0;
        for (DWORD i = 0; i < size; ++i)
            sum = static_cast<BYTE>(sum + data[i]);
        return 0;
    }
    void OnFinished(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(ArchivePath().c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    HarnelArchive archive;
    if (archive.OpenArchive(ArchivePath().c_str(), GENERIC_READ) == 0)
    {
        std::vector<BYTE> buffer(70000);
        const DWORD count = archive.CountFolderEntries(nullptr);
        for (DWORD i = 0; i < count && i < 2000; ++i)
        {
            HANDLE h = archive.OpenByIndex(static_cast<int>(i));
            if (h == INVALID_HANDLE_VALUE)
                continue;
            DWORD got = 0;
            for (int round = 0; round < 64; ++round)
                if (!archive.ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got) || got == 0)
                    break;
            archive.Seek(h, 1, FILE_BEGIN);
            archive.ReadFile(h, buffer.data(), 100, &got);
            archive.Seek(h, -5, FILE_END);
            archive.ReadFile(h, buffer.data(), 100, &got);
            archive.CloseFile(h);
            const char* folder = archive.GetEntryFolder(i);
            const char* name = archive.GetEntryName(i);
            if (name)
                archive.FindEntry(folder, name);
        }
        Receiver receiver;
        archive.BatchRead("", &receiver, 1, nullptr);
        archive.CountFolderEntries("");
    }
    archive.CloseArchives();
    std::remove(ArchivePath().c_str());
    return 0;
}
