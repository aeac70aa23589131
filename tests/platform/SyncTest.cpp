/*
 * Exercises Win32-style events, mutexes, threads and critical sections through a fixture that
 * compares the number of open handles before and after each test. Waits with a timeout of 0 serve
 * as probes of an object's state. On an auto-reset event or a mutex a successful probe also takes
 * the object, so the order of the checks is part of each test. Helper threads provoke the blocking
 * and ownership cases, because a mutex or critical section lets its own thread in again.
 */
#include "platform/threads/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/threads/Thread.h"
#include "platform/threads/Time.h"

namespace {

class SyncTest : public testing::Test {
protected:
    // The starting count is kept, not assumed to be zero, so handles that were open before the
    // test do not fail it.
    void SetUp() override { handlesBefore = OpenHandleCount(); }
    void TearDown() override { EXPECT_EQ(OpenHandleCount(), handlesBefore) << "a handle was left open"; }
    size_t handlesBefore = 0;
};

TEST_F(SyncTest, WaitForAnyTakesTheLowestSignalledAutoResetEvent)
{
    HANDLE events[3];
    // Auto-reset and not signalled: a successful wait consumes the signal.
    for (HANDLE& event : events)
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

    // Set in descending order, so that taking the earliest signal would return index 2 while
    // taking the lowest index returns 1.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    // Only the object the wait took was reset.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    // Both signals are used up by now. The non-zero timeout makes the wait run out instead of only
    // polling.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), WAIT_TIMEOUT);

    // A signal from another thread wakes a waiter.
    std::thread setter([&] {
        // The pause gives the main thread time to block first. If the signal comes earlier, the
        // event holds it until the wait, so the result is the same.
        Sleep(5);
        SetEvent(events[0]);
    });
    // A bounded wait turns a lost wake-up into a failure instead of a hang.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10000), WAIT_OBJECT_0);
    setter.join();
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(SyncTest, ManualResetEventsStaySignalledUntilReset)
{
    // Manual-reset and signalled from the start, so repeated waits succeed without another
    // SetEvent.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(SyncTest, WaitForAllTakesEverythingAtOnceOrNothing)
{
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, TRUE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    // The first one alone is not enough, and the timed-out wait leaves it signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 20), WAIT_TIMEOUT);
    // This probe consumes the signal, which is why the event is set again before the next wait for
    // both.
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);

    SetEvent(events[0]);
    std::thread setter([&] {
        Sleep(5);
        SetEvent(events[1]);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
    // A timeout here shows that the wait for all reset both events, not just the one that
    // completed it.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(SyncTest, BadWaitArgumentsFail)
{
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // The same handle twice is refused when waiting for all, but accepted when waiting for any.
    HANDLE twice[2] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE bad[2] = {event, reinterpret_cast<HANDLE>(0x7777)};
    // The first handle is signalled, yet the wait fails: one bad handle spoils the call even when
    // another could satisfy it.
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(bad[1]));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

TEST_F(SyncTest, MutexesAreOwnedRecursiveAndAbandonedWhenTheirThreadEnds)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // The owner does not block on its own mutex. Two successful waits now need two releases.
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // again, by the owner
    DWORD otherResult = 0;
    std::thread other([&] { otherResult = WaitForSingleObject(mutex, 0); });
    other.join();
    EXPECT_EQ(otherResult, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // One release of two leaves the mutex held, so another thread still times out.
    std::thread stillHeld([&] { otherResult = WaitForSingleObject(mutex, 0); });
    stillHeld.join();
    EXPECT_EQ(otherResult, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The third release has no matching wait and must report that the caller is not the owner.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // A thread that ends holding the mutex abandons it.
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID m) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), INFINITE); }, mutex,
        0, nullptr);
    // The thread must have ended before the mutex is tried, since it is the ending that abandons
    // it.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // Starts at a value other than WAIT_OBJECT_0 (0), so a call that wrote nothing would show.
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    // An abandoned mutex is still handed to the waiter, so it has to be released. The next wait
    // reports plain success again.
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(thread);
    CloseHandle(mutex);

    // The second argument makes the creator the owner at once, so a release works without a wait.
    HANDLE owned = CreateMutexA(nullptr, TRUE, nullptr);
    EXPECT_TRUE(ReleaseMutex(owned));
    CloseHandle(owned);
}

// Shared between a test and its thread. It lives on the test's stack, so the thread must end
// before the test returns.
struct Worker {
    HANDLE stop;
    std::atomic<int> loops{0};
    // Not atomic: written by the thread and read after the wait for its end.
    DWORD seenId = 0;
};

DWORD WorkerMain(LPVOID parameter)
{
    auto* worker = static_cast<Worker*>(parameter);
    worker->seenId = GetCurrentThreadId();
    // The 1 ms timeout paces the loop. Any other result, a failed wait included, ends it.
    while (WaitForSingleObject(worker->stop, 1) == WAIT_TIMEOUT)
        ++worker->loops;
    return 42;
}

TEST_F(SyncTest, ThreadsAreAskedToStopThenJoinedWithTheirExitCode)
{
    Worker worker;
    worker.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WorkerMain, &worker, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The stop event is not set yet, so the worker cannot have returned its 42.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(worker.stop);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(worker.seenId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    // An ended thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(worker.stop);
}

TEST_F(SyncTest, ClosingAThreadHandleDoesNotStopTheThread)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A lambda converts to a thread function only without captures, so the handles reach it
    // through statics.
    static HANDLE s_done, s_gate;
    s_done = done;
    s_gate = gate;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            WaitForSingleObject(s_gate, INFINITE);
            SetEvent(s_done);
            return 0;
        },
        nullptr, 0, nullptr);
    // The thread is held at the gate here, so it outlives its last handle, and a signalled done
    // event proves it went on running.
    CloseHandle(thread);
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    CloseHandle(done);
    CloseHandle(gate);
}

TEST_F(SyncTest, CriticalSectionsAreRecursiveAndExcludeOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    // Probes from a new thread, because the owner's own attempt would succeed. It leaves again at
    // once, so the probe changes nothing.
    auto otherCanEnter = [&] {
        BOOL entered = FALSE;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        });
        other.join();
        return entered != FALSE;
    };
    EXPECT_FALSE(otherCanEnter());
    LeaveCriticalSection(&section);
    // Entered twice and left once: still owned.
    EXPECT_FALSE(otherCanEnter());
    LeaveCriticalSection(&section);
    EXPECT_TRUE(otherCanEnter());

    // Counting under the section from several threads loses nothing.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                // A plain long, guarded by the section alone: 4 threads of 2000 rounds must give
                // exactly 8000.
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
    DeleteCriticalSection(&section);

    CRITICAL_SECTION failing;
    // Makes one initialisation fail; the next call on the same section succeeds, and that one is
    // paired with the delete.
    FailNextCriticalSectionInitForTesting();
    EXPECT_FALSE(InitializeCriticalSectionAndSpinCount(&failing, 0));
    EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&failing, 0));
    DeleteCriticalSection(&failing);
}

} // namespace
