// A host thread stopped inside an export (a debugger, a host's own hang) must not stop the
// I/O cycle: the cycle goes on and the host watchdog parks the cabin. The host thread
// loops one export; a signal stops it at a random point of that loop, which is most often
// the export's own waiting point, and holds it there until the watchdog has acted.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/state.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "tests/e2e/cabin.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;

std::atomic<bool> gStopped{false};
std::atomic<bool> gRelease{false};

// Runs on the host thread the signal hit: it stays here, wherever it was, until released.
void holdHere(int) {
  gStopped.store(true);
  while (!gRelease.load()) {
    timespec t{0, 200000};
    nanosleep(&t, nullptr);
  }
  gStopped.store(false);
}

// The longest time, in ms, the cycle count stood still while it watched.
class GapMeter {
 public:
  GapMeter() : thread_([this] {
    uint64_t last = completedCycles();
    double since = pf::processClockMs();
    while (!done_.load()) {
      const uint64_t now = completedCycles();
      const double t = pf::processClockMs();
      if (now != last) {
        last = now;
        since = t;
      } else if (t - since > worst_.load()) {
        worst_.store(t - since);
      }
      timespec p{0, 100000};
      nanosleep(&p, nullptr);
    }
  }) {}
  ~GapMeter() {
    done_ = true;
    thread_.join();
  }
  double worst() const { return worst_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> worst_{0};
  std::thread thread_;
};

struct Export {
  const char* name;
  std::function<void()> call;
  int stops = 8;
  int maxStopMs = 3000;  // far beyond the 100 ms the watchdog needs
};

TEST(StoppedHost, AHostThreadStoppedInsideAnyExportNeitherStopsTheCycleNorTheWatchdog) {
  auto modules = twoModules();
  modules.push_back(motionModule("127.0.0.5"));
  CabinOptions o;
  // Every setValue of FAN logs a line (the clutch feedback owns it): a host stopped there
  // holds the log's lock.
  o.extra = "HOST_TIMEOUT=100\nHOST_TIMEOUT_FFB_RAMP=0\n[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\nENABLED=true\n"
            "CLUTCH_FEEDBACK_SIGNALNAME=FAN\n";
  Cabin rig(modules, o, /*listenCommands=*/true);
  ASSERT_EQ(rig.start(), 1);
  struct sigaction sa{};
  sa.sa_handler = holdHere;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction old{};
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);

  const Export exports[] = {
      {"MP_sendCommand", [] { MP_sendCommand(1); }},
      {"MP_updateMotionParameters", [] { MP_updateMotionParameters(0, 1, 0.5f, 0.5f, 0.5f, 0.5f); }},
      {"FFB_setStrongness", [] { FFB_setStrongness(0.5f); }},
      {"setValue_ZRNTelvo", [] { setValue_ZRNTelvo("LAMP1", 1.0f); }},
      {"setValue_ZRNTelvo, logging", [] { setValue_ZRNTelvo("FAN", 1.0f); }},
      // Counts as writing for as long as it can take (seconds): then the cabin is parked.
      {"setCalibration_ZRNTelvo, steering column", [] { setCalibration_ZRNTelvo("WHEEL_HW", 0.5f, 4.5f); }, 1,
       30000},
  };
  const uint32_t seed = static_cast<uint32_t>(pf::perfCounter());
  uint32_t rng = seed;
  auto next = [&rng] { return rng = rng * 1664525u + 1013904223u, rng >> 8; };
  GapMeter gaps;
  for (const Export& e : exports) {
    std::atomic<bool> stop{false};
    std::thread host([&] {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, SIGUSR2);
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      const double end = pf::processClockMs() + 120000;  // bounded, far beyond the stops
      while (!stop.load() && pf::processClockMs() < end) e.call();
    });
    for (int s = 0; s < e.stops; ++s) {
      pf::sleepMs(5 + next() % 20);  // the host writes meanwhile: the cabin is live again
      gRelease = false;
      ASSERT_EQ(pthread_kill(host.native_handle(), SIGUSR2), 0);
      ASSERT_TRUE(eventually([] { return gStopped.load(); }, 5000));
      const uint64_t before = completedCycles();
      const bool parked = eventually([] { return cabin.watchdog.safe.load(); }, e.maxStopMs);
      // The watchdog's own line did not stop the cycle either.
      const uint64_t atPark = completedCycles();
      const bool onward = eventually([&] { return completedCycles() > atPark + 2; }, e.maxStopMs);
      const uint64_t during = completedCycles() - before;
      gRelease = true;
      ASSERT_TRUE(eventually([] { return !gStopped.load(); }, 5000));
      EXPECT_TRUE(parked) << e.name << ": host stopped, seed " << seed << ", stop " << s;
      EXPECT_GT(during, 0u) << e.name << ": no cycle while the host was stopped, seed " << seed << ", stop " << s;
      EXPECT_TRUE(onward) << e.name << ": the cycle stopped once the cabin was parked, seed " << seed << ", stop " << s;
      if (!parked || !onward) break;
    }
    stop = true;
    host.join();
  }
  const double worst = gaps.worst();
  std::printf("longest stand-still of the cycle with a stopped host thread: %.1f ms\n", worst);
  RecordProperty("worst_cycle_gap_ms", std::to_string(worst));
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_TRUE(rig.close());
}

}  // namespace
}  // namespace zrn::e2e
