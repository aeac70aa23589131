/*
 * Runs queued jobs one after another on a single background thread and keeps their outcomes until
 * the owner collects them. Queue adds or replaces an entry and starts the thread when there is
 * none yet; Run takes entries from the front, calls each job and stores its result. One mutex
 * guards the queue, the running name, the flags and the results, but jobs and discards are called
 * outside it. A replaceable sync function for files and folders sits beside the queue under its
 * own mutex.
 */
#include "app/game/saves/SaveCommits.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <utility>

#include "platform/files/Files.h"

namespace {

bool FsyncPath(const std::string& path, bool folder)
{
    // With O_DIRECTORY the open fails when a path given as a folder is something else.
    const int fd = open(ResolvePath(path.c_str()).c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

std::mutex g_syncMutex;
SaveSyncFunction g_sync;

} // namespace

void SetSaveSyncForTesting(SaveSyncFunction sync)
{
    std::lock_guard<std::mutex> lock(g_syncMutex);
    g_sync = std::move(sync);
}

bool SyncSavePath(const std::string& path, bool folder)
{
    SaveSyncFunction sync;
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        // The copy lets the sync run without the lock, so a slow disk does not block
        // SetSaveSyncForTesting.
        sync = g_sync;
    }
    return sync ? sync(path, folder) : FsyncPath(path, folder);
}

SaveCommits::~SaveCommits()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void SaveCommits::Queue(const std::string& name, Job job, std::function<void()> discard)
{
    std::function<void()> superseded;
    {
        std::lock_guard<std::mutex> lock(mutex);
        bool replaced = false;
        for (Queued& queued : queue)
            if (strcasecmp(queued.name.c_str(), name.c_str()) == 0) {
                // Taken out before the entry is overwritten, and called only after the lock is
                // released, so a discard may itself use this object.
                superseded = std::move(queued.discard);
                queued = Queued{name, std::move(job), std::move(discard)};
                replaced = true;
                break;
            }
        if (!replaced)
            queue.push_back(Queued{name, std::move(job), std::move(discard)});
        if (!thread.joinable())
            thread = std::thread(&SaveCommits::Run, this);
    }
    if (superseded)
        superseded();
    wake.notify_all();
}

bool SaveCommits::IsPending(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (busy && strcasecmp(running.c_str(), name.c_str()) == 0)
        return true;
    for (const Queued& queued : queue)
        if (strcasecmp(queued.name.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

bool SaveCommits::IsIdle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return !busy && queue.empty();
}

void SaveCommits::Wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !busy && queue.empty(); });
}

std::vector<SaveCommits::Result> SaveCommits::TakeResults()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Result> taken;
    taken.swap(results);
    return taken;
}

void SaveCommits::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Asked to stop, the thread still finishes what was queued: a save
        // the player made is not dropped when the game ends.
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        // The wait ended with an empty queue, so stop must be set.
        if (queue.empty())
            return;
        std::string name = std::move(queue.front().name);
        Job job = std::move(queue.front().job);
        // Once popped, a commit can no longer be superseded: a new one of the same name queues
        // behind it, and its discard is dropped uncalled.
        queue.pop_front();
        running = name;
        busy = true;
        lock.unlock();
        std::string error = job();
        lock.lock();
        busy = false;
        running.clear();
        // Stored under the same lock that clears busy, so whoever sees the object idle also finds
        // the result.
        results.push_back(Result{std::move(name), std::move(error)});
        idle.notify_all();
    }
}
