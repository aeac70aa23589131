// A critical section that knows whether it was set up, and a scope guard that
// enters one. Entering an uninitialised section fails instead of touching it.
#pragma once

#include "platform/threads/Sync.h"

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Enters (recursively); false when the section was never set up.
    bool Enter();
    bool IsInitialised() const { return initialised; }

private:
    friend class CriticalSectionLock;
    CRITICAL_SECTION section;
    bool initialised;
};

// Enters a section for the length of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section);
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    // Leaves the section when this guard entered it; releasing twice leaves once.
    void Release();
    // This guard holds the section.
    bool IsLocked() const { return locked; }

private:
    CriticalSection* lockedSection;
    bool locked;
};
