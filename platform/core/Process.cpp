/*
 * Provides COM start-up calls that do nothing and debug output that is flushed after each text.
 */
#include "platform/core/Process.h"

#include <cstdio>

HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }

void CoUninitialize() {}

void OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
