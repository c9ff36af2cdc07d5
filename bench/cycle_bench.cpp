// The I/O cycle on loopback against the module simulator, the library's exchange beside a
// raw UDP ping-pong with the same busy-polling responder, the low-CPU wait against the busy
// wait, the processor use of a closed library's threads, and the error of preciseWait. Each benchmark starts and closes the
// library itself, so that it leaves no worker running into the benchmarks that follow.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "bench_support.h"
#include "core/clock.h"
#include "largest_cabin.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/module_types.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "run/diagnostics_wire.h"
#include "tools/sim/netns.h"
#include "tools/sim/sim.h"
#include "zrntelvo.h"

namespace {

namespace pf = zrn::platform;
namespace zb = zrn::bench;

[[maybe_unused]] const bool gIsolated = zrn::sim::isolateNetwork();

constexpr const char* kCabin =
    "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.2\n[VP_MAP_SETTINGS]\nIP_0_TYPE=0\n"
    "IP_0_NAME=BENCH\nIP_0_BO=LAMP1,0,LAMP2,0\nIP_0_BI=KEY_SW,0\nIP_0_AI=WHEEL_HW,0,10,0,0\nIP_0_PWM=\n"
    "IP_0_RELAY=\n[OTHER_SETTINGS]\nCOMM_MODE=0\nCOMM_DELAY=0\nFORCED_MODE=true\n";
// The diagnostics channel is off by default: only the benchmark of its cost turns it on.
constexpr const char* kDiagnosticsOn = "DIAGNOSTICS_PORT=1517\n";

using zb::nowUs;

// The library started against a simulated type-0 module, with its communication thread
// held (the benchmark runs the cycles itself) or running, and its diagnostics channel on
// or (by default) off. Closed and removed again at the end of the benchmark that made it.
struct Rig {
  std::string dir;
  std::unique_ptr<zrn::sim::Simulator> sim;
  bool started = false, held = false, ok = false;

