/*
 * Keeps recent datagrams, log lines and figures in memory behind one mutex and hands out copies of
 * them. Datagrams are packed end to end into 256 KiB chunks, header then payload, and snapshot()
 * walks those headers to unpack them again. Adding a datagram enforces the byte cap at once, while
 * the age limit takes effect when the owner calls trim().
 */
#include "tools/agent/recorder.h"

#include <cstring>

#include "tools/sim/pcap.h"

namespace zrn::agent {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

// Goes in front of every payload; length is what leads snapshot() to the next record.
struct Header {
  int64_t wallUs;
  uint32_t remoteAddr;
  uint16_t remotePort, localPort;
  uint16_t length;
  uint8_t received;
  uint8_t pad[5];
};
static_assert(sizeof(Header) == 24, "packed header");

}  // namespace

FlightRecorder::FlightRecorder(RecorderLimits limits) : limits_(limits) {}

void FlightRecorder::addDatagram(int64_t wallUs, bool received, uint32_t remoteAddr, uint16_t remotePort,
                                 uint16_t localPort, const uint8_t* data, std::size_t len) {
  // The length field has 16 bits, so a longer payload is cut. Even 65535 bytes and the header fit
  // an empty chunk.
  if (len > 65535) len = 65535;
  const Header h{wallUs, remoteAddr, remotePort, localPort, static_cast<uint16_t>(len), received ? uint8_t{1} : uint8_t{0},
                 {}};
  platform::LockGuard g(mu_);
  // A record is not split over two chunks. With 1000 byte payloads a record takes 1024 bytes, so
  // 256 of them fill a chunk exactly and the next one opens another. Reserving the full size keeps
  // later resizes from moving the data.
  if (chunks_.empty() || chunks_.back().data.size() + sizeof h + len > kChunkBytes) {
    chunks_.emplace_back();
    chunks_.back().data.reserve(kChunkBytes);
    chunks_.back().firstUs = wallUs;
    // A chunk counts at its full size from the start, however little it holds, and dropOldest()
    // takes off the same amount.
    bytes_ += kChunkBytes;
  }
  Chunk& c = chunks_.back();
  const std::size_t at = c.data.size();
  c.data.resize(at + sizeof h + len);
  std::memcpy(c.data.data() + at, &h, sizeof h);
  if (len) std::memcpy(c.data.data() + at + sizeof h, data, len);
  c.lastUs = wallUs;
  c.count += 1;
  taken_ += 1;
  while (bytes_ > limits_.maxBytes && chunks_.size() > 1) dropOldest();
}

// The caller holds mu_ and has checked that there is a chunk to drop.
void FlightRecorder::dropOldest() {
  bytes_ -= kChunkBytes;
  chunks_.pop_front();
}

void FlightRecorder::addLogLine(std::string line) {
  platform::LockGuard g(mu_);
  log_.push_back(std::move(line));
  while (log_.size() > limits_.logLines) log_.pop_front();
}

void FlightRecorder::addFigures(int64_t wallUs, std::string json) {
  platform::LockGuard g(mu_);
  figures_.emplace_back(wallUs, std::move(json));
}

// Has to be called regularly, since addFigures() sets no limit of its own. Log lines carry no time
// and are bounded by their number instead.
void FlightRecorder::trim(int64_t nowUs) {
  const int64_t oldest = nowUs - static_cast<int64_t>(limits_.spanS * 1e6);
  platform::LockGuard g(mu_);
  // A chunk goes when its newest datagram left the span: the span is kept whole.
  while (chunks_.size() > 1 && chunks_.front().lastUs < oldest) dropOldest();
  while (!figures_.empty() && figures_.front().first < oldest) figures_.pop_front();
}

RecorderSnapshot FlightRecorder::snapshot() const {
  RecorderSnapshot s;
  platform::LockGuard g(mu_);
  for (const Chunk& c : chunks_) {
    for (std::size_t at = 0; at + sizeof(Header) <= c.data.size();) {
      Header h;
      // Copied out because a record can start at any offset, so the header may not be aligned.
      std::memcpy(&h, c.data.data() + at, sizeof h);
      RecordedDatagram d;
      d.wallUs = h.wallUs;
      d.received = h.received != 0;
      d.remoteAddr = h.remoteAddr;
      d.remotePort = h.remotePort;
      d.localPort = h.localPort;
      d.bytes.assign(c.data.begin() + static_cast<std::ptrdiff_t>(at + sizeof h),
                     c.data.begin() + static_cast<std::ptrdiff_t>(at + sizeof h + h.length));
      s.datagrams.push_back(std::move(d));
      at += sizeof h + h.length;
    }
  }
  s.logLines.assign(log_.begin(), log_.end());
  for (const auto& f : figures_) s.figures.push_back(f.second);
  return s;
}

uint64_t FlightRecorder::datagramsTaken() const {
  platform::LockGuard g(mu_);
  return taken_;
}

std::size_t FlightRecorder::bytes() const {
  platform::LockGuard g(mu_);
  return bytes_;
}

double FlightRecorder::spanS() const {
  platform::LockGuard g(mu_);
  if (chunks_.empty() || chunks_.front().count == 0) return 0;
  return static_cast<double>(chunks_.back().lastUs - chunks_.front().firstUs) / 1e6;
}

// error must point to a string: it is written through when closing fails.
bool FlightRecorder::writePcap(const std::vector<RecordedDatagram>& ds, const std::string& path, std::string* error) {
  sim::PcapWriter w;
  if (!w.open(path, error)) return false;
  for (const RecordedDatagram& d : ds) {
    if (d.received)
      w.write(d.wallUs, d.remoteAddr, d.remotePort, 0, d.localPort, d.bytes.data(), d.bytes.size());
    else
      w.write(d.wallUs, 0, 0, d.remoteAddr, d.remotePort, d.bytes.data(), d.bytes.size());
  }
  if (!w.close()) return *error = "cannot write " + path, false;
  return true;
}

}  // namespace zrn::agent
