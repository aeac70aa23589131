#include "platform/files/ShellFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the thread's last look for the documents folder found none.
thread_local std::string t_documentsProblem;

BOOL NoDocumentsFolder(std::string why)
{
    t_documentsProblem = std::move(why);
    return FALSE;
}

} // namespace

BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create, DWORD size)
{
    t_documentsProblem.clear();
    if (path == nullptr || size == 0 || csidl != CSIDL_PERSONAL)
        return FALSE;
    std::string folder;
    // A relative XDG_DOCUMENTS_DIR or HOME names no folder (the game runs in
    // its data folder, the veteran installer in the checkout): it is not used.
    const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
    if (xdg != nullptr && *xdg == '/')
    {
        folder = xdg;
    }
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == 0)
            return NoDocumentsFolder("HOME is not set");
        if (*home != '/')
            return NoDocumentsFolder(std::string("HOME (") + home + ") is not an absolute path");
        folder = home;
        if (folder.back() != '/')
            folder += '/';
        folder += "Documents";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.size() + 1 > size)
        return NoDocumentsFolder(folder + " is too long a path");

    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
    {
        if (!create)
            return NoDocumentsFolder(folder + " does not exist");
        if (mkdir(folder.c_str(), 0755) != 0)
        {
            const int error = errno;
            const std::string parent = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
            struct stat above;
            if (error == ENOENT && stat(parent.c_str(), &above) != 0)
                return NoDocumentsFolder(folder + " cannot be made: there is no folder " + parent);
            return NoDocumentsFolder(folder + " cannot be made: " + std::strerror(error));
        }
    }
    else if (!S_ISDIR(info.st_mode))
    {
        return NoDocumentsFolder(folder + " is not a folder");
    }
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return TRUE;
}

const char* DocumentsFolderProblem()
{
    return t_documentsProblem.c_str();
}

namespace {

// A folder of the calling user, made with mode 0700 when missing (with make).
// A base folder may be reached through a symbolic link; the private folder
// itself may not, and is set to mode 0700.
bool UsableFolder(const std::string& folder, bool make, bool isPrivate)
{
    struct stat info;
    auto look = [&] { return (isPrivate ? lstat(folder.c_str(), &info) : stat(folder.c_str(), &info)) == 0; };
    if (!look()) {
        if (!make || mkdir(folder.c_str(), 0700) != 0 || !look())
            return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    if (isPrivate && (info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

bool IsAbsolute(const char* text) { return text != nullptr && text[0] == '/'; }

std::string WithoutTrailingSlashes(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The user's own folder in the temporary folder, which other users may
// write into: made with mode 0700 in a folder that exists, and taken only
// when it is a real folder of the user (not a link another user left in
// its place), set to mode 0700.
bool UsableTemporaryUserFolder(const std::string& folder)
{
    struct stat above;
    const std::string parent = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
    return stat(parent.c_str(), &above) == 0 && S_ISDIR(above.st_mode) && UsableFolder(folder, true, true);
}

} // namespace

BOOL GetPrivateFolderA(LPCSTR name, LPSTR path, DWORD size)
{
    if (name == nullptr || *name == 0 || std::strchr(name, '/') || std::strchr(name, '\\') ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || path == nullptr || size == 0)
        return FALSE;
    std::string bases[3];
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsAbsolute(runtime))
        bases[0] = WithoutTrailingSlashes(runtime);
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (IsAbsolute(cache)) {
        bases[1] = WithoutTrailingSlashes(cache);
    } else {
        const char* home = std::getenv("HOME");
        if (IsAbsolute(home))
            bases[1] = WithoutTrailingSlashes(home) + (std::strlen(home) > 1 ? "/.cache" : ".cache");
    }
    const std::string temporary = TemporaryUserFolder();
    bases[2] = temporary;
    for (int i = 0; i < 3; ++i) {
        if (bases[i].empty())
            continue;
        // The runtime folder must exist already; a missing cache folder is
        // made; the user's folder in the temporary folder is private itself.
        if (i == 2 ? !UsableTemporaryUserFolder(bases[i]) : !UsableFolder(bases[i], i == 1, false))
            continue;
        const std::string folder = (bases[i] == "/" ? std::string() : bases[i]) + "/" + name;
        if (!UsableFolder(folder, true, true))
            continue;
        std::string text = folder + "/";
        for (char& c : text)
            if (c == '/')
                c = '\\';
        if (text.size() + 1 > size)
            return FALSE;
        std::memcpy(path, text.c_str(), text.size() + 1);
        return TRUE;
    }
    return FALSE;
}

std::string TemporaryUserFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = IsAbsolute(tmp) ? WithoutTrailingSlashes(tmp) : std::string("/tmp");
    return (base == "/" ? std::string() : base) + "/tarrowmere-" + std::to_string(geteuid());
}

BOOL PrivateFolderHold::Take(LPCSTR name, LPSTR path, DWORD size)
{
    Release();
    if (name == nullptr || path == nullptr || size == 0)
        return FALSE;
    constexpr int kMaxFolders = 16;
    for (int i = 1; i <= kMaxFolders; ++i) {
        const std::string folderName = i == 1 ? std::string(name) : std::string(name) + "." + std::to_string(i);
        if (!GetPrivateFolderA(folderName.c_str(), path, size))
            return FALSE;
        // The lock file sits beside the folder: its path without the trailing separator.
        std::string lockPath = path;
        lockPath.pop_back();
        for (char& c : lockPath)
            if (c == '\\')
                c = '/';
        lockPath += ".lock";
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            continue;
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        lock = fd;
        return TRUE;
    }
    path[0] = 0;
    return FALSE;
}

void PrivateFolderHold::Release()
{
    if (lock >= 0) {
        close(lock);
        lock = -1;
    }
}
