// The last steps of a save, those that wait for the disk: its files are
// written through (fsync), and then the new save folder takes the old one's
// place. They run in order on a thread of their own, so that a save never
// holds up a frame; the game waits for them only where it reads or changes
// the save folders itself (the save list, loading, deleting, a second save
// under the same name) and when it ends.
//
// Until its commit is done, a save is a complete temporary folder beside the
// old save, which stays whole: a game ended at any point keeps the old save
// or the new one (see GameSave.cpp for how the next start settles it).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SaveCommits {
public:
    // A commit: the steps after the save's files are written. It answers
    // why the save did not take its place, or nothing when it did.
    using Job = std::function<std::string()>;
    struct Result {
        std::string name;  // the save's name
        std::string error; // empty: the save is in its place
    };

    SaveCommits() = default;
    // The thread is asked to stop once the queued commits are done, and
    // joined.
    ~SaveCommits();
    SaveCommits(const SaveCommits&) = delete;
    SaveCommits& operator=(const SaveCommits&) = delete;

    // Runs the commit of the named save after those queued before it. A
    // commit of the same name that waits for its turn is superseded: its
    // `discard` runs (here, on the caller's thread) and the new one takes
    // its place in the queue; only the newest save of a name is kept.
    void Queue(const std::string& name, Job job, std::function<void()> discard);
    // Whether a commit of that save (letter case ignored) is queued or runs.
    bool IsPending(const std::string& name) const;
    bool IsIdle() const;
    // Returns once every queued commit is done.
    void Wait();
    // The commits done since the last call, in order.
    std::vector<Result> TakeResults();

private:
    void Run();

    mutable std::mutex mutex;
    std::condition_variable wake; // a commit was queued, or stop
    std::condition_variable idle; // a commit is done
    struct Queued {
        std::string name;
        Job job;
        std::function<void()> discard;
    };
    std::deque<Queued> queue;
    std::string running; // the save whose commit runs
    bool busy = false;
    bool stop = false;
    std::vector<Result> results;
    std::thread thread; // started with the first commit
};

// Writes a file's (folder: a folder's) data through to the disk; false when
// it cannot be opened or the disk refuses. fsync, or what a test puts in
// its place (null puts fsync back). Called on the commits' thread.
using SaveSyncFunction = std::function<bool(const std::string& path, bool folder)>;
void SetSaveSyncForTesting(SaveSyncFunction sync);
bool SyncSavePath(const std::string& path, bool folder);
