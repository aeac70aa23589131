// Kernel-object handles: files, searches, events, mutexes and threads all live
// in one process-wide handle table, so CloseHandle closes any of them.
#pragma once

#include "platform/core/Types.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

using ULONG_PTR = uintptr_t;

// Closes a file, event, mutex or thread handle. A search handle of
// FindFirstFileA is closed with FindClose (CloseHandle also accepts it).
// FALSE with ERROR_INVALID_HANDLE for an unknown handle.
BOOL CloseHandle(HANDLE handle);

// Number of handles currently open (for leak checks in tests).
size_t OpenHandleCount();
