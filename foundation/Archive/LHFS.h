// The file interface for the game's data files.
//
// Static functions shaped like the Win32 file calls over one global
// HarnelArchive that holds every "*.dat" archive of the working folder. A path
// is looked up in the mounted archives first; when no archive holds it, a
// loose file of that path beside the archives (relative to the working folder,
// letter case ignored) is opened instead, read-only; such a name must stay
// inside the game folder (drive letters, ".." components and absolute names
// of other folders are not opened from disk). Handles are -1 on
// failure; the functions do not log, GetLastError tells why.
//
// Any thread may open and read files at the same time. LoadFile uses one
// shared buffer and is for the game thread only.
#pragma once

#include "foundation/Archive/HACallback.h"
#include "platform/files/Files.h"
#include "platform/core/Types.h"

class HarnelArchive;

class LHFS
{
public:
    // Mounts the archives and sizes the shared buffer. False (with a report)
    // when the last archive failed to open, when no archive holds any data, or
    // when the buffer cannot be allocated. npName, when given, is the archive
    // the data needs: when the working folder has no file of that name, or
    // the file does not mount (damaged), an ERROR report names it, the
    // folder and why, first of the reports, and the answer is false (the
    // other archives still mount). The other archives that fail to mount are
    // logged after it. flag is not used.
    static bool Open(const char* npName = nullptr, int flag = 0);
    // Frees the shared buffer, closes every loose file and the archives.
    static bool Close();

    // security, disposition and flags are not used; any access with
    // GENERIC_WRITE is refused (the data files are read-only).
    static HANDLE CreateFile(const char* npName, DWORD access, DWORD shareMode = FILE_SHARE_READ,
                             LPSECURITY_ATTRIBUTES npSecurity = nullptr, DWORD disposition = OPEN_EXISTING,
                             DWORD flags = 0);
    static bool CloseHandle(HANDLE handle);
    // True also at the end of the file (*npRead tells); npOverlapped is not used.
    static bool ReadFile(HANDLE handle, void* npBuffer, DWORD count, DWORD* npRead,
                         LPOVERLAPPED npOverlapped = nullptr);
    // Always false: the files are read-only.
    static bool WriteFile(HANDLE handle, const void* npData, DWORD count, DWORD* npWritten);
    // npHigh is not used. The new position or 0xFFFFFFFF.
    static DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* npHigh, DWORD method);
    // npHigh (when given) receives 0. The size or 0xFFFFFFFF.
    static DWORD GetFileSize(HANDLE handle, DWORD* npHigh = nullptr);

    // Reads a whole file into the shared buffer (grown when the file needs
    // more). The data stays valid until the next LoadFile. A file larger than
    // kMaxLoadFileSize is refused with an ERROR line naming it.
    static bool LoadFile(const char* npName, void** npData, DWORD* npSize);
    // What LoadFile's readers (pictures and font descriptions) can use: the
    // largest picture, 4096 x 4096 at 32 bits uncompressed, with room to spare.
    static constexpr DWORD kMaxLoadFileSize = 96u << 20;

    // Folder reads (see HarnelArchive::BatchRead). QueueBatchRead answers true
    // only when the folder was read completely at once.
    static bool QueueBatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey);
    static bool CancelBatchRead(int key);
    static bool CompleteBatchRead(int key, const char* npPath);
    static bool PollBatchReads();

    // The global archive (for the save-game code and tests).
    static HarnelArchive& GetArchive();

    // Whether a data file may name a loose file on disk: the rule of the
    // loose fallback above, for readers that open such files themselves.
    static bool StaysInGameFolder(const char* npName);
};
