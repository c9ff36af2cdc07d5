// The worker machinery: threads created once, idle while their run flag is clear, held
// between two cycles by the command send, stopped only between cycles by close.
#include <gtest/gtest.h>

#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "run/lifecycle.h"
#include "tests/support/child_process.h"
#include "run/run_state.h"

namespace zrn {
namespace {

// No module declared: every cycle runs only the cabin steps, as fast as it can.
bool cyclesAdvance(int timeoutMs) {
  const uint64_t from = completedCycles();
  const double end = platform::processClockMs() + timeoutMs;
  while (platform::processClockMs() < end) {
    if (completedCycles() > from + 10) return true;
    platform::sleepMs(1);
  }
  return false;
}

// The workers are created once per process: in a process of its own, so that no earlier
// test's start has created them.
TEST(Workers, RunHoldStopAndResumeWithoutNewThreads) {
  EXPECT_EQ(test::runTestInFreshProcess("WorkersChild.DISABLED_RunHoldStopAndResumeWithoutNewThreads"), 0);
}

TEST(WorkersChild, DISABLED_RunHoldStopAndResumeWithoutNewThreads) {
  resetCabin();  // no module: every cycle runs only the cabin steps
  int error = -1;
  ASSERT_TRUE(createCommThread(&error));
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(createCalibThread(&error));
  EXPECT_FALSE(cyclesAdvance(50));  // created idle: the run flag is clear

  releaseCommThread();
  releaseCalibThread();
  EXPECT_TRUE(runProcess.commThreadRun);
  EXPECT_TRUE(cyclesAdvance(2000));

  holdCommThread();  // returns between two cycles, and none starts meanwhile
  const uint64_t held = completedCycles();
  platform::sleepMs(50);
  EXPECT_EQ(completedCycles(), held);
  resumeCommThread();
  EXPECT_TRUE(cyclesAdvance(2000));

  stopWorkers();
  EXPECT_FALSE(runProcess.commThreadRun);
  EXPECT_FALSE(runProcess.calibThreadRun);
  const uint64_t stopped = completedCycles();
  platform::sleepMs(50);
  EXPECT_EQ(completedCycles(), stopped);

  // A second create is a no-op: the thread of the first start is released again.
  ASSERT_TRUE(createCommThread(&error));
  releaseCommThread();
  EXPECT_TRUE(cyclesAdvance(2000));
  stopWorkers();
  shutdownWorkers();
  shutdownWorkers();  // idempotent
}

TEST(Workers, HoldsFromSeveralThreadsNeverOverlapACycle) {
  resetCabin();
  int error = 0;
  ASSERT_TRUE(createCommThread(&error));
  releaseCommThread();
  struct Ctx {
    int rounds = 0;
    bool sawCycleInsideHold = false;
  };
  Ctx ctx[3];
  platform::Thread t[3];
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(platform::threadCreate(&t[i], [](void* p) {
      auto* c = static_cast<Ctx*>(p);
      for (; c->rounds < 200; ++c->rounds) {
        holdCommThread();
        const uint64_t a = completedCycles();
        platform::sleepMs(0);
        if (completedCycles() != a) c->sawCycleInsideHold = true;
        resumeCommThread();
      }
    }, &ctx[i], &error));
  for (auto& th : t) platform::threadJoin(&th);
  for (const auto& c : ctx) {
    EXPECT_EQ(c.rounds, 200);
    EXPECT_FALSE(c.sawCycleInsideHold);
  }
  EXPECT_TRUE(cyclesAdvance(2000));  // still cycling after all that
  stopWorkers();
  shutdownWorkers();
}

TEST(PreciseWait, WaitsAtLeastTheTimeAsked) {
  for (int64_t us : {0, 500, 3000, 12000}) {
    const int64_t before = platform::perfCounter();
    preciseWait(us);
    int64_t freq = 0;
    ASSERT_TRUE(platform::perfFrequency(&freq));
    const double waitedUs = static_cast<double>(platform::perfCounter() - before) * 1e6 / static_cast<double>(freq);
    EXPECT_GE(waitedUs, static_cast<double>(us) - 1.0) << us;
  }
}

}  // namespace
}  // namespace zrn
