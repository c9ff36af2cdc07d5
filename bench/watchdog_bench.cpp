// What the host watchdog adds to the host's writes: setValue with HOST_TIMEOUT on against
// the same writes with it off, in batches taken in turn so that both meet the same machine
// state. Goal: ratio (on / off) at most 1.2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"
#include "zrntelvo.h"

namespace {

void BM_setValueWatchdogOnVsOff(benchmark::State& state) {
  zrn::renew(zrn::cabin.settings);
  zrn::cabin.signals.clear();
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "LAMP_%04d", i);
    zrn::cabin.signals.insert(name)->signalType = i % 2 ? zrn::kBO : zrn::kPWM;
    names.emplace_back(name);
  }
  int64_t freq = 0;
  zrn::platform::perfFrequency(&freq);
  const double nsPerTick = 1e9 / static_cast<double>(freq);
  std::vector<double> on, off, ratio;
  auto batch = [&](int32_t timeoutMs) {
    zrn::cabin.settings.watchdog.hostTimeoutMs = timeoutMs;
    const int64_t t0 = zrn::platform::perfCounter();
    for (const std::string& n : names) benchmark::DoNotOptimize(setValue_ZRNTelvo(n.c_str(), 1.0f));
    return static_cast<double>(zrn::platform::perfCounter() - t0) * nsPerTick / 1000.0;
  };
  for (auto _ : state) {
    off.push_back(batch(0));
    on.push_back(batch(1000));
    ratio.push_back(on.back() / off.back());
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["on_ns"] = median(on);
  state.counters["off_ns"] = median(off);
  state.counters["ratio"] = median(ratio);  // goal: at most 1.2
  zrn::renew(zrn::cabin.settings);
  zrn::cabin.signals.clear();
}
BENCHMARK(BM_setValueWatchdogOnVsOff)->Iterations(2000);

}  // namespace
