/*
 * Writes datagrams as a pcap file and reads pcap and pcapng captures back into datagrams. The
 * writer wraps each payload in an IPv4 and a UDP header it makes up itself, since only addresses,
 * ports and time are given. For reading, parseCapture picks the format and the byte order from the
 * first four bytes, and Reader walks the records or blocks, passing each captured packet to
 * packet(), which strips the headers and appends to the output. A damaged structure ends the
 * reading with a reason, while packets of other protocols are passed over silently. Datagrams
 * found before the damage stay in the output.
 */
#include "tools/sim/pcap.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace zrn::sim {
namespace {

// The two pcap magics differ in what the second time field of a record counts: microseconds or
// nanoseconds.
constexpr uint32_t kMagicUs = 0xA1B2C3D4u;
constexpr uint32_t kMagicNs = 0xA1B23C4Du;
constexpr uint32_t kLinkNull = 0;  // BSD loopback: a 4-byte family in the capturing machine's order
constexpr uint32_t kLinkEthernet = 1;
constexpr uint32_t kLinkRaw = 101;
constexpr uint32_t kLinkLoop = 108;  // OpenBSD loopback: the family in network order
constexpr uint32_t kLinkSll = 113;   // Linux cooked (dumpcap -i any)
constexpr uint32_t kLinkIPv4 = 228;
constexpr uint32_t kLinkSll2 = 276;  // Linux cooked, version 2

// Must agree with the branches in Reader::packet(): a type accepted here but not handled there
// would have its packets dropped without a message.
bool linkRead(uint32_t link) {
  return link == kLinkNull || link == kLinkEthernet || link == kLinkRaw || link == kLinkLoop || link == kLinkSll ||
         link == kLinkIPv4 || link == kLinkSll2;
}

// A link type this reader does not take, by its number and, for common ones, its name.
std::string linkName(uint32_t link) {
  const char* name = link == 105   ? " (IEEE 802.11)"
                     : link == 127 ? " (802.11 radiotap)"
                     : link == 9   ? " (PPP)"
                     : link == 12  ? " (raw IP, BSD)"
                     : link == 220 ? " (USB Linux)"
                                   : "";
  return "link type " + std::to_string(link) + name +
         " is none of IPv4, Ethernet, Linux cooked (SLL, SLL2) or BSD loopback";
}
// Also the largest value the 16-bit IPv4 total length can hold, so write() uses it to bound a
// whole packet.
constexpr uint32_t kSnapLength = 65535;

void put16be(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t get16be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// swap means the data is in the opposite order to this machine's, not that it is big-endian. The
// copy is needed because fields may lie at unaligned addresses.
uint16_t get16(const uint8_t* p, bool swap) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return swap ? __builtin_bswap16(v) : v;
}
uint32_t get32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}

