/* The slow disk of the save benchmark (bench/app/SaveBench.cpp), put in
   front of the C library with LD_PRELOAD: fsync and fdatasync wait
   TM_SLOW_FSYNC_MS milliseconds (500 when it is not set) before they do
   their work, as on a busy disk.

   With TM_SLOW_FSYNC_REPORT naming a file, the process writes there as it
   ends "fsyncs_on_game_thread=N passes=P longest_pass_ms=X longest_pass_at=I":
   the calls made on its first thread (the game's), the frames it presented
   (SDL_UpdateWindowSurface, once a pass of the main loop), the longest time
   between two of them and the number of the frame that ended it, the first
   TM_SLOW_FSYNC_SKIP (0) frames left out (bench/app/videomode-against.sh). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

/* The benchmark looks for this name to tell that the slow disk is in place. */
int tm_slow_fsync_ms = 500;
/* The calls made on the process's first thread (the game's). */
volatile int tm_slow_fsync_main_thread_calls = 0;

static void Wait(void)
{
    if (gettid() == getpid())
        __atomic_add_fetch(&tm_slow_fsync_main_thread_calls, 1, __ATOMIC_RELAXED);
    const char* text = getenv("TM_SLOW_FSYNC_MS");
    const long ms = text ? atol(text) : tm_slow_fsync_ms;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

int fsync(int fd)
{
    static int (*real)(int) = 0;
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    Wait();
    return real ? real(fd) : -1;
}

int fdatasync(int fd)
{
    static int (*real)(int) = 0;
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    Wait();
    return real ? real(fd) : -1;
}

/* The passes: the time between two presented frames. */
static long g_passes = 0;
static double g_lastMs = -1.0, g_longestMs = 0.0;
static long g_longestAt = 0;

static double NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

int SDL_UpdateWindowSurface(void* window)
{
    static int (*real)(void*) = 0;
    if (!real)
        real = (int (*)(void*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    const double now = NowMs();
    const char* skip = getenv("TM_SLOW_FSYNC_SKIP");
    if (g_lastMs >= 0.0 && g_passes >= (skip ? atol(skip) : 0) && now - g_lastMs > g_longestMs) {
        g_longestMs = now - g_lastMs;
        g_longestAt = g_passes;
    }
    g_lastMs = now;
    ++g_passes;
    return real ? real(window) : -1;
}

__attribute__((destructor)) static void Report(void)
{
    const char* path = getenv("TM_SLOW_FSYNC_REPORT");
    if (!path || !*path || getpid() != gettid())
        return;
    FILE* file = fopen(path, "w");
    if (!file)
        return;
    fprintf(file, "fsyncs_on_game_thread=%d passes=%ld longest_pass_ms=%.1f longest_pass_at=%ld\n",
            tm_slow_fsync_main_thread_calls, g_passes, g_longestMs, g_longestAt);
    fclose(file);
}
