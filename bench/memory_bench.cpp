// Resident memory of the shared library loaded into a fresh process and never started,
// beyond its code: the probe (zrn_bench --resident-probe) runs as a child process, so that
// nothing of this process's own copy of the library is counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"

namespace {

namespace zb = zrn::bench;

// "anon file" in kB from one probe run, or false.
bool probe(const std::string& library, long* anonKb, long* fileKb) {
  std::string out;
  return zb::runSelf({"--resident-probe", library}, &out) && std::sscanf(out.c_str(), "%ld %ld", anonKb, fileKb) == 2;
}

// Target: at most 1 MB of anonymous memory (data, zero-filled data, heap) made resident by
// the load; the code's resident pages are printed beside it.
void BM_LoadedLibraryResident(benchmark::State& state) {
  long anon = 0, file = 0;
  for (auto _ : state)
    if (!probe(ZRN_SHARED_LIBRARY, &anon, &file)) return state.SkipWithError("the library did not load");
  state.counters["code_kb"] = static_cast<double>(file);
  ZRN_EXPECT_AT_MOST(state, "anon_kb", static_cast<double>(anon), 1024);
}
BENCHMARK(BM_LoadedLibraryResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
