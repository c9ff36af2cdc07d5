// The motion-platform command datagrams and the calibrator report, as peers receive them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/gate.h"
#include "core/state.h"
#include "link/motion_channel.h"
#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;

std::vector<ModuleDecl> withMotion() {
  auto m = twoModules();
  m.push_back(motionModule("127.0.0.5"));
  return m;
}

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

TEST(MotionChannel, CommandsGoOutFiveTimesWithTheLastMotionParameters) {
  Cabin cabin(withMotion(), {}, /*listenCommands=*/true);
  ASSERT_EQ(cabin.start(), 1);
  // Start sends the base parameters: code 2, motion type 1, speed 0.5, curve 0.15, frontal
  // and lateral 0.5 (the defaults).
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 5; }, 1000));
  EXPECT_EQ(cabin.sim().lastCommand(), bytes({2, 1, 127, 38, 0, 127, 127, 0}));

  MP_sendCommand(4);
  MP_sendCommand(6);
  MP_sendCommand(5);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() >= 10; }, 1000));
  pf::sleepMs(100);
  EXPECT_EQ(cabin.sim().commandCount(), 10);  // codes 4 and 6 sent nothing
  EXPECT_EQ(cabin.sim().lastCommand(), bytes({5, 1, 127, 38, 0, 127, 127, 0}));

  MP_updateMotionParameters(3, 7, 0.5f, 1.2f, 0.0f, 0.25f);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 15; }, 1000));
  EXPECT_EQ(cabin.sim().lastCommand(), bytes({2, 2, 127, 255, 1, 0, 63, 0}));
  EXPECT_TRUE(cabin.close());
}

// A thread sending commands in a loop lets a waiting one go next: the waiting thread
// waits for one command in progress, not for the loop.
TEST(MotionChannel, ThreadsSendingCommandsTakeTurns) {
  Cabin cabin(withMotion(), {}, /*listenCommands=*/true);
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 5; }, 1000));  // start's
  auto queued = [](int n) { return eventually([n] { return motionCommandsQueued() == n; }, 5000); };
  // Held between two cycles, the first command of the loop waits inside its send.
  holdCommThread();
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    for (int i = 0; i < 100000 && !stop; ++i) MP_sendCommand(1);
  });
  const bool loopInside = queued(1);
  std::thread other;
  if (loopInside) other = std::thread([] { MP_sendCommand(3); });
  const bool otherWaiting = loopInside && queued(2);
  resumeCommThread();
  if (other.joinable()) other.join();
  stop = true;
  loop.join();
  ASSERT_TRUE(loopInside && otherWaiting);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() >= 15; }, 1000));
  const auto c = cabin.sim().commands();
  for (int i = 5; i < 10; ++i) EXPECT_EQ(c[i][0], 1) << "datagram " << i << ": the loop's first command";
  for (int i = 10; i < 15; ++i) EXPECT_EQ(c[i][0], 3) << "datagram " << i << ": the waiting thread's, next";
  EXPECT_TRUE(cabin.close());
}

TEST(MotionChannel, BlocksTravelInTheControllerFrameAndFeedbackComesBack) {
  Cabin cabin(withMotion(), {});
  ASSERT_EQ(cabin.start(), 1);
  MP_updateDynamicParameters(0.1f, 0.9f, 0.2f, 0.8f, 0.5f);
  MP_updateRumble(15, 2.0f, -1.0f);
  MP_updateLiveParameter(3, 0.5f);
  const int motion = 2;
  auto frameOk = [&] {
    auto f = cabin.sim().lastOutput(motion);
    if (f.size() != 104) return false;
    return zrn::sim::getWord(f.data(), 46) == static_cast<uint16_t>(0.1f * 4095) &&
           zrn::sim::getWord(f.data(), 48) == static_cast<uint16_t>(0.9f * 4095) && f[56] == 10 &&
           zrn::sim::getWord(f.data(), 58) == 4095 && zrn::sim::getWord(f.data(), 60) == 0 && f[91] == 127;
  };
  EXPECT_TRUE(eventually(frameOk, 1000));
  // Platform feedback at base 62 of the type-5 input frame.
  cabin.sim().setInputByte(motion, 62, 7);
  cabin.sim().setInputByte(motion, 63, static_cast<uint8_t>(-2));
  EXPECT_TRUE(eventually([] { return MP_getParameter(0) == 7.0f; }, 1000));
  EXPECT_EQ(MP_getParameter(1), -2.0f);
  EXPECT_EQ(MP_getParameter(16), 0.5f);  // BASE_SPEED
  EXPECT_TRUE(cabin.close());
}

