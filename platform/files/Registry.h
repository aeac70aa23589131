// Per-user settings with the shape of the Win32 registry calls.
//
// Keys and values of HKEY_CURRENT_USER live in one small text file in the
// user's configuration folder: "$XDG_CONFIG_HOME/tarrowmere/settings.reg", or
// "$HOME/.config/tarrowmere/settings.reg" when XDG_CONFIG_HOME is unset or not
// an absolute path. The file is read afresh by every call, so several
// processes see each other's changes, and every change rewrites it
// atomically (a temporary file beside it, flushed, then renamed over it), so
// a crash leaves either the old or the new file, never a mixture.
//
// File layout (one item per line, LF or CR LF):
//   ; comment
//   [Software\Lindow Harnel\Tarrowmere]     a key, its path below the root
//   "GlobalVolumes"=hex:00,00,00,3f,...     a binary value (REG_BINARY)
//   "Count"=dword:0000002a                  a REG_DWORD
//   "Other"=hex(N):..                       a value of any other type N
// Names in quotes escape '"' and '\' with a backslash. Lines that cannot be
// read are skipped; a hex list that breaks off part-way keeps the bytes
// before the break, so a damaged value yields what it still holds. Key paths
// and value names are compared without regard to ASCII letter case.
//
// Only HKEY_CURRENT_USER is stored; the other roots answer
// ERROR_FILE_NOT_FOUND on open and ERROR_ACCESS_DENIED on create.
#pragma once

#include <string>

#include "platform/threads/Handle.h"
#include "platform/core/Types.h"

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Access rights (accepted; the file does not restrict them).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Dispositions reported by RegCreateKeyExA.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Error codes beyond those of platform/core/Types.h.
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;

// Largest value accepted (bytes) and largest settings file read.
constexpr DWORD REGISTRY_MAX_VALUE_SIZE = 65536;
constexpr DWORD REGISTRY_MAX_FILE_SIZE = 4u << 20;

// Opens (or creates, with every missing key on the way) subKey below key.
// *disposition (optional) tells whether it was created. ERROR_CANTWRITE when
// the file cannot be written, ERROR_CANTREAD when an existing file cannot be
// read (it is then left alone rather than replaced).
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, DWORD* disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);

// Reads a value of the open key. type and data are optional. With data, *size
// gives the room on entry; it receives the value's size. ERROR_MORE_DATA
// (nothing copied) when the room is too small, ERROR_FILE_NOT_FOUND when the
// value does not exist.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Stores a value (replacing one of the same name); ERROR_INVALID_PARAMETER
// for more than REGISTRY_MAX_VALUE_SIZE bytes.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// The settings file in use (from the environment at the time of the call);
// empty when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string RegistryFilePath();
