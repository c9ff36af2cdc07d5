// The I/O cycle on loopback against the module simulator, a raw UDP ping-pong of the same
// frames for comparison, the processor use of a closed library's threads, and the error of
// preciseWait.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "core/clock.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "tools/sim/netns.h"
#include "tools/sim/sim.h"
#include "zrntelvo.h"

namespace {

namespace pf = zrn::platform;

[[maybe_unused]] const bool gIsolated = zrn::sim::isolateNetwork();

constexpr const char* kCabin =
    "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.2\n[VP_MAP_SETTINGS]\nIP_0_TYPE=0\n"
    "IP_0_NAME=BENCH\nIP_0_BO=LAMP1,0,LAMP2,0\nIP_0_BI=KEY_SW,0\nIP_0_AI=WHEEL_HW,0,10,0,0\nIP_0_PWM=\n"
    "IP_0_RELAY=\n[OTHER_SETTINGS]\nCOMM_MODE=0\nCOMM_DELAY=0\nFORCED_MODE=true\n";

// The library started against a simulated type-0 module, its communication thread held so
// that the benchmark runs the cycles itself; and a second simulated module of the same
// type answering a plain socket.
struct Rig {
  std::string dir;
  std::unique_ptr<zrn::sim::Simulator> sim, rawSim;
  pf::Socket raw = pf::kInvalidSocket;
  pf::Endpoint rawPeer;
  bool ok = false;

