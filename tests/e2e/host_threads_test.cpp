// Hosts that call from several threads: every export (calibrations included) in a random
// mix on four threads while a fifth starts and closes the cabin, against the simulator
// with faults; and motion commands of two threads that must never mix. Also run under ThreadSanitizer (no race
// report) and AddressSanitizer (no use of freed records).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;
using zrn::sim::Faults;

std::vector<ModuleDecl> withMotion() {
  auto m = twoModules();
  m.push_back(motionModule("127.0.0.5"));
  return m;
}

// Ends the process if the threads have not finished by then: a deadlock fails the test
// instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(int ms) : thread_([this, ms] {
    const double end = pf::processClockMs() + ms;
    while (!done_.load()) {
      if (pf::processClockMs() > end) {
        std::fprintf(stderr, "host threads still running after %d ms: deadlock\n", ms);
        std::abort();
      }
      pf::sleepMs(10);
    }
  }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Rng {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u, s >> 8; }
  float unit() { return static_cast<float>(next() % 1001) / 1000.0f; }
};

const char* const kNames[] = {"LAMP1", "lamp2", "KEY_SW", "HORN", "WHEEL_HW", "FAN", "STARTER", "DOOR", "GAS",
                              "SEATBELT_LAMP", "VOID", "NO_SUCH_SIGNAL", "GEAR", "RET3", ""};

std::atomic<int> gLogLines{0};

