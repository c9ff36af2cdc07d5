// preciseWait on a scripted clock: how each wait splits into sleeping and busy-waiting, with
// the low-CPU wait off (the default) and on, and with a source that has no timer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/clock.h"
#include "tests/support/test_clock.h"

namespace zrn {
namespace {

// Microsecond ticks; every counter read moves on by one, sleeps move the clock.
class ScriptedClock final : public ClockSource {
 public:
  explicit ScriptedClock(bool hasTimer) : hasTimer_(hasTimer) {}
  double nowMs() noexcept override { return static_cast<double>(now_) / 1000.0; }
  int64_t counter() noexcept override {
    ++reads_;
    return ++now_;
  }
  int64_t counterFrequency() noexcept override { return 1000000; }
  void sleepMs(uint32_t ms) noexcept override {
    sleepsMs_.push_back(ms);
    now_ += static_cast<int64_t>(ms) * 1000;
  }
  bool sleepUntil(int64_t target) noexcept override {
    untilCalls_.push_back(target - now_);
    if (!hasTimer_) return false;
    if (target > now_) now_ = target + lateUs_;
    return true;
  }

  int64_t now_ = 1000000;
  int64_t reads_ = 0;
  std::vector<uint32_t> sleepsMs_;
  std::vector<int64_t> untilCalls_;  // how far ahead each timer sleep was aimed
  int64_t lateUs_ = 0;               // how late each timer sleep wakes

 private:
  bool hasTimer_;
};

struct LowCpu {
  explicit LowCpu(bool on) { setLowCpuWait(on); }
  ~LowCpu() { setLowCpuWait(false); }
};

TEST(PreciseWaitSplit, BusyWaitIsTheDefault) {
  ASSERT_FALSE(lowCpuWait());
  ScriptedClock c(true);
  test::ScopedClock scope(c);
  const int64_t start = c.now_;
  preciseWait(5000);  // no sleep: all of it on the counter
  EXPECT_TRUE(c.sleepsMs_.empty());
  EXPECT_TRUE(c.untilCalls_.empty());
  EXPECT_GE(c.now_ - start, 5000);
  preciseWait(25000);  // sleeps all but the last 10 ms
  EXPECT_EQ(c.sleepsMs_, std::vector<uint32_t>{15});
  EXPECT_TRUE(c.untilCalls_.empty());
}

TEST(PreciseWaitSplit, LowCpuWaitSleepsToShortlyBeforeTheEndAndSpinsTheRest) {
  struct Case {
    int64_t us;
    bool timerSleep;  // a timer sleep is aimed kLowCpuSpinUs before the end
  };
  const Case cases[] = {{1000, true}, {5000, true}, {25000, true}, {999999, true}, {kLowCpuSpinUs, false}, {10, false}};
  LowCpu on(true);
  for (const Case& k : cases) {
    ScriptedClock c(true);
    test::ScopedClock scope(c);
    const int64_t start = c.now_;
    preciseWait(k.us);
    EXPECT_TRUE(c.sleepsMs_.empty()) << k.us;
    ASSERT_EQ(c.untilCalls_.size(), k.timerSleep ? 1u : 0u) << k.us;
    if (k.timerSleep) {
      EXPECT_NEAR(static_cast<double>(c.untilCalls_[0]), static_cast<double>(k.us - kLowCpuSpinUs), 2.0);
    }
    EXPECT_GE(c.now_ - start, k.us) << k.us;
    // What is left after the timer is spun on the counter: about kLowCpuSpinUs reads at most.
    EXPECT_LE(c.reads_, kLowCpuSpinUs + 3) << k.us;
  }
}

// A timer that always wakes late: the low-CPU wait learns it and aims that much earlier,
// within its room (1/32 of the wait beyond the first millisecond), and never ends early.
TEST(PreciseWaitSplit, LowCpuWaitLearnsHowLateTheTimerWakes) {
  struct Case {
    int64_t lateUs, waitUs, spinUs;  // spinUs: the aim before the end once learnt
  };
  const Case cases[] = {
      {200, 5000, kLowCpuSpinUs + 125},    // room 125 us: all of it
      {100, 5000, kLowCpuSpinUs + 100},    // the lateness, within the room
      {200, 1000, kLowCpuSpinUs},          // a millisecond wait has no room
      {50000, 25000, kLowCpuSpinUs + 750}, // a huge lateness counts as 1 ms, then the room
  };
  for (const Case& k : cases) {
    // A fresh thread: what a thread learns stays with it.
    std::thread([&] {
      LowCpu on(true);
      ScriptedClock c(true);
      c.lateUs_ = k.lateUs;
      test::ScopedClock scope(c);
      for (int i = 0; i < 200; ++i) {
        const int64_t start = c.now_;
        preciseWait(k.waitUs);
        ASSERT_GE(c.now_ - start, k.waitUs) << k.lateUs << " " << k.waitUs;
      }
      EXPECT_NEAR(static_cast<double>(k.waitUs - c.untilCalls_.back()), static_cast<double>(k.spinUs), 8.0)
          << k.lateUs << " " << k.waitUs;
    }).join();
  }
}

TEST(PreciseWaitSplit, WithoutATimerTheLowCpuWaitFallsBackToTheBusyWait) {
  LowCpu on(true);
  ScriptedClock c(false);
  test::ScopedClock scope(c);
  const int64_t start = c.now_;
  preciseWait(25000);
  EXPECT_EQ(c.untilCalls_.size(), 1u);
  EXPECT_EQ(c.sleepsMs_, std::vector<uint32_t>{15});
  EXPECT_GE(c.now_ - start, 25000);
}

TEST(PreciseWaitSplit, WholeSecondsAreSleptEitherWay) {
  for (bool on : {false, true}) {
    LowCpu mode(on);
    ScriptedClock c(true);
    test::ScopedClock scope(c);
    preciseWait(1500000);
    EXPECT_EQ(c.sleepsMs_, std::vector<uint32_t>{1500});
    EXPECT_TRUE(c.untilCalls_.empty());
  }
}

}  // namespace
}  // namespace zrn
