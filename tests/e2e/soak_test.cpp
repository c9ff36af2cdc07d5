// A fault soak: a 14-module cabin whose simulator loses, duplicates, reorders and garbles
// answers, one phase in each exchange mode, with one module silenced for two seconds in
// each phase. The host reads every module's traced input all along and checks each value
// against what the simulator sent: never a value no datagram carried, never far behind the
// newer answers while linked, an unlink within the silence rule for the silenced module and
// none for the others. 8 s a phase: two seconds to link and settle, the silence, and four
// seconds after it, some 30000 faulty answers in all; the release build only.
//
// Freshness is judged from outside: an answer the simulator sent but that reached the
// library after its receive window (the simulator polls its sockets every millisecond and
// shares the machine) is lost to the library yet counts as newer here. So the bound is five
// newer answers, where a backlog puts hundreds; the bound of one cycle, where every answer
// comes in time, is the freshness test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;
using zrn::sim::Faults;
using zrn::sim::SentAnswer;

constexpr int kModules = 14;
constexpr int kMostBehind = 5;

// Each read is bracketed by the simulator's frame count and the clock, taken before and
// after it: whatever the scheduler does between the calls, the value and the status belong
// to a moment between the two.
struct Read {
  double msBefore, msAfter;
  uint64_t requestBefore, requestAfter;  // the simulator's count of output frames around the read
  float value;
  int status;
  int phase;  // 0 before the module's silence, 1 while the simulator keeps it silent, 2 after
};

std::vector<ModuleDecl> cabinOf14() {
  std::vector<ModuleDecl> m;
  for (int i = 0; i < kModules; ++i) {
    ModuleDecl d;
    d.type = 11;  // behaviour 4 reads the raw word of the channel
    d.address = "127.0.0." + std::to_string(20 + i);
    d.ai = "TRACE" + std::to_string(i) + ",0,5,0,4";
    d.bi = "SW" + std::to_string(i) + ",0";
    m.push_back(d);
  }
  return m;
}

Faults faultsOf(int m) {
  Faults f;
  f.dropShare = 0.1;
  if (m % 4 == 0) f.duplicates = 2;
  if (m % 4 == 1) f.reorderShare = 0.2;
  if (m % 4 == 2) f.garbageShare = 0.2;
  if (m % 4 == 3) {
    f.duplicates = 1;
    f.reorderShare = 0.1;
    f.garbageShare = 0.1;
  }
  return f;
}

struct Silence {
  int module;
  double from, to;         // planned, process clock, ms
  double began = 0;        // just before the simulator was told to keep silent
  double inEffect = 0;     // once it had been told: no answer is made after this
};

// The outcome of one phase: what the reads broke, one line each (the first few kept).
struct Verdict {
  int never = 0, stale = 0, missed = 0, spurious = 0;
  uint64_t reads = 0;
  int worstStale = 0;
  std::vector<std::string> examples;
  void note(const std::string& s) {
    if (examples.size() < 8) examples.push_back(s);
  }
};

void check(int m, const std::vector<Read>& reads, const std::vector<SentAnswer>& sent, const Silence& silence,
           double phaseStart, Verdict& v) {
  // Requests in sending order; the newest entry of a value at or below a request is found
  // by scanning back from that request's place.
  const double kSilenceMs = 1000, kSlackMs = 400;
  bool relinked = true;  // cleared while the module is silenced or not yet linked again
  for (const Read& r : reads) {
    ++v.reads;
    if (m == silence.module && r.phase == 1) relinked = false;
    if (!relinked && r.phase == 2 && r.status == 1) relinked = true;
    // Unlinks: the silence rule plus a few cycles' slack, counted from the moment the
    // simulator stopped answering.
    if (m == silence.module && r.phase == 1 && r.msBefore >= silence.inEffect + kSilenceMs + kSlackMs &&
        r.status == 1) {
      ++v.missed;
      v.note("module " + std::to_string(m) + " still linked " + std::to_string(r.msBefore - silence.inEffect) +
             " ms into its silence");
    }
    const bool mayBeUnlinked = !relinked && r.msAfter >= silence.began + kSilenceMs - kSlackMs;
    if (r.status == 0 && !mayBeUnlinked && r.msBefore > phaseStart + 2000) {
      ++v.spurious;
      v.note("module " + std::to_string(m) + " unlinked at " + std::to_string(r.msBefore - phaseStart) + " ms");
    }
    if (r.value == 0.0f && r.msBefore < phaseStart + 2000) continue;  // nothing decoded yet
    // Tracing: the newest datagram that carried this value, answering no later request
    // than the simulator had received once the read was done.
    const auto v16 = static_cast<int16_t>(r.value);
    if (static_cast<float>(v16) != r.value) {
      ++v.never;
      v.note("module " + std::to_string(m) + " read " + std::to_string(r.value) + ", not a 16-bit word");
      continue;
    }
    const SentAnswer* carrier = nullptr;
    for (const SentAnswer& s : sent)
      if (s.ai0 == v16 && s.request <= r.requestAfter && (!carrier || s.request > carrier->request)) carrier = &s;
    if (!carrier) {
      ++v.never;
      v.note("module " + std::to_string(m) + " read " + std::to_string(v16) + ", never sent");
      continue;
    }
    // Freshness is judged once the phase's first two seconds of linking and settling are
    // over, as the unlinks are.
    if (r.status != 1 || !relinked || r.msBefore < phaseStart + 2000) continue;
    // Answers newer than the carrier sent for requests before the one in flight when the
    // read began.
    std::vector<uint64_t> newer;
    for (const SentAnswer& s : sent)
      if (s.request > carrier->request && s.request + 1 <= r.requestBefore) newer.push_back(s.request);
    std::sort(newer.begin(), newer.end());
    const int behind = static_cast<int>(std::unique(newer.begin(), newer.end()) - newer.begin());
    v.worstStale = std::max(v.worstStale, behind);
    if (behind > kMostBehind) {
      ++v.stale;
      v.note("module " + std::to_string(m) + " read the answer to request " + std::to_string(carrier->request) +
             " at request " + std::to_string(r.requestBefore) + ", " + std::to_string(r.msBefore - phaseStart) +
             " ms into the phase, " +
             std::to_string(behind) + " newer answers behind");
    }
  }
}