// The library's time stands still until the test moves it on; waits and sleeps stay real,
// so the workers go on running. Whole milliseconds, so that a period added to a reading
// gives exactly the reading a step of that period makes.
class HeldClock final : public ClockSource {
 public:
  double nowMs() noexcept override { return static_cast<double>(nowMs_.load()); }
  int64_t counter() noexcept override { return pf::perfCounter(); }
  int64_t counterFrequency() noexcept override {
    int64_t f = 0;
    return pf::perfFrequency(&f) ? f : 0;
  }
  void sleepMs(uint32_t ms) noexcept override { pf::sleepMs(ms); }
  void holdAtNow() noexcept { nowMs_.store(static_cast<int64_t>(pf::processClockMs()) + 1); }
  void advanceMs(int64_t ms) noexcept { nowMs_.fetch_add(ms); }

 private:
  std::atomic<int64_t> nowMs_{0};
};

struct Report {
  std::vector<std::string> names;  // up to the end marker
  std::vector<float> readings, values;
  int size = 0;
};

float floatAt(const uint8_t* p) { return zrn::sim::getFloat(p, 0); }

bool receiveReport(pf::Socket s, Report* r, int timeoutMs) {
  static uint8_t buf[30000];
  const double end = pf::processClockMs() + timeoutMs;
  for (;;) {
    int n = pf::socketRecvFrom(s, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      if (pf::processClockMs() >= end) return false;
      pf::sleepMs(2);
      continue;
    }
    r->size = n;
    r->names.clear();
    r->readings.clear();
    r->values.clear();
    for (int i = 0; i < 400 && n == 23200; ++i) {
      const char* name = reinterpret_cast<const char*>(buf + 50 * i);
      r->readings.push_back(floatAt(buf + 20000 + 4 * i));
      r->values.push_back(floatAt(buf + 21600 + 4 * i));
      if (name[0] == '\0') break;
      r->names.emplace_back(name, strnlen(name, 50));
    }
    return true;
  }
}

