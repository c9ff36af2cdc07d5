// Cost of the host's per-call signal access on a map of a large cabin's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/host_gate.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"
#include "zrntelvo.h"

namespace {

std::vector<std::string> fillMap(int n) {
  zrn::cabin.signals.clear();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SIGNAL_%04d", i);
    zrn::SignalRecord* r = zrn::cabin.signals.insert(name);
    r->signalType = i % 2 ? zrn::kVirtual : zrn::kBO;
    names.emplace_back(name);
  }
  for (const char* n : {"AIN5", "AIN2", "HWRET1", "HWRET2", "HWRET3"})
    zrn::cabin.signals.insert(n)->signalType = zrn::kAI;
  return names;
}

void BM_getValuePlain(benchmark::State& state) {
  auto names = fillMap(static_cast<int>(state.range(0)));
  zrn::renew(zrn::cabin.settings);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getValue_ZRNTelvo(names[i].c_str()));
    i = (i + 7) % names.size();
  }
}
BENCHMARK(BM_getValuePlain)->Arg(100)->Arg(2000);

void BM_getValueSpecialAllOptions(benchmark::State& state) {
  fillMap(2000);
  zrn::renew(zrn::cabin.settings);
  zrn::cabin.settings.options.manetasFake = zrn::cabin.settings.options.hackReziziv =
      zrn::cabin.settings.options.hackVeskan = true;
  zrn::cabin.settings.options.gasBrakeCombinedPedals = true;
  const char* names[] = {"RET5", "WIPER3", "GEAR", "BRAKE", "LUZLARGA"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getValue_ZRNTelvo(names[i]));
    i = (i + 1) % 5;
  }
  zrn::renew(zrn::cabin.settings);
}
BENCHMARK(BM_getValueSpecialAllOptions);

void BM_setValue(benchmark::State& state) {
  auto names = fillMap(2000);
  zrn::renew(zrn::cabin.settings);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(setValue_ZRNTelvo(names[i].c_str(), 1.0f));
    i = (i + 7) % names.size();
  }
}
BENCHMARK(BM_setValue);

// The baseline: an ordinary case-folding hash map (byte-wise folding FNV-1a hash and folding
// equality), looked up by the same C string without a copy.
struct FoldHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ zrn::CaseInsensitiveLess::fold(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
struct FoldEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return zrn::equalsIgnoreCase(a, b); }
};
using FoldMap = std::unordered_map<std::string, zrn::SignalRecord*, FoldHash, FoldEqual>;

// 1000 names as a cabin has them (short and long, with underscores and digits), in a
// shuffled order of lookup, the same for both sides.
struct Cabin1000 {
  std::vector<std::string> names;
  std::vector<const char*> order;
  FoldMap baseline;
  Cabin1000() {
    zrn::cabin.signals.clear();
    const char* stems[] = {"LAMP", "BUTTON_PANEL", "AXIS", "SCD_CABINA_INDICADOR", "FAN", "V13_2_", "PEDAL_CLUTCH_HW"};
    for (int i = 0; i < 1000; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "%s%d", stems[i % 7], i);
      names.emplace_back(name);
      zrn::SignalRecord* r = zrn::cabin.signals.insert(name);
      r->signalType = i % 3 == 0 ? zrn::kBO : zrn::kVirtual;
      baseline.emplace(name, r);
    }
    for (const auto& n : names) order.push_back(n.c_str());
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    zrn::renew(zrn::cabin.settings);
  }
};

// Batches of 1000 lookups through each side in turn, so that both meet the same machine
// state; the counters are the medians of the per-batch figures.
template <class Library, class Baseline>
void interleaved(benchmark::State& state, Library library, Baseline baseline) {
  static Cabin1000 cabin;
  int64_t freq = 0;
  zrn::platform::perfFrequency(&freq);
  const double nsPerTick = 1e9 / static_cast<double>(freq);
  std::vector<double> lib, base, ratio;
  for (auto _ : state) {
    const int64_t t0 = zrn::platform::perfCounter();
    for (const char* n : cabin.order) library(n);
    const int64_t t1 = zrn::platform::perfCounter();
    for (const char* n : cabin.order) baseline(cabin.baseline, n);
    const int64_t t2 = zrn::platform::perfCounter();
    lib.push_back(static_cast<double>(t1 - t0) * nsPerTick / 1000.0);
    base.push_back(static_cast<double>(t2 - t1) * nsPerTick / 1000.0);
    ratio.push_back(lib.back() / base.back());
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["library_ns"] = median(lib);
  state.counters["hashmap_ns"] = median(base);
  state.counters["ratio"] = median(ratio);  // goal: at most 1.5
}

void BM_getValueVsHashMap(benchmark::State& state) {
  interleaved(
      state, [](const char* n) { benchmark::DoNotOptimize(getValue_ZRNTelvo(n)); },
      [](FoldMap& m, const char* n) {
        auto it = m.find(std::string_view(n));
        benchmark::DoNotOptimize(it == m.end() ? -1.0f : it->second->value.load());
      });
}
BENCHMARK(BM_getValueVsHashMap)->Iterations(2000);

void BM_setValueVsHashMap(benchmark::State& state) {
  interleaved(
      state, [](const char* n) { benchmark::DoNotOptimize(setValue_ZRNTelvo(n, 1.0f)); },
      [](FoldMap& m, const char* n) {
        auto it = m.find(std::string_view(n));
        if (it != m.end()) it->second->value = 1.0f;
        benchmark::DoNotOptimize(it != m.end());
      });
}
BENCHMARK(BM_setValueVsHashMap)->Iterations(2000);

// What the host gate adds to every export: one shared passage, entered and left.
void BM_HostGatePassage(benchmark::State& state) {
  for (auto _ : state) {
    if (zrn::enterShared()) zrn::leaveShared();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostGatePassage);

}  // namespace
