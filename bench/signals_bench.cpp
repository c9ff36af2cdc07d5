// The host's signal access as simulators use it: the largest cabin started, its cycle
// running, names spelt in another case than declared, from 1, 2, 4 and 8 host threads; each
// figure beside a case-folding hash map read the same way in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "core/state.h"
#include "core/host_gate.h"
#include "core/records.h"
#include "largest_cabin.h"
#include "platform/platform.h"
#include "zrntelvo.h"

namespace {

namespace zb = zrn::bench;

// The anchor: an ordinary case-folding hash map (byte-wise folding FNV-1a hash and folding
// equality) of the same records, looked up by the same C string without a copy.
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

float anchorGet(FoldMap& m, const char* n) {
  auto it = m.find(std::string_view(n));
  return it == m.end() ? -1.0f : it->second->value.load();
}

// The largest cabin started (no module answers: the cycle still runs every millisecond),
// the anchor map of its records, and every declared name in another case, shuffled.
struct StartedCabin {
  zb::CabinFolder folder{zb::largestCabinText()};
  FoldMap anchor;
  std::vector<std::string> spelt;
  std::vector<const char*> order, numeric;  // numeric: all but the text signals
  bool ok = false;

  StartedCabin() {
    ok = zb::startLibrary(folder.path("main.ini")) == 1;
    if (!ok) return;
    unsigned seed = 1;
    for (const std::string& n : zb::largestCabinNames()) {
      zrn::SignalRecord* r = zrn::cabin.signals.find(n);
      if (!r) {
        ok = false;
        return;
      }
      anchor.emplace(n, r);
      spelt.push_back(zb::otherCase(n, seed++));
    }
    for (const auto& n : spelt) order.push_back(n.c_str());
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // A text signal answers setValue with an error line in the log: not the path measured.
    for (const char* n : order)
      if (const int t = zrn::cabin.signals.find(n)->signalType; t != zrn::kCHAR && t != zrn::kOutputSignalChar)
        numeric.push_back(n);
  }
  ~StartedCabin() {
    if (ok) close_ZRNTelvo();
  }
};

double nowNs() {
  static const double nsPerTick = [] {
    int64_t f = 1;
    zrn::platform::perfFrequency(&f);
    return 1e9 / static_cast<double>(f);
  }();
  return static_cast<double>(zrn::platform::perfCounter()) * nsPerTick;
}

// Threads that run a batch of lookups together, on call. Each thread times its own batch,
// so that waking the threads is not in the figure: the median of their times over the calls
// each made is the cost of one call at that many threads.
class Crew {
 public:
  explicit Crew(int n) : start_(n + 1), done_(n + 1), ns_(static_cast<std::size_t>(n)) {
    for (int t = 0; t < n; ++t)
      threads_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (quit_) return;
          const double t0 = nowNs();
          work_(t);
          ns_[static_cast<std::size_t>(t)] = nowNs() - t0;
          done_.arrive_and_wait();
        }
      });
  }
  ~Crew() {
    quit_ = true;
    start_.arrive_and_wait();
    for (auto& t : threads_) t.join();
  }
  // The median of the threads' times for one round of f(thread index).
  double roundNs(const std::function<void(int)>& f) {
    work_ = f;
    start_.arrive_and_wait();
    done_.arrive_and_wait();
    return zb::median(ns_);
  }

 private:
  std::barrier<> start_, done_;
  std::function<void(int)> work_;
  std::atomic<bool> quit_{false};
  std::vector<double> ns_;
  std::vector<std::thread> threads_;
};

struct Figures {
  double library, anchor, ratio;
};

// Rounds of the library and of the anchor in turn, with n threads each making every lookup
// of the order kPasses times (from a different starting point); medians of the per-call
// times.
template <class Library, class Anchor>
Figures interleaved(StartedCabin& c, const std::vector<const char*>& order, int n, int rounds, Library library,
                    Anchor anchor) {
  constexpr int kPasses = 8;
  Crew crew(n);
  const std::size_t k = order.size();
  const double calls = static_cast<double>(k) * kPasses;
  std::vector<double> lib, base, ratio;
  for (int round = 0; round < rounds; ++round) {
    const double a = crew.roundNs([&](int t) {
      for (int p = 0; p < kPasses; ++p)
        for (std::size_t i = 0; i < k; ++i) library(order[(i + t * 101) % k]);
    });
    const double b = crew.roundNs([&](int t) {
      for (int p = 0; p < kPasses; ++p)
        for (std::size_t i = 0; i < k; ++i) anchor(c.anchor, order[(i + t * 101) % k]);
    });
    lib.push_back(a / calls);
    base.push_back(b / calls);
    ratio.push_back(a / b);
  }
  return {zb::median(lib), zb::median(base), zb::median(ratio)};
}

// One host thread: getValue and setValue against the anchor. Targets: at most 1.2 each.
void BM_HostAccessVsHashMap(benchmark::State& state) {
  StartedCabin c;
  if (!c.ok) return state.SkipWithError("the largest cabin did not start");
  Figures get{}, set{};
  for (auto _ : state) {
    get = interleaved(c, c.order, 1, 100, [](const char* n) { benchmark::DoNotOptimize(getValue_ZRNTelvo(n)); },
                      [](FoldMap& m, const char* n) { benchmark::DoNotOptimize(anchorGet(m, n)); });
    set = interleaved(c, c.numeric, 1, 100, [](const char* n) { benchmark::DoNotOptimize(setValue_ZRNTelvo(n, 0.5f)); },
                      [](FoldMap& m, const char* n) {
                        auto it = m.find(std::string_view(n));
                        if (it != m.end()) it->second->value = 0.5f;
                        benchmark::DoNotOptimize(it != m.end());
                      });
  }
  state.counters["signals"] = static_cast<double>(c.order.size());
  state.counters["get_ns"] = get.library;
  state.counters["get_anchor_ns"] = get.anchor;
  state.counters["set_ns"] = set.library;
  state.counters["set_anchor_ns"] = set.anchor;
  ZRN_EXPECT_AT_MOST(state, "get_ratio", get.ratio, 1.2);
  ZRN_EXPECT_AT_MOST(state, "set_ratio", set.ratio, 1.2);
}
BENCHMARK(BM_HostAccessVsHashMap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// getValue from 1, 2, 4 and 8 host threads at once, and the anchor read the same way: the
// cost of one call at each count over its cost at one thread. Target: at most 1.3 at four.
void BM_HostThreadsGetValue(benchmark::State& state) {
  StartedCabin c;
  if (!c.ok) return state.SkipWithError("the largest cabin did not start");
  const int counts[] = {1, 2, 4, 8};
  Figures f[4]{};
  for (auto _ : state)
    for (int i = 0; i < 4; ++i)
      f[i] = interleaved(c, c.order, counts[i], 60, [](const char* n) { benchmark::DoNotOptimize(getValue_ZRNTelvo(n)); },
                         [](FoldMap& m, const char* n) { benchmark::DoNotOptimize(anchorGet(m, n)); });
  for (int i = 0; i < 4; ++i) {
    const std::string t = std::to_string(counts[i]);
    state.counters["ns_" + t] = f[i].library;
    state.counters["anchor_ns_" + t] = f[i].anchor;
    if (i > 0) {
      state.counters["scaling_" + t] = f[i].library / f[0].library;
      state.counters["anchor_scaling_" + t] = f[i].anchor / f[0].anchor;
    }
  }
  ZRN_EXPECT_AT_MOST(state, "scaling_4", f[2].library / f[0].library, 1.3);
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
