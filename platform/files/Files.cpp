/*
 * Gives Windows-style file calls on top of POSIX descriptors. Names first pass through Resolve,
 * which turns backslashes into slashes and finds existing entries without regard to case; errno
 * values then become Windows error codes through ErrorFromErrno and SetLastError. Open files and
 * searches live in the handle table as shared objects, so a call looks its handle up and holds the
 * object while it works. Whole-file writes go to a copy beside the target that is renamed over it,
 * and the stale-copy functions remove what interrupted writes left, which belongs before this
 * process starts writing.
 */
#include "platform/files/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/threads/HandleTable.h"
#include "platform/threads/Sync.h"

using namespace platform_detail;

namespace {

// ---------------------------------------------------------------------------
// Path resolution

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Folds only the ASCII letters, whatever the locale; other bytes, such as those of UTF-8
// sequences, must match exactly.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (FoldCase(*a) != FoldCase(*b))
            return false;
    // The loop stops at the first terminator, so the strings are equal only when both end here:
    // "save" against "save1" compares the terminator with '1' and fails.
    return *a == *b;
}

bool IsDirectory(const std::string& path)
{
    struct stat info{};
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path)
{
    struct stat info{};
    // lstat looks at the entry itself, so a link whose target is missing still counts.
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // An empty folder stands for the current one, and the name must stay bare: a slash put before
    // it would make it start at the root.
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The name within the folder that matches without regard to case: the exact
// name when it exists, otherwise the smallest matching name in byte order.
// Empty when nothing matches.
std::string FindEntry(const std::string& folder, const std::string& name)
{
    std::string exact = Join(folder, name);
    struct stat info{};
    // With lstat a link without a target still counts as an existing entry and keeps its exact
    // name.
    if (lstat(exact.c_str(), &info) == 0)
        return name;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::string();
    std::string best;
    while (dirent* entry = readdir(dir)) {
        // readdir gives no fixed order, so the smallest name is kept to make the choice
        // repeatable: of "Save.dat" and "SAVE.DAT" the second wins, because 'A' sorts before 'a'.
        if (EqualNoCase(entry->d_name, name.c_str()) && (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0))
            best = entry->d_name;
    }
    closedir(dir);
    return best;
}

// A path taken apart at either kind of separator. The separators themselves are dropped; the two
// flags keep what the parts can no longer tell.
struct SplitPath {
    bool absolute = false;
    bool trailingSeparator = false;
    std::vector<std::string> parts;
};

SplitPath Split(const char* path)
{
    SplitPath split;
    if (!path || !*path)
        return split;
    split.absolute = IsSeparator(path[0]);
    std::string current;
    const char* p = path;
    for (; *p; ++p) {
        if (IsSeparator(*p)) {
            // Empty pieces are skipped, so a run of separators counts as one: "a//b" gives "a" and
            // "b".
            if (!current.empty())
                split.parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // component is collected.
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        split.parts.push_back(std::move(current));
    // p stands on the terminator here, and the path is known not to be empty, so p[-1] is its last
    // character. A lone "/" has no parts and is described by absolute alone.
    split.trailingSeparator = IsSeparator(p[-1]) && !split.parts.empty();
    return split;
}

std::string Resolve(const char* path)
{
    // Works from left to right, matching each component inside the folder resolved so far. With
    // "data" on disk and nothing called "New" in it, "Data\New\File.txt" becomes
    // "data/New/File.txt": the missing tail keeps the caller's spelling, so new files get the name
    // that was asked for.
    SplitPath split = Split(path);
    // When the path exists exactly as written, every component is an exact
    // match, which always wins: no folder needs to be listed.
    std::string direct = path ? path : "";
    std::replace(direct.begin(), direct.end(), '\\', '/');
    struct stat info{};
    if (!direct.empty() && lstat(direct.c_str(), &info) == 0)
        return direct;
    std::string resolved = split.absolute ? "/" : "";
    bool searching = true; // false once a component does not exist
    for (const std::string& part : split.parts) {
        // "." and ".." are passed on as written, which leaves it to the system to follow them,
        // through links too. After a missing component no further folder is searched.
        if (part == "." || part == ".." || !searching) {
            resolved = Join(resolved, part);
            continue;
        }
        std::string found = IsDirectory(resolved.empty() ? "." : resolved) ? FindEntry(resolved, part) : std::string();
        if (found.empty()) {
            searching = false;
            found = part;
        }
        resolved = Join(resolved, found);
    }
    // The separator is kept because CreateFileA, WriteWholeFile and RemoveStaleFileCopies
    // recognise a folder name by it.
    if (split.trailingSeparator)
        resolved += '/';
    return resolved;
}

// The folder part of a resolved path ("" for the current folder).
std::string ParentOf(const std::string& resolved)
{
    std::string path = resolved;
    // Trailing slashes are removed first, or "data/saves/" would yield itself instead of "data".
    // The size test keeps a lone "/" whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    // A bare name yields ".", which stat accepts as it stands. "/save.dat" yields "/", and
    // "data/save.dat" yields "data".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ---------------------------------------------------------------------------
// Error codes

DWORD ErrorFromErrno(int error, const std::string& resolved)
{
    // The path is used only to tell the two kinds of ENOENT apart; callers that have just a
    // descriptor pass an empty string. IsDirectory may change errno, so the value to translate
    // comes in as an argument.
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        // A missing folder on the way is a missing path, not a missing file.
        return (!resolved.empty() && !IsDirectory(ParentOf(resolved))) ? ERROR_PATH_NOT_FOUND
                                                                        : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ENXIO: // a pipe without a reader, a device without its driver
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// Sets the error and returns FALSE, so a caller can do both in one return statement. Functions
// that return bool use it too, as FALSE converts to false.
BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// ---------------------------------------------------------------------------
// Open files and searches

struct FileObject final : KernelObject {
    FileObject() : KernelObject(ObjectKind::File) {}
    // The descriptor belongs to this object and is closed with the last shared pointer to it. A
    // transfer holds such a pointer, so the descriptor stays open until the transfer is done, even
    // when the handle is closed meanwhile.
    ~FileObject() override
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    // The access asked for at opening, checked by FileForTransfer before a transfer. It can be
    // narrower than what the descriptor allows.
    bool canRead = false;
    bool canWrite = false;
};

// The results are a snapshot taken by FindFirstFileA, so files made or deleted later do not
// disturb the search. next is the index of the entry that FindNextFileA hands out.
struct SearchObject final : KernelObject {
    SearchObject() : KernelObject(ObjectKind::Search) {}
    std::vector<WIN32_FIND_DATAA> results;
    size_t next = 0;
};

// Looks up a handle and checks that it is a file. On null the last error is already set, so
// callers just return their failure value.
std::shared_ptr<FileObject> FindFile(HANDLE handle)
{
    auto file = FindHandleAs<FileObject>(handle, ObjectKind::File);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

FILETIME ToFileTime(const timespec& time)
{
    // 100-nanosecond intervals since 1601-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    // The unsigned sum also works for times before 1970: a tv_sec of -1 wraps round and comes out
    // as 11644473599 seconds. Second 0 gives 116444736000000000 ticks, and a part below 100
    // nanoseconds is dropped.
    uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ull +
                     static_cast<uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD AttributesOf(const struct stat& info)
{
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only follows the owner's write bit alone, which matches the 0444 mode that CreateFileA
    // gives to new read-only files.
    if (!(info.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands only by itself, when no other attribute applies.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool FillFindData(const std::string& fullPath, const char* name, WIN32_FIND_DATAA& data)
{
    struct stat info{};
    // stat needs the target, so a link that leads nowhere is refused here, as is a name of
    // MAX_PATH characters or more, before the strcpy below. Callers simply leave such entries out.
    if (stat(fullPath.c_str(), &info) != 0 || std::strlen(name) >= MAX_PATH)
        return false;
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = AttributesOf(info);
    // A link is told apart: whoever removes or rewrites what it lists must
    // not reach through one into a folder elsewhere.
    struct stat own{};
    // The other attributes, the size and the times still describe the target. NORMAL is cleared
    // because it may not stand beside another attribute.
    if (lstat(fullPath.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
        data.dwFileAttributes = (data.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT;
    // The POSIX stat structure has no creation time, so the time of the last change to the
    // contents is given instead.
    data.ftCreationTime = ToFileTime(info.st_mtim);
    data.ftLastAccessTime = ToFileTime(info.st_atim);
    data.ftLastWriteTime = ToFileTime(info.st_mtim);
    uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
    // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) give a high part of 1 and
    // a low part of 1073741824.
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::strcpy(data.cFileName, name);
    return true;
}

// '*' matches any run of characters, '?' any one character; letters match
// without regard to case.
bool WildcardMatch(const char* pattern, const char* name)
{
    // Remembers the last '*' and where its run ends at present. On a mismatch the run grows by one
    // character and matching resumes behind the star: "*ab" against "aab" fails at the second 'a',
    // restarts there and succeeds. Only the last star has to be retried, since a longer run for an
    // earlier one could not help.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match the empty
    // run.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool NameMatches(const std::string& pattern, const char* name)
{
    // "*.*" means all names, those without a dot included, which the plain matcher would refuse.
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (WildcardMatch(pattern.c_str(), name))
        return true;
    // As on Windows, "name.*" also finds a "name" without any extension.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && !std::strchr(name, '.'))
        return WildcardMatch(pattern.substr(0, pattern.size() - 2).c_str(), name);
    return false;
}

std::string ToBackslashes(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Copies a result the way the folder queries do: the length without the
// terminator, or the size needed when the buffer is too small.
DWORD CopyOut(const std::string& text, DWORD bufferLength, LPSTR buffer)
{
    // Nothing is written when the text does not fit. The five characters "\tmp\" need a buffer of
    // 6: a length of 5 returns 6, and a length of 6 returns 5. A result below the given length
    // therefore goes with a text that fits.
    if (!buffer || bufferLength < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// ---------------------------------------------------------------------------
// New files beside a file

constexpr const char kCopyMark[] = ".tmp.";

// Makes a new, empty file beside `path` ("<path>.tmp.<process>.<n>"), never
// through a link; its descriptor (opened with the access flags), or -1 with
// errno set.
int CreateCopyBeside(const std::string& path, int accessFlags, mode_t mode, std::string* npCopy)
{
    // Shared by the whole process and counted atomically, so two threads that write at once get
    // different names.
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 100; ++tries) {
        // The first copy of "data/save.dat" made by process 1234 is "data/save.dat.tmp.1234.0".
        // CopyOwner reads this form back, so the two must change together.
        std::string copy = path + kCopyMark + std::to_string(static_cast<long>(getpid())) + "." +
                           std::to_string(counter.fetch_add(1));
        int fd;
        do {
            // O_EXCL makes the call fail when the name is taken, by a link too, so the file behind
            // the descriptor is new. It lies in the same folder as the target, which lets a later
            // rename work within one file system.
            fd = open(copy.c_str(), accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            *npCopy = std::move(copy);
            return fd;
        }
        if (errno != EEXIST) // a name left by an earlier process of the same number: the next one
            return -1;
    }
    // Set again so that the caller finds the reason in errno after the last try.
    errno = EEXIST;
    return -1;
}

// Puts a new, empty plain file in the place of what `path` names (a link, or
// a file with other names) in one step; what was there before is not
// changed. Its descriptor, or -1 with errno set.
int ReplaceWithNewFile(const std::string& path, int flags, mode_t mode)
{
    std::string copy;
    // The creation flags are taken out because CreateCopyBeside adds the ones it needs; the access
    // flags stay, as the descriptor is handed to the caller.
    const int fd = CreateCopyBeside(path, flags & ~(O_CREAT | O_EXCL | O_TRUNC), mode, &copy);
    if (fd < 0)
        return -1;
    if (rename(copy.c_str(), path.c_str()) != 0) {
        // close and unlink may overwrite errno, so the reason for the failed rename is kept and
        // put back.
        const int error = errno;
        close(fd);
        unlink(copy.c_str());
        errno = error;
        return -1;
    }
    // The descriptor refers to the file and not to its name, so it stays valid after the rename.
    return fd;
}

// The number of the process that made a copy of the file named `base` (the
// text after the mark, "<process>.<n>"); 0 when the name is no such copy.
pid_t CopyOwner(const char* name, const std::string& base)
{
    // sizeof counts the terminator, which is not part of the mark.
    const size_t mark = sizeof kCopyMark - 1;
    // The second comparison runs only when the name begins with the whole base, so name +
    // base.size() is still within the string. For the base "save.dat", the name
    // "save.dat.tmp.1234.0" gives 1234.
    if (std::strncmp(name, base.c_str(), base.size()) != 0 || std::strncmp(name + base.size(), kCopyMark, mark) != 0)
        return 0;
    const char* p = name + base.size() + mark;
    long long owner = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        owner = owner * 10 + (*p - '0');
        // Tested after each digit, so a long row of digits is refused before owner can overflow.
        if (owner > INT_MAX)
            return 0;
    }
    // The process number must have a digit and be followed by a dot and at least one more
    // character; the loop below then accepts digits only.
    if (digits == 0 || *p != '.' || !p[1])
        return 0;
    for (++p; *p; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return static_cast<pid_t>(owner);
}

} // namespace

std::string ResolvePath(const char* path)
{
    return Resolve(path);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    // Runs in stages: check the arguments, resolve the name, open without emptying, replace a link
    // or a shared file where needed, refuse what is not a regular file, and only then empty it.
    // The unnamed parameters for sharing, security attributes and the template have no effect.
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // With neither access requested the file is opened for reading, but both flags stay false: the
    // size can be asked for, while FileForTransfer refuses to move data.
    bool canRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool canWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // Without blocking: a named pipe would wait for a writer (or a reader)
    // for ever. Only regular files are kept (below), which never block.
    int flags = O_CLOEXEC | O_NONBLOCK;
    flags |= canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;

    int openFlags;
    switch (creationDisposition) {
    case CREATE_NEW:
        openFlags = O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        openFlags = O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        openFlags = 0;
        break;
    case OPEN_ALWAYS:
        openFlags = O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // Emptying an existing file needs write access. CREATE_ALWAYS has no such demand and gets
        // a new file further down instead.
        if (!canWrite) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        openFlags = O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    std::string path = Resolve(fileName);
    if (!path.empty() && path.back() == '/') {
        // A name that ends with a separator names a folder, which cannot be opened.
        SetLastError(IsDirectory(path) ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // The mode applies only to files made by this call, less the process's umask. A read-only file
    // can still be written through the descriptor that created it, because the mode is checked at
    // later openings.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Whatever may create or empty a file never goes through a link in its
    // place: what a link points to (a save folder received from someone
    // else may hold one under any of the game's file names) is not the
    // game's to change. The link is replaced by a new plain file instead.
    const bool creating = creationDisposition != OPEN_EXISTING;
    if (creating)
        flags |= O_NOFOLLOW;
    // These two dispositions promise an empty file. OPEN_ALWAYS may create one but keeps contents
    // that are there.
    const bool emptying = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    bool existed = false;
    bool fresh = false; // made by this call: nothing to empty
    int fd;
    if (openFlags & O_CREAT) {
        // Create exclusively first, so we know whether the file was there.
        do {
            fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        } while (fd < 0 && errno == EINTR);
        fresh = fd >= 0;
        // The name is taken, so it is opened again without creating. A link also ends up here: the
        // exclusive attempt reports EEXIST, and this second one reports ELOOP because of
        // O_NOFOLLOW.
        if (fd < 0 && errno == EEXIST && !(openFlags & O_EXCL)) {
            existed = true;
            do {
                fd = open(path.c_str(), flags, mode);
            } while (fd < 0 && errno == EINTR);
        }
    } else {
        // Emptied below, once it is known to be a plain file of its own.
        do {
            // O_TRUNC is held back, as it would destroy the contents before the checks on links,
            // other names and file type.
            fd = open(path.c_str(), flags | (openFlags & ~O_TRUNC), mode);
        } while (fd < 0 && errno == EINTR);
        existed = true;
    }
    struct stat info{};
    if (fd < 0 && errno == ELOOP && creating && creationDisposition != CREATE_NEW) {
        // ELOOP can also come from links that run in a circle among the folders on the way. Only a
        // link in the last place is replaced; in the other case the error is set again, since the
        // lstat in IsLink may have changed it.
        if (IsLink(path)) {
            fd = ReplaceWithNewFile(path, flags, mode);
            fresh = fd >= 0;
        } else {
            errno = ELOOP;
        }
    } else if (fd >= 0 && emptying && !fresh && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               (info.st_nlink > 1 || !canWrite)) {
        // A file that has other names keeps its contents under them.
        close(fd);
        // The same route serves a caller without write access, because ftruncate needs a writable
        // descriptor: the old file is swapped for a new, empty one.
        fd = ReplaceWithNewFile(path, flags, mode);
        fresh = fd >= 0;
    }
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    // Only regular files: a folder, a pipe or a device (a link to one
    // included) is refused. A shared save or data folder can carry any of
    // them, and a device such as /dev/zero never ends.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // info was read again just above, so it describes the descriptor finally in use, which may be
    // a replacement. A file made by this call or empty already needs no truncation.
    if (emptying && !fresh && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        SetLastError(ErrorFromErrno(error, path));
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking mode was needed only for the opening; it is switched off again for the
    // transfers that follow.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS)
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    std::shared_ptr<FileObject> file;
    // Until the descriptor is stored in the object, nothing closes it on its own, so this failure
    // path has to.
    try {
        file = std::make_shared<FileObject>();
    } catch (const std::bad_alloc&) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // From here on the object owns the descriptor, and the return for a failed AddHandle needs no
    // close.
    file->fd = fd;
    file->canRead = canRead;
    file->canWrite = canWrite;
    HANDLE handle = AddHandle(std::move(file));
    if (!handle)
        return INVALID_HANDLE_VALUE;
    // CREATE_ALWAYS and OPEN_ALWAYS tell through the error code whether the
    // file existed before.
    bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    // Success is stored explicitly, so that an old error code is not taken for news about this
    // file.
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

namespace {

// Reads until the count is reached or the file ends. A negative offset reads
// at the file position.
bool ReadFully(int fd, void* buffer, DWORD toRead, int64_t offset, DWORD& total)
{
    total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < toRead) {
        // One call may deliver less than was asked, so the loop goes on behind what has arrived.
        // pread leaves the file position alone. total is kept up to date, so on failure the caller
        // still learns how much was read.
        ssize_t got = offset < 0 ? read(fd, out + total, toRead - total)
                                 : pread(fd, out + total, toRead - total, static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(ErrorFromErrno(errno, ""));
            return false;
        }
        // The end of the file is not an error here; the caller sees it as a total below toRead.
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    return true;
}

bool WriteFully(int fd, const void* data, DWORD toWrite, int64_t offset, DWORD& total)
{
    total = 0;
    const auto* in = static_cast<const char*>(data);
    while (total < toWrite) {
        // A write may also be accepted in part, so the rest is sent from where it stopped. As in
        // ReadFully, a negative offset means the file position, which then moves along.
        ssize_t put = offset < 0 ? write(fd, in + total, toWrite - total)
                                 : pwrite(fd, in + total, toWrite - total, static_cast<off_t>(offset + total));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(ErrorFromErrno(errno, ""));
            return false;
        }
        total += static_cast<DWORD>(put);
    }
    return true;
}

int64_t OverlappedOffset(const OVERLAPPED* overlapped)
{
    // A high part of 1 and a low part of 0 give 4294967296. With the top bit of OffsetHigh set the
    // result is negative, which ReadFile and WriteFile must refuse, because the transfer loops
    // would take it for "use the file position".
    return static_cast<int64_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

// Direction of a transfer between a file and memory.
enum class Transfer { kRead, kWrite };

// The open file behind a transfer of `count` bytes at `buffer`, once it has
// the access the transfer needs; null (with the error set) otherwise.
std::shared_ptr<FileObject> FileForTransfer(HANDLE handle, Transfer transfer, const void* buffer, DWORD count)
{
    auto file = FindFile(handle);
    if (!file)
        return nullptr;
    // Checked here because a file opened with no access at all still has a readable descriptor
    // underneath.
    if (!(transfer == Transfer::kRead ? file->canRead : file->canWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A null buffer is accepted for a transfer of no bytes, which never touches it.
    if (!buffer && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return file;
}

// Records the outcome of a positioned operation, which has always finished.
void CompleteOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD transferred)
{
    // The results are stored before the event is signalled, so a thread woken by it finds them
    // complete.
    overlapped->Internal = status;
    overlapped->InternalHigh = transferred;
    if (overlapped->hEvent)
        SetEvent(overlapped->hEvent);
}

} // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, DWORD* read, LPOVERLAPPED overlapped)
{
    // Cleared before the checks, so a refused call reports no bytes.
    if (read)
        *read = 0;
    auto file = FileForTransfer(handle, Transfer::kRead, buffer, toRead);
    if (!file)
        return FALSE;
    // -1 selects the file position. With an OVERLAPPED the transfer happens at its offset and the
    // position does not move.
    int64_t offset = overlapped ? OverlappedOffset(overlapped) : -1;
    if (overlapped && offset < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    bool ok = ReadFully(file->fd, buffer, toRead, offset, total);
    if (read)
        *read = total;
    if (overlapped) {
        // A positioned read that starts at the end of the file fails with ERROR_HANDLE_EOF, while
        // a plain read there succeeds with 0 bytes. The status is taken before the event is
        // signalled and set again by Fail, so the reported error does not depend on what
        // signalling does.
        DWORD status = !ok ? GetLastError() : (total == 0 && toRead > 0) ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
        CompleteOverlapped(overlapped, status, total);
        if (status != ERROR_SUCCESS)
            return Fail(status);
    }
    if (!ok)
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID data, DWORD toWrite, DWORD* written, LPOVERLAPPED overlapped)
{
    if (written)
        *written = 0;
    auto file = FileForTransfer(handle, Transfer::kWrite, data, toWrite);
    if (!file)
        return FALSE;
    int64_t offset = overlapped ? OverlappedOffset(overlapped) : -1;
    if (overlapped && offset < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    bool ok = WriteFully(file->fd, data, toWrite, offset, total);
    if (written)
        *written = total;
    // The transfer is over by now, so the record is completed on failure as well, with the bytes
    // written up to then.
    if (overlapped)
        CompleteOverlapped(overlapped, ok ? ERROR_SUCCESS : GetLastError(), total);
    if (!ok)
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, DWORD* transferred, BOOL)
{
    // Has nothing to wait for, as ReadFile and WriteFile finish before they return, so the wait
    // parameter is unused. It repeats the outcome that CompleteOverlapped stored.
    if (!FindFile(handle))
        return FALSE;
    if (!overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    if (transferred)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal != ERROR_SUCCESS)
        return Fail(static_cast<DWORD>(overlapped->Internal));
    return TRUE;
}

BOOL ReadFileAt(HANDLE handle, uint64_t offset, void* buffer, DWORD size, DWORD* read)
{
    // Reads at an offset without an OVERLAPPED and without moving the file position, so several
    // threads can share one handle. Reaching the end is a success with a smaller count, even when
    // that count is 0.
    if (read)
        *read = 0;
    auto file = FileForTransfer(handle, Transfer::kRead, buffer, size);
    if (!file)
        return FALSE;
    // A larger value would turn negative in the cast and make ReadFully use the file position
    // instead.
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    bool ok = ReadFully(file->fd, buffer, size, static_cast<int64_t>(offset), total);
    if (read)
        *read = total;
    return ok ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod)
{
    auto file = FindFile(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit distance: -1 and -10 give -10. The
    // casts to uint32_t keep the sign of the low half from spreading into the upper one. Without a
    // high part, distance is signed by itself.
    int64_t move = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    int64_t origin;
    switch (moveMethod) {
    case FILE_BEGIN:
        origin = 0;
        break;
    case FILE_CURRENT:
        origin = lseek(file->fd, 0, SEEK_CUR);
        break;
    case FILE_END: {
        struct stat info{};
        // -1 leads to the common check below, which reports the errno that fstat left.
        origin = fstat(file->fd, &info) == 0 ? info.st_size : -1;
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (origin < 0) {
        SetLastError(ErrorFromErrno(errno, ""));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    // Adding two large signed numbers could overflow, which is undefined in C++, so the builtin
    // adds and tests in one step.
    if (__builtin_add_overflow(origin, move, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the position must fit the 32-bit result.
    if (!distanceHigh && target > static_cast<int64_t>(UINT32_MAX - 1)) {
        // The limit is one below UINT32_MAX, because that value is INVALID_SET_FILE_POINTER and
        // would read as a failure.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno, ""));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    // With a high part, the low half of a valid position can equal INVALID_SET_FILE_POINTER. A
    // cleared last error is how the caller tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh)
{
    auto file = FindFile(handle);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat info{};
    if (fstat(file->fd, &info) != 0) {
        SetLastError(ErrorFromErrno(errno, ""));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    // Cleared for the same reason as in SetFilePointer: the low half of a large size can equal
    // INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size)
{
    if (!size)
        return Fail(ERROR_INVALID_PARAMETER);
    auto file = FindFile(handle);
    if (!file)
        return FALSE;
    struct stat info{};
    if (fstat(file->fd, &info) != 0)
        return Fail(ErrorFromErrno(errno, ""));
    size->QuadPart = static_cast<LONGLONG>(info.st_size);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle)
{
    auto file = FindFile(handle);
    if (!file)
        return FALSE;
    // The file ends where its position stands: bytes behind it are cut off, and a position beyond
    // the old end extends the file with zeros.
    const off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0)
        return Fail(ErrorFromErrno(errno, ""));
    return TRUE;
}

BOOL LockFileEx(HANDLE handle, DWORD flags, DWORD, DWORD, DWORD, LPOVERLAPPED)
{
    auto file = FindFile(handle);
    if (!file)
        return FALSE;
    // flock covers the whole file, so the range parameters are unused. The lock belongs to the
    // opening and not to the process: two handles from separate CreateFileA calls exclude each
    // other, and a second call on the same handle changes its lock. It is advisory, so ReadFile
    // and WriteFile do not look at it.
    const int operation =
        ((flags & LOCKFILE_EXCLUSIVE_LOCK) ? LOCK_EX : LOCK_SH) | ((flags & LOCKFILE_FAIL_IMMEDIATELY) ? LOCK_NB : 0);
    int result;
    do {
        result = flock(file->fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return TRUE;
    // EWOULDBLOCK means that another holder has the lock, which is the expected answer to
    // LOCKFILE_FAIL_IMMEDIATELY.
    return Fail(errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno, ""));
}

BOOL UnlockFileEx(HANDLE handle, DWORD, DWORD, DWORD, LPOVERLAPPED)
{
    auto file = FindFile(handle);
    if (!file)
        return FALSE;
    // Releases the lock on the whole file, whatever range was named.
    if (flock(file->fd, LOCK_UN) != 0)
        return Fail(ErrorFromErrno(errno, ""));
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* findData)
{
    if (!pattern || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Split off the last component, which holds the wildcards.
    std::string text = pattern;
    size_t cut = text.find_last_of("\\/");
    // The separator stays with the folder part. For "\*.sav" this leaves "\", the root; without it
    // the part would be empty and mean the current folder.
    std::string folderPart = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    std::string namePattern = cut == std::string::npos ? text : text.substr(cut + 1);
    if (namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder = folderPart.empty() ? std::string() : Resolve(folderPart.c_str());
    // folder may stay empty for FindEntry, which handles that itself, whereas stat and opendir
    // need a real name.
    std::string listed = folder.empty() ? "." : folder;
    if (!IsDirectory(listed)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    std::shared_ptr<SearchObject> search;
    try {
        search = std::make_shared<SearchObject>();
        bool wildcard = namePattern.find_first_of("*?") != std::string::npos;
        if (!wildcard) {
            // Without wildcards there is at most one result. It carries the spelling found on
            // disk, which can differ in case from what was asked.
            std::string name = FindEntry(folder, namePattern);
            WIN32_FIND_DATAA data;
            if (!name.empty() && FillFindData(Join(listed, name), name.c_str(), data))
                search->results.push_back(data);
        } else if (DIR* dir = opendir(listed.c_str())) {
            std::vector<std::string> names;
            // A name that contains a backslash is skipped, because Resolve would read it as a
            // separator and the caller could not open it. "." and ".." go through the same test as
            // the rest, so "*" lists them.
            while (dirent* entry = readdir(dir))
                if (!std::strchr(entry->d_name, '\\') && NameMatches(namePattern, entry->d_name))
                    names.emplace_back(entry->d_name);
            closedir(dir);
            // Listed in a stable order: without regard to case, then by bytes.
            std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
                    char x = FoldCase(a[i]);
                    char y = FoldCase(b[i]);
                    // Compared as unsigned, so bytes outside ASCII sort after the letters whether
                    // or not char is signed.
                    if (x != y)
                        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                }
                if (a.size() != b.size())
                    return a.size() < b.size();
                // Reached only by names that differ in nothing but case; the byte order then
                // decides, so distinct names have a definite order.
                return a < b;
            });
            for (const std::string& name : names) {
                WIN32_FIND_DATAA data;
                // An entry that FillFindData refuses, such as a link without a target or a file
                // deleted since the listing, is left out without failing the search.
                if (FillFindData(Join(listed, name), name.c_str(), data))
                    search->results.push_back(data);
            }
        } else {
            SetLastError(ErrorFromErrno(errno, listed));
            return INVALID_HANDLE_VALUE;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (search->results.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = search->results[0];
    // The first result has just been handed out, so FindNextFileA goes on with the second.
    search->next = 1;
    HANDLE handle = AddHandle(std::move(search));
    if (!handle)
        return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* findData)
{
    auto search = FindHandleAs<SearchObject>(handle, ObjectKind::Search);
    if (!search)
        return Fail(ERROR_INVALID_HANDLE);
    if (!findData)
        return Fail(ERROR_INVALID_PARAMETER);
    // ERROR_NO_MORE_FILES is the normal end of a search loop. The handle stays open until
    // FindClose.
    if (search->next >= search->results.size())
        return Fail(ERROR_NO_MORE_FILES);
    *findData = search->results[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    // The kind is checked first, so that a file handle passed by mistake is not closed.
    if (!FindHandleAs<SearchObject>(handle, ObjectKind::Search))
        return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
}

BOOL DeleteFileA(LPCSTR fileName)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path = Resolve(fileName);
    struct stat info{};
    // lstat does not follow links, so a link to a folder is not refused here; unlink then removes
    // the link and leaves the folder alone.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (unlink(path.c_str()) != 0)
        return Fail(ErrorFromErrno(errno, path));
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES)
{
    if (!pathName)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path = Resolve(pathName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    // Only the last folder is made; when its parent is missing, ErrorFromErrno reports
    // ERROR_PATH_NOT_FOUND. If "Saves" exists, Resolve turns "saves" into it, so mkdir fails with
    // EEXIST instead of making a second folder that differs only in case.
    if (mkdir(path.c_str(), 0777) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, path));
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName)
{
    if (!pathName)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path = Resolve(pathName);
    if (rmdir(path.c_str()) != 0) {
        // ENOTDIR has two causes. If lstat finds the entry, the name itself is not a folder;
        // otherwise a component on the way is not one, and ErrorFromErrno reports the path as
        // missing.
        if (errno == ENOTDIR) {
            struct stat info{};
            if (lstat(path.c_str(), &info) == 0)
                return Fail(ERROR_DIRECTORY);
        }
        // POSIX lets rmdir report a folder that is not empty as EEXIST or as ENOTEMPTY, so both
        // must give the same code.
        if (errno == EEXIST)
            return Fail(ERROR_DIR_NOT_EMPTY);
        return Fail(ErrorFromErrno(errno, path));
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = Resolve(fileName);
    struct stat info{};
    // stat follows links, so the answer describes the target and, unlike the results of a search,
    // does not mark a link.
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(info);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    // Given no buffer, getcwd allocates one of the right size, which has to be freed here.
    char* current = getcwd(nullptr, 0);
    if (!current) {
        SetLastError(ErrorFromErrno(errno, ""));
        return 0;
    }
    std::string text = ToBackslashes(current);
    std::free(current);
    return CopyOut(text, bufferLength, buffer);
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer)
{
    const char* folder = std::getenv("TMPDIR");
    std::string text = (folder && *folder) ? folder : "/tmp";
    text = ToBackslashes(text);
    // The text is not empty, since "/tmp" replaces an empty or unset variable, so back() is valid.
    // The separator lets callers append a file name directly.
    if (text.back() != '\\')
        text += '\\';
    return CopyOut(text, bufferLength, buffer);
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (filePart)
        *filePart = nullptr;
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string base;
    // A rooted name does not need the current folder; base stays empty for it.
    if (!IsSeparator(fileName[0])) {
        char* current = getcwd(nullptr, 0);
        if (!current) {
            SetLastError(ErrorFromErrno(errno, ""));
            return 0;
        }
        base = current;
        std::free(current);
    }
    // Works on the text alone: the file need not exist, links are not followed and the case stays
    // as given. Doubled separators from the joining disappear in Split. From "/home/game", the
    // name "data\..\save.dat" becomes "\home\game\save.dat".
    SplitPath split = Split((base + "/" + fileName).c_str());
    std::vector<std::string> parts;
    for (std::string& part : split.parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string text;
    for (const std::string& part : parts)
        text += "\\" + part;
    // When no part is left the result is the root, which still needs its separator.
    if (text.empty() || split.trailingSeparator)
        text += '\\';
    DWORD result = CopyOut(text, bufferLength, buffer);
    // When the buffer is too short the result exceeds bufferLength and filePart stays null, as it
    // does for a text that ends with a separator. In "\home\game\save.dat" the last separator is
    // at 10, so the pointer goes to offset 11.
    if (filePart && result < bufferLength && text.back() != '\\')
        *filePart = buffer + text.rfind('\\') + 1;
    return result;
}

bool WriteWholeSystemFile(const std::string& path, const void* data, size_t size, unsigned mode)
{
    // Takes a path that is already in the system's form and does not resolve it. The data goes to
    // a copy that is written, flushed and closed before it is renamed over the target, so a reader
    // finds the old contents or the new, not a mixture.
    if (path.empty() || path.back() == '/' || (size > 0 && !data))
        return Fail(ERROR_INVALID_PARAMETER);
    std::string copy;
    const int fd = CreateCopyBeside(path, O_WRONLY, static_cast<mode_t>(mode), &copy);
    if (fd < 0)
        return Fail(ErrorFromErrno(errno, path));
    // Held while it is written: a game that starts meanwhile leaves it alone.
    flock(fd, LOCK_EX | LOCK_NB);
    bool ok = true;
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0; ok && done < size;) {
        // WriteFully counts in a DWORD, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
        // are written as 1, 1 and 0.5.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFully(fd, bytes + done, part, -1, written);
        done += written;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file with missing contents.
    if (ok && fsync(fd) != 0) {
        SetLastError(ErrorFromErrno(errno, ""));
        ok = false;
    }
    // close stands first in the condition so that it runs after an earlier failure too. It can
    // still report a write error, so it has to come before the rename, and it also gives up the
    // lock.
    if (close(fd) != 0 && ok) {
        SetLastError(ErrorFromErrno(errno, ""));
        ok = false;
    }
    // rename replaces the name itself: a link there is exchanged and its target left alone. The
    // new file has the mode given to this call, not that of the old one.
    if (ok && rename(copy.c_str(), path.c_str()) != 0) {
        SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, path));
        ok = false;
    }
    if (!ok) {
        // The code is read before the clean-up and set again after it, so the caller sees the
        // first failure.
        const DWORD error = GetLastError();
        unlink(copy.c_str());
        return Fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

BOOL WriteWholeFile(LPCSTR fileName, LPCVOID data, DWORD size)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!*fileName)
        return Fail(ERROR_PATH_NOT_FOUND);
    // Resolving first means that an existing file is replaced under its own spelling, instead of
    // getting a neighbour that differs only in case.
    const std::string path = Resolve(fileName);
    if (!path.empty() && path.back() == '/')
        return Fail(IsDirectory(path) ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    return WriteWholeSystemFile(path, data, size, 0666) ? TRUE : FALSE;
}

void RemoveStaleSystemFileCopies(const std::string& path)
{
    // Only '/' is looked for, because the path is expected in resolved form.
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return;
    DIR* folder = opendir(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash).c_str());
    if (!folder)
        return;
    // The calls below work relative to the open folder, so they stay in it even if its path is
    // renamed meanwhile.
    const int at = dirfd(folder);
    // The names are collected first, so that removing files does not disturb the listing still
    // being read.
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(folder)) {
        // kill with signal 0 sends nothing and only tests for the process. ESRCH means that it is
        // gone; a refusal such as EPERM means that it exists, so its copy is kept. A name that is
        // no copy gives 0 and is passed over.
        const pid_t owner = CopyOwner(entry->d_name, base);
        // A copy of a running process is being written (or waits for its
        // turn); only ours (this process writes none yet) and those of
        // processes that are gone are stale.
        if (owner <= 0 || (owner != getpid() && !(kill(owner, 0) != 0 && errno == ESRCH)))
            continue;
        stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale) {
        // Only a plain file that no writer holds (its writer's process
        // number may be another's where processes are numbered apart), and
        // never what a link points to.
        const int fd = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // info describes the file that was opened and locked, named what the name refers to at
        // that moment. Equal inode and device numbers show that they are the same file, so a file
        // put under the name in between is left alone. The lock is taken before this comparison.
        struct stat info{}, named{};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == info.st_ino &&
            named.st_dev == info.st_dev)
            unlinkat(at, name.c_str(), 0);
        // Closing also releases the lock, whether or not the file was removed.
        close(fd);
    }
    closedir(folder);
}

void RemoveStaleFileCopies(LPCSTR fileName)
{
    if (!fileName || !*fileName)
        return;
    const std::string path = Resolve(fileName);
    // The check for a final slash leaves out folder names, which have no copies of this kind.
    if (!path.empty() && path.back() != '/')
        RemoveStaleSystemFileCopies(path);
}
