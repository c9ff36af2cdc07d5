// What the host watchdog adds to the host's writes: setValue with HOST_TIMEOUT on against
// the same writes with it off, the largest cabin started and its cycle running (it takes the
// write flag back every cycle, so the writes meet a flag to set again), in batches taken in
// turn so that both meet the same machine state. Target: ratio (on / off) at most 1.2.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/state.h"
#include "largest_cabin.h"
#include "platform/platform.h"
#include "zrntelvo.h"

namespace {

namespace zb = zrn::bench;

void BM_setValueWatchdogOnVsOff(benchmark::State& state) {
  zb::CabinFolder folder(zb::withOptions(zb::largestCabinText(), "HOST_TIMEOUT=1000\r\n"));
  if (zb::startLibrary(folder.path("main.ini")) != 1) return state.SkipWithError("the largest cabin did not start");
  std::vector<std::string> names;
  for (const std::string& n : zb::largestCabinNames())
    if (const zrn::SignalRecord* r = zrn::cabin.signals.find(n);
        r && r->signalType != zrn::kCHAR && r->signalType != zrn::kOutputSignalChar)
      names.push_back(n);
  int64_t freq = 0;
  zrn::platform::perfFrequency(&freq);
  const double nsPerTick = 1e9 / static_cast<double>(freq);
  std::vector<double> on, off, ratio;
  // The timeout is switched between two cycles, while the cycle is held: the cycle reads it.
  auto batch = [&](int32_t timeoutMs) {
    zrn::holdCommThread();
    zrn::cabin.settings.watchdog.hostTimeoutMs = timeoutMs;
    zrn::resumeCommThread();
    const int64_t t0 = zrn::platform::perfCounter();
    for (int pass = 0; pass < 4; ++pass)
      for (const std::string& n : names) benchmark::DoNotOptimize(setValue_ZRNTelvo(n.c_str(), 1.0f));
    const double calls = 4.0 * static_cast<double>(names.size());
    return static_cast<double>(zrn::platform::perfCounter() - t0) * nsPerTick / calls;
  };
  for (auto _ : state) {
    off.push_back(batch(0));
    on.push_back(batch(1000));
    ratio.push_back(on.back() / off.back());
  }
  close_ZRNTelvo();
  state.counters["on_ns"] = zb::median(on);
  state.counters["off_ns"] = zb::median(off);
  ZRN_EXPECT_AT_MOST(state, "ratio", zb::median(ratio), 1.2);
}
BENCHMARK(BM_setValueWatchdogOnVsOff)->Iterations(400)->UseRealTime();

}  // namespace
