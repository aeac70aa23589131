// Plug-in libraries with the Win32 calls' shapes, over the dynamic loader.
//
// The path names a shared library file (any name; the game's plug-ins keep
// their ".dll" names) and resolves like every file path (platform/files/Files.h):
// backslashes or slashes, letter case ignored. A relative path is taken from
// the current folder, never from the loader's search path.
#pragma once

#include "platform/core/Types.h"

using FARPROC = void (*)();

// The loaded library, or null (GetLastError: ERROR_FILE_NOT_FOUND when there
// is no such file, ERROR_BAD_FORMAT when the loader refuses it).
HMODULE LoadLibraryA(LPCSTR fileName);
// The address of an exported function; null when there is none.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
