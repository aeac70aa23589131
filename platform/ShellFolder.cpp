/*
 * Builds the documents path from the environment, creates the folder on request and copies the
 * path out. The length is checked before the disk is touched, so a path that does not fit creates
 * no folder.
 */
#include "platform/ShellFolder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create, DWORD size)
{
    if (path == nullptr || size == 0 || csidl != CSIDL_PERSONAL)
        return FALSE;
    std::string folder;
    const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
    if (xdg != nullptr && *xdg != 0)
    {
        folder = xdg;
    }
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == 0)
            return FALSE;
        folder = home;
        if (folder.back() != '/')
            folder += '/';
        folder += "Documents";
    }
    // Stops at one character so that the root "/" survives; "/docs//" becomes "/docs".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The extra byte is the terminator: a 259-character path just fits 260.
    if (folder.size() + 1 > size)
        return FALSE;

    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
    {
        if (!create || mkdir(folder.c_str(), 0755) != 0)
            return FALSE;
    }
    else if (!S_ISDIR(info.st_mode))
    {
        return FALSE;
    }
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return TRUE;
}
