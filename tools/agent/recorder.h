// The agent's flight recorder: the last seconds of a cabin (every datagram both ways, the
// log lines, the module figures), in memory, bounded by a span and a byte cap; the oldest
// goes first. One writer (the agent's loop); a snapshot may be taken from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zrn::agent {

struct RecordedDatagram {
  int64_t wallUs = 0;
  bool received = false;  // false: the library sent it
  uint32_t remoteAddr = 0;
  uint16_t remotePort = 0, localPort = 0;
  std::vector<uint8_t> bytes;
};

struct RecorderLimits {
  double spanS = 60;
  std::size_t maxBytes = std::size_t{64} << 20;
  std::size_t logLines = 2000;
};

// What a bundle takes out of the recorder.
struct RecorderSnapshot {
  std::vector<RecordedDatagram> datagrams;
  std::vector<std::string> logLines;  // as the library wrote them
  std::vector<std::string> figures;   // one JSON object per line, oldest first
};

class FlightRecorder {
 public:
  explicit FlightRecorder(RecorderLimits limits);
  void addDatagram(int64_t wallUs, bool received, uint32_t remoteAddr, uint16_t remotePort, uint16_t localPort,
                   const uint8_t* data, std::size_t len);
  void addLogLine(std::string line);
  void addFigures(int64_t wallUs, std::string json);
  // Drops what is older than the span before nowUs.
  void trim(int64_t nowUs);
  RecorderSnapshot snapshot() const;
  uint64_t datagramsTaken() const;
  std::size_t bytes() const;
  double spanS() const;

  // A pcap file (raw IPv4, the project's format: tools/sim/pcap.h) of those datagrams: the
  // library's side shows as 0.0.0.0 (it binds every address), as the monitor records.
  static bool writePcap(const std::vector<RecordedDatagram>& d, const std::string& path, std::string* error);

 private:
  // Datagrams packed in chunks, so that a busy cabin's minute costs its bytes and little
  // more: each record is a fixed header and the payload.
  struct Chunk {
    std::vector<uint8_t> data;
    int64_t firstUs = 0, lastUs = 0;
    std::size_t count = 0;
  };
  void dropOldest();

  RecorderLimits limits_;
  mutable platform::Mutex mu_;
  std::deque<Chunk> chunks_;
  std::size_t bytes_ = 0;
  uint64_t taken_ = 0;
  std::deque<std::string> log_;
  std::deque<std::pair<int64_t, std::string>> figures_;
};

}  // namespace zrn::agent
