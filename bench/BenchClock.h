// The processor time of the calling thread, in seconds. Benchmarks whose
// variants take turns in one run time each turn with it: on a shared machine
// the wall clock also counts the time other work holds the processor.
#pragma once

#include <ctime>

inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
