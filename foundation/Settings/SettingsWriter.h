// Settings written on a thread of their own: a change of a setting never
// waits for the disk (a settings file is written through, fsync, and renamed
// into place) on the thread that made it, which is the game's.
//
// The thread that changes a setting hands its write over, complete (the
// bytes to write are in it); a write handed over while another runs is
// carried out after it, and one not yet begun gives way to a newer one, so
// that what ends on the disk is the newest. The thread starts with the first
// write; the destructor carries out what is still pending, then stops the
// thread and joins it, so that the newest setting is on the disk when its
// owner ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class SettingsWriter {
public:
    using Write = std::function<void()>;

    SettingsWriter() = default;
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Has the write carried out on the writer's thread, in place of one
    // handed over before that has not begun.
    void Hand(Write write);
    // Returns once every write handed over is carried out.
    void Wait();

private:
    void Run();

    std::mutex mutex;
    std::condition_variable wake; // a write to carry out, or stop
    std::condition_variable idle; // a write is done
    std::optional<Write> pending;
    bool busy = false;
    bool stop = false;
    std::thread thread;
};
