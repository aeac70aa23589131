// Internal to the platform layer: the process-wide table behind HANDLE values
// and the dispatcher lock that guards the state of every waitable object.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Types.h"

namespace platform_detail {

enum class ObjectKind { File, Search, Event, Mutex, Thread };

struct KernelObject {
    explicit KernelObject(ObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    const ObjectKind kind;
};

// An object a thread can wait for. Both calls run under the dispatcher lock.
struct WaitableObject : KernelObject {
    using KernelObject::KernelObject;
    // Whether a wait by this thread would be satisfied now.
    virtual bool IsSignalled(DWORD threadId) const = 0;
    // Takes the object for a satisfied wait; true when it was an abandoned mutex.
    virtual bool Acquire(DWORD threadId) = 0;
};

// Adds an object; null (with ERROR_NOT_ENOUGH_MEMORY) when it cannot.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, or null (the error code is left alone).
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
// Removes a handle from the table and gives its object back (null if unknown).
std::shared_ptr<KernelObject> TakeHandle(HANDLE handle);
// Every open object of a kind.
std::vector<std::shared_ptr<KernelObject>> HandlesOfKind(ObjectKind kind);

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = FindHandle(handle);
    if (!object || object->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// Guards the signalled state of events, mutexes and threads; the condition is
// notified whenever any of them may have become signalled.
std::mutex& DispatcherMutex();
std::condition_variable& DispatcherCondition();

// Called by a thread created with CreateThread as it ends: mutexes it still
// owns become abandoned.
void AbandonMutexesOf(DWORD threadId);

} // namespace platform_detail
