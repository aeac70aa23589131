#include "foundation/CriticalSection.h"

CriticalSection::CriticalSection() : initialised(true)
{
    // A section that cannot be set up stays unusable: Enter refuses it and
    // the destructor leaves it alone.
    if (!InitializeCriticalSectionAndSpinCount(&section, 0))
        initialised = false;
}

CriticalSection::~CriticalSection()
{
    if (initialised)
        DeleteCriticalSection(&section);
}

bool CriticalSection::Enter()
{
    if (!initialised)
        return false;
    EnterCriticalSection(&section);
    return true;
}

CriticalSectionLock::CriticalSectionLock(CriticalSection& section) : lockedSection(&section), locked(false)
{
    locked = lockedSection->Enter();
}

CriticalSectionLock::~CriticalSectionLock()
{
    Release();
}

void CriticalSectionLock::Release()
{
    if (!locked)
        return;
    locked = false;
    if (lockedSection->initialised)
        LeaveCriticalSection(&lockedSection->section);
}
