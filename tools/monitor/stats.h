// What the monitor reads of the running library beyond its exports: the per-module traffic
// counters and, while recording, every datagram through the socket tap.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/traffic.h"
#include "tools/sim/pcap.h"

namespace zrn::monitor {

struct ModuleCounters {
  uint64_t framesSent = 0, sendErrors = 0, answersAccepted = 0, silentPeriods = 0;
  uint64_t rejected[kRejectReasons] = {};
};
ModuleCounters readCounters(int module);

// Counters taken at a time, kept over a window for rates and shares.
struct CounterSample {
  double t = 0;
  ModuleCounters c;
};
// Adds a sample when the last is older than 250 ms; keeps the window's span.
void addSample(std::deque<CounterSample>& h, double nowMs, const ModuleCounters& c, double windowS);
// Sent and answered per second, loss and late shares (percent of frames sent) over the
// window, silent periods, send errors and rejected answers by reason.
nlohmann::json windowFigures(const std::deque<CounterSample>& h);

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
  // The host's address towards a remote one: its sockets listen on every address, the
  // capture shows the one the system sends from.
  uint32_t localAddressFor(uint32_t remote);

  sim::PcapWriter writer_;
  bool open_ = false;
  std::map<uint32_t, uint32_t> localAddress_;
};

}  // namespace zrn::monitor
