/*
 * Runs the newest write on a background thread: Hand fills a single pending slot, Run empties it
 * and calls the write with the mutex released, and Wait sleeps until the slot and the busy flag
 * are both clear.
 */
#include "foundation/Settings/SettingsWriter.h"

#include <utility>

SettingsWriter::~SettingsWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void SettingsWriter::Hand(Write write)
{
    std::lock_guard<std::mutex> lock(mutex);
    pending = std::move(write);
    if (!thread.joinable())
        thread = std::thread(&SettingsWriter::Run, this);
    wake.notify_one();
}

void SettingsWriter::Wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !pending && !busy; });
}

void SettingsWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return pending || stop; });
        // Reached only with stop set; a pending write is carried out before stopping.
        if (!pending)
            return;
        Write write = std::move(*pending);
        pending.reset();
        busy = true;
        lock.unlock();
        write();
        lock.lock();
        busy = false;
        idle.notify_all();
    }
}
