// Fuzz target: archive files of arbitrary bytes are mounted and merged, and
// every entry is looked up, opened by path and by index, read, sought and
// folder-read, also through the file interface with its loose-file
// fallback; nothing may read or write out of bounds, and nothing may be
// opened outside the game folder.
//
// An input that starts with "HNPK" is one archive. Any other input is
// several: the first byte's low two bits give 2 to 5 archives, then one
// uint16 (little-endian) per archive but the last gives its length, and the
// archives follow one after another.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Receiver : HACallback
{
    int OnFile(const char*, const char*, const BYTE* data, DWORD size, int delivered, int) override
    {
        volatile BYTE sum = 0;
        for (DWORD i = 0; i < size; ++i)
            sum = static_cast<BYTE>(sum + data[i]);
        return delivered >= 200 ? 1 : 0;
    }
    void OnFinished(int) override {}
};

// The archives of the input; each is written as "<n>.dat" in the game folder.
std::vector<std::string> WriteArchives(const uint8_t* data, size_t size)
{
    std::vector<std::pair<const uint8_t*, size_t>> parts;
    if (size >= 4 && std::memcmp(data, "HNPK", 4) == 0) {
        parts.push_back({data, size});
    } else if (size >= 1) {
        const size_t count = size_t(data[0] & 3) + 2;
        size_t at = 1 + 2 * (count - 1);
        if (at > size)
            return {};
        for (size_t i = 0; i + 1 < count; ++i) {
            size_t length = size_t(data[1 + 2 * i]) | size_t(data[2 + 2 * i]) << 8;
            length = std::min(length, size - at);
            parts.push_back({data + at, length});
            at += length;
        }
        parts.push_back({data + at, size - at});
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Names in byte order: the later archive overrides the earlier.
        const std::string name = std::to_string(i) + ".dat";
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f)
            continue;
        if (parts[i].second)
            std::fwrite(parts[i].first, 1, parts[i].second, f);
        std::fclose(f);
        names.push_back(name);
    }
    return names;
}

void ReadAll(HarnelArchive& archive, HANDLE h, std::vector<BYTE>& buffer)
{
    DWORD got = 0;
    for (int round = 0; round < 64; ++round)
        if (!archive.ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got) || got == 0)
            break;
    archive.Seek(h, 1, FILE_BEGIN);
    archive.ReadFile(h, buffer.data(), 100, &got);
    archive.Seek(h, -5, FILE_END);
    archive.ReadFile(h, buffer.data(), 100, &got);
    archive.Seek(h, 40000, FILE_BEGIN);
    archive.ReadFile(h, buffer.data(), 3, &got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::GameFolder::Path();
    const std::vector<std::string> names = WriteArchives(data, size);
    std::vector<BYTE> buffer(70000);
    std::vector<std::string> paths;
    {
        HarnelArchive archive;
        for (const std::string& name : names)
            archive.OpenArchive(name.c_str(), GENERIC_READ);
        const DWORD count = archive.CountFolderEntries(nullptr);
        for (DWORD i = 0; i < count && i < 2000; ++i) {
            const char* folder = archive.GetEntryFolder(i);
            const char* name = archive.GetEntryName(i);
            if (!name)
                continue;
            std::string path = folder ? std::string(folder) + "\\" + name : std::string(name);
            if (paths.size() < 64)
                paths.push_back(path);
            // By path, as the loaders open files.
            HANDLE h = archive.OpenFile(path.c_str(), GENERIC_READ);
            if (h != INVALID_HANDLE_VALUE) {
                ReadAll(archive, h, buffer);
                archive.CloseFile(h);
            }
            if (i < 16) {
                h = archive.OpenByIndex(static_cast<int>(i));
                std::vector<BYTE> whole;
                if (h != INVALID_HANDLE_VALUE) {
                    archive.ReadWhole(h, whole);
                    archive.CloseFile(h);
                }
            }
            archive.FindPath(path.c_str());
            archive.FindEntry(folder, name);
            if (folder && i < 32) {
                archive.FindFolder(folder, false);
                archive.FindFolder(folder, true);
                archive.CountFolderEntries(folder);
                Receiver receiver;
                archive.BatchRead(folder, &receiver, i & 1, nullptr);
                HarnelArchive::BatchPosition position{};
                archive.ReadBatchNow(folder, &receiver, 1, &position, 2);
                // In the background: completed up to this file or polled,
                // and cancelled before the receiver goes.
                int key = -1;
                if (archive.BatchRead(folder, &receiver, 4 | (i & 1), &key) == 3) {
                    if (i & 2)
                        archive.CompleteBatchRead(key, folder, name);
                    for (int n = 0; n < 64 && archive.HasBatchRead(key); ++n) {
                        archive.CheckBatchRead(true);
                        archive.PollBatchReads();
                    }
                    archive.CancelBatchRead(key);
                }
            }
        }
        Receiver receiver;
        archive.BatchRead("", &receiver, 1, nullptr);
        archive.CountFolderEntries("");
        archive.CloseArchives();
    }
    // The same files through the file interface: every "*.dat" of the game
    // folder is mounted, and names no archive holds fall back to loose files.
    if (LHFS::Open()) {
        paths.push_back("0.dat");
        paths.push_back("..\\0.dat");
        for (const std::string& path : paths) {
            void* loaded = nullptr;
            DWORD loadedSize = 0;
            LHFS::LoadFile(path.c_str(), &loaded, &loadedSize);
            HANDLE h = LHFS::CreateFile(path.c_str(), GENERIC_READ);
            if (h != INVALID_HANDLE_VALUE) {
                DWORD got = 0;
                LHFS::ReadFile(h, buffer.data(), 1000, &got);
                LHFS::SetFilePointer(h, -3, nullptr, FILE_END);
                LHFS::GetFileSize(h);
                LHFS::CloseHandle(h);
            }
        }
    }
    LHFS::Close();
    for (const std::string& name : names)
        std::remove(name.c_str());
    return 0;
}
