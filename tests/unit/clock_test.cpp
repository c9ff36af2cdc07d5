// Time-driven steps read the clock seam: on a test clock they follow it exactly, whatever
// the system's clocks do meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/info.h"
#include "core/log.h"
#include "core/state.h"
#include "frames_fixture.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "tests/support/test_clock.h"
#include "tests/support/testdir.h"

namespace zrn {
namespace {

TEST(PreciseWait, DeadlineArithmeticRunsOnTheClock) {
  struct Case {
    int64_t us;
    int sleeps;          // sleeps taken
    int64_t minUs, maxUs;  // how far the clock moved
  } cases[] = {
      {0, 0, 0, 0},
      {-5, 0, 0, 0},
      {500, 0, 500, 505},            // busy-wait only
      {25000, 1, 25000, 25005},      // 15 ms asleep, the last 10 ms on the counter
      {2500000, 1, 2500000, 2500000},  // whole seconds: asleep for all of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    test::TestClock clock(7000.0);
    test::ScopedClock use(clock);
    const double before = clock.nowMs();
    preciseWait(c.us);
    const auto movedUs = static_cast<int64_t>((clock.nowMs() - before) * 1000.0 + 0.5);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    EXPECT_GE(movedUs, c.minUs);
    EXPECT_LE(movedUs, c.maxUs);
  }
}

// COMM_MODE 0 (one module after the other) and 1 (all at once) each apply the rule.
class SilenceRule : public test::LinkTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    test::LinkTest::SetUp();
    cabin.settings.options.commMode = GetParam();
    addModule(0, 1, "127.0.0.2");  // never answers: the sockets are not even open
    cabin.modules[0].linkState = 1;
  }
  bool linked() const { return cabin.modules[0].linkState == 1; }
};

TEST_P(SilenceRule, UnlinksAfterOneSecondOfTheClock) {
  // Far from the process clock, so a rule reading the system's time would never unlink.
  test::TestClock clock(1.0e7);
  test::ScopedClock use(clock);
  cabin.modules[0].lastContact = clockMs();
  ioCycle();
  EXPECT_TRUE(linked());
  clock.advanceMs(999.0);
  ioCycle();
  EXPECT_TRUE(linked());
  EXPECT_EQ(moduleLastComm(0), 999);
  clock.advanceMs(2.0);
  ioCycle();
  EXPECT_FALSE(linked());
  EXPECT_EQ(platformStatus(), -3);
}

TEST_P(SilenceRule, SystemTimeDoesNotUnlink) {
  // By the process clock the module has been silent for a minute; by the cabin's clock
  // for 10 ms.
  const double contact = platform::processClockMs() - 60000.0;
  test::TestClock clock(contact + 10.0);
  test::ScopedClock use(clock);
  cabin.modules[0].lastContact = contact;
  ioCycle();
  EXPECT_TRUE(linked());
  EXPECT_NE(platformStatus(), -3);
}

INSTANTIATE_TEST_SUITE_P(BothModes, SilenceRule, ::testing::Values(0, 1));

TEST(LogClock, LinePrefixIsTheClock) {
  test::TempDir dir;
  const std::string file = dir.file("log.txt");
  ASSERT_LT(file.size(), sizeof process.logFileName);
  copyText(process.logFileName, sizeof process.logFileName, file);
  process.logCreated = true;
  {
    test::TestClock clock(123456.4);
    test::ScopedClock use(clock);
    logLine("tick");
  }
  process.logCreated = false;
  EXPECT_EQ(test::readFile(file), "123456: tick\n");
}

}  // namespace
}  // namespace zrn
