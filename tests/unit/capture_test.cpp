// The capture reader on bytes: pcapng as Wireshark saves it (sections of either byte order,
// interfaces with their own link type and timestamp resolution, blocks it does not need)
// gives the same datagrams as the pcap the monitor writes; broken files are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testdir.h"
#include "tools/sim/pcap.h"

namespace zrn {
namespace {

using Bytes = std::vector<uint8_t>;

struct Out {
  bool big;  // big-endian section
  Bytes b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    if (big) u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v));
    else u8(static_cast<uint8_t>(v)), u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    if (big) u16(static_cast<uint16_t>(v >> 16)), u16(static_cast<uint16_t>(v));
    else u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16));
  }
  void bytes(const Bytes& d) {
    b.insert(b.end(), d.begin(), d.end());
    while (b.size() % 4) u8(0);
  }
  // One block: type, body, the total length before and after.
  void block(uint32_t type, const Bytes& body) {
    u32(type);
    u32(static_cast<uint32_t>(12 + ((body.size() + 3) & ~std::size_t{3})));
    bytes(body);
    u32(static_cast<uint32_t>(12 + ((body.size() + 3) & ~std::size_t{3})));
  }
  Bytes take() { return std::exchange(b, {}); }
};

// An IPv4/UDP packet from 10.0.0.<src>:srcPort to 10.0.0.1:1234.
Bytes udpPacket(uint8_t src, uint16_t srcPort, const Bytes& payload) {
  const auto total = static_cast<uint16_t>(28 + payload.size());
  Bytes p = {0x45, 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total), 0, 0, 0x40, 0, 64, 17, 0, 0,
             10,   0, 0,  src, 10, 0, 0, 1};
  const auto udpLen = static_cast<uint16_t>(8 + payload.size());
  Bytes udp = {static_cast<uint8_t>(srcPort >> 8), static_cast<uint8_t>(srcPort), 0x04, 0xD2,
               static_cast<uint8_t>(udpLen >> 8), static_cast<uint8_t>(udpLen), 0, 0};
  p.insert(p.end(), udp.begin(), udp.end());
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

Bytes pcapngOf(bool big, uint32_t link, int tsresol, const std::vector<std::pair<uint64_t, Bytes>>& packets) {
  Out o{big, {}};
  Out body{big, {}};
  body.u32(0x1A2B3C4D);
  body.u16(1), body.u16(0);
  body.u32(0xFFFFFFFF), body.u32(0xFFFFFFFF);  // section length unknown
  o.block(0x0A0D0D0A, body.take());
  body.u16(static_cast<uint16_t>(link)), body.u16(0), body.u32(65535);
  if (tsresol >= 0) body.u16(9), body.u16(1), body.u8(static_cast<uint8_t>(tsresol)), body.u8(0), body.u16(0);
  body.u16(0), body.u16(0);  // end of options
  o.block(1, body.take());
  o.block(4, Bytes(8, 0));  // a name resolution block: skipped
  for (const auto& [ts, data] : packets) {
    Bytes frame = data;
    if (link == 1) {  // Ethernet header, IPv4
      Bytes eth(12, 0xAA);
      eth.push_back(0x08), eth.push_back(0x00);
      frame.insert(frame.begin(), eth.begin(), eth.end());
    }
    body.u32(0), body.u32(static_cast<uint32_t>(ts >> 32)), body.u32(static_cast<uint32_t>(ts));
    body.u32(static_cast<uint32_t>(frame.size())), body.u32(static_cast<uint32_t>(frame.size()));
    body.bytes(frame);
    o.block(6, body.take());
  }
  return o.take();
}