// Ones' complement sum of 16-bit words, with the carries folded back in: 0x2FFFE becomes 0xFFFE +
// 2 = 0x10000, then 1, and the result is 0xFFFE. n must be even, and the checksum field must hold
// zero while it is computed.
uint16_t ipChecksum(const uint8_t* h, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; i += 2) sum += static_cast<uint32_t>((h[i] << 8) | h[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

bool PcapWriter::open(const std::string& path, std::string* error) {
  // A writer can be reused: a file still open is closed first, and its write result is discarded,
  // so a caller who needs it calls close() before opening again.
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
  // The time zone offset and timestamp accuracy fields. With them the header comes to 4 + 4 + 8 +
  // 8 = 24 bytes, the size pcap() expects.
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
  // After one failed write nothing more is added, since a record may have been cut short and a
  // reader could not find the start of the next.
  if (!file_ || failed_) return false;
  // Longer payloads are cut to 65535 - 28 = 65507 bytes so that the total still fits the length
  // field.
  if (len > kSnapLength - 28) len = kSnapLength - 28;
  uint8_t hdr[16 + 28];
  const uint32_t total = static_cast<uint32_t>(28 + len);
  // Seconds, microseconds, captured length and original length: 2500000 us is stored as 2 and
  // 500000. Both lengths are the same, so a payload cut above is not marked as cut.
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
  // Addresses are copied as they lie in memory, already in network order, while ports are host
  // numbers and go through put16be. packet() reads them back the same way.
  std::memcpy(ip + 12, &srcAddr, 4);
  std::memcpy(ip + 16, &dstAddr, 4);
  // Computed once the other header fields are filled in, with its own two bytes still zero from
  // the memset; a field changed after this would make the checksum wrong.
  put16be(ip + 10, ipChecksum(ip, 20));
  uint8_t* udp = ip + 20;
  put16be(udp, srcPort);
  put16be(udp + 2, dstPort);
  put16be(udp + 4, static_cast<uint16_t>(8 + len));  // checksum 0: not computed
  // An empty payload must not reach fwrite, which returns 0 for a zero size and would look like a
  // failure.
  if (std::fwrite(hdr, sizeof hdr, 1, file_) != 1 || (len && std::fwrite(data, len, 1, file_) != 1)) failed_ = true;
  return !failed_;
}

// Buffered data may fail to reach the disk only at this point, so the result covers the flush and
// the close as well as earlier writes. Calling it again returns the same result.
bool PcapWriter::close() {
  if (!file_) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

namespace {

// Holds only pointers to the caller's bytes and output, so both must outlive it.
struct Reader {
  const uint8_t* data;
  std::size_t size;
  std::vector<Datagram>* out;
  std::string* error;

  // Returns false so that a caller can report and leave in one statement.
  bool fail(const std::string& why) const {
    if (error) *error = why;
    return false;
  }

  // One captured packet of the given link type; anything but a whole UDP-over-IPv4 datagram
  // is skipped.
  void packet(uint32_t link, int64_t timeUs, const uint8_t* p, std::size_t n) const {
    // The link's header, down to the IPv4 packet.
    if (link == kLinkEthernet) {
      if (n < 14 || get16be(p + 12) != 0x0800) return;
      p += 14, n -= 14;
    } else if (link == kLinkSll) {  // type, address type and length, address (8), protocol
      if (n < 16 || get16be(p + 14) != 0x0800) return;
      p += 16, n -= 16;
    } else if (link == kLinkSll2) {  // protocol, reserved, interface, type, address (8)
      if (n < 20 || get16be(p) != 0x0800) return;
      p += 20, n -= 20;
    } else if (link == kLinkNull || link == kLinkLoop) {
      if (n < 4 || (get32(p, false) != 2 && get32(p, true) != 2)) return;  // AF_INET, either order
      p += 4, n -= 4;
    } else if (link != kLinkRaw && link != kLinkIPv4) {
      // Reached for pcapng interfaces of a type not read: pcapng() keeps them in its list, and
      // their packets end here.
      return;
    }
    if (n < 20 || (p[0] >> 4) != 4 || p[9] != 17) return;
    // The header length is counted in 4-byte words: a first byte of 0x45 gives 20 bytes, 0x46
    // gives 24 with one word of options.
    const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (ihl < 20 || n < ihl + 8) return;
    const uint8_t* udp = p + ihl;
    const std::size_t udpLen = get16be(udp + 4);
    // The UDP length, not the captured size, sets the payload, which drops link padding: 46 bytes
    // after an Ethernet header with a UDP length of 12 give 4 bytes of payload.
    if (udpLen < 8 || ihl + udpLen > n) return;  // snapped: not replayable whole
    Datagram d;
    d.timeUs = timeUs;
    std::memcpy(&d.srcAddr, p + 12, 4);
    std::memcpy(&d.dstAddr, p + 16, 4);
    d.srcPort = get16be(udp);
    d.dstPort = get16be(udp + 2);
    d.payload.assign(udp + 8, udp + udpLen);
    out->push_back(std::move(d));
  }

  bool pcap(bool swap, bool nanos) const {
    if (size < 24) return fail("cut short in the pcap file header");
    const uint32_t link = get32(data + 20, swap) & 0xFFFF;
    if (!linkRead(link)) return fail(linkName(link));
    std::size_t pos = 24;
    int record = 0;
    while (pos < size) {
      ++record;
      if (size - pos < 16) return fail("cut short in the header of packet " + std::to_string(record));
      const uint8_t* r = data + pos;
      const uint32_t sec = get32(r, swap), frac = get32(r + 4, swap), caplen = get32(r + 8, swap);
      pos += 16;
      // Compared with what is left rather than by adding to pos, so a huge length in a damaged
      // file cannot wrap round.
      if (caplen > size - pos) return fail("cut short in packet " + std::to_string(record));
      packet(link, static_cast<int64_t>(sec) * 1000000 + (nanos ? frac / 1000 : frac), data + pos, caplen);
      pos += caplen;
    }
    return true;
  }

  // pcapng: sections (each with its byte order and its interfaces), interface descriptions
  // (link type, timestamp resolution) and enhanced, simple or obsolete packet blocks.
  bool pcapng() const {
    struct Interface {
      uint32_t link;
      uint64_t unitsPerSecond;
    };
    std::vector<Interface> interfaces;
    uint32_t unread = kLinkRaw;  // a link type of an interface this reader does not take
    bool unreadSeen = false;
    bool swap = false;
    std::size_t pos = 0;
    int block = 0;
    while (pos < size) {
      ++block;
      const std::string where = "block " + std::to_string(block);
      // The smallest block is 12 bytes: type, length, and the length repeated at the end. This
      // also covers the read of the section magic at offset 8.
      if (size - pos < 12) return fail("cut short in the header of " + where);
      const uint8_t* b = data + pos;
      uint32_t type;
      std::memcpy(&type, b, 4);
      // This type reads the same in both byte orders, so it can be recognised before the order of
      // the section is known.
      if (type == 0x0A0D0D0Au) {  // section header: its byte-order magic decides the order
        uint32_t magic;
        std::memcpy(&magic, b + 8, 4);
        if (magic == 0x1A2B3C4Du) swap = false;
        else if (__builtin_bswap32(magic) == 0x1A2B3C4Du) swap = true;
        else return fail(where + " is a section header with a bad byte-order magic");
        // Interface numbers start again from 0 in each section.
        interfaces.clear();
      } else if (block == 1) {
        return fail("not a pcap or pcapng capture");
      }
      type = get32(b, swap);
      const uint32_t length = get32(b + 4, swap);
      // A length below 12 would make bodyLen wrap round, and a length of 0 would keep the loop on
      // the same block for ever.
      if (length < 12 || length % 4 != 0) return fail(where + " has a bad length");
      if (length > size - pos) return fail("cut short in " + where);
      const uint8_t* body = b + 8;
      const std::size_t bodyLen = length - 12;
      if (type == 1) {  // interface description
        if (bodyLen < 8) return fail(where + " is too short for an interface description");
        Interface in{get16(body, swap), 1000000};
        for (std::size_t o = 8; o + 4 <= bodyLen;) {  // options: code, length, value padded to 4
          const uint16_t code = get16(body + o, swap), len = get16(body + o + 2, swap);
          if (code == 0 || o + 4 + len > bodyLen) break;
          // A value of 9 gives 10^9 units per second, and 0x8A gives 2^10 = 1024.
          if (code == 9 && len >= 1) {  // if_tsresol: 10^-v, or 2^-v with the top bit set
            const uint8_t v = body[o + 4];
            const unsigned e = v & 0x7F;
            if (v & 0x80) {
              in.unitsPerSecond = e < 64 ? uint64_t{1} << e : 0;
            } else {
              in.unitsPerSecond = 1;
              // 10^19 is the largest power of ten that fits 64 bits, so larger exponents stop
              // there.
              for (unsigned k = 0; k < e && k < 19; ++k) in.unitsPerSecond *= 10;
            }
          }
          o += 4 + ((len + 3u) & ~3u);
        }
        // Catches the 0 set for a binary exponent of 64 or more, which would otherwise be a
        // division by zero below.
        if (in.unitsPerSecond == 0) in.unitsPerSecond = 1000000;
        // The interface is still added to the list, because packets name interfaces by position
        // and leaving one out would shift those after it.
        if (!linkRead(in.link)) unread = in.link, unreadSeen = true;
        interfaces.push_back(in);
      } else if (type == 6 || type == 2) {  // enhanced packet; obsolete packet (16-bit interface)
        if (bodyLen < 20) return fail(where + " is too short for a packet");
        // The obsolete block has a 16-bit drop count after its 16-bit interface number, so from
        // offset 4 on both kinds have the same layout.
        const uint32_t id = type == 6 ? get32(body, swap) : get16(body, swap);
        if (id >= interfaces.size()) return fail(where + " names interface " + std::to_string(id) + ", not described");
        const uint64_t ts = (static_cast<uint64_t>(get32(body + 4, swap)) << 32) | get32(body + 8, swap);
        const uint32_t caplen = get32(body + 12, swap);
        if (caplen > bodyLen - 20) return fail("cut short in the packet of " + where);
        const Interface& in = interfaces[id];
        // Whole seconds and the remainder are converted apart to avoid overflow: at nanosecond
        // resolution 1500000000 gives 1 s and 500000000 units, together 1500000 us. The limit of
        // 2^42 seconds keeps the product with a million within int64_t, and the remainder goes
        // through double because its product could pass 64 bits.
        const uint64_t whole = ts / in.unitsPerSecond;
        if (whole > (uint64_t{1} << 42)) return fail(where + " has a timestamp beyond any clock");
        const int64_t us = static_cast<int64_t>(whole * 1000000) +
                           static_cast<int64_t>(static_cast<double>(ts % in.unitsPerSecond) * 1e6 /
                                                static_cast<double>(in.unitsPerSecond));
        packet(in.link, us, body + 20, caplen);
      } else if (type == 3) {  // simple packet: interface 0, no timestamp
        if (bodyLen < 4 || interfaces.empty()) return fail(where + " is a simple packet without an interface");
        const uint32_t orig = get32(body, swap);
        // This block stores only the original length. The smaller value is taken because the body
        // may be padded (30 of 32 bytes) or the packet cut when captured.
        const std::size_t caplen = orig < bodyLen - 4 ? orig : bodyLen - 4;
        packet(interfaces[0].link, 0, body + 4, caplen);
      }
      // Block types not handled above are stepped over by their length.
      pos += length;
    }
    // Nothing read, and interfaces of a link type not read: say which, not "no answer".
    if (out->empty() && unreadSeen) return fail(linkName(unread));
    return true;
  }
};

}  // namespace

bool parseCapture(const uint8_t* data, std::size_t size, std::vector<Datagram>* out, std::string* error) {
  out->clear();
  Reader r{data, size, out, error};
  if (size < 4) return r.fail("not a capture (too short for a header)");
  uint32_t magic;
  std::memcpy(&magic, data, 4);
  // The magic is read in this machine's order, so a direct match means no swapping and a reversed
  // match means every header field needs it.
  if (magic == kMagicUs || magic == kMagicNs) return r.pcap(false, magic == kMagicNs);
  const uint32_t swapped = __builtin_bswap32(magic);
  if (swapped == kMagicUs || swapped == kMagicNs) return r.pcap(true, swapped == kMagicNs);
  if (magic == 0x0A0D0D0Au) return r.pcapng();
  return r.fail("not a pcap or pcapng capture");
}

bool readPcap(const std::string& path, std::vector<Datagram>* out, std::string* error) {
  std::string bytes;
  // fileRead refuses devices and FIFOs, which could be endless or never answer.
  if (!platform::fileRead(path.c_str(), &bytes, kMaxCaptureBytes)) {
    if (error)
      *error = path + ": cannot read (absent, not a regular file, or larger than " +
               std::to_string(kMaxCaptureBytes >> 20) + " MiB)";
    return false;
  }
  // The reason is collected separately so that the path can be put in front of it, and error
  // itself may be null.
  std::string why;
  if (parseCapture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, &why)) return true;
  if (error) *error = path + ": " + why;
  return false;
}

}  // namespace zrn::sim