void countLogLine(const char* line, void* context) {
  if (line && getStatus_ZRNTelvo() >= 0) static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// One export picked at random, with arguments in and out of range; what each answers is
// checked against what any cabin state (old, new or none) allows.
// Calibrations run exchange bursts (hundreds of ms) that a close waits out, so the callers
// allow them only now and then, or closes would starve. earlierModules: the module count
// the records held before the test's first start (a cabin an earlier test of this process
// closed: the exports answer from the records before start and after close).
void callOne(Rng& r, std::atomic<int>& wrong, bool calibrate, int earlierModules) {
  const char* name = kNames[r.next() % (sizeof kNames / sizeof kNames[0])];
  const int module = static_cast<int>(r.next() % 18) - 2;
  auto expect = [&](bool ok) {
    if (!ok) wrong.fetch_add(1);
  };
  unsigned pick = calibrate ? 34 + r.next() % 4 : r.next() % 38;
  if (!calibrate && pick >= 34) pick += 4;  // 38..41: what a host asks about the library
  switch (pick) {
    case 0: {
      const float v = getValue_ZRNTelvo(name);
      expect(v == -1.0f || (v >= 0.0f && v <= 4.0f));
      break;
    }
    case 1: expect(!setValue_ZRNTelvo("NO_SUCH_SIGNAL", 1.0f)); break;
    case 2: setValue_ZRNTelvo(name, r.unit()); break;
    case 3: setValueChar_ZRNTelvo(name, "TEXT FROM A HOST THREAD"); break;
    case 4: {
      const int n = getModuleNumber_ZRNTelvo();
      expect(n == 0 || n == 3 || n == earlierModules);
      break;
    }
    case 5: expect(getModuleName_ZRNTelvo(module) != nullptr); break;
    case 6: expect(getModuleIP_ZRNTelvo(module) != nullptr); break;
    case 7: {
      const int s = getModuleStatus_ZRNTelvo(module);
      expect(s == -1 || s == 0 || s == 1);
      break;
    }
    case 8: getModuleLastComm_ZRNTelvo(module); break;
    case 9: expect(getModuleNumberOfPackets_ZRNTelvo(module) >= -1); break;
    case 10: getModuleParameter_ZRNTelvo(module, static_cast<int>(r.next() % 3)); break;
    case 11: setModuleParameter_ZRNTelvo(static_cast<int>(r.next() % 3), static_cast<int>(r.next() % 300)); break;
    case 12: expect(getSignalName_ZRNTelvo(module, static_cast<int>(r.next() % 8), static_cast<int>(r.next() % 5)) != nullptr); break;
    case 13: getSignalParameter_ZRNTelvo(name, static_cast<int>(r.next() % 4)); break;
    case 14: expect(getZAZOName_ZRNTelvo() != nullptr); break;
    case 15: {
      const int s = getStatus_ZRNTelvo();
      expect(s == 0 || s == 1);
      break;
    }
    case 16: expect(getLastCommError_ZRNTelvo() != nullptr); break;
    case 17: FFB_getStatus(); break;
    case 18: FFB_setStrongness(r.unit()); break;
    case 19: FFB_setSpeed(r.unit()); break;
    case 20: FFB_setActive(static_cast<int>(r.next() % 2)); break;
    case 21: FFB_setLock(static_cast<int>(r.next() % 2)); break;
    case 22: FFB_setVehicleStarted(static_cast<int>(r.next() % 2)); break;
    case 23: FFB_updateWheelParameters(r.unit(), r.unit(), r.unit()); break;
    case 24: FFB_updateSteeringPosition(r.unit()); break;
    case 25: FFB_updateRoadParameters(r.unit(), r.unit()); break;
    case 26: FFB_updateDynamicParameters(r.unit(), r.unit(), r.unit(), r.unit(), r.unit()); break;
    case 27: MP_updateRumble(static_cast<int>(r.next() % 12), r.unit(), r.unit()); break;
    case 28: MP_playRumble(static_cast<int>(r.next() % 11), r.unit()); break;
    case 29: MP_stopRumble(); break;
    case 30: MP_getParameter(static_cast<int>(r.next() % 20)); break;
    case 31: MP_updateLiveParameter(static_cast<int>(r.next() % 17), r.unit()); break;
    case 32:
      if (r.next() % 2)
        MP_updateDynamicParameters(r.unit(), r.unit(), r.unit(), r.unit(), r.unit());
      else
        MP_updateDynamicParameters2(r.unit(), r.unit(), r.unit(), r.unit(), r.unit(), r.unit(), r.unit());
      break;
    case 34: {
      const float v = getAIValueForCalibration_ZRNTelvo(name);
      expect(v == -1.0f || v >= 0.0f);
      break;
    }
    case 35: {
      // Rewrites the declaration in the cabin's file, which the next start reads.
      const int c = setCalibration_ZRNTelvo(r.next() % 2 ? "WHEEL_HW" : "GAS", 0.5f + r.unit(), 4.0f + r.unit());
      expect(c >= -2 && c <= 1);
      break;
    }
    case 36: {
      const int c = setCalibrationDigitalSignal_ZRNTelvo(r.next() % 2 ? "KEY_SW" : name, static_cast<int>(r.next() % 2));
      expect(c >= -2 && c <= 1);
      break;
    }
    case 37:
      expect(setCalibrationMBSeat_ZRNTelvo() == 1);
      break;
    case 38: expect(zrnGetVersion() == ZRNTELVO_VERSION); break;
    case 39: {
      const char* t = zrnGetLastStartError();
      expect(t != nullptr && std::strlen(t) < 1024);
      break;
    }
    case 40: expect(zrnGetLogFileName() != nullptr); break;
    case 41:
      // Set, replaced and removed while lines come from every thread; the callback calls back.
      expect(zrnSetLogCallback(r.next() % 3 ? &countLogLine : nullptr, &gLogLines, r.next() % 2 != 0));
      break;
    default:
      if (r.next() % 2)
        MP_sendCommand(static_cast<int>(r.next() % 7));
      else
        MP_updateMotionParameters(static_cast<int>(r.next() % 2), static_cast<int>(r.next() % 3), r.unit(),
                                  r.unit(), r.unit(), r.unit());
      break;
  }
}

TEST(HostThreads, EveryExportFromFourThreadsWhileAFifthStartsAndCloses) {
  CabinOptions o;
  o.commDelay = 1;
  o.forcedMode = true;
  Cabin cabin(withMotion(), o, /*listenCommands=*/true);
  Faults lossy;
  lossy.dropShare = 0.1;
  lossy.duplicates = 1;
  cabin.sim().setFaults(0, lossy);
  Faults garbage;
  garbage.garbage = true;
  cabin.sim().setFaults(1, garbage);

  const int earlierModules = getModuleNumber_ZRNTelvo();
  const int seconds = std::getenv("CI") ? 4 : 8;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, calls{0}, rounds{0}, badStarts{0};
  {
    Watchdog dog(seconds * 1000 + 60000);
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
      hosts.emplace_back([&, t] {
        Rng r{static_cast<uint32_t>(t * 7919 + 1)};
        double lastCalibration = 0;
        while (!stop.load()) {
          const bool calibrate = pf::processClockMs() - lastCalibration > 1000;
          if (calibrate) lastCalibration = pf::processClockMs();
          callOne(r, wrong, calibrate, earlierModules);
          calls.fetch_add(1);
        }
      });
    std::thread lifecycle([&] {
      // At least four rounds, within a bound: a calibration in progress delays a close.
      const double end = pf::processClockMs() + seconds * 1000.0;
      while ((pf::processClockMs() < end || rounds.load() < 4) && pf::processClockMs() < end + 30000) {
        const int s = cabin.start();
        if (s != 1) badStarts.fetch_add(1);
        pf::sleepMs(static_cast<uint32_t>(rounds.load() % 5) * 20);
        cabin.close();
        rounds.fetch_add(1);
      }
      stop = true;
    });
    lifecycle.join();
    for (auto& h : hosts) h.join();
  }
  EXPECT_TRUE(zrnSetLogCallback(nullptr, nullptr, true));
  std::printf("%d start/close rounds, %d export calls from four threads, %d log lines to a callback\n",
              rounds.load(), calls.load(), gLogLines.load());
  EXPECT_GE(rounds.load(), 4);
  EXPECT_EQ(badStarts.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // The library still works after the storm.
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(setValue_ZRNTelvo("LAMP1", 1.0f));
  EXPECT_EQ(getModuleNumber_ZRNTelvo(), 3);
  EXPECT_TRUE(cabin.close());
}

// Two threads send motion parameters, every call a different command: each call's five
// datagrams carry its own whole command, never bytes or copies of another call's. A lost
// datagram only shortens a run; a mix shows as a datagram no call sent, as a command seen
// in two separate runs, or as a run of more than five.
TEST(HostThreads, MotionCommandsOfTwoThreadsNeverMix) {
  Cabin cabin(withMotion(), {}, /*listenCommands=*/true);
  ASSERT_EQ(cabin.start(), 1);
  auto unit = [](int byte) { return (static_cast<float>(byte) + 0.5f) / 255.0f; };
  // Call k of thread t: speed and curve bytes count the calls, the frontal byte names the thread.
  auto command = [](int t, int k) {
    return std::vector<uint8_t>{2, 1, static_cast<uint8_t>(k % 250), static_cast<uint8_t>(k / 250 % 250), 0,
                                static_cast<uint8_t>(t == 0 ? 10 : 200), 10, 0};
  };
  std::atomic<int> calls[2] = {0, 0};
  {
    Watchdog dog(60000);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&, t] {
        for (int k = 0; !stop.load() && k < 60000; ++k) {
          MP_updateMotionParameters(0, 1, unit(k % 250), unit(k / 250 % 250), unit(t == 0 ? 10 : 200), unit(10));
          calls[t] = k + 1;
        }
      });
    pf::sleepMs(1500);
    stop = true;
    for (auto& th : threads) th.join();
  }
  // Commands packed into one word each (8 bytes, byte 0 lowest); 0 for a datagram of
  // another length.
  auto packed = [](const std::vector<uint8_t>& c) {
    uint64_t w = 0;
    if (c.size() == 8)
      for (int i = 7; i >= 0; --i) w = w << 8 | c[static_cast<std::size_t>(i)];
    return w;
  };
  std::set<uint64_t> issued = {packed({2, 1, 127, 38, 0, 127, 127, 0})};  // what start sent
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < calls[t].load(); ++k) issued.insert(packed(command(t, k)));
  int sent = -1;
  ASSERT_TRUE(eventually([&] {  // the last copies still on their way
    const int now = cabin.sim().commandCount();
    const bool settled = now == sent;
    sent = now;
    return settled;
  }, 2000));
  const auto seen = cabin.sim().commands();
  ASSERT_GT(seen.size(), 100u);
  std::set<uint64_t> ended;  // commands whose run is over
  std::size_t run = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const uint64_t cmd = packed(seen[i]);
    std::string text;
    for (uint8_t x : seen[i]) text += std::to_string(x) + " ";
    ASSERT_TRUE(issued.count(cmd)) << "bytes of two commands in one datagram: " << text;
    if (i > 0 && cmd != packed(seen[i - 1])) {
      ended.insert(packed(seen[i - 1]));
      run = 0;
    }
    ++run;
    ASSERT_FALSE(ended.count(cmd)) << "a call's copies cut by another call's, datagram " << i << ": " << text;
    // Copies of another call's command sent by this call run on into that call's own five.
    ASSERT_LE(run, 5u) << "more than five copies of one call's command, datagram " << i << ": " << text;
  }
  EXPECT_TRUE(cabin.close());
}

}  // namespace
}  // namespace zrn::e2e
