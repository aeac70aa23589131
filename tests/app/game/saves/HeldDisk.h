// A disk whose writing-through the test holds: every sync of the save
// commits waits until the test lets it go (or the disk is let run), and the
// disk notes each one's path and thread. No clock: the test and the commits'
// thread meet on a condition.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game/saves/SaveCommits.h"

namespace savekit {

class HeldDisk {
public:
    struct Sync {
        std::string path;
        bool folder;
        std::thread::id thread;
    };

    HeldDisk()
    {
        SetSaveSyncForTesting([this](const std::string& path, bool folder) { return Hold(path, folder); });
    }
    ~HeldDisk()
    {
        Run();
        SetSaveSyncForTesting(nullptr);
    }

    // Waits until a sync is held, and hands it back; `before` runs while it
    // is held (the moment a game ended there would have left the disk so).
    Sync NextHeld(const std::function<void(const Sync&)>& before = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return held; });
        const Sync sync = syncs.back();
        lock.unlock();
        if (before)
            before(sync);
        return sync;
    }
    // Lets the held sync finish.
    void Let()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        ++let;
        changed.notify_all();
    }
    // No sync is held any more.
    void Run()
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
        held = false;
        changed.notify_all();
    }
    std::vector<Sync> Syncs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return syncs;
    }

private:
    bool Hold(const std::string& path, bool folder)
    {
        std::unique_lock<std::mutex> lock(mutex);
        syncs.push_back(Sync{path, folder, std::this_thread::get_id()});
        if (running)
            return true;
        held = true;
        const int ticket = let;
        changed.notify_all();
        changed.wait(lock, [&] { return running || let != ticket; });
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sync> syncs;
    bool held = false;
    bool running = false;
    int let = 0;
};

} // namespace savekit
