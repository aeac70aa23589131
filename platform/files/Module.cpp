/*
 * Loads shared libraries behind the Win32 module calls; an HMODULE is the dlopen handle itself, so
 * lookup and release pass it straight to dlsym and dlclose.
 */
#include "platform/files/Module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "platform/files/Files.h"

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = ResolvePath(fileName);
    struct stat info {};
    // stat follows links, so a link to a plain file is accepted.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // A name without a folder would go through the loader's search path.
    if (path[0] != '/')
        path = "./" + path;
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
    // later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(reinterpret_cast<void*>(module), name));
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    // dlopen counts references, so each successful load needs its own release.
    return dlclose(reinterpret_cast<void*>(module)) == 0 ? TRUE : FALSE;
}