  explicit Rig(bool hold, bool diagnostics = false) {
    dir = (std::filesystem::temp_directory_path() / ("zrn_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/cabin.ini") << kCabin << (diagnostics ? kDiagnosticsOn : "");
    std::vector<zrn::sim::ModuleSpec> specs;
    std::string error;
    if (!zrn::sim::readModules((dir + "/cabin.ini").c_str(), &specs, &error)) return;
    sim = std::make_unique<zrn::sim::Simulator>(specs);
    sim->setScenario(false);
    if (!sim->start(&error)) return;
    started = zb::startLibrary(dir + "/cabin.ini") == 1;
    if (!started) return;
    if (hold) hold_();
    ok = true;
  }
  ~Rig() {
    if (held) resume();
    if (started) close_ZRNTelvo();
    if (sim) sim->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void hold_() {
    zrn::holdCommThread();
    held = true;
  }
  void resume() {
    zrn::resumeCommThread();
    held = false;
  }
};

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

// A module that got no cycle for a second is unlinked (the silence rule), and an unlinked
// module is asked only every 1001 cycles: cycle until it answers again, then take what is
// still in flight.
bool settle() {
  for (int i = 0; i < 3000; ++i) {
    const int before = getModuleNumberOfPackets_ZRNTelvo(0);
    zrn::ioCycle();
    if (getModuleStatus_ZRNTelvo(0) == 1 && getModuleNumberOfPackets_ZRNTelvo(0) != before) break;
  }
  for (int i = 0; i < 100; ++i) zrn::receiveModuleFrame(0);
  return getModuleStatus_ZRNTelvo(0) == 1;
}

// The cycle run from the benchmark's thread, in lock step with the module: what one
// exchange costs, and that neither side allocates.
void BM_CycleLockStepExchange(benchmark::State& state) {
  Rig r(true);
  if (!r.ok) return state.SkipWithError("rig not ready");
  if (!settle()) return state.SkipWithError("module not linked");
  const uint64_t allocsBefore = zrn::bench::allocationCount();
  for (auto _ : state)
    if (!lockStepCycle()) return state.SkipWithError("an answer did not come");
  // Every thread counts, the in-process simulator's too: 0 means neither side allocates.
  ZRN_EXPECT_AT_MOST(state, "allocs", static_cast<double>(zrn::bench::allocationCount() - allocsBefore), 0);
  if (getModuleStatus_ZRNTelvo(0) != 1) state.SkipWithError("module unlinked during the run");
}
BENCHMARK(BM_CycleLockStepExchange)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

constexpr uint16_t kRawPort = 1240;

// 127.0.0.last in network order.
uint32_t loopback(int last) {
  uint32_t addr = 0;
  pf::parseIPv4(("127.0.0." + std::to_string(last)).c_str(), &addr);
  return addr;
}

// Modules answered by a thread that busy-polls a non-blocking socket on each module's
// address in turn: every datagram gets at once an input frame of the module's type (index
// in byte 1, inputs zero), sent back to the host's port, or to the raw loop's. The same
// responder answers the library and the raw loop, so the comparison holds only what each
// side adds.
class BusyResponder {
 public:
  // Module i at 127.0.0.(2 + i), of this type; the thread on core (any core when negative).
  BusyResponder(int modules, int type, int core) : len_(zrn::frameLength(type)), core_(core) {
    ok_ = len_ > 0 && modules > 0 && modules <= kMax;
    for (int i = 0; ok_ && i < modules; ++i) {
      Module& m = modules_[count_++];
      m.answer[1] = static_cast<uint8_t>(i);
      m.sock = pf::udpSocket();
      // Beside the library's receive socket on port 1234, as the simulator binds.
      ok_ = m.sock != pf::kInvalidSocket && pf::socketNonBlocking(m.sock) && pf::socketReuseAddress(m.sock) &&
            pf::socketBind(m.sock, pf::Endpoint{loopback(2 + i), 1234});
    }
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~BusyResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int i = 0; i < count_; ++i)
      if (modules_[i].sock != pf::kInvalidSocket) pf::socketClose(modules_[i].sock);
  }
  bool ok() const { return ok_; }

 private:
  static constexpr int kMax = 16;
  struct Module {
    uint8_t answer[2048] = {};
    pf::Socket sock = pf::kInvalidSocket;
  };
  void serve() {
    if (core_ >= 0) zb::pinCallingThread({core_});
    uint8_t buf[2048];
    while (!stop_.load(std::memory_order_relaxed))
      for (int i = 0; i < count_; ++i) {
        pf::Endpoint from;
        if (pf::socketRecvFrom(modules_[i].sock, buf, sizeof buf, &from, nullptr) <= 0) continue;
        // Modules answer to the host's port 1234; the raw loop waits on its own port.
        if (from.port != kRawPort) from.port = 1234;
        pf::socketSendTo(modules_[i].sock, modules_[i].answer, static_cast<std::size_t>(len_), from);
      }
  }
  int len_, core_;
  Module modules_[kMax];
  int count_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Where an exchange and its baseline run: the library's threads and the raw loop on one core,
// the responder on another, so that both sides cross the same pair of cores. Restores the
// cores of the library's threads and of the calling thread at the end.
struct ExchangeCores {
  std::vector<int> all = zb::affinityCores();
  int exchange = all.size() >= 2 ? all[0] : -1;
  int responder = all.size() >= 2 ? all[1] : -1;
  bool pinned = false;
  void pin() {
    if (exchange < 0) return;
    pinned = zb::pinLibraryThreads({exchange});
    zb::pinCallingThread({exchange});
  }
  ~ExchangeCores() {
    if (exchange < 0) return;
    zb::pinLibraryThreads(all);
    zb::pinCallingThread(all);
  }
};

// The raw loop's socket on 127.0.0.1:kRawPort, non-blocking; kInvalidSocket when it fails.
pf::Socket rawSocket() {
  pf::Socket raw = pf::udpSocket();
  if (raw != pf::kInvalidSocket && pf::socketNonBlocking(raw) && pf::socketBind(raw, pf::Endpoint{loopback(1), kRawPort}))
    return raw;
  if (raw != pf::kInvalidSocket) pf::socketClose(raw);
  return pf::kInvalidSocket;
}

// The library's own communication thread exchanging with its module (COMM_MODE 0,
// COMM_DELAY 0), against a raw ping-pong polling as the library polls, both answered by the
// same busy-polling responder: rounds of each in turn, the library's threads and the
// ping-pong on one core, the responder on another. Library: the time of a window of a
// round over the answers its thread took in it; ping-pong: the time of a round over its
// round trips. Target: the median of the per-round ratios at most 1.03.
void BM_ExchangeOwnThreadVsPingPong(benchmark::State& state) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("zrn_bench_x_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/cabin.ini") << kCabin;
  std::vector<double> libUs, pingUs, ratios;
  {
    ExchangeCores cores;
    BusyResponder module(1, 0, cores.responder);
    const pf::Socket raw = rawSocket();
    const uint32_t peer = loopback(2);
    const bool started = module.ok() && raw != pf::kInvalidSocket && zb::startLibrary(dir + "/cabin.ini") == 1;
    if (started) cores.pin();
    if (!started) state.SkipWithError("responder, raw socket or library not ready");
    if (started) {
      zrn::holdCommThread();
      const bool linked = settle();
      constexpr int kPings = 300;
      auto pingPong = [&] {
        static uint8_t frame[32], answer[2000];
        if (pf::socketSendTo(raw, frame, sizeof frame, pf::Endpoint{peer, 1234}) != 32) return false;
        for (int i = 0; i < 100000; ++i)
          if (pf::socketRecvFrom(raw, answer, sizeof answer, nullptr, nullptr) > 0) return true;
        return false;
      };
      if (!linked) state.SkipWithError("module not linked");
      for (auto _ : state) {
        // The window opens once the thread runs and closes before it is held again, so the
        // wake-ups of resume and hold are not charged to the exchange.
        zrn::resumeCommThread();
        pf::sleepMs(2);
        const int p0 = getModuleNumberOfPackets_ZRNTelvo(0);
        const double t0 = nowUs();
        pf::sleepMs(10);
        const int p1 = getModuleNumberOfPackets_ZRNTelvo(0);
        const double t1 = nowUs();
        zrn::holdCommThread();
        int pongs = 0;
        const double t2 = nowUs();
        for (int i = 0; i < kPings; ++i) pongs += pingPong() ? 1 : 0;
        const double t3 = nowUs();
        if (p1 <= p0 || pongs == 0) {
          state.SkipWithError(p1 <= p0 ? "the library's thread took no answer" : "no raw answer");
          break;
        }
        libUs.push_back((t1 - t0) / (p1 - p0));
        pingUs.push_back((t3 - t2) / pongs);
        ratios.push_back(libUs.back() / pingUs.back());
      }
      zrn::resumeCommThread();
      close_ZRNTelvo();
    }
    if (raw != pf::kInvalidSocket) pf::socketClose(raw);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ratios.empty()) return;
  state.counters["library_us"] = zb::median(libUs);
  state.counters["pingpong_us"] = zb::median(pingUs);
  ZRN_EXPECT_AT_MOST(state, "ratio", zb::median(ratios), 1.03);
}
BENCHMARK(BM_ExchangeOwnThreadVsPingPong)->UseRealTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// 14 type-0 modules in COMM_MODE 1 (COMM_DELAY 0), the library's own communication thread
// against a raw loop doing what the cycle's exchange must: a frame to every module, then for
// each module a receive of at least 100 non-blocking polls, going on while datagrams come;
// both answered by the same busy-polling responder. Rounds of each in turn, the library's
// threads and the raw loop on one core, the responder on another: the library's
// time of a window over the cycles its thread completed in it, the raw loop's over its
// cycles. Target: the median of the per-round ratios at most 1.03.
void BM_ExchangeAllAtOnceVsRawLoop(benchmark::State& state) {
  constexpr int kModules = 14;
  std::string cabinText = "[HW_SETTINGS]\nMODULE_NUMBER=14\n[IP_SETTINGS]\n";
  for (int i = 0; i < kModules; ++i) cabinText += "IP_" + std::to_string(i) + "=127.0.0." + std::to_string(2 + i) + "\n";
  cabinText += "[VP_MAP_SETTINGS]\n";
  for (int i = 0; i < kModules; ++i) {
    const std::string p = "IP_" + std::to_string(i) + "_";
    cabinText += p + "TYPE=0\n" + p + "NAME=M" + std::to_string(i) + "\n" + p + "BO=LAMP" + std::to_string(i) +
                 ",0\n" + p + "BI=KEY" + std::to_string(i) + ",0\n" + p + "AI=WHEEL" + std::to_string(i) + ",0,10,0,0\n" +
                 p + "PWM=\n" + p + "RELAY=\n";
  }
  cabinText += "[OTHER_SETTINGS]\nCOMM_MODE=1\nCOMM_DELAY=0\nFORCED_MODE=true\n";
  zb::CabinFolder folder(cabinText);
  std::vector<double> libUs, rawUs, ratios;
  ExchangeCores cores;
  BusyResponder modules(kModules, 0, cores.responder);
  const pf::Socket raw = rawSocket();
  const bool started = modules.ok() && raw != pf::kInvalidSocket && zb::startLibrary(folder.path("main.ini")) == 1;
  if (!started) state.SkipWithError("responder, raw socket or library not ready");
  if (started) cores.pin();
  // What receiveAllFrames must poll at least, per module.
  constexpr int kPolls = 100;
  auto rawCycle = [&] {
    static uint8_t frame[32], answer[2000];
    for (int i = 0; i < kModules; ++i) pf::socketSendTo(raw, frame, sizeof frame, pf::Endpoint{loopback(2 + i), 1234});
    int answers = 0;
    for (int i = 0; i < kModules; ++i) {
      bool got = true;
      for (int poll = 0; poll < kPolls || got; ++poll) {
        got = pf::socketRecvFrom(raw, answer, sizeof answer, nullptr, nullptr) > 0;
        answers += got ? 1 : 0;
      }
    }
    return answers;
  };
  if (started) {
    zrn::holdCommThread();
    for (auto _ : state) {
      // The window opens once the thread runs and closes before it is held again, so the
      // wake-ups of resume and hold are not charged to the exchange.
      zrn::resumeCommThread();
      pf::sleepMs(5);
      const uint64_t c0 = zrn::completedCycles();
      const double t0 = nowUs();
      pf::sleepMs(40);
      const uint64_t c1 = zrn::completedCycles();
      const double t1 = nowUs();
      zrn::holdCommThread();
      constexpr int kRawCycles = 60;
      int answers = 0;
      const double t2 = nowUs();
      for (int c = 0; c < kRawCycles; ++c) answers += rawCycle();
      const double t3 = nowUs();
      if (c1 <= c0 || answers < kRawCycles * kModules / 2) {
        state.SkipWithError(c1 <= c0 ? "the library's thread completed no cycle" : "the raw loop got too few answers");
        break;
      }
      libUs.push_back((t1 - t0) / static_cast<double>(c1 - c0));
      rawUs.push_back((t3 - t2) / kRawCycles);
      ratios.push_back(libUs.back() / rawUs.back());
    }
    // Every module answered the library's cycles, none went silent.
    for (int i = 0; i < kModules; ++i)
      if (getModuleStatus_ZRNTelvo(i) != 1) state.SkipWithError("a module unlinked during the run");
    zrn::resumeCommThread();
    close_ZRNTelvo();
  }
  if (raw != pf::kInvalidSocket) pf::socketClose(raw);
  if (ratios.empty()) return;
  state.counters["library_us"] = zb::median(libUs);
  state.counters["raw_us"] = zb::median(rawUs);
  ZRN_EXPECT_AT_MOST(state, "ratio", zb::median(ratios), 1.03);
}
BENCHMARK(BM_ExchangeAllAtOnceVsRawLoop)->UseRealTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// What the round-trip figures add to one cycle of one module: the send's clock read and
// note, and the answer's note, timed in batches taken in turn with lock-step cycles. The
// counter share_pct is their median time against the cycle's (target: under 1 %).
void BM_RoundTripFiguresShareOfCycle(benchmark::State& state) {
  Rig r(true);
  if (!r.ok) return state.SkipWithError("rig not ready");
  if (!settle()) return state.SkipWithError("module not linked");
  constexpr int kBatch = 200;
  static zrn::ModuleTraffic traffic;
  std::vector<double> cycles, notes;
  for (auto _ : state) {
    int64_t t0 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i)
      if (!lockStepCycle()) return state.SkipWithError("an answer did not come");
    int64_t t1 = pf::perfCounter();
    for (int i = 0; i < kBatch; ++i) {
      zrn::noteSent(traffic, zrn::clockMs());
      benchmark::ClobberMemory();
      zrn::noteAnswered(traffic, zrn::clockMs());
      benchmark::ClobberMemory();
    }
    int64_t t2 = pf::perfCounter();
    cycles.push_back(static_cast<double>(t1 - t0));
    notes.push_back(static_cast<double>(t2 - t1));
  }
  const double c = zb::median(cycles), n = zb::median(notes);
  int64_t freq = 1;
  pf::perfFrequency(&freq);
  state.counters["share_pct"] = c > 0 ? n / c * 100.0 : 0;
  state.counters["cycle_us"] = c * 1e6 / static_cast<double>(freq) / kBatch;
  state.counters["figures_ns"] = n * 1e9 / static_cast<double>(freq) / kBatch;
  if (zrn::roundTripFigures(zrn::cabin.modules[0].traffic, zrn::clockMs(), 5000).samples == 0)
    state.SkipWithError("the cycles measured no round trip");
}
BENCHMARK(BM_RoundTripFiguresShareOfCycle)->UseRealTime()->Iterations(50);

// The cycle with a viewer on the diagnostics channel and without, in batches taken in
// turn, on the largest cabin (the trace copies every signal's value each cycle, so its cost
// grows with the cabin) with every module answered by the simulator and COMM_DELAY 0, so
// that no wait dilutes it. The viewer subscribes and never reads (the slowest there is),
// so the library's thread sends into a full socket. Target: median time per cycle with the
// viewer over without at most 1.05 (the cycle does not wait for a viewer).
void BM_CycleWithAndWithoutViewer(benchmark::State& state) {
  zb::CabinFolder folder(zb::withOptions(zb::largestCabinText(), std::string("COMM_DELAY=0\r\n") + kDiagnosticsOn));
  std::vector<zrn::sim::ModuleSpec> specs;
  std::string error;
  if (!zrn::sim::readModules(folder.path("main.ini").c_str(), &specs, &error))
    return state.SkipWithError(error.c_str());
  zrn::sim::Simulator modules(specs);
  if (!modules.start(&error)) return state.SkipWithError(error.c_str());
  if (zb::startLibrary(folder.path("main.ini")) != 1) return state.SkipWithError("the largest cabin did not start");
  zrn::holdCommThread();
  pf::Socket viewer = pf::udpSocket();
  uint32_t lo = 0;
  pf::parseIPv4("127.0.0.1", &lo);
  const bool bound = viewer != pf::kInvalidSocket && pf::socketBind(viewer, pf::Endpoint{lo, 0});
  const pf::Endpoint channel{lo, 1517};
  constexpr int kBatch = 100;
  std::vector<double> with, without, ratios;
  for (auto _ : state) {
    if (!bound) break;
    double t[2] = {0, 0};
    for (int present = 0; present < 2; ++present) {
      const char* tag = present ? zrn::diag::kSubscribe : zrn::diag::kUnsubscribe;
      pf::socketSendTo(viewer, tag, 4, channel);
      pf::sleepMs(50);  // the channel's thread takes it within 20 ms
      const int64_t t0 = pf::perfCounter();
      for (int i = 0; i < kBatch; ++i) zrn::ioCycle();
      t[present] = static_cast<double>(pf::perfCounter() - t0);
    }
    without.push_back(t[0]);
    with.push_back(t[1]);
    ratios.push_back(t[1] / t[0]);
  }
  bool fed = false;
  if (bound) {
    pf::socketSendTo(viewer, zrn::diag::kUnsubscribe, 4, channel);
    // The viewer was sent frames: its queue holds some (it never read them).
    static uint8_t buf[zrn::diag::kMaxDatagram];
    pf::socketNonBlocking(viewer);
    fed = pf::socketRecvFrom(viewer, buf, sizeof buf, nullptr, nullptr) > 0;
  }
  if (viewer != pf::kInvalidSocket) pf::socketClose(viewer);
  zrn::resumeCommThread();
  close_ZRNTelvo();
  modules.stop();
  if (!bound) return state.SkipWithError("no viewer socket");
  if (!fed) return state.SkipWithError("the channel sent the viewer nothing");
  int64_t freq = 1;
  pf::perfFrequency(&freq);
  state.counters["with_us"] = zb::median(with) * 1e6 / static_cast<double>(freq) / kBatch;
  state.counters["without_us"] = zb::median(without) * 1e6 / static_cast<double>(freq) / kBatch;
  ZRN_EXPECT_AT_MOST(state, "ratio", zb::median(ratios), 1.05);
}
BENCHMARK(BM_CycleWithAndWithoutViewer)->UseRealTime()->Iterations(30)->Unit(benchmark::kMillisecond);

double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// The cycle with COMM_DELAY 1 to 5 ms, run on a pinned thread, busy-waiting and with the
// low-CPU wait in turn, cycle by cycle. The error of a cycle is how far its time lies from
// the COMM_DELAY either way (the exchange's own few microseconds are in both modes).
// Targets: the low-CPU wait's p50 and p99 errors at most 100 us above the busy wait's, and
// the cycle thread's processor use with the low-CPU wait under 10 % of a core; the busy
// wait must have had its core (at most 10 % of it lost to other programs).
void BM_LowCpuWaitCycle(benchmark::State& state) {
  Rig r(true);
  if (!r.ok) return state.SkipWithError("rig not ready");
  const int delayMs = static_cast<int>(state.range(0));
  if (!settle()) return state.SkipWithError("module not linked");
  zrn::cabin.settings.options.commDelay = delayMs;
  const std::string label = std::string(__func__) + "/" + std::to_string(delayMs);
  zb::PinnedThread pin;
  std::vector<double> errors[2];
  double cpuUs[2] = {0, 0}, wallUs[2] = {0, 0};
  for (auto _ : state) {
    for (int mode = 0; mode < 2; ++mode) {
      zrn::setLowCpuWait(mode == 1);
      const double c0 = threadCpuUs(), w0 = nowUs();
      zrn::ioCycle();
      const double w1 = nowUs();
      cpuUs[mode] += threadCpuUs() - c0;
      wallUs[mode] += w1 - w0;
      errors[mode].push_back(std::fabs(w1 - w0 - delayMs * 1000.0));
    }
  }
  zrn::setLowCpuWait(false);
  const double p50[2] = {zb::percentile(errors[0], 0.5), zb::percentile(errors[1], 0.5)};
  const double p99[2] = {zb::percentile(errors[0], 0.99), zb::percentile(errors[1], 0.99)};
  state.counters["p50_err_busy_us"] = p50[0];
  state.counters["p50_err_low_us"] = p50[1];
  state.counters["p99_err_busy_us"] = p99[0];
  state.counters["p99_err_low_us"] = p99[1];
  // The busy wait keeps its core all the time; when the machine takes it away, neither
  // mode's error says anything about the wait, and this figure fails the run instead.
  zb::expectAtMost(state, label, "core_lost_pct", 100.0 - cpuUs[0] / wallUs[0] * 100.0, 10);
  zb::expectAtMost(state, label, "p50_excess_us", p50[1] - p50[0], 100);
  zb::expectAtMost(state, label, "p99_excess_us", p99[1] - p99[0], 100);
  zb::expectAtMost(state, label, "cpu_low_pct", cpuUs[1] / wallUs[1] * 100.0, 10);
  if (getModuleStatus_ZRNTelvo(0) != 1) state.SkipWithError("module unlinked during the run");
}
BENCHMARK(BM_LowCpuWaitCycle)->DenseRange(1, 5)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Processor use of the library's own threads over one idle second after close (the
// simulator's and the benchmark's threads not counted). Target: under 1 % of one core.
void BM_ClosedLibraryIdleCpu(benchmark::State& state) {
  {
    Rig r(false);
    if (!r.ok) return state.SkipWithError("rig not ready");
  }
  if (zb::libraryThreadCount() == 0) return state.SkipWithError("the library's threads are unknown");
  double percent = 0;
  for (auto _ : state) {
    const double c0 = zb::libraryThreadsCpuSeconds(), w0 = nowUs();
    pf::sleepMs(1000);
    percent = (zb::libraryThreadsCpuSeconds() - c0) / ((nowUs() - w0) * 1e-6) * 100.0;
  }
  state.counters["threads"] = zb::libraryThreadCount();
  ZRN_EXPECT_AT_MOST(state, "cpu_pct", percent, 1.0);
}
BENCHMARK(BM_ClosedLibraryIdleCpu)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// preciseWait of 1 to 25 ms, eight times each, busy-waiting and with the low-CPU wait in
// turn on a pinned thread: the p99 and largest error of each, and the processor use of the
// waiting thread. Targets as for the cycle: p99 at most 100 us above the busy wait's, under
// 10 % of a core. Beside them, in the same turns, the platform's timer alone (a sleep to
// the deadline, no spin): how late it wakes is what the low-CPU wait's last 60 us cover, so
// its p50 and p99 say whether a miss is the wait's or the machine's.
void BM_PreciseWaitError(benchmark::State& state) {
  zb::PinnedThread pin;
  std::vector<double> errors[2], timerLate;
  double cpuUs[2] = {0, 0}, wallUs[2] = {0, 0};
  int64_t freq = 1;
  pf::perfFrequency(&freq);
  const double ticksPerUs = static_cast<double>(freq) / 1e6;
  for (auto _ : state) {
    for (int rep = 0; rep < 8; ++rep)
      for (int ms = 1; ms <= 25; ++ms) {
        const int64_t deadline = pf::perfCounter() + static_cast<int64_t>(ms * 1000.0 * ticksPerUs);
        if (pf::sleepUntilCounter(deadline))
          timerLate.push_back(static_cast<double>(pf::perfCounter() - deadline) / ticksPerUs);
        for (int mode = 0; mode < 2; ++mode) {
          zrn::setLowCpuWait(mode == 1);
          const double c0 = threadCpuUs(), a = nowUs();
          zrn::preciseWait(static_cast<int64_t>(ms) * 1000);
          const double b = nowUs();
          cpuUs[mode] += threadCpuUs() - c0;
          wallUs[mode] += b - a;
          errors[mode].push_back(std::fabs(b - a - ms * 1000.0));
        }
      }
  }
  zrn::setLowCpuWait(false);
  state.counters["timer_p50_late_us"] = zb::percentile(timerLate, 0.5);
  state.counters["timer_p99_late_us"] = zb::percentile(timerLate, 0.99);
  const char* names[2] = {"busy", "low"};
  for (int mode = 0; mode < 2; ++mode) {
    state.counters[std::string("p99_error_us_") + names[mode]] = zb::percentile(errors[mode], 0.99);
    state.counters[std::string("max_error_us_") + names[mode]] = zb::percentile(errors[mode], 1.0);
  }
  state.counters["cpu_pct_busy"] = cpuUs[0] / wallUs[0] * 100.0;
  ZRN_EXPECT_AT_MOST(state, "p99_excess_us", zb::percentile(errors[1], 0.99) - zb::percentile(errors[0], 0.99), 100);
  ZRN_EXPECT_AT_MOST(state, "cpu_pct_low", cpuUs[1] / wallUs[1] * 100.0, 10);
}
BENCHMARK(BM_PreciseWaitError)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
