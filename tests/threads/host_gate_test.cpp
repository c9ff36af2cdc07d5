// The host gate with more host threads than it has counters: a start or close waits for
// the calls of every thread, whichever counter they share, and while it holds the gate every
// new call is turned away at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/host_gate.h"
#include "platform/platform.h"

namespace zrn {
namespace {

// Waits, at most ten seconds, for what the threads are to reach.
template <class F>
bool within10s(F reached) {
  for (int i = 0; i < 10000; ++i) {
    if (reached()) return true;
    platform::sleepMs(1);
  }
  return reached();
}

TEST(HostGate, SoleWaitsForTheCallsOfEveryThreadAndTurnsNewOnesAway) {
  constexpr int kThreads = 70;  // beyond the counters: some threads share one
  std::atomic<int> inside{0};
  std::atomic<int> released{0};  // threads allowed to leave, in order of their index
  std::vector<std::thread> calls;
  for (int t = 0; t < kThreads; ++t)
    calls.emplace_back([&, t] {
      GateCounter* const passage = enterShared();
      if (!passage) return;
      inside.fetch_add(1);
      within10s([&] { return released.load() > t; });
      leaveShared(passage);
    });
  EXPECT_TRUE(within10s([&] { return inside.load() == kThreads; }));

  std::atomic<bool> sole{false}, done{false};
  std::thread holder([&] {
    enterSole();
    sole = true;
    within10s([&] { return done.load(); });
    leaveSole();
  });
  // Let all but the last call leave: the holder must still wait for that one. (A gate that
  // let it in early could pass this unseen on a slow machine; a correct one never fails it.)
  released = kThreads - 1;
  for (int t = 0; t < kThreads - 1; ++t) calls[static_cast<std::size_t>(t)].join();
  platform::sleepMs(20);
  EXPECT_FALSE(sole.load());
  released = kThreads;
  calls.back().join();
  EXPECT_TRUE(within10s([&] { return sole.load(); }));

  // Held: calls from threads old and new answer at once, and count nothing.
  std::thread late([] { EXPECT_FALSE(enterShared()); });
  late.join();
  EXPECT_FALSE(enterShared());
  done = true;
  holder.join();
  GateCounter* const passage = enterShared();
  ASSERT_TRUE(passage);
  leaveShared(passage);
  enterSole();  // nothing left counted in: returns at once
  leaveSole();
}

}  // namespace
}  // namespace zrn