  Rig() {
    dir = (std::filesystem::temp_directory_path() / ("zrn_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream(dir + "/cabin.ini") << kCabin;
    std::vector<zrn::sim::ModuleSpec> specs;
    std::string error;
    if (!zrn::sim::readModules((dir + "/cabin.ini").c_str(), &specs, &error)) return;
    sim = std::make_unique<zrn::sim::Simulator>(specs);
    sim->setScenario(false);
    if (!sim->start(&error)) return;
    if (start_ZRNTelvo2((dir + "/cabin.ini").c_str(), "none.ini", "none.ini") != 1) return;
    zrn::holdCommThread();

    auto rawSpecs = specs;
    rawSpecs[0].address = "127.0.0.12";
    rawSim = std::make_unique<zrn::sim::Simulator>(rawSpecs);
    rawSim->setScenario(false);
    rawSim->setHostPort(1240);
    if (!rawSim->start(&error)) return;
    raw = pf::udpSocket();
    pf::socketNonBlocking(raw);
    uint32_t lo = 0, peer = 0;
    pf::parseIPv4("127.0.0.1", &lo);
    pf::parseIPv4("127.0.0.12", &peer);
    if (!pf::socketBind(raw, pf::Endpoint{lo, 1240})) return;
    rawPeer = pf::Endpoint{peer, 1234};
    ok = true;
  }
  ~Rig() {
    if (ok) zrn::resumeCommThread();
    close_ZRNTelvo();
    if (sim) sim->stop();
    if (rawSim) rawSim->stop();
    if (raw != pf::kInvalidSocket) pf::socketClose(raw);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // One request and its answer, polled the way the library polls.
  bool pingPong() {
    static uint8_t frame[32], answer[2000];
    if (pf::socketSendTo(raw, frame, sizeof frame, rawPeer) != 32) return false;
    for (int i = 0; i < 100000; ++i)
      if (pf::socketRecvFrom(raw, answer, sizeof answer, nullptr, nullptr) > 0) return true;
    return false;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// One I/O cycle, then further receives until the cycle's own answer is decoded: the
// exchange in lock step, one request and its answer at a time, as the raw ping-pong does it.
// False when no answer came within 100 ms.
bool lockStepCycle() {
  const int before = getModuleNumberOfPackets_ZRNTelvo(0);
  zrn::ioCycle();
  const double t0 = pf::processClockMs();
  while (getModuleNumberOfPackets_ZRNTelvo(0) == before)
    if (!zrn::receiveModuleFrame(0) && pf::processClockMs() - t0 > 100) return false;
  return true;
}

// A benchmark that ran no cycle for a second leaves the module unlinked (the silence rule),
// and an unlinked module is asked only every 1001 cycles: cycle until it answers again,
// then take what is still in flight.
bool settle() {
  for (int i = 0; i < 3000; ++i) {
    const int before = getModuleNumberOfPackets_ZRNTelvo(0);
    zrn::ioCycle();
    if (getModuleStatus_ZRNTelvo(0) == 1 && getModuleNumberOfPackets_ZRNTelvo(0) != before) break;
  }
  for (int i = 0; i < 100; ++i) zrn::receiveModuleFrame(0);
  return getModuleStatus_ZRNTelvo(0) == 1;
}

void BM_CycleLockStepExchange(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  if (!settle()) return state.SkipWithError("module not linked");
  const uint64_t allocsBefore = zrn::bench::allocationCount();
  for (auto _ : state)
    if (!lockStepCycle()) return state.SkipWithError("an answer did not come");
  // Every thread counts, the in-process simulator's too: 0 means neither side allocates.
  state.counters["allocs"] = static_cast<double>(zrn::bench::allocationCount() - allocsBefore);
  if (getModuleStatus_ZRNTelvo(0) != 1) state.SkipWithError("module unlinked during the run");
}
BENCHMARK(BM_CycleLockStepExchange)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawPingPong(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  for (auto _ : state)
    if (!r.pingPong()) return state.SkipWithError("no answer");
}
BENCHMARK(BM_RawPingPong)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Batches of lock-step cycle exchanges and of raw ping-pongs in turn, in one run; the
// counters are the medians of the per-batch times and of their ratio (target: at most 1.3).
void BM_ExchangeRatio(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  if (!settle()) return state.SkipWithError("module not linked");
  constexpr int kBatch = 200;
  int64_t freq = 1;
  pf::perfFrequency(&freq);
  std::vector<double> ratios, cycleUs, pingUs;
  for (auto _ : state) {
    int64_t t0 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i)
      if (!lockStepCycle()) return state.SkipWithError("an answer did not come");
    int64_t t1 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i) r.pingPong();
    int64_t t2 = pf::perfCounter();
    ratios.push_back(static_cast<double>(t1 - t0) / static_cast<double>(std::max<int64_t>(1, t2 - t1)));
    cycleUs.push_back(static_cast<double>(t1 - t0) * 1e6 / static_cast<double>(freq) / kBatch);
    pingUs.push_back(static_cast<double>(t2 - t1) * 1e6 / static_cast<double>(freq) / kBatch);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["median_ratio"] = median(ratios);
  state.counters["cycle_us"] = median(cycleUs);
  state.counters["pingpong_us"] = median(pingUs);
  if (getModuleStatus_ZRNTelvo(0) != 1) state.SkipWithError("module unlinked during the run");
}
BENCHMARK(BM_ExchangeRatio)->UseRealTime()->Iterations(100);

double cpuSeconds(clockid_t which) {
  timespec t{};
  clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The cycle with COMM_DELAY 1 to 5 ms, busy-waiting and with the low-CPU wait, in batches
// taken in turn in one run. Each cycle's period is timed; its error is the period less the
// COMM_DELAY (the exchange's own time is in both). Counters: the 99th percentile of that
// error in each mode and their difference (goal: at most 100 us), and the processor use of
// the thread that runs the cycles in each mode (goal with the low-CPU wait: under 10 % of a
// core), with the whole process's (the in-process simulator's threads included) beside it.
void BM_LowCpuWaitCycle(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  const int delayMs = static_cast<int>(state.range(0));
  const int32_t savedDelay = zrn::cabin.settings.options.commDelay;
  zrn::cabin.settings.options.commDelay = delayMs;
  if (!settle()) return state.SkipWithError("module not linked");
  int64_t freq = 1;
  pf::perfFrequency(&freq);
  constexpr int kBatch = 30;
  std::vector<double> errors[2];
  double threadCpu[2] = {0, 0}, processCpu[2] = {0, 0}, wall[2] = {0, 0};
  for (auto _ : state) {
    for (int mode = 0; mode < 2; ++mode) {
      zrn::setLowCpuWait(mode == 1);
      const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), p0 = processCpuSeconds();
      const int64_t w0 = pf::perfCounter();
      int64_t last = w0;
      for (int i = 0; i < kBatch; ++i) {
        zrn::ioCycle();
        const int64_t now = pf::perfCounter();
        errors[mode].push_back(static_cast<double>(now - last) * 1e6 / static_cast<double>(freq) - delayMs * 1000.0);
        last = now;
      }
      threadCpu[mode] += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
      processCpu[mode] += processCpuSeconds() - p0;
      wall[mode] += static_cast<double>(last - w0) / static_cast<double>(freq);
    }
  }
  zrn::setLowCpuWait(false);
  zrn::cabin.settings.options.commDelay = savedDelay;
  auto p99 = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() * 99 / 100];
  };
  const double busy = p99(errors[0]), low = p99(errors[1]);
  state.counters["p99_err_busy_us"] = busy;
  state.counters["p99_err_low_us"] = low;
  state.counters["p99_diff_us"] = low - busy;
  state.counters["cpu_busy_pct"] = wall[0] > 0 ? threadCpu[0] / wall[0] * 100.0 : 0;
  state.counters["cpu_low_pct"] = wall[1] > 0 ? threadCpu[1] / wall[1] * 100.0 : 0;
  state.counters["process_cpu_low_pct"] = wall[1] > 0 ? processCpu[1] / wall[1] * 100.0 : 0;
  if (getModuleStatus_ZRNTelvo(0) != 1) state.SkipWithError("module unlinked during the run");
}
BENCHMARK(BM_LowCpuWaitCycle)->DenseRange(1, 5)->UseRealTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Processor use of the whole process over one idle second after close: the library's two
// threads (and the idle simulator threads) must stay under 1% of one core.
void BM_ClosedLibraryIdleCpu(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  zrn::resumeCommThread();
  close_ZRNTelvo();
  double percent = 0;
  for (auto _ : state) {
    const double c0 = processCpuSeconds();
    const double w0 = pf::processClockMs();
    pf::sleepMs(1000);
    percent = (processCpuSeconds() - c0) / ((pf::processClockMs() - w0) / 1000.0) * 100.0;
  }
  state.counters["cpu_percent"] = percent;
  if (start_ZRNTelvo2((r.dir + "/cabin.ini").c_str(), "none.ini", "none.ini") == 1)
    zrn::holdCommThread();
  else
    r.ok = false;
}
BENCHMARK(BM_ClosedLibraryIdleCpu)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// preciseWait of 1 to 25 ms, eight times each, busy-waiting and with the low-CPU wait in
// turn: the 99th percentile and the largest error of each, and the processor use of the
// waiting thread in each mode.
void BM_PreciseWaitError(benchmark::State& state) {
  int64_t freq = 0;
  pf::perfFrequency(&freq);
  std::vector<double> errors[2];
  double cpu[2] = {0, 0}, wall[2] = {0, 0};
  for (auto _ : state) {
    for (int rep = 0; rep < 8; ++rep)
      for (int ms = 1; ms <= 25; ++ms)
        for (int mode = 0; mode < 2; ++mode) {
          zrn::setLowCpuWait(mode == 1);
          const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
          const int64_t a = pf::perfCounter();
          zrn::preciseWait(static_cast<int64_t>(ms) * 1000);
          const int64_t b = pf::perfCounter();
          cpu[mode] += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
          const double us = static_cast<double>(b - a) * 1e6 / static_cast<double>(freq);
          wall[mode] += us / 1e6;
          errors[mode].push_back(us > ms * 1000.0 ? us - ms * 1000.0 : ms * 1000.0 - us);
        }
  }
  zrn::setLowCpuWait(false);
  const char* names[2] = {"busy", "low"};
  for (int mode = 0; mode < 2; ++mode) {
    std::sort(errors[mode].begin(), errors[mode].end());
    state.counters[std::string("p99_error_us_") + names[mode]] = errors[mode][errors[mode].size() * 99 / 100];
    state.counters[std::string("max_error_us_") + names[mode]] = errors[mode].back();
    state.counters[std::string("cpu_pct_") + names[mode]] = cpu[mode] / wall[mode] * 100.0;
  }
}
BENCHMARK(BM_PreciseWaitError)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
