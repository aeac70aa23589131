// Special folders of the user.
//
// The documents folder is XDG_DOCUMENTS_DIR when that variable is an absolute
// path, otherwise (unset, empty or relative) "Documents" in the home folder
// ($HOME, when it is an absolute path), as scripts/install-demo-saves.sh finds
// it too. The path uses the system's separators and carries no trailing
// separator.
#pragma once

#include <string>

#include "platform/core/Types.h"

constexpr int CSIDL_PERSONAL = 0x0005; // the user's documents folder

// Copies the folder's path into `path`, which holds `size` bytes; with
// `create` a missing folder is made (its parents must exist). FALSE for a
// folder kind other than CSIDL_PERSONAL, when no home folder is known (HOME
// unset, empty or relative), when the path does not fit, or when the folder
// is missing and cannot be made or is not a folder.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create, DWORD size = 260);

// Why this thread's last SHGetSpecialFolderPathA gave no documents folder, in
// words for the player ("HOME is not set", "/x/Documents cannot be made:
// there is no folder /x", "/x/Documents is not a folder"); empty after one
// that gave it. scripts/install-demo-saves.sh gives the same reasons.
const char* DocumentsFolderProblem();

// A private folder of the user named `name` for state the program keeps while
// it runs: under $XDG_RUNTIME_DIR when that is set to an absolute folder,
// otherwise under the cache folder ($XDG_CACHE_HOME when absolute, else
// ".cache" in the home folder; made with mode 0700 when missing), otherwise
// (a service, a cron job, a program started with an empty environment)
// under the user's own folder in the temporary folder (TemporaryUserFolder,
// made with mode 0700 when missing). The folder is made with mode 0700; an
// existing one (and the user's folder in the temporary folder) must be a
// real folder (not a symbolic link) of the calling user, and is set to mode
// 0700. Each place that cannot give one passes to the next. The path uses
// backslashes and ends with one, like GetTempPathA. FALSE when no place
// gives a folder or the path does not fit.
BOOL GetPrivateFolderA(LPCSTR name, LPSTR path, DWORD size);
// The user's own folder in the temporary folder: "tarrowmere-" and the
// user's id in $TMPDIR (when absolute) or /tmp, with '/' separators.
std::string TemporaryUserFolder();

// A private folder (as GetPrivateFolderA gives one) that this process keeps
// to itself while it runs, so that two programs running at once never share
// one: the first of `name`, `name.2` … `name.16` that no other running
// process holds. The hold is a lock on the file `name` + ".lock" beside the
// folder (not in it: the folder's files may be deleted by its user); it ends
// with Release, the object, or the process. Stale folders of ended processes
// are taken again.
class PrivateFolderHold {
public:
    PrivateFolderHold() = default;
    ~PrivateFolderHold() { Release(); }
    PrivateFolderHold(const PrivateFolderHold&) = delete;
    PrivateFolderHold& operator=(const PrivateFolderHold&) = delete;

    // Copies the held folder's path into `path` like GetPrivateFolderA. An
    // earlier hold of this object is released first. FALSE when no folder
    // can be given or every one is held.
    BOOL Take(LPCSTR name, LPSTR path, DWORD size);
    void Release();

private:
    int lock = -1;
};
