// File services with the Win32 calls' shapes, over POSIX.
//
// Paths may use backslashes or slashes as separators. Each component of a path
// resolves to the existing file or folder whose name matches it without regard
// to letter case (ASCII letters): an exact match wins, otherwise the
// lexicographically smallest of the names that match, so the choice is always
// the same. Components that do not exist keep the case given, so new files and
// folders are created with the names the caller wrote. A path that starts with
// a separator is absolute; "C:" style drive prefixes are not recognised.
// Names are passed to the system as the bytes given (no code-page conversion).
//
// Errors set GetLastError: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_NEGATIVE_SEEK,
// ERROR_DISK_FULL, ERROR_DIR_NOT_EMPTY, ERROR_NO_MORE_FILES ...
#pragma once

#include <string>

#include "platform/threads/Handle.h"
#include "platform/core/Types.h"

constexpr DWORD MAX_PATH = 260;

// Error codes used by the file services beyond those of platform/core/Types.h.
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

// Share modes (accepted; POSIX files are not locked against other openers).
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes (FILE_ATTRIBUTE_READONLY makes a new file read-only; the others
// are accepted) and flags.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
// A symbolic link (FindFirstFileA's data): the other attributes and the
// times and size are those of what it points to.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

// A positioned read or write. Reads and writes here complete before the call
// returns: the call succeeds, hEvent (when set) is signalled, and
// GetOverlappedResult reports the count. Offset/OffsetHigh give the position.
struct OVERLAPPED {
    ULONG_PTR Internal;     // status of the last operation (0 = success)
    ULONG_PTR InternalHigh; // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// Opens or creates a plain file. Every disposition but OPEN_EXISTING may
// create or empty the file, and so never goes through a link in its place:
// CREATE_ALWAYS, OPEN_ALWAYS and TRUNCATE_EXISTING put a new, empty plain
// file there (what the link points to is not changed), CREATE_NEW fails with
// ERROR_FILE_EXISTS. A file that has other names (hard links) is not
// emptied under them either: CREATE_ALWAYS and TRUNCATE_EXISTING give it a
// new file of its own. Folders, pipes and devices are refused
// (ERROR_ACCESS_DENIED), before anything is emptied.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Writes a whole file in place of the one of that name: the data goes into
// a new file beside it ("<name>.tmp.<process number>.<n>"), is written
// through to the disk and then takes the name in one step, so that the old
// file stays whole until then and whole when anything fails (nothing is left
// beside it then, unless the process is killed). A link in its place is
// replaced, never followed. FALSE with the error set (ERROR_DISK_FULL ...).
BOOL WriteWholeFile(LPCSTR fileName, LPCVOID data, DWORD size);
// Removes the new files that writes of WriteWholeFile left beside the file
// when their process was killed: those of processes that are gone (or of
// this one), plain files no writer holds. For the start of a program,
// before it writes the file.
void RemoveStaleFileCopies(LPCSTR fileName);

// Reads up to toRead bytes; TRUE with *read = 0 at the end of the file. With an
// OVERLAPPED the read is at its offset and the file position is not used.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD toWrite, DWORD* written, LPOVERLAPPED overlapped);

// Result of the last operation given this OVERLAPPED (always complete).
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, DWORD* transferred, BOOL wait);

// Moves the file position; with distanceHigh the distance is 64-bit and the
// high part of the new position is returned through it. Returns the low part
// of the new position, or INVALID_SET_FILE_POINTER with an error code
// (ERROR_NEGATIVE_SEEK for a target before the start; a caller with a
// distanceHigh must check GetLastError, as the low part may be 0xFFFFFFFF).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);

// Low 32 bits of the size, the high part through sizeHigh when given;
// INVALID_FILE_SIZE with an error code on failure.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

// Cuts the file (or lengthens it with zeros) at its position.
BOOL SetEndOfFile(HANDLE file);

// Locks of LockFileEx.
constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x1;
constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x2;

// Locks the whole file against every other open handle, of this process or
// another (a lock of the system's, flock): shared or exclusive, waiting for
// it or failing at once with ERROR_LOCK_VIOLATION. The range and the
// OVERLAPPED are not used. The lock ends with UnlockFileEx or when the
// handle closes (or the process ends).
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                LPOVERLAPPED overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped);

// Reads at an absolute offset without moving the file position; safe to call
// from several threads on the same handle. TRUE with *read < size at the end.
BOOL ReadFileAt(HANDLE file, uint64_t offset, void* buffer, DWORD size, DWORD* read);

// Searches a folder: the last path component may hold the wildcards '*' and
// '?' (matched without regard to case; "*.*" matches every name, as does
// "*"). "." and ".." are listed for a pattern that matches them, as Windows
// does. A name holding a backslash is not listed: no path names it here (the
// backslash is a separator), and joined to its folder's path it would name
// something else. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when
// nothing matches.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* findData);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* findData);
BOOL FindClose(HANDLE search);

BOOL DeleteFileA(LPCSTR fileName);
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR pathName);
DWORD GetFileAttributesA(LPCSTR fileName);

// The current folder and the temporary folder are given with backslashes as
// separators, like every path the game builds (the temporary one ends with a
// backslash). Both return the length written, not counting the terminator;
// when the buffer is too small, nothing is written and the size needed
// (terminator included) is returned; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
// The absolute form of a path (backslashes, "." and ".." folded), not checked
// for existence; filePart (when given) receives the address of the last
// component in the buffer, or null when the path ends with a separator.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// The system path a game path names: separators become '/', each existing
// component is replaced by the name found without regard to case. Used by
// every platform service that opens files by name (images, fonts, media).
std::string ResolvePath(const char* path);

// WriteWholeFile and RemoveStaleFileCopies for a path of the system (a file
// a platform service keeps of its own), the new file made with that mode.
bool WriteWholeSystemFile(const std::string& path, const void* data, size_t size, unsigned mode);
void RemoveStaleSystemFileCopies(const std::string& path);