TEST(Capture, PcapngSectionsGiveTheDatagramsThePcapGives) {
  const Bytes a = {0, 0, 1, 2, 3}, b = {0, 1, 9};
  // Section 1: little-endian, raw IPv4, nanoseconds. Section 2: big-endian, Ethernet,
  // microseconds (no resolution option). Interfaces restart with each section.
  Bytes file = pcapngOf(false, 101, 9, {{1'000'000'123'000ull, udpPacket(2, 1234, a)}});
  const Bytes second = pcapngOf(true, 1, -1, {{1'000'000'456ull, udpPacket(3, 1700, b)}});
  file.insert(file.end(), second.begin(), second.end());
  std::vector<sim::Datagram> got;
  std::string error;
  ASSERT_TRUE(sim::parseCapture(file.data(), file.size(), &got, &error)) << error;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].timeUs, 1'000'000'123);
  EXPECT_EQ(got[0].srcAddr, 0x0200000Au);  // 10.0.0.2 in network order
  EXPECT_EQ(got[0].srcPort, 1234);
  EXPECT_EQ(got[0].dstPort, 1234);
  EXPECT_EQ(got[0].payload, a);
  EXPECT_EQ(got[1].timeUs, 1'000'000'456);
  EXPECT_EQ(got[1].srcAddr, 0x0300000Au);
  EXPECT_EQ(got[1].srcPort, 1700);
  EXPECT_EQ(got[1].payload, b);

  // The same datagrams written as pcap read back the same.
  test::TempDir dir;
  sim::PcapWriter w;
  ASSERT_TRUE(w.open(dir.file("same.pcap"), &error)) << error;
  for (const auto& d : got) ASSERT_TRUE(w.write(d));
  ASSERT_TRUE(w.close());
  std::vector<sim::Datagram> again;
  ASSERT_TRUE(sim::readPcap(dir.file("same.pcap"), &again, &error)) << error;
  ASSERT_EQ(again.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(again[i].timeUs, got[i].timeUs);
    EXPECT_EQ(again[i].srcAddr, got[i].srcAddr);
    EXPECT_EQ(again[i].payload, got[i].payload);
  }
}

// A pcap file of one link type, little-endian, microseconds.
Bytes pcapOf(uint32_t link, const std::vector<Bytes>& frames) {
  Out o{false, {}};
  o.u32(0xA1B2C3D4), o.u16(2), o.u16(4), o.u32(0), o.u32(0), o.u32(65535), o.u32(link);
  uint32_t t = 0;
  for (const Bytes& f : frames) {
    o.u32(1), o.u32(t += 1000), o.u32(static_cast<uint32_t>(f.size())), o.u32(static_cast<uint32_t>(f.size()));
    o.b.insert(o.b.end(), f.begin(), f.end());
  }
  return o.take();
}

Bytes prefixed(Bytes head, const Bytes& packet) {
  head.insert(head.end(), packet.begin(), packet.end());
  return head;
}

// What `dumpcap -i any` writes (Linux cooked, both versions) and a BSD loopback capture
// give the datagrams; a link type the reader does not take is named, not taken for a
// capture without answers.
TEST(Capture, CookedAndLoopbackLinksAreReadAndOthersNamed) {
  const Bytes a = {0, 0, 7}, other = {0xAA};
  const Bytes ip = udpPacket(2, 1234, a);
  // SLL: packet type, address type, address length, 8 address bytes, protocol.
  const Bytes sll = {0, 0, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00};
  const Bytes sllIpv6 = {0, 0, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x86, 0xDD};
  // SLL2: protocol, reserved, interface index, address type, packet type, length, 8 bytes.
  const Bytes sll2 = {0x08, 0x00, 0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0};
  const Bytes null = {2, 0, 0, 0};  // AF_INET in the little-endian order of the capturing machine
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"pcap, SLL", pcapOf(113, {prefixed(sll, ip), prefixed(sllIpv6, other)})},
      {"pcap, SLL2", pcapOf(276, {prefixed(sll2, ip)})},
      {"pcap, BSD loopback", pcapOf(0, {prefixed(null, ip)})},
      {"pcapng, SLL", pcapngOf(false, 113, 6, {{5, prefixed(sll, ip)}})},
      {"pcapng, SLL2, big-endian", pcapngOf(true, 276, 6, {{5, prefixed(sll2, ip)}})},
  };
  for (const Case& c : cases) {
    std::vector<sim::Datagram> got;
    std::string error;
    ASSERT_TRUE(sim::parseCapture(c.file.data(), c.file.size(), &got, &error)) << c.what << ": " << error;
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].srcAddr, 0x0200000Au) << c.what;
    EXPECT_EQ(got[0].payload, a) << c.what;
  }
  for (const Bytes& wifi : {pcapOf(105, {ip}), pcapngOf(false, 105, 6, {{5, ip}})}) {
    std::vector<sim::Datagram> got;
    std::string error;
    EXPECT_FALSE(sim::parseCapture(wifi.data(), wifi.size(), &got, &error));
    EXPECT_NE(error.find("link type 105 (IEEE 802.11)"), std::string::npos) << error;
  }
}

TEST(Capture, BrokenCapturesAreRefusedWithTheirReason) {
  const Bytes good = pcapngOf(false, 101, 6, {{5, udpPacket(2, 1234, {0, 0})}});
  Bytes noInterface = good;
  noInterface[good.size() - 64 + 8] = 7;  // the packet block names interface 7
  const std::string text = "[HW_SETTINGS]\nMODULE_NUMBER=1\n";
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"cut inside the last block", Bytes(good.begin(), good.end() - 6), "cut short"},
      {"a text file", Bytes(text.begin(), text.end()), "not a pcap or pcapng capture"},
      {"an interface never described", noInterface, "not described"},
      {"empty", {}, "too short"},
  };
  for (const auto& c : cases) {
    std::vector<sim::Datagram> got;
    std::string error;
    EXPECT_FALSE(sim::parseCapture(c.bytes.data(), c.bytes.size(), &got, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  std::vector<sim::Datagram> got;
  std::string error;
  ASSERT_TRUE(sim::parseCapture(good.data(), good.size(), &got, &error)) << error;
  EXPECT_EQ(got.size(), 1u);
#if defined(__unix__)
  // Devices are refused before anything is read from them.
  EXPECT_FALSE(sim::readPcap("/dev/zero", &got, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
#endif
}

}  // namespace
}  // namespace zrn
