// The host's signal access as simulators use it, measured in a child process that loads the
// shared library (bench/host_calls.h): the largest cabin started, every module answering,
// names spelt in another case than declared; beside each figure, in the same rounds, a
// host's own case-folding std::unordered_map of the same names. Then, in this process, the
// special names and the host gate alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "core/host_gate.h"
#include "core/records.h"
#include "core/state.h"
#include "largest_cabin.h"
#include "zrntelvo.h"

namespace {

namespace zb = zrn::bench;

struct Row {
  double library = 0, anchor = 0, ratio = 0;
  double scaling = 0, anchorScaling = 0;  // the thread counts' lines only
};

// The probe's lines by their first word; false when it did not run.
bool hostCalls(const char* what, std::map<std::string, Row>* rows, int* cores) {
  std::string out;
  if (!zb::runSelf({"--host-calls", ZRN_SHARED_LIBRARY, what}, &out)) return false;
  std::istringstream lines(out);
  std::string line, key;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    if (!(words >> key)) continue;
    if (key == "cores") {
      words >> *cores;
      continue;
    }
    Row& r = (*rows)[key];
    words >> r.library >> r.anchor >> r.ratio >> r.scaling >> r.anchorScaling;
  }
  return !rows->empty();
}

// getValue and setValue from one pinned host thread, against the map read and written the
// same way. Targets: getValue at most 1.0 of the map, setValue at most 1.1.
void BM_HostAccessVsHashMap(benchmark::State& state) {
  std::map<std::string, Row> rows;
  int cores = 0;
  for (auto _ : state)
    if (!hostCalls("access", &rows, &cores) || !rows.count("get") || !rows.count("set"))
      return state.SkipWithError("the host-call probe did not run");
  state.counters["get_ns"] = rows["get"].library;
  state.counters["get_map_ns"] = rows["get"].anchor;
  state.counters["set_ns"] = rows["set"].library;
  state.counters["set_map_ns"] = rows["set"].anchor;
  ZRN_EXPECT_AT_MOST(state, "get_ratio", rows["get"].ratio, 1.0);
  ZRN_EXPECT_AT_MOST(state, "set_ratio", rows["set"].ratio, 1.1);
}
BENCHMARK(BM_HostAccessVsHashMap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// getValue from 1, 2, 4 and 8 host threads at once, each whole parallel section timed: the
// cost of one call at each count over its cost at one thread in the same round, the median
// over the rounds (the map beside it, read the same way). Targets: at most 1.1 at four and
// at eight threads.
void BM_HostThreadsGetValue(benchmark::State& state) {
  std::map<std::string, Row> rows;
  int cores = 0;
  for (auto _ : state)
    if (!hostCalls("threads", &rows, &cores) || rows.size() != 4)
      return state.SkipWithError("the host-call probe did not run");
  state.counters["cores"] = cores;
  for (const char* n : {"1", "2", "4", "8"}) {
    const Row& r = rows[std::string("threads") + n];
    state.counters[std::string("ns_") + n] = r.library;
    state.counters[std::string("map_ns_") + n] = r.anchor;
    if (std::string(n) != "1") state.counters[std::string("map_scaling_") + n] = r.anchorScaling;
  }
  state.counters["scaling_2"] = rows["threads2"].scaling;
  ZRN_EXPECT_AT_MOST(state, "scaling_4", rows["threads4"].scaling, 1.1);
  ZRN_EXPECT_AT_MOST(state, "scaling_8", rows["threads8"].scaling, 1.1);
}
BENCHMARK(BM_HostThreadsGetValue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The special names with every option that adds one on (a map of the largest cabin's size,
// no cabin started).
void BM_getValueSpecialAllOptions(benchmark::State& state) {
  zrn::cabin.signals.clear();
  for (const std::string& n : zb::largestCabinNames()) zrn::cabin.signals.insert(n);
  zrn::renew(zrn::cabin.settings);
  zrn::cabin.settings.options.manetasFake = zrn::cabin.settings.options.hackReziziv = zrn::cabin.settings.options.hackVeskan = true;
  zrn::cabin.settings.options.gasBrakeCombinedPedals = true;
  const char* names[] = {"RET5", "WIPER3", "GEAR", "BRAKE", "LUZLARGA"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getValue_ZRNTelvo(names[i]));
    i = (i + 1) % 5;
  }
  zrn::renew(zrn::cabin.settings);
  zrn::cabin.signals.clear();
}
BENCHMARK(BM_getValueSpecialAllOptions);

// What the host gate adds to every export: one shared passage, entered and left.
void BM_HostGatePassage(benchmark::State& state) {
  for (auto _ : state) {
    if (zrn::GateCounter* c = zrn::enterShared()) zrn::leaveShared(c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostGatePassage);

}  // namespace
