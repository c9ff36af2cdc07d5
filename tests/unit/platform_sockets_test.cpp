#include <gtest/gtest.h>

#include <cstring>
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

// The sender's dotted text, which the acceptance rule compares with a module's address:
// every width of number, both ends of the range, and back through the parser.
TEST(PlatformSockets, FormatsEveryAddressAsItsDottedText) {
  for (const char* text : {"0.0.0.0", "255.255.255.255", "127.0.0.1", "10.20.3.4", "192.168.100.9", "1.23.45.199",
                           "100.10.1.0"}) {
    uint32_t addr = 0;
    ASSERT_TRUE(pf::parseIPv4(text, &addr)) << text;
    char out[16];
    std::memset(out, 'x', sizeof out);
    pf::formatIPv4(addr, out);
    EXPECT_STREQ(out, text);
  }
}

// A datagram read 40 ms after it came in is at least 40 ms old by its receive stamp: the
// stamp is the arrival, not the read (a busy machine only makes it older).
TEST(PlatformSockets, ReceiveStampIsTheArrivalNotTheRead) {
  uint16_t port = 0;
  pf::Socket rx = boundReceiver(&port);
  ASSERT_NE(rx, pf::kInvalidSocket);
  double age = -1;
  pf::socketLastReceiveAgeMs(rx, &age);  // turns the stamps on where the system has them
  pf::Socket tx = pf::udpSocket();
  uint32_t lo = 0;
  pf::parseIPv4("127.0.0.1", &lo);
  const uint8_t small[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t buf[64];
  // The system may turn stamps on a moment after the first call, and stamps a datagram
  // that came before with the time it is asked: one datagram before the one measured.
  ASSERT_EQ(pf::socketSendTo(tx, small, sizeof small, pf::Endpoint{lo, port}), 8);
  pf::sleepMs(20);
  ASSERT_EQ(receiveWithin(rx, buf, sizeof buf), 8);
  pf::socketLastReceiveAgeMs(rx, &age);
  ASSERT_EQ(pf::socketSendTo(tx, small, sizeof small, pf::Endpoint{lo, port}), 8);
  pf::sleepMs(40);
  ASSERT_EQ(receiveWithin(rx, buf, sizeof buf), 8);
  const bool stamped = pf::socketLastReceiveAgeMs(rx, &age);
  pf::socketClose(tx);
  pf::socketClose(rx);
  if (!stamped) GTEST_SKIP() << "this system keeps no receive stamps";
  EXPECT_GE(age, 39.0);
  EXPECT_LT(age, 60000.0);
}

}  // namespace
}  // namespace zrn
