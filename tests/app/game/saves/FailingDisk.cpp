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

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_refused{0};
std::mutex g_mutex;
std::string g_folder; // resolved, without a trailing separator
int g_writeError = 0;
int g_syncError = 0;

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

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (const int error = Refusal(fd, false)) {
        errno = error;
        return -1;
    }
    return real(fd, data, size);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (const int error = Refusal(fd, false)) {
        errno = error;
        return -1;
    }
    return real(fd, data, size, offset);
}

extern "C" int fsync(int fd)
{
    static const auto real = Real<int (*)(int)>("fsync");
    if (const int error = Refusal(fd, true)) {
        errno = error;
        return -1;
    }
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = Real<int (*)(int)>("fdatasync");
    if (const int error = Refusal(fd, true)) {
        errno = error;
        return -1;
    }
    return real(fd);
}

namespace savekit {

FailingDisk::FailingDisk(const std::string& folder, int writeError, int syncError)
{
    char resolved[PATH_MAX];
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = realpath(folder.c_str(), resolved) ? resolved : folder;
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    g_writeError = writeError;
    g_syncError = syncError;
    g_armed = true;
}

FailingDisk::~FailingDisk() { g_armed = false; }

int FailingDisk::Refused() { return g_refused.load(); }

} // namespace savekit
