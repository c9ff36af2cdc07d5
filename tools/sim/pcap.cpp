#include "tools/sim/pcap.h"

#include <cerrno>
#include <cstring>

namespace zrn::sim {
namespace {

constexpr uint32_t kMagicUs = 0xA1B2C3D4u;
constexpr uint32_t kMagicNs = 0xA1B23C4Du;
constexpr uint32_t kLinkEthernet = 1;
constexpr uint32_t kLinkRaw = 101;
constexpr uint32_t kLinkIPv4 = 228;
constexpr uint32_t kSnapLength = 65535;

void put16be(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t get16be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}

uint16_t ipChecksum(const uint8_t* h, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; i += 2) sum += static_cast<uint32_t>((h[i] << 8) | h[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

bool PcapWriter::open(const std::string& path, std::string* error) {
  close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  failed_ = false;
  // Written in this machine's byte order: the magic number tells readers which it is.
  uint32_t h32[2] = {kSnapLength, kLinkRaw};
  uint16_t version[2] = {2, 4};
  uint32_t zero[2] = {0, 0};
  const uint32_t magic = kMagicUs;
  bool ok = std::fwrite(&magic, 4, 1, file_) == 1 && std::fwrite(version, 2, 2, file_) == 2 &&
            std::fwrite(zero, 4, 2, file_) == 2 && std::fwrite(h32, 4, 2, file_) == 2;
  if (!ok) {
    if (error) *error = "cannot write " + path;
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool PcapWriter::write(const Datagram& d) {
  return write(d.timeUs, d.srcAddr, d.srcPort, d.dstAddr, d.dstPort, d.payload.data(), d.payload.size());
}

bool PcapWriter::write(int64_t timeUs, uint32_t srcAddr, uint16_t srcPort, uint32_t dstAddr, uint16_t dstPort,
                       const uint8_t* data, std::size_t len) {
  if (!file_ || failed_) return false;
  if (len > kSnapLength - 28) len = kSnapLength - 28;
  uint8_t hdr[16 + 28];
  const uint32_t total = static_cast<uint32_t>(28 + len);
  const uint32_t rec[4] = {static_cast<uint32_t>(timeUs / 1000000), static_cast<uint32_t>(timeUs % 1000000), total,
                           total};
  std::memcpy(hdr, rec, 16);
  uint8_t* ip = hdr + 16;
  std::memset(ip, 0, 28);
  ip[0] = 0x45;  // IPv4, 20-byte header
  put16be(ip + 2, static_cast<uint16_t>(total));
  put16be(ip + 4, ipId_++);
  ip[6] = 0x40;  // don't fragment
  ip[8] = 64;    // TTL
  ip[9] = 17;    // UDP
  std::memcpy(ip + 12, &srcAddr, 4);
  std::memcpy(ip + 16, &dstAddr, 4);
  put16be(ip + 10, ipChecksum(ip, 20));
  uint8_t* udp = ip + 20;
  put16be(udp, srcPort);
  put16be(udp + 2, dstPort);
  put16be(udp + 4, static_cast<uint16_t>(8 + len));  // checksum 0: not computed
  if (std::fwrite(hdr, sizeof hdr, 1, file_) != 1 || (len && std::fwrite(data, len, 1, file_) != 1)) failed_ = true;
  return !failed_;
}

bool PcapWriter::close() {
  if (!file_) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

bool readPcap(const std::string& path, std::vector<Datagram>* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(std::string("cannot read: ") + std::strerror(errno));
  std::vector<uint8_t> all;
  uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) all.insert(all.end(), chunk, chunk + n);
  std::fclose(f);
  if (all.size() < 24) return fail("not a capture (too short for a pcap header)");
  uint32_t magic;
  std::memcpy(&magic, all.data(), 4);
  bool swap = false, nanos = false;
  if (magic == kMagicUs || magic == kMagicNs) {
    nanos = magic == kMagicNs;
  } else if (__builtin_bswap32(magic) == kMagicUs || __builtin_bswap32(magic) == kMagicNs) {
    swap = true;
    nanos = __builtin_bswap32(magic) == kMagicNs;
  } else {
    return fail("not a pcap capture");
  }
  const uint32_t link = get32(all.data() + 20, swap) & 0xFFFF;
  if (link != kLinkRaw && link != kLinkIPv4 && link != kLinkEthernet)
    return fail("link type " + std::to_string(link) + " is not IPv4 or Ethernet");
  out->clear();
  std::size_t pos = 24;
  int record = 0;
  while (pos < all.size()) {
    ++record;
    if (all.size() - pos < 16) return fail("cut short in the header of packet " + std::to_string(record));
    const uint8_t* r = all.data() + pos;
    const uint32_t sec = get32(r, swap), frac = get32(r + 4, swap), caplen = get32(r + 8, swap);
    pos += 16;
    if (caplen > all.size() - pos) return fail("cut short in packet " + std::to_string(record));
    const uint8_t* p = all.data() + pos;
    std::size_t n = caplen;
    pos += caplen;
    if (link == kLinkEthernet) {
      if (n < 14 || get16be(p + 12) != 0x0800) continue;
      p += 14, n -= 14;
    }
    if (n < 20 || (p[0] >> 4) != 4 || p[9] != 17) continue;
    const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (ihl < 20 || n < ihl + 8) continue;
    const uint8_t* udp = p + ihl;
    const std::size_t udpLen = get16be(udp + 4);
    if (udpLen < 8 || ihl + udpLen > n) continue;  // snapped: not replayable whole
    Datagram d;
    d.timeUs = static_cast<int64_t>(sec) * 1000000 + (nanos ? frac / 1000 : frac);
    std::memcpy(&d.srcAddr, p + 12, 4);
    std::memcpy(&d.dstAddr, p + 16, 4);
    d.srcPort = get16be(udp);
    d.dstPort = get16be(udp + 2);
    d.payload.assign(udp + 8, udp + udpLen);
    out->push_back(std::move(d));
  }
  return true;
}

}  // namespace zrn::sim
