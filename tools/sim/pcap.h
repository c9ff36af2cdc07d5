// Captures of the cabin's UDP traffic in the pcap format (raw IPv4 link type), which
// Wireshark and tcpdump open: written by the monitor while it records, read back by the
// simulator to replay what modules answered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zrn::sim {

struct Datagram {
  int64_t timeUs = 0;  // microseconds since 1970 (only differences matter to a replay)
  uint32_t srcAddr = 0, dstAddr = 0;  // network byte order, as platform::Endpoint holds them
  uint16_t srcPort = 0, dstPort = 0;
  std::vector<uint8_t> payload;
};

class PcapWriter {
 public:
  PcapWriter() = default;
  ~PcapWriter() { close(); }
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;
  // Creates (or empties) the file and writes the header; false with a reason.
  bool open(const std::string& path, std::string* error);
  // One datagram as an IPv4/UDP packet. False once a write has failed.
  bool write(const Datagram& d);
  bool write(int64_t timeUs, uint32_t srcAddr, uint16_t srcPort, uint32_t dstAddr, uint16_t dstPort,
             const uint8_t* data, std::size_t len);
  // Flushes and closes; false when anything written was lost.
  bool close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  uint16_t ipId_ = 0;
};

// Every UDP-over-IPv4 datagram of a capture held in memory: pcap (raw IPv4, Ethernet as
// tcpdump writes it, Linux cooked SLL or SLL2 as `dumpcap -i any` does, BSD loopback;
// either byte order; micro- or nanosecond timestamps) or pcapng as
// Wireshark saves it (any byte order, sections, interfaces with their own link type and
// timestamp resolution; enhanced, simple and obsolete packet blocks). Other packets and
// blocks are skipped. False with a reason for bytes that are not a capture or are cut short,
// and one naming the link type when a capture is of a link this reader does not take.
bool parseCapture(const uint8_t* data, std::size_t size, std::vector<Datagram>* out, std::string* error);

// Largest capture a replay reads into memory (about an hour of a busy cabin).
inline constexpr std::size_t kMaxCaptureBytes = std::size_t{1} << 30;
// parseCapture on a regular file of at most kMaxCaptureBytes (a device or a FIFO is refused,
// it could be endless or never answer). The reason names the file.
bool readPcap(const std::string& path, std::vector<Datagram>* out, std::string* error);

}  // namespace zrn::sim
