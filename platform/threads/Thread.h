// Threads with the Win32 calls' shapes. A thread ends by returning from its
// start routine; threads are asked to stop (an event, a flag) and then waited
// for, never killed. A thread handle is signalled once the thread has ended.
#pragma once

#include <cstddef>

#include "platform/threads/Handle.h"
#include "platform/core/Types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Starts routine(parameter) on a new thread. The handle can be waited on and
// asked for the exit code; closing it does not stop the thread. Creation
// flags are accepted and ignored. null on failure.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, size_t stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);

// STILL_ACTIVE while the thread runs, then the value its routine returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Priorities are accepted; the scheduler is not changed.
BOOL SetThreadPriority(HANDLE thread, int priority);

// A small number unique to the calling thread for the life of the process.
DWORD GetCurrentThreadId();

// A pseudo handle meaning "the calling thread", for SetThreadPriority.
HANDLE GetCurrentThread();
