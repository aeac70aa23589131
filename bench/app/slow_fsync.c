/* The slow disk of the save benchmark (bench/app/SaveBench.cpp), put in
   front of the C library with LD_PRELOAD: fsync and fdatasync wait
   TM_SLOW_FSYNC_MS milliseconds (500 when it is not set) before they do
   their work, as on a busy disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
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
