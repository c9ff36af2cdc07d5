// What a log line costs the thread that logs it (the I/O cycle, say) when a host's callback
// takes the lines instead of the file: logf with the callback set and the file off, against
// the same lines written to the file, in batches taken in turn so that both meet the same
// machine state. Goals: ratio (callback / file) at most 1.0, since the callback must never
// hold up the cycle more than the file write does; ratio_both (callback and file / file)
// at most 1.2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "platform/platform.h"
#include "zrntelvo.h"

namespace {

namespace fs = std::filesystem;

std::atomic<long> gDelivered{0};
void countLine(const char*, void*) { gDelivered.fetch_add(1, std::memory_order_relaxed); }  // as a console would

void BM_logLineCallbackVsFile(benchmark::State& state) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("zrnlog-bench-" + std::to_string(rd()));
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  zrn::process.logCreated = false;
  zrn::createLogFile();

  int64_t freq = 0;
  zrn::platform::perfFrequency(&freq);
  const double nsPerTick = 1e9 / static_cast<double>(freq);
  constexpr int kLines = 50;
  auto batch = [&] {
    const int64_t t0 = zrn::platform::perfCounter();
    for (int i = 0; i < kLines; ++i) zrn::logf("checkModulos: Error. Imposible encontrar modulo %d", i);
    return static_cast<double>(zrn::platform::perfCounter() - t0) * nsPerTick / kLines;
  };
  std::vector<double> file, callback, both, ratio, ratioBoth;
  for (auto _ : state) {
    zrnSetLogCallback(&countLine, nullptr, true);
    both.push_back(batch());
    zrnSetLogCallback(nullptr, nullptr, true);
    file.push_back(batch());
    zrnSetLogCallback(&countLine, nullptr, false);
    callback.push_back(batch());
    ratio.push_back(callback.back() / file.back());
    ratioBoth.push_back(both.back() / file.back());
  }
  zrnSetLogCallback(nullptr, nullptr, true);
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["file_ns"] = median(file);
  state.counters["callback_ns"] = median(callback);
  state.counters["both_ns"] = median(both);
  state.counters["ratio"] = median(ratio);           // goal: at most 1.0
  state.counters["ratio_both"] = median(ratioBoth);  // goal: at most 1.2

  zrn::process.logCreated = false;
  fs::current_path(old);
  fs::remove_all(dir);
}
BENCHMARK(BM_logLineCallbackVsFile)->Iterations(200);

}  // namespace
