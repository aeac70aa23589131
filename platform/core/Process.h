// Process-wide services of the program's start-up: the COM apartment (there
// is nothing to set up: the platform's COM-style objects need no apartment)
// and the debugger output, which goes to standard error.
#pragma once

#include "platform/core/Types.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK; nothing else happens.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();

// Writes the text to standard error as it is (no line end is added).
void OutputDebugStringA(LPCSTR text);
