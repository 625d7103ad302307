// The benchmark program's entry point.  Benchmarks register themselves
// (benchmark::RegisterBenchmark) from the other files of this folder.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
