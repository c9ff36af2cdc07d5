// A module that answers again is linked within one re-poll interval in either exchange
// mode, also when no other module is linked whose receive could take the answer up.
#include <atomic>

#include "frames_fixture.h"
#include "link/tap.h"
#include "run/cycle.h"
#include "tests/support/test_clock.h"

namespace zrn {
namespace {

using test::endpointAddr;

// The modules' side, answering in the send itself: on loopback the answer is queued
// before the send returns, as if it came within the wait.
std::atomic<bool> gAnswering[2];
platform::Socket gModuleSocket[2] = {platform::kInvalidSocket, platform::kInvalidSocket};
uint16_t gHostPort = 0;

void answerFrames(TapWay way, const platform::Endpoint& remote, uint16_t, const uint8_t*, std::size_t) {
  if (way != TapWay::kSent) return;
  for (int m = 0; m < 2; ++m) {
    if (remote.addr != linkProcess.sockets.moduleEndpoint[m].addr || !gAnswering[m]) continue;
    uint8_t f[48] = {0, static_cast<uint8_t>(m)};
    platform::socketSendTo(gModuleSocket[m], f, sizeof f, platform::Endpoint{endpointAddr("127.0.0.1"), gHostPort});
  }
}

class Relink : public test::LinkTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    test::LinkTest::SetUp();
    cabin.settings.options.commMode = GetParam();
    saved_ = linkProcess.sockets.generalReceiveSocket;
    rx_ = platform::udpSocket();
    sink_ = platform::udpSocket();
    ASSERT_TRUE(platform::socketNonBlocking(rx_));
    gHostPort = bindLoopback(rx_, 45234);
    const uint16_t sinkPort = bindLoopback(sink_, 45434, "0.0.0.0");
    ASSERT_NE(gHostPort, 0);
    ASSERT_NE(sinkPort, 0);
    linkProcess.sockets.generalReceiveSocket = rx_;
    const char* addr[2] = {"127.0.0.2", "127.0.0.3"};
    for (int m = 0; m < 2; ++m) {
      addModule(m, 2, addr[m]);
      gModuleSocket[m] = platform::udpSocket();
      ASSERT_TRUE(platform::socketBind(gModuleSocket[m], platform::Endpoint{endpointAddr(addr[m]), 0}));
      linkProcess.sockets.moduleClientSocket[m] = platform::udpSocket();
      linkProcess.sockets.moduleEndpoint[m] = platform::Endpoint{endpointAddr(addr[m]), sinkPort};
      gAnswering[m] = true;
    }
    setDatagramTap(&answerFrames);
  }
  void TearDown() override {
    setDatagramTap(nullptr);
    for (int m = 0; m < 2; ++m) {
      platform::socketClose(gModuleSocket[m]);
      platform::socketClose(linkProcess.sockets.moduleClientSocket[m]);
      gModuleSocket[m] = linkProcess.sockets.moduleClientSocket[m] = platform::kInvalidSocket;
    }
    platform::socketClose(rx_);
    platform::socketClose(sink_);
    linkProcess.sockets.generalReceiveSocket = saved_;
    test::LinkTest::TearDown();
  }
  static bool linked(int m) { return cabin.modules[m].linkState == 1; }
  // Cycles until both modules are linked, at most limit; the number run.
  static int cyclesUntilBothLinked(int limit) {
    int n = 0;
    while (n < limit && !(linked(0) && linked(1))) {
      ioCycle();
      ++n;
    }
    return n;
  }
  platform::Socket rx_ = platform::kInvalidSocket, sink_ = platform::kInvalidSocket;
  platform::Socket saved_ = platform::kInvalidSocket;
};

TEST_P(Relink, ModulesThatComeUpOrComeBackAreLinkedWithinOneRepoll) {
  test::TestClock clock(50000.0);
  test::ScopedClock use(clock);
  // Start found neither module; both answer from now on.
  const int mode = GetParam();
  const int comeUp = cyclesUntilBothLinked(5000);
  // One by one: 1000 cycles of counting, the re-poll of both in the next, module 1's
  // answer taken up by module 0's receive one cycle later. All at once: the first cycle.
  EXPECT_EQ(comeUp, mode == 0 ? 1002 : 1);

  // Both fall silent: unlinked after a second of the clock.
  gAnswering[0] = gAnswering[1] = false;
  ioCycle();
  clock.advanceMs(1001.0);
  ioCycle();
  ASSERT_FALSE(linked(0));
  ASSERT_FALSE(linked(1));
  EXPECT_EQ(platformStatus(), -3);
  for (int i = 0; i < 3000; ++i) ioCycle();  // re-polled, still silent
  EXPECT_FALSE(linked(0) || linked(1));

  // Back: linked again within one re-poll interval, whatever the counters stand at.
  gAnswering[0] = gAnswering[1] = true;
  const int back = cyclesUntilBothLinked(5000);
  if (mode == 0)
    EXPECT_LE(back, 1002);
  else
    EXPECT_EQ(back, 1);
  EXPECT_GT(cabin.modules[0].traffic.answersAccepted.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Relink, ::testing::Values(0, 1));

}  // namespace
}  // namespace zrn
