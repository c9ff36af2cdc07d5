// The calibration's exchange burst runs on the host's thread while the communication
// thread exchanges frames: the build-and-send and the receive operations are serialised,
// and every frame that arrives is decoded exactly once.
#include <atomic>

#include "core/state.h"
#include "frames_fixture.h"
#include "link/ffb_channel.h"
#include "link/link_state.h"

namespace zrn {
namespace {

using test::endpointAddr;

struct CycleArgs {
  std::atomic<bool>* stop;
  std::atomic<int> cycles{0};
};

void cycleThread(void* p) {
  auto* a = static_cast<CycleArgs*>(p);
  for (int i = 0; i < 400 && !a->stop->load(); ++i) {
    sendOutputFrame(0);
    receiveModuleFrame(0);
    receiveAllFrames();
    ++a->cycles;
  }
}

class Concurrency : public test::LinkTest {
 protected:
  void TearDown() override {
    for (platform::Socket s : {rx_, sink_, tx_, linkProcess.sockets.moduleClientSocket[0]})
      if (s != platform::kInvalidSocket) platform::socketClose(s);
    linkProcess.sockets.moduleClientSocket[0] = platform::kInvalidSocket;
    linkProcess.sockets.generalReceiveSocket = saved_;
    test::LinkTest::TearDown();
  }
  platform::Socket rx_ = platform::kInvalidSocket, sink_ = platform::kInvalidSocket, tx_ = platform::kInvalidSocket;
  platform::Socket saved_ = linkProcess.sockets.generalReceiveSocket;
};

TEST_F(Concurrency, BurstBesideTheCycleDecodesEveryFrameOnce) {
  addModule(0, 2, "127.0.0.2");
  slot(0, kKindBO, 0, "LAMP", kBO)->rawValue = 1;
  slot(0, kKindBI, 0, "KEY", kBI);
  SignalRecord* gas = slot(0, kKindAI, 0, "GAS", kAI);
  gas->maxValue = 10.0f;
  rx_ = platform::udpSocket();
  sink_ = platform::udpSocket();
  tx_ = platform::udpSocket();
  platform::socketNonBlocking(rx_);
  const uint16_t rxPort = bindLoopback(rx_, 44234);
  const uint16_t sinkPort = bindLoopback(sink_, 44434);
  ASSERT_NE(rxPort, 0);
  ASSERT_NE(sinkPort, 0);
  ASSERT_TRUE(platform::socketBind(tx_, platform::Endpoint{endpointAddr("127.0.0.2"), 0}));
  linkProcess.sockets.generalReceiveSocket = rx_;
  linkProcess.sockets.moduleClientSocket[0] = platform::udpSocket();
  linkProcess.sockets.moduleEndpoint[0] = platform::Endpoint{endpointAddr("127.0.0.1"), sinkPort};
  resolveSignalSlots();

  std::atomic<bool> stop{false};
  CycleArgs args{&stop};
  platform::Thread t;
  int err = 0;
  ASSERT_TRUE(platform::threadCreate(&t, cycleThread, &args, &err));
  // The host's thread: frames arrive from the module, the exports write the block,
  // the burst exchanges.
  constexpr int kFrames = 200;
  const platform::Endpoint rx{endpointAddr("127.0.0.1"), rxPort};
  for (int i = 0; i < kFrames; ++i) {
    uint8_t f[48] = {0, 0, static_cast<uint8_t>(i & 1), 0, 0, 0, static_cast<uint8_t>(i), 1};
    ASSERT_EQ(platform::socketSendTo(tx_, f, sizeof f, rx), 48);
    ffbSetStrongness(static_cast<float>(i) / kFrames);
    ffbUpdateDynamicParameters(0.5f, 0.1f, 0.2f, 0.3f, 0.4f);
    if (i % 50 == 0) platform::sleepMs(1);
    if (i == kFrames / 2) {
      cabin.settings.options.commDelay = 0;
      moduleExchangeBurst();
    }
  }
  // Let the cycle run beside the host's work for a while (bounded).
  for (int i = 0; i < 2000 && args.cycles < 50; ++i) platform::sleepMs(1);
  stop = true;
  platform::threadJoin(&t);
  receiveAllFrames();  // whatever is still queued
  EXPECT_EQ(cabin.modules[0].packetCount, kFrames);
  EXPECT_EQ(cabin.modules[0].linkState, 1);
  EXPECT_GT(args.cycles, 0);
  // The last frame sent (i = 199): KEY 1, GAS 0x01C7 = 455 counts of 1023 = 10 V.
  EXPECT_EQ(cabin.signals.find("KEY")->rawValue, 1);
  EXPECT_EQ(gas->rawValue, 455);
}

}  // namespace
}  // namespace zrn
