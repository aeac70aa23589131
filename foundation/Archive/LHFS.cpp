#include "foundation/Archive/LHFS.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Report.h"

namespace {

// Loose files opened beside the archives: our handle -> the system file.
struct LooseFiles
{
    std::mutex mutex;
    std::unordered_map<HANDLE, HANDLE> files;

    HANDLE Find(HANDLE handle)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = files.find(handle);
        return it == files.end() ? INVALID_HANDLE_VALUE : it->second;
    }
};

LooseFiles& Loose()
{
    static LooseFiles loose;
    return loose;
}

// The shared whole-file buffer.
BYTE* gSharedBuffer = nullptr;
DWORD gSharedSize = 0;

bool EnsureSharedBuffer(DWORD size)
{
    if (gSharedBuffer && gSharedSize >= size)
        return true;
    std::free(gSharedBuffer);
    gSharedBuffer = static_cast<BYTE*>(std::malloc(size ? size : 1));
    gSharedSize = gSharedBuffer ? size : 0;
    return gSharedBuffer != nullptr;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Whether a name may be opened as a loose file: it must stay inside the game
// folder (the working folder), so drive letters, ".." components and
// absolute names of other folders are refused. An absolute name inside the
// game folder (a path built from the current folder) is accepted.
bool StaysInGameFolder(const char* npName)
{
    if (IsSeparator(npName[0]))
    {
        char folder[1024];
        const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
        if (length == 0 || length >= sizeof(folder))
            return false;
        size_t n = length;
        while (n > 0 && IsSeparator(folder[n - 1]))
            --n;
        for (size_t i = 0; i < n; ++i)
            if (!(IsSeparator(folder[i]) ? IsSeparator(npName[i]) : npName[i] == folder[i]))
                return false;
        if (!IsSeparator(npName[n]))
            return false;
        npName += n + 1;
    }
    const char* part = npName;
    for (const char* p = npName;; ++p)
    {
        if (*p == ':')
            return false;
        if (*p == '\\' || *p == '/' || *p == 0)
        {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*p == 0)
                return true;
            part = p + 1;
        }
    }
}

} // namespace

bool LHFS::StaysInGameFolder(const char* npName)
{
    return npName && ::StaysInGameFolder(npName);
}

HarnelArchive& LHFS::GetArchive()
{
    static HarnelArchive archive;
    return archive;
}

