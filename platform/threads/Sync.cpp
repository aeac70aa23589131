/*
 * Builds critical sections directly on recursive pthread mutexes, while events and mutexes are
 * objects in the handle table that share one dispatcher lock and condition. A wait resolves its
 * handles to objects, then loops under that lock: it tests IsSignalled, calls Acquire on what it
 * takes, or sleeps on the condition. SetEvent, ReleaseMutex and AbandonMutexesOf change state
 * under the same lock and notify, so a waiter cannot miss a change between its test and its sleep.
 */
#include "platform/threads/Sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/threads/HandleTable.h"
#include "platform/threads/Thread.h"

using namespace platform_detail;

// ---------------------------------------------------------------------------
// Critical sections

namespace {
std::atomic<bool> g_failNextSectionInit{false};

bool SetUpSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    // The && stops before pthread_mutex_init if the recursive type is refused, so no section is
    // set up that would deadlock its own owner on re-entry.
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(&section->mutex, &attributes) == 0;
    // An initialised mutex no longer depends on its attributes, so they are destroyed on success
    // and failure alike.
    pthread_mutexattr_destroy(&attributes);
    return ok;
}
} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    // Setting up a recursive mutex needs no resources on Linux; it does not fail.
    SetUpSection(section);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD)
{
    // exchange reads and clears the flag in one atomic step, so one request fails exactly one
    // call. That call skips SetUpSection and leaves the section uninitialised, so it must not be
    // entered or deleted.
    if (g_failNextSectionInit.exchange(false) || !SetUpSection(section)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_lock(&section->mutex);
}

// Returns at once instead of blocking. The owning thread succeeds again, and each success needs
// its own LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(&section->mutex);
}

void FailNextCriticalSectionInitForTesting()
{
    g_failNextSectionInit = true;
}

// ---------------------------------------------------------------------------
// Events and mutexes

namespace {

struct EventObject final : WaitableObject {
    EventObject(bool manual, bool initial) : WaitableObject(ObjectKind::Event), manualReset(manual), signalled(initial) {}
    bool IsSignalled(DWORD) const override { return signalled; }
    bool Acquire(DWORD) override
    {
        // An auto-reset event lets one wait through per signal; a manual-reset event stays
        // signalled until ResetEvent.
        if (!manualReset)
            signalled = false;
        return false;
    }
    const bool manualReset;
    bool signalled;
};

// Owner 0 means free, which works because thread ids are handed out from 1. The fields are guarded
// by the dispatcher lock once the object has a handle.
struct MutexObject final : WaitableObject {
    MutexObject() : WaitableObject(ObjectKind::Mutex) {}
    bool IsSignalled(DWORD threadId) const override { return owner == 0 || owner == threadId; }
    bool Acquire(DWORD threadId) override
    {
        owner = threadId;
        ++recursion;
        // Abandonment is reported once: the first wait to take the mutex gets true and clears the
        // flag for later ones.
        bool wasAbandoned = abandoned;
        abandoned = false;
        return wasAbandoned;
    }
    DWORD owner = 0;
    DWORD recursion = 0;
    bool abandoned = false;
};

} // namespace

namespace platform_detail {
void AbandonMutexesOf(DWORD threadId)
{
    // HandlesOfKind takes and releases the table lock before the dispatcher lock is taken, so the
    // two are not nested here. The returned pointers keep the mutexes alive even if their handles
    // are closed meanwhile.
    std::vector<std::shared_ptr<KernelObject>> mutexes = HandlesOfKind(ObjectKind::Mutex);
    std::lock_guard<std::mutex> guard(DispatcherMutex());
    bool any = false;
    for (auto& object : mutexes) {
        auto* mutex = static_cast<MutexObject*>(object.get());
        if (mutex->owner == threadId) {
            mutex->owner = 0;
            mutex->recursion = 0;
            mutex->abandoned = true;
            any = true;
        }
    }
    if (any)
        DispatcherCondition().notify_all();
}
} // namespace platform_detail

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    try {
        return AddHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

static BOOL SetEventState(HANDLE event, bool state)
{
    auto object = FindHandleAs<EventObject>(event, ObjectKind::Event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(DispatcherMutex());
    object->signalled = state;
    // Every waiter is woken and tests again under the lock. With an auto-reset event the first to
    // take it clears the signal, and the others go back to sleep or time out.
    if (state)
        DispatcherCondition().notify_all();
    return TRUE;
}

BOOL SetEvent(HANDLE event)
{
    return SetEventState(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return SetEventState(event, false);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR)
{
    try {
        auto mutex = std::make_shared<MutexObject>();
        // No lock is needed here: other threads cannot reach the mutex until AddHandle publishes
        // it.
        if (initialOwner) {
            mutex->owner = GetCurrentThreadId();
            mutex->recursion = 1;
        }
        return AddHandle(std::move(mutex));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL ReleaseMutex(HANDLE mutexHandle)
{
    auto mutex = FindHandleAs<MutexObject>(mutexHandle, ObjectKind::Mutex);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(DispatcherMutex());
    if (mutex->owner != GetCurrentThreadId() || mutex->recursion == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // A mutex taken twice has recursion 2: the first release leaves it owned with 1, the second
    // reaches 0, frees it and wakes the waiters.
    if (--mutex->recursion == 0) {
        mutex->owner = 0;
        DispatcherCondition().notify_all();
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Waiting

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holding shared pointers keeps the objects valid for the whole wait, even if another thread
    // closes a handle.
    std::vector<std::shared_ptr<WaitableObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<KernelObject> object = FindHandle(handles[i]);
        // Files and searches are refused before the cast below, which is unchecked and valid only
        // for waitable kinds.
        if (!object || object->kind == ObjectKind::File || object->kind == ObjectKind::Search) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        auto waitable = std::static_pointer_cast<WaitableObject>(object);
        // Waiting for all of a list that names one object twice is refused.
        if (waitAll && std::find(objects.begin(), objects.end(), waitable) != objects.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(waitable));
    }

    const DWORD self = GetCurrentThreadId();
    // Fixed once, so wake-ups that do not satisfy the wait cannot extend the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(DispatcherMutex());
    for (;;) {
        if (waitAll) {
            bool all = std::all_of(objects.begin(), objects.end(),
                                   [self](const auto& o) { return o->IsSignalled(self); });
            // Nothing is taken until all are signalled, so a waiter never holds part of its list
            // while it sleeps.
            if (all) {
                DWORD abandonedIndex = count;
                // Acquire stands left of && so that it runs for every object. If objects 1 and 2
                // were abandoned, index 1 is kept and the result is 0x80 + 1 = 0x81.
                for (DWORD i = 0; i < count; ++i)
                    if (objects[i]->Acquire(self) && abandonedIndex == count)
                        abandonedIndex = i;
                return abandonedIndex == count ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandonedIndex;
            }
        } else {
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->IsSignalled(self))
                    return (objects[i]->Acquire(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
        // Tested after the first look, so a zero timeout polls and can still take a signalled
        // object.
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            DispatcherCondition().wait(lock);
        } else if (DispatcherCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the object may have been signalled at the deadline.
            if (waitAll) {
                // If the condition holds now, the loop starts over and takes the objects with the
                // lock still held.
                if (!std::all_of(objects.begin(), objects.end(),
                                 [self](const auto& o) { return o->IsSignalled(self); }))
                    return WAIT_TIMEOUT;
            } else if (std::none_of(objects.begin(), objects.end(),
                                    [self](const auto& o) { return o->IsSignalled(self); })) {
                return WAIT_TIMEOUT;
            }
        }
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD)
{
    return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
