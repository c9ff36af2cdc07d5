// What a log line costs the thread that logs it (the I/O cycle, say) when a host's callback
// takes the lines instead of the file: logf with the callback set and the file off, against
// the same lines written to the file, in batches taken in turn so that both meet the same
// machine state. Targets: ratio (callback / file) at most 1.0, since the callback must never
// hold up the cycle more than the file write does; ratio_both (callback and file / file)
// at most 1.2.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/platform.h"
#include "zrntelvo.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zrn::bench;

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
  state.counters["file_ns"] = zb::median(file);
  state.counters["callback_ns"] = zb::median(callback);
  state.counters["both_ns"] = zb::median(both);
  ZRN_EXPECT_AT_MOST(state, "ratio", zb::median(ratio), 1.0);
  ZRN_EXPECT_AT_MOST(state, "ratio_both", zb::median(ratioBoth), 1.2);

  zrn::process.logCreated = false;
  fs::current_path(old);
  fs::remove_all(dir);
}
BENCHMARK(BM_logLineCallbackVsFile)->Iterations(200);

}  // namespace