TEST(CalibratorLink, ReportEveryTenthOfASecondWhileStarted) {
  pf::Socket tool = pf::udpSocket();
  ASSERT_NE(tool, pf::kInvalidSocket);
  pf::socketNonBlocking(tool);
  pf::socketReuseAddress(tool);
  uint32_t lo = 0;
  pf::parseIPv4("127.0.0.1", &lo);
  ASSERT_TRUE(pf::socketBind(tool, pf::Endpoint{lo, 1512}));

  HeldClock held;
  Cabin cabin(twoModules(), {});
  cabin.sim().setAnalogInput(0, 0, 511);  // WHEEL_HW: 511 of 1023 counts of 10 V
  cabin.sim().setDigitalInput(0, 0, true);
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_SW") == 1.0f; }, 1000));
  Report r;
  ASSERT_TRUE(receiveReport(tool, &r, 1000));
  ASSERT_TRUE(receiveReport(tool, &r, 1000));  // one that surely follows the first frames
  ASSERT_EQ(r.size, 23200);
  ASSERT_LT(r.names.size(), 400u);
  // Name order, case-insensitive; the end marker has reading and value 0.
  for (std::size_t i = 1; i < r.names.size(); ++i) {
    std::string a = r.names[i - 1], b = r.names[i];
    for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LT(a, b);
  }
  EXPECT_EQ(r.readings[r.names.size()], 0.0f);
  EXPECT_EQ(r.values[r.names.size()], 0.0f);
  auto slot = [&](const char* name) -> int {
    for (std::size_t i = 0; i < r.names.size(); ++i)
      if (r.names[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int wheel = slot("WHEEL_HW"), key = slot("KEY_SW"), none = slot("VOID");
  ASSERT_GE(wheel, 0);
  ASSERT_GE(key, 0);
  ASSERT_GE(none, 0);
  EXPECT_NEAR(r.readings[static_cast<std::size_t>(wheel)], 511.0f / 1023.0f * 10.0f, 1e-4f);  // volts
  EXPECT_EQ(r.readings[static_cast<std::size_t>(key)], 1.0f);  // rawValue
  EXPECT_EQ(r.values[static_cast<std::size_t>(key)], 1.0f);
  EXPECT_EQ(r.readings[static_cast<std::size_t>(none)], 0.0f);

  // One report after every 100 ms of the library's time: with its clock held, none comes;
  // each step of 100 ms lets exactly one through.
  held.holdAtNow();
  setClockSource(&held);  // the workers may read it until close: it outlives the cabin
  for (int i = 0; i < 5 && receiveReport(tool, &r, 300);) ++i;  // the pause under way may end on the old clock
  EXPECT_FALSE(receiveReport(tool, &r, 300));
  for (int step = 0; step < 5; ++step) {
    held.advanceMs(100);
    EXPECT_TRUE(receiveReport(tool, &r, 10000)) << "step " << step;
    EXPECT_FALSE(receiveReport(tool, &r, 250)) << "step " << step;
  }
  setClockSource(nullptr);

  ASSERT_TRUE(cabin.close());
  while (receiveReport(tool, &r, 0)) {
  }
  EXPECT_FALSE(receiveReport(tool, &r, 300));  // none after close
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_TRUE(receiveReport(tool, &r, 10000));  // and again after the next start
  EXPECT_TRUE(cabin.close());
  pf::socketClose(tool);
}

}  // namespace
}  // namespace zrn::e2e

#if defined(__linux__)
namespace zrn::e2e {
namespace {

TEST(Monitor, OnceShowsEverySignalOfAReport) {
  const std::string monitor = builtFile("zrntelvo-monitor");
  if (monitor.empty()) GTEST_SKIP() << "no zrntelvo-monitor next to the tests";
  Cabin cabin(twoModules(), {});
  cabin.sim().setDigitalInput(0, 0, true);
  cabin.sim().setAnalogInput(0, 0, 1023);
  ASSERT_EQ(cabin.start(), 1);
  // The report shows what the cycle has decoded: wait for the module's first answer.
  ASSERT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_SW") == 1.0f; }, 10000));
  const std::string out = cabin.folder() + "/monitor.txt";
  ASSERT_EQ(runProgram({monitor, "--once", "--timeout", "3"}, {}, out, 10000), 0);
  const std::string text = zrn::test::readFile(out);
  EXPECT_NE(text.find("report from 127.0.0.1"), std::string::npos) << text;
  auto row = [&](const char* name) {
    const std::size_t at = text.find(std::string("\n") + name + " ");
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(row("KEY_SW").find("1.0000       1.0000"), std::string::npos) << text;
  EXPECT_NE(row("WHEEL_HW").find("10.0000"), std::string::npos) << text;  // volts
  EXPECT_NE(row("LAMP2").find("0.0000"), std::string::npos) << text;
  EXPECT_TRUE(cabin.close());
  // Nothing to show after close: --once gives up with status 1.
  EXPECT_EQ(runProgram({monitor, "--once", "--timeout", "0.3"}, {}, out, 10000), 1);
}

}  // namespace
}  // namespace zrn::e2e
#endif
