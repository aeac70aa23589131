#include "platform/threads/Thread.h"

#include <atomic>
#include <thread>

#include <SDL.h>

#include "platform/threads/HandleTable.h"

using namespace platform_detail;

namespace {

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

DWORD NewThreadId()
{
    return g_nextThreadId.fetch_add(1);
}

HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

struct ThreadObject final : WaitableObject {
    ThreadObject() : WaitableObject(ObjectKind::Thread) {}
    ~ThreadObject() override
    {
        // The thread has let go of this object, so its routine has returned;
        // joining only waits for the last instructions of the thread itself.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
    bool IsSignalled(DWORD) const override { return finished; }
    bool Acquire(DWORD) override { return false; }

    std::thread thread;
    DWORD id = 0;
    DWORD exitCode = STILL_ACTIVE; // dispatcher lock
    bool finished = false;         // dispatcher lock
};

void RunThread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE routine, LPVOID parameter)
{
    t_threadId = self->id;
    DWORD code = routine(parameter);
    // SDL keeps data for every thread that calls it (such as its error
    // text); a thread SDL did not start must free it before it ends.
    SDL_TLSCleanup();
    AbandonMutexesOf(self->id);
    {
        std::lock_guard<std::mutex> guard(DispatcherMutex());
        self->exitCode = code;
        self->finished = true;
    }
    DispatcherCondition().notify_all();
}

} // namespace

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = NewThreadId();
    return t_threadId;
}

HANDLE GetCurrentThread()
{
    return kCurrentThreadPseudoHandle;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD,
                    DWORD* threadId)
{
    if (!routine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<ThreadObject> object;
    try {
        object = std::make_shared<ThreadObject>();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->id = NewThreadId();
    HANDLE handle = AddHandle(object);
    if (!handle)
        return nullptr;
    try {
        // The thread keeps its object alive until it has ended, so closing
        // the handle early neither stops it nor loses its end.
        std::thread started(RunThread, object, routine, parameter);
        std::lock_guard<std::mutex> guard(DispatcherMutex());
        object->thread = std::move(started);
    } catch (const std::exception&) {
        TakeHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = object->id;
    return handle;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    auto object = FindHandleAs<ThreadObject>(thread, ObjectKind::Thread);
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(DispatcherMutex());
    *exitCode = object->finished ? object->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int)
{
    if (thread == kCurrentThreadPseudoHandle || FindHandleAs<ThreadObject>(thread, ObjectKind::Thread))
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
