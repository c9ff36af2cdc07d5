// preciseWait on a scripted clock: how each wait splits into sleeping and busy-waiting, with
// the low-CPU wait off (the default) and on, and with a source that has no timer.
#include <gtest/gtest.h>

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
    if (target > now_) now_ = target;
    return true;
  }

  int64_t now_ = 1000000;
  int64_t reads_ = 0;
  std::vector<uint32_t> sleepsMs_;
  std::vector<int64_t> untilCalls_;  // how far ahead each timer sleep was aimed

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
