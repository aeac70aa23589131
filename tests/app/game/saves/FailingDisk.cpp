/*
 * Defines write, pwrite, fsync and fdatasync for the whole program and decides on each call
 * whether it fails or goes on to the C library. A call goes through Pass, which asks Refusal; that
 * looks up the descriptor's path and compares it with the folder a FailingDisk has set. The folder
 * and the two error numbers are shared between threads under one mutex, behind an atomic switch.
 * The sync calls are also counted by calling thread, whether or not they are refused.
 */
#include "tests/app/game/saves/FailingDisk.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_refused{0};
std::mutex g_mutex;
std::string g_folder; // resolved, without a trailing separator
int g_writeError = 0;
int g_syncError = 0;
std::atomic<int> g_gameThreadSyncs{0}, g_otherThreadSyncs{0};

// On Linux the thread id equals the process id just for the main thread, so that thread's syncs
// count as the game thread's.
void CountSync()
{
    (gettid() == getpid() ? g_gameThreadSyncs : g_otherThreadSyncs)++;
}

// The error the call on the descriptor fails with, or 0.
int Refusal(int fd, bool sync)
{
    if (!g_armed.load())
        return 0;
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    const std::string target(path, size_t(n));
    std::lock_guard<std::mutex> lock(g_mutex);
    // The slash in the prefix keeps a sibling out: with the folder /t/saves, /t/saves/a matches
    // and /t/saves2/a does not.
    if (target != g_folder && target.compare(0, g_folder.size() + 1, g_folder + "/") != 0)
        return 0;
    const int error = sync ? g_syncError : g_writeError;
    if (error != 0)
        ++g_refused;
    return error;
}

template <typename Function>
Function Real(const char* npName)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, npName));
}

// The real call on the descriptor, or -1 with errno set where the disk
// refuses it.
template <typename Result, typename... Args>
Result Pass(Result (*real)(int, Args...), bool sync, int fd, std::type_identity_t<Args>... args)
{
    if (const int error = Refusal(fd, sync)) {
        errno = error;
        return -1;
    }
    return real(fd, args...);
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return Pass(real, false, fd, data, size);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return Pass(real, false, fd, data, size, offset);
}

extern "C" int fsync(int fd)
{
    CountSync();
    static const auto real = Real<int (*)(int)>("fsync");
    return Pass(real, true, fd);
}

extern "C" int fdatasync(int fd)
{
    CountSync();
    static const auto real = Real<int (*)(int)>("fdatasync");
    return Pass(real, true, fd);
}

namespace savekit {

FailingDisk::FailingDisk(const std::string& folder, int writeError, int syncError)
{
    char resolved[PATH_MAX];
    std::lock_guard<std::mutex> lock(g_mutex);
    // The links below /proc/self/fd hold resolved paths, so a folder given through a symbolic link
    // would not match them unresolved.
    g_folder = realpath(folder.c_str(), resolved) ? resolved : folder;
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    g_writeError = writeError;
    g_syncError = syncError;
    g_armed = true;
}

FailingDisk::~FailingDisk() { g_armed = false; }

int FailingDisk::Refused() { return g_refused.load(); }

int SyncCalls::OnGameThread() { return g_gameThreadSyncs.load(); }

int SyncCalls::OnOtherThreads() { return g_otherThreadSyncs.load(); }

void SyncCalls::Reset()
{
    g_gameThreadSyncs = 0;
    g_otherThreadSyncs = 0;
}

} // namespace savekit
