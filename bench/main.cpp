// The benchmarks, then the table of their targets: the exit code is 1 when one was missed.
// Run as "zrn_bench --resident-probe <shared library>", it loads that library and prints
// how much its anonymous resident memory grew (kB), for the memory benchmark (with a
// configuration as third argument, what a start of it adds, and what stays after close); as
// "zrn_bench --host-calls <shared library> access|threads", the host's call figures (bench/host_calls.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "host_calls.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--resident-probe") == 0) return zrn::bench::residentProbe(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--resident-probe") == 0)
    return zrn::bench::startedResidentProbe(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--host-calls") == 0) return zrn::bench::hostCallsProbe(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return zrn::bench::reportTargets() ? 0 : 1;
}
