// The body-tracking feed of a motorbike cabin reaching the host through the running cycle.
#include <gtest/gtest.h>

#include <cstring>

#include "core/state.h"
#include "link/link_state.h"
#include "link/sockets.h"
#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;

TEST(BodyTracking, DatagramsOnTheKinectPortSetTheSeatAndLeanSignals) {
  CabinOptions o;
  o.extra = "[MOTORBIKE_SETTINGS]\nKINECT_MODE_MOTORBIKE=true\nKINECT_PORT=7791\n";
  // The body-tracking socket exists only when the process's first start asked for it.
  if (linkProcess.sockets.receiveSocketsCreated && linkProcess.sockets.kinectReceiveSocket == pf::kInvalidSocket)
    GTEST_SKIP() << "an earlier start of this process opened the receive sockets without body tracking";
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  pf::Socket tx = pf::udpSocket();
  uint32_t lo = 0;
  pf::parseIPv4("127.0.0.1", &lo);
  auto send = [&](float lean, std::size_t len) {
    uint8_t d[32] = {1, 0, 0, 0, 1};
    std::memcpy(d + 12, &lean, 4);
    return pf::socketSendTo(tx, d, len, pf::Endpoint{lo, 7791});
  };
  ASSERT_EQ(send(0.25f, 20), 20);
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("RWEIGHT") == 0.25f; }, 2000));
  EXPECT_EQ(getValue_ZRNTelvo("LWEIGHT"), 0.75f);
  EXPECT_EQ(getValue_ZRNTelvo("KINECT_BODY_FOUND"), 1.0f);
  // A longer datagram is dropped; the next measurement still arrives.
  ASSERT_EQ(send(0.9f, 24), 24);
  ASSERT_EQ(send(0.6f, 20), 20);
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("RWEIGHT") == 0.6f; }, 2000));
  pf::socketClose(tx);
  EXPECT_TRUE(cabin.close());
}

}  // namespace
}  // namespace zrn::e2e
