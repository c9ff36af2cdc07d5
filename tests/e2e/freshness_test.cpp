// Inputs stay fresh however many datagrams a module sends: duplicated answers must not
// queue up behind the per-module exchange, and a start decodes nothing that was queued
// before it.
#include <gtest/gtest.h>

#include <vector>

#include "core/gate.h"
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

// Sets KEY_SW in the simulator and lets it answer, while the library waits between two
// cycles, every frame the library has sent, the last ones with the new value. The next cycle
// takes what is queued: once it has run, the host reads the new value, however many
// duplicates queued up before it (a backlog taken one a cycle shows an old value for
// hundreds of cycles).
bool readAfterTheNextCycle(Cabin& cabin, bool on) {
  zrn::sim::Simulator& sim = cabin.sim();
  sim.setDigitalInput(0, 0, on);
  const uint64_t answered = sim.framesAnswered(0);
  // Two more answers: the second was surely built after the change.
  EXPECT_TRUE(eventually([&] { return sim.framesAnswered(0) >= answered + 2; }, 10000));
  zrn::holdCommThread();
  const uint64_t sent = zrn::cabin.modules[0].traffic.framesSent;
  const bool queued = eventually([&] { return sim.framesReceived(0) >= sent && sim.framesAnswered(0) >= sent; }, 10000);
  const uint64_t c0 = zrn::completedCycles();
  zrn::resumeCommThread();
  EXPECT_TRUE(queued) << "the simulator did not answer every frame";
  EXPECT_TRUE(eventually([&] { return zrn::completedCycles() > c0; }, 10000));
  return getValue_ZRNTelvo("KEY_SW") == (on ? 1.0f : 0.0f);
}

TEST(Freshness, DuplicatedAnswersDoNotDelayInputsInTheOneByOneMode) {
  CabinOptions o;
  o.commMode = 0;
  o.commDelay = 3;
  // One module: no other module's receive takes its surplus off the socket.
  Cabin cabin({twoModules()[0]}, o);
  ASSERT_EQ(cabin.start(), 1);
  Faults twice;
  twice.duplicates = 3;  // four datagrams for every request of module 0
  cabin.sim().setFaults(0, twice);
  // Long enough for a backlog of thousands of answers, were they taken one a cycle.
  const uint64_t seen = cabin.sim().framesReceived(0);
  ASSERT_TRUE(cabin.sim().waitFrames(0, seen + 500, 10000));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(readAfterTheNextCycle(cabin, i % 2 == 0)) << "change " << i;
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
