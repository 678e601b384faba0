#pragma once

// Live heap bytes of a benchmark program: every operator new and every page
// pugixml takes, counted by malloc's usable size. Linking veltrix_bench_heap
// replaces operator new and delete for the whole program.

#include <cstdint>

namespace veltrix::bench {

std::int64_t liveHeapBytes();
// The highest live count since the last resetHeapPeak().
std::int64_t peakHeapBytes();
void resetHeapPeak();

// Runs the registered Google Benchmarks: the shared main of the benchmark programs.
int runBenchmarks(int argc, char **argv);

} // namespace veltrix::bench