Verdict soakPhase(int commMode, int seconds, int silencedModule) {
  CabinOptions o;
  o.commMode = commMode;
  // Long enough for the simulator (it polls its sockets every millisecond) to answer inside
  // the window: an answer that misses it counts as newer in the trace although the library
  // never had it in time.
  o.commDelay = 3;
  o.extra = "LOW_CPU_WAIT=true\n";  // the waits sleep: the soak leaves the machine's cores to the other tests
  Cabin cabin(cabinOf14(), o);
  cabin.sim().traceRequests(true);
  Verdict v;
  if (cabin.start() != 1) {
    v.note("start failed");
    ++v.missed;
    return v;
  }
  for (int m = 0; m < kModules; ++m) cabin.sim().setFaults(m, faultsOf(m));
  const double start = pf::processClockMs();
  Silence silence{silencedModule, start + seconds * 1000.0 / 4, start + seconds * 1000.0 / 4 + 2000};
  int phase = 0;
  std::vector<std::vector<Read>> reads(kModules);
  const std::string names[kModules] = {"TRACE0", "TRACE1", "TRACE2",  "TRACE3",  "TRACE4",  "TRACE5",  "TRACE6",
                                       "TRACE7", "TRACE8", "TRACE9", "TRACE10", "TRACE11", "TRACE12", "TRACE13"};
  for (double now = start; now < start + seconds * 1000.0; now = pf::processClockMs()) {
    if (phase == 0 && now >= silence.from) {
      Faults s = faultsOf(silencedModule);
      s.silent = true;
      silence.began = pf::processClockMs();
      cabin.sim().setFaults(silencedModule, s);
      silence.inEffect = pf::processClockMs();
      phase = 1;
    } else if (phase == 1 && now >= silence.to) {
      cabin.sim().setFaults(silencedModule, faultsOf(silencedModule));
      phase = 2;
    }
    for (int m = 0; m < kModules; ++m) {
      Read r;
      r.phase = phase;
      r.requestBefore = cabin.sim().framesReceived(m);
      r.msBefore = pf::processClockMs();
      r.value = getValue_ZRNTelvo(names[m].c_str());
      r.status = getModuleStatus_ZRNTelvo(m);
      r.msAfter = pf::processClockMs();
      r.requestAfter = cabin.sim().framesReceived(m);
      reads[static_cast<std::size_t>(m)].push_back(r);
    }
    pf::sleepMs(2);
  }
  cabin.close();
  for (int m = 0; m < kModules; ++m)
    check(m, reads[static_cast<std::size_t>(m)], cabin.sim().sentAnswers(m), silence, start, v);
  return v;
}

TEST(FaultSoak, FourteenFaultyModulesInBothModes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "timing soak: the release build runs it";
#endif
  for (int mode : {0, 1}) {
    const Verdict v = soakPhase(mode, 8, mode == 0 ? 3 : 9);
    std::printf("COMM_MODE %d: %llu reads, worst %d newer answers behind\n", mode,
                static_cast<unsigned long long>(v.reads), v.worstStale);
    for (const auto& e : v.examples) std::printf("  %s\n", e.c_str());
    EXPECT_GT(v.reads, 1000u);
    EXPECT_EQ(v.never, 0) << "COMM_MODE " << mode;
    EXPECT_EQ(v.stale, 0) << "COMM_MODE " << mode;
    EXPECT_EQ(v.missed, 0) << "COMM_MODE " << mode;
    EXPECT_EQ(v.spurious, 0) << "COMM_MODE " << mode;
  }
}

}  // namespace
}  // namespace zrn::e2e
