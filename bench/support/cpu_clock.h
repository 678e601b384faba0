#pragma once

// CPU and wall-clock readings for the benchmarks, in seconds.

#include <sys/resource.h>

#include <chrono>

namespace veltrix::bench {

inline double secondsOf(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system time of the calling thread.
inline double threadCpuSeconds()
{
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

inline double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace veltrix::bench
