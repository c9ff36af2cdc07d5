#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace zrn {
namespace {

namespace pf = platform;

// A bound loopback receiver on a port nothing else holds.
pf::Socket boundReceiver(uint16_t* port) {
  uint32_t lo = 0;
  pf::parseIPv4("127.0.0.1", &lo);
  for (uint16_t p = 44234; p < 44334; ++p) {
    pf::Socket s = pf::udpSocket();
    if (pf::socketBind(s, pf::Endpoint{lo, p})) {
      pf::socketNonBlocking(s);
      *port = p;
      return s;
    }
    pf::socketClose(s);
  }
  return pf::kInvalidSocket;
}

int receiveWithin(pf::Socket s, void* buf, std::size_t cap) {
  int n = -1;
  for (int i = 0; i < 500; ++i) {
    n = pf::socketRecvFrom(s, buf, cap, nullptr, nullptr);
    if (n >= 0 || pf::socketLastError() != pf::kSocketWouldBlock) return n;
    pf::sleepMs(1);
  }
  return n;
}

// An oversize datagram is refused whole, never handed on cut to the buffer's size, and the
// next datagram arrives as usual.
TEST(PlatformSockets, OversizeDatagramIsRefused) {
  uint16_t port = 0;
  pf::Socket rx = boundReceiver(&port);
  ASSERT_NE(rx, pf::kInvalidSocket);
  pf::Socket tx = pf::udpSocket();
  uint32_t lo = 0;
  pf::parseIPv4("127.0.0.1", &lo);
  const std::vector<uint8_t> big(3000, 0xAB), small(20, 0x11);
  ASSERT_EQ(pf::socketSendTo(tx, big.data(), big.size(), pf::Endpoint{lo, port}), 3000);
  ASSERT_EQ(pf::socketSendTo(tx, small.data(), small.size(), pf::Endpoint{lo, port}), 20);
  uint8_t buf[2000];
  EXPECT_EQ(receiveWithin(rx, buf, sizeof buf), -1);
  EXPECT_NE(pf::socketLastError(), pf::kSocketWouldBlock);
  EXPECT_EQ(receiveWithin(rx, buf, sizeof buf), 20);
  EXPECT_EQ(buf[0], 0x11);
  pf::socketClose(tx);
  pf::socketClose(rx);
}

}  // namespace
}  // namespace zrn
