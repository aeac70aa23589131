// Synchronisation with the Win32 calls' shapes: critical sections (recursive,
// like Windows'), events, mutexes and waiting on one or several objects.
#pragma once

#include <pthread.h>

#include "platform/threads/Handle.h"
#include "platform/core/Types.h"

// A recursive lock: the owning thread may enter it again and must leave it as
// often as it entered. Initialise before use, delete after the last use.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// FALSE (with an error code) when the section could not be set up.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Test hook: the next InitializeCriticalSectionAndSpinCount fails with
// ERROR_NOT_ENOUGH_MEMORY (InitializeCriticalSection never fails).
void FailNextCriticalSectionInitForTesting();

// Waiting.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Wake-mask flags of MsgWaitForMultipleObjects (accepted).
constexpr DWORD QS_ALLINPUT = 0x04FF;

// Events. Names are ignored: every event is private to the process.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes: owned by a thread, recursive. When a thread started by
// CreateThread ends without releasing a mutex, the mutex is abandoned and the
// next wait that takes it returns WAIT_ABANDONED.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);
constexpr DWORD ERROR_NOT_OWNER = 288;

// Waits on an event (signalled; an auto-reset event is reset by the wait that
// takes it), a mutex (free or owned by the caller; the wait takes it) or a
// thread (ended). Timeout in milliseconds or INFINITE.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// waitAll FALSE: WAIT_OBJECT_0 + the lowest index of a signalled object, only
// that object is taken. waitAll TRUE: returns WAIT_OBJECT_0 once all are
// signalled at the same moment, and takes them all together. WAIT_TIMEOUT
// after the timeout; WAIT_FAILED with ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER (no handles, more than MAXIMUM_WAIT_OBJECTS).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Threads have no message queues here: the same as WaitForMultipleObjects.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
