#pragma once

// CPU and wall-clock readings for the benchmarks, in seconds.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace veltrix::bench {

inline double secondsOf(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU time of the calling thread, to the nanosecond: the scheduler's own count
// (getrusage advances in ticks of 4 ms here, too coarse for one redraw). Falls
// back to getrusage where the kernel does not keep the count.
inline double threadCpuSeconds()
{
    thread_local const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (schedstat >= 0) {
        char text[64];
        const ssize_t n = ::pread(schedstat, text, sizeof text - 1, 0);
        if (n > 0) {
            text[n] = '\0';
            return static_cast<double>(std::strtoull(text, nullptr, 10)) / 1e9;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// User and system time of the whole process, every thread included.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// Pages the process has faulted in without reading a disk: each costs a
// kernel entry and, for fresh memory, clearing the page.
inline long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

inline double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace veltrix::bench
