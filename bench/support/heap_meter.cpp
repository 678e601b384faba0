#include "heap_meter.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void track(std::int64_t delta)
{
    const std::int64_t now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void *trackedAlloc(std::size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (p)
        track(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}

void trackedFree(void *p)
{
    if (!p)
        return;
    track(-static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

// Before main, so that no pugixml page is ever taken from one allocator and
// handed back to the other.
const bool g_pugixmlCounted = [] {
    pugi::set_memory_management_functions(trackedAlloc, trackedFree);
    return true;
}();

} // namespace

void *operator new(std::size_t n)
{
    if (void *p = trackedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    return trackedAlloc(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    return trackedAlloc(n);
}
void operator delete(void *p) noexcept
{
    trackedFree(p);
}
void operator delete[](void *p) noexcept
{
    trackedFree(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    trackedFree(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    trackedFree(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    trackedFree(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    trackedFree(p);
}

namespace veltrix::bench {

std::int64_t liveHeapBytes()
{
    return g_live.load();
}
std::int64_t peakHeapBytes()
{
    return g_peak.load();
}
void resetHeapPeak()
{
    g_peak.store(g_live.load());
}

int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace veltrix::bench