namespace {

// The folder the game runs in, for the lines that name a data archive.
std::string GameFolder()
{
    std::error_code failed;
    const std::string folder = std::filesystem::current_path(failed).string();
    return failed ? std::string(".") : folder;
}

// Why an archive could not be mounted, from its error code, and what
// restores a damaged one.
std::string MountFailureReason(DWORD error)
{
    switch (error)
    {
    case ERROR_BAD_FORMAT:
        return "it is damaged (cut short, emptied or overwritten: it does not read as an archive); "
               "./run.sh sets a damaged demo file aside and writes it anew";
    case ERROR_ACCESS_DENIED:
        return "the game may not read it";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "there is not enough memory for its directory";
    default:
        return "error " + std::to_string(error);
    }
}

bool SameName(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool LHFS::Open(const char* npName, int flag)
{
    HarnelArchive& archive = GetArchive();
    std::vector<HarnelArchive::MountFailure> failed;
    const DWORD mounted = archive.MountAll(&failed);
    const bool named = npName && *npName;
    // Whether the archive the data needs is there and mounted.
    bool usable = true;
    if (named && GetFileAttributesA(npName) == INVALID_FILE_ATTRIBUTES)
    {
        usable = false;
        // Started in another folder than its data's: say what is missing where.
        std::string line = "ERROR: The data archive \"";
        line += npName;
        line += "\" is not in \"" + GameFolder();
        line += "\", the folder the game was started in: start the game in its data folder";
        Report(line.c_str(), true);
    }
    // The archive the data needs is said first, with what restores it.
    for (const HarnelArchive::MountFailure& failure : failed)
    {
        if (!named || !SameName(failure.name, npName))
            continue;
        usable = false;
        std::string line = "ERROR: The data archive \"" + failure.name + "\" in \"" + GameFolder() +
                           "\", which the game cannot start without, cannot be read: " +
                           MountFailureReason(failure.error);
        Report(line.c_str(), true);
    }
    for (const HarnelArchive::MountFailure& failure : failed)
        if (!named || !SameName(failure.name, npName))
            LogFormat("ERROR/WARNING: HarnelArchive: Cannot read file \"%s\": %s", failure.name.c_str(),
                      MountFailureReason(failure.error).c_str());
    if (mounted != 0)
        return false;
    DWORD n = archive.GetLargestFileSize();
    if (n == 0)
    {
        // Said only when no archive the data needs was named as missing.
        if (usable)
            Report("Buffer doesn't contain any files with data.", true);
        return false;
    }
    if (n == 0xFFFFFFFFu)
    {
        Report("Error while getting biggest file size.", true);
        return false;
    }
    // The buffer starts at the largest file LoadFile takes at most: an entry
    // may claim a size hundreds of times its stored bytes, and LoadFile grows
    // the buffer to the real size of what it reads.
    if (!EnsureSharedBuffer(n < kMaxLoadFileSize ? n : kMaxLoadFileSize))
    {
        Report("Can't alloc memory in LHFS::Open", true);
        return false;
    }
    return usable;
}

bool LHFS::Close()
{
    std::free(gSharedBuffer);
    gSharedBuffer = nullptr;
    gSharedSize = 0;
    {
        LooseFiles& loose = Loose();
        std::lock_guard<std::mutex> lock(loose.mutex);
        for (auto& item : loose.files)
            ::CloseHandle(item.second);
        loose.files.clear();
    }
    return GetArchive().CloseArchives();
}

HANDLE LHFS::CreateFile(const char* npName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES npSecurity,
                        DWORD disposition, DWORD flags)
{
    if (!npName || !*npName)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (access & (GENERIC_WRITE | GENERIC_ALL))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HarnelArchive& archive = GetArchive();
    HANDLE handle = archive.OpenFile(npName, GENERIC_READ);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return INVALID_HANDLE_VALUE;

    // Not archived: a loose file beside the archives, never outside the game folder.
    if (!StaysInGameFolder(npName))
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = ::CreateFileA(npName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    handle = NewArchiveHandle();
    LooseFiles& loose = Loose();
    try
    {
        std::lock_guard<std::mutex> lock(loose.mutex);
        loose.files.emplace(handle, file);
    }
    catch (...)
    {
        ::CloseHandle(file);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool LHFS::CloseHandle(HANDLE handle)
{
    LooseFiles& loose = Loose();
    {
        std::lock_guard<std::mutex> lock(loose.mutex);
        auto it = loose.files.find(handle);
        if (it != loose.files.end())
        {
            HANDLE file = it->second;
            loose.files.erase(it);
            return ::CloseHandle(file) != FALSE;
        }
    }
    return GetArchive().CloseFile(handle);
}

bool LHFS::ReadFile(HANDLE handle, void* npBuffer, DWORD count, DWORD* npRead, LPOVERLAPPED npOverlapped)
{
    HANDLE file = Loose().Find(handle);
    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD got = 0;
        BOOL ok = ::ReadFile(file, npBuffer, count, &got, nullptr);
        if (npRead)
            *npRead = got;
        return ok != FALSE;
    }
    return GetArchive().ReadFile(handle, npBuffer, count, npRead);
}

bool LHFS::WriteFile(HANDLE handle, const void* npData, DWORD count, DWORD* npWritten)
{
    if (npWritten)
        *npWritten = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

DWORD LHFS::SetFilePointer(HANDLE handle, LONG distance, LONG* npHigh, DWORD method)
{
    HANDLE file = Loose().Find(handle);
    if (file != INVALID_HANDLE_VALUE)
        return ::SetFilePointer(file, distance, nullptr, method);
    return GetArchive().Seek(handle, distance, method);
}

DWORD LHFS::GetFileSize(HANDLE handle, DWORD* npHigh)
{
    if (npHigh)
        *npHigh = 0;
    HANDLE file = Loose().Find(handle);
    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD high = 0;
        DWORD size = ::GetFileSize(file, &high);
        if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
            return INVALID_FILE_SIZE;
        // Files of 4 GB and more cannot be addressed through this interface.
        if (high != 0)
        {
            SetLastError(ERROR_NOT_SUPPORTED);
            return INVALID_FILE_SIZE;
        }
        return size;
    }
    return GetArchive().GetFileSize(handle);
}

bool LHFS::LoadFile(const char* npName, void** npData, DWORD* npSize)
{
    if (!npData || !npSize)
        return false;
    HANDLE handle = CreateFile(npName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(handle, nullptr);
    if (size != INVALID_FILE_SIZE && size > kMaxLoadFileSize)
    {
        CloseHandle(handle);
        char line[400];
        std::snprintf(line, sizeof line, "ERROR: %.300s is larger than the %u bytes a picture or font may have: not read",
                      npName, unsigned(kMaxLoadFileSize));
        ErrorLog::WriteLine(line);
        return false;
    }
    // The buffer follows the file's real size, never the archive's claim.
    if (size == INVALID_FILE_SIZE || !EnsureSharedBuffer(size))
    {
        CloseHandle(handle);
        return false;
    }
    DWORD got = 0;
    bool ok = ReadFile(handle, gSharedBuffer, size, &got, nullptr);
    CloseHandle(handle);
    *npSize = size;
    *npData = gSharedBuffer;
    return ok && got == size;
}

bool LHFS::QueueBatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey)
{
    return GetArchive().BatchRead(npPath, npReceiver, flags, npKey) == 1;
}

bool LHFS::CancelBatchRead(int key)
{
    return GetArchive().CancelBatchRead(key);
}

bool LHFS::CompleteBatchRead(int key, const char* npPath)
{
    return GetArchive().CompleteBatchReadByPath(key, npPath);
}

bool LHFS::PollBatchReads()
{
    return GetArchive().PollBatchReads();
}
