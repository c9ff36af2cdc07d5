// What the monitor reads of the running library beyond its exports: the per-module traffic
// counters and, while recording, every datagram through the socket tap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/traffic.h"
#include "tools/sim/pcap.h"

namespace zrn::monitor {

struct ModuleCounters {
  uint64_t framesSent = 0, sendErrors = 0, answersAccepted = 0, silentPeriods = 0;
  uint64_t rejected[kRejectReasons] = {};
};
ModuleCounters readCounters(int module);

// Records the library's datagrams into a pcap file. The tap copies each datagram into a
// bounded buffer allocated once (never allocating on the library's threads); drain() writes
// what is there from the monitor's own thread. A full buffer drops datagrams and counts them.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // Opens the file and installs the tap. False with a reason when the file cannot be written.
  bool open(const std::string& path, std::string* error);
  void drain();
  // Removes the tap, writes what is left and closes the file; false when writing failed.
  bool close();
  uint64_t dropped() const;

 private:
  sim::PcapWriter writer_;
  bool open_ = false;
};

}  // namespace zrn::monitor
