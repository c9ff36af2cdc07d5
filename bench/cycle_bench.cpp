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
#include "run/cycle.h"
#include "link/frames.h"
#include "platform/platform.h"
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

void BM_CycleExchangeOneModule(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  const int before = getModuleNumberOfPackets_ZRNTelvo(0);
  const uint64_t allocsBefore = zrn::bench::allocationCount();
  for (auto _ : state) zrn::ioCycle();
  // Every thread counts, the in-process simulator's too: 0 means neither side allocates.
  state.counters["allocs"] = static_cast<double>(zrn::bench::allocationCount() - allocsBefore);
  if (getModuleStatus_ZRNTelvo(0) != 1) state.SkipWithError("module unlinked during the run");
  // Answers decoded per cycle: 1 when every exchange completed inside its own cycle.
  state.counters["answers_per_cycle"] =
      static_cast<double>(getModuleNumberOfPackets_ZRNTelvo(0) - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CycleExchangeOneModule)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The same, each cycle followed by further receives until its own answer is decoded: the
// exchange in lock step, as the raw ping-pong does it.
void BM_CycleExchangeToItsAnswer(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  for (int i = 0; i < 100; ++i) zrn::receiveModuleFrame(0);  // answers still in flight
  for (auto _ : state) {
    const int before = getModuleNumberOfPackets_ZRNTelvo(0);
    zrn::ioCycle();
    for (int i = 0; i < 100000 && getModuleNumberOfPackets_ZRNTelvo(0) == before; ++i) zrn::receiveModuleFrame(0);
  }
}
BENCHMARK(BM_CycleExchangeToItsAnswer)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawPingPong(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  for (auto _ : state)
    if (!r.pingPong()) return state.SkipWithError("no answer");
}
BENCHMARK(BM_RawPingPong)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Batches of cycle exchanges and of raw ping-pongs in turn; the counter is the median of
// the per-batch time ratios (target: at most 1.3).
void BM_ExchangeRatio(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok) return state.SkipWithError("rig not ready");
  constexpr int kBatch = 200;
  std::vector<double> ratios;
  for (auto _ : state) {
    int64_t t0 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i) zrn::ioCycle();
    int64_t t1 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i) r.pingPong();
    int64_t t2 = pf::perfCounter();
    ratios.push_back(static_cast<double>(t1 - t0) / static_cast<double>(std::max<int64_t>(1, t2 - t1)));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_ExchangeRatio)->UseRealTime()->Iterations(100);

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

// preciseWait of 1 to 25 ms, eight times each: the 99th percentile and the largest error.
void BM_PreciseWaitError(benchmark::State& state) {
  int64_t freq = 0;
  pf::perfFrequency(&freq);
  std::vector<double> errors;
  for (auto _ : state) {
    for (int rep = 0; rep < 8; ++rep)
      for (int ms = 1; ms <= 25; ++ms) {
        const int64_t a = pf::perfCounter();
        zrn::preciseWait(static_cast<int64_t>(ms) * 1000);
        const int64_t b = pf::perfCounter();
        const double us = static_cast<double>(b - a) * 1e6 / static_cast<double>(freq);
        errors.push_back(us > ms * 1000.0 ? us - ms * 1000.0 : ms * 1000.0 - us);
      }
  }
  std::sort(errors.begin(), errors.end());
  state.counters["p99_error_us"] = errors[errors.size() * 99 / 100];
  state.counters["max_error_us"] = errors.back();
}
BENCHMARK(BM_PreciseWaitError)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
