// Resident memory of the shared library loaded into a fresh process, never started and with
// the largest cabin started, beyond its code: the probe (zrn_bench --resident-probe) runs as a child process, so that
// nothing of this process's own copy of the library is counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "largest_cabin.h"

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

// The largest cabin started in a fresh process (no module answering: the cycle runs all the
// same): anonymous memory the start made resident, beyond what the load did, and what of it
// stays after close. Target: the started cabin at most 1 MB.
void BM_StartedLargestCabinResident(benchmark::State& state) {
  zb::CabinFolder folder(zb::largestCabinText());
  long started = 0, closed = 0;
  for (auto _ : state) {
    std::string out;
    if (!zb::runSelf({"--resident-probe", ZRN_SHARED_LIBRARY, folder.path("main.ini")}, &out) ||
        std::sscanf(out.c_str(), "%ld %ld", &started, &closed) != 2)
      return state.SkipWithError("the largest cabin did not start");
  }
  state.counters["after_close_kb"] = static_cast<double>(closed);
  ZRN_EXPECT_AT_MOST(state, "started_kb", static_cast<double>(started), 1024);
}
BENCHMARK(BM_StartedLargestCabinResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
