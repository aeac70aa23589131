// Time services: the millisecond timers and sleeping.
//
// All millisecond timers come from one 64-bit monotonic source (milliseconds
// since the system started). GetTickCount64 gives it whole; timeGetTime and
// GetTickCount give its low 32 bits, which wrap naturally after 2^32 ms.
#pragma once

#include "platform/core/Types.h"

DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Suspends the calling thread for at least the given milliseconds; 0 yields.
void Sleep(DWORD milliseconds);

// Tests replace the millisecond source (timeGetTime, GetTickCount and
// GetTickCount64 then all read it); nullptr restores the system clock.
using MillisecondSource = uint64_t (*)();
void SetMillisecondSourceForTesting(MillisecondSource source);

// A calendar date and time.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth; // 1..12
    WORD wDayOfWeek; // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The current local date and time.
void GetLocalTime(SYSTEMTIME* time);
