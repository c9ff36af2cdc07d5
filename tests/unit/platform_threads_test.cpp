#include <gtest/gtest.h>

#include "platform/platform.h"

namespace zrn {
namespace {

namespace pf = platform;

struct Latch {
  pf::Mutex m;
  pf::CondVar cv;
  bool open = false;
};

void waitForLatch(void* p) {
  auto* l = static_cast<Latch*>(p);
  pf::LockGuard g(l->m);
  while (!l->open) l->cv.wait(l->m);
}

// A timed join of a running thread answers false and leaves it joinable; once the thread
// ends, the join releases it, and a released thread is refused.
TEST(PlatformThreads, TimedJoinWaitsForTheEndAndReleasesOnce) {
  Latch latch;
  pf::Thread t;
  int error = 0;
  ASSERT_TRUE(pf::threadCreate(&t, waitForLatch, &latch, &error));
  EXPECT_FALSE(pf::threadJoinFor(&t, 0));
  EXPECT_FALSE(pf::threadJoinFor(&t, 20));
  EXPECT_NE(t.handle, 0u);
  {
    pf::LockGuard g(latch.m);
    latch.open = true;
    latch.cv.notifyAll();
  }
  EXPECT_TRUE(pf::threadJoinFor(&t, 60000));
  EXPECT_EQ(t.handle, 0u);
  EXPECT_FALSE(pf::threadJoinFor(&t, 10));
  EXPECT_FALSE(pf::threadJoin(&t));

  // An untimed join of a thread that has already ended.
  latch.open = true;
  ASSERT_TRUE(pf::threadCreate(&t, waitForLatch, &latch, &error));
  EXPECT_TRUE(pf::threadJoin(&t));
  EXPECT_EQ(t.handle, 0u);
}

}  // namespace
}  // namespace zrn
