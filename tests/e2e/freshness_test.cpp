// Inputs stay fresh however many datagrams a module sends: duplicated answers must not
// queue up behind the per-module exchange, and a start decodes nothing that was queued
// before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/state.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "tests/e2e/cabin.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;
using zrn::sim::Faults;

struct Lag {
  double ms = 0;
  uint64_t cycles = 0;
};

// Sets KEY_SW in the simulator and spins until the host reads it: how long and how many
// completed cycles that took. A lag of 5 s means never.
Lag keySwitchLag(Cabin& cabin, bool on) {
  cabin.sim().setDigitalInput(0, 0, on);
  const double t0 = pf::processClockMs();
  const uint64_t c0 = zrn::completedCycles();
  const float want = on ? 1.0f : 0.0f;
  while (getValue_ZRNTelvo("KEY_SW") != want && pf::processClockMs() - t0 < 5000) {
  }
  return Lag{pf::processClockMs() - t0, zrn::completedCycles() - c0};
}

TEST(Freshness, DuplicatedAnswersDoNotDelayInputsInTheOneByOneMode) {
  CabinOptions o;
  o.commMode = 0;
  o.commDelay = 3;  // room for the simulator's answer inside the window, under sanitizers too
  // One module: no other module's receive takes its surplus off the socket.
  Cabin cabin({twoModules()[0]}, o);
  ASSERT_EQ(cabin.start(), 1);
  Faults twice;
  twice.duplicates = 3;  // four datagrams for every request of module 0
  cabin.sim().setFaults(0, twice);
  // Long enough for a backlog of thousands of answers, were they taken one a cycle.
  const uint64_t seen = cabin.sim().framesReceived(0);
  ASSERT_TRUE(cabin.sim().waitFrames(0, seen + 500, 10000));
  std::vector<Lag> lags;
  for (int i = 0; i < 8; ++i) lags.push_back(keySwitchLag(cabin, i % 2 == 0));
  std::sort(lags.begin(), lags.end(), [](const Lag& a, const Lag& b) { return a.cycles < b.cycles; });
  const Lag& median = lags[lags.size() / 2];
  const Lag& worst = lags.back();
  std::printf("input lag with every answer of module 0 sent four times: median %llu cycles (%.1f ms), worst "
              "%llu cycles (%.1f ms)\n",
              static_cast<unsigned long long>(median.cycles), median.ms,
              static_cast<unsigned long long>(worst.cycles), worst.ms);
  // The answer to the first request after the change is decoded in that request's cycle;
  // the slack covers answers that missed their window on a loaded machine or under a
  // sanitizer. A backlog puts hundreds of cycles here.
  EXPECT_LE(median.cycles, 5u);
  EXPECT_LE(worst.cycles, 30u);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 1);
  EXPECT_TRUE(cabin.close());
}

// Datagrams from module 0's address that reached the socket while the library was closed:
// a module that is now silent must be neither found by them nor show their values.
TEST(Freshness, StartDropsDatagramsQueuedBeforeIt) {
  Cabin cabin(twoModules(), {});
  ASSERT_EQ(cabin.start(), 1);  // the receive socket now lives for the process
  ASSERT_TRUE(cabin.close());
  Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(0, silent);

  pf::Socket stranger = pf::udpSocket();
  ASSERT_NE(stranger, pf::kInvalidSocket);
  uint32_t moduleAddr = 0, host = 0;
  ASSERT_TRUE(pf::parseIPv4("127.0.0.2", &moduleAddr));
  ASSERT_TRUE(pf::parseIPv4("127.0.0.1", &host));
  ASSERT_TRUE(pf::socketBind(stranger, pf::Endpoint{moduleAddr, 0}));
  std::vector<uint8_t> frame(static_cast<std::size_t>(zrn::sim::frameLength(0)), 0);
  frame[1] = 0;                                                  // module 0
  zrn::sim::putWord(frame.data(), zrn::sim::inputLayout(0).biOffset[0], 1);  // KEY_SW on
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(pf::socketSendTo(stranger, frame.data(), frame.size(), pf::Endpoint{host, 1234}),
              static_cast<int>(frame.size()));
  pf::socketClose(stranger);

  EXPECT_EQ(cabin.start(), -3);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 0);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(1), 1);
  const uint64_t c0 = zrn::completedCycles();
  ASSERT_TRUE(eventually([&] { return zrn::completedCycles() > c0 + 20; }, 5000));
  EXPECT_EQ(getValue_ZRNTelvo("KEY_SW"), 0.0f);
  EXPECT_EQ(getModuleNumberOfPackets_ZRNTelvo(0), 0);
  EXPECT_TRUE(cabin.close());
}

}  // namespace
}  // namespace zrn::e2e
