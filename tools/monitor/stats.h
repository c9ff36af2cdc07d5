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
#include "platform/platform.h"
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
// Over the window ("windowS" long): sent and answered per second, loss and late shares
// (percent of frames sent), and the silent periods and rejected answers by reason within
// it ("silentWindow", "rejectedWindow"); beside them the counts since the start
// ("silentPeriods", "rejected", "sendErrors"). The page labels each with its span.
nlohmann::json windowFigures(const std::deque<CounterSample>& h);

// What happened to the cabin, for the dashboard's event log: kinds "link", "stall",
// "autocal", "watchdog", "joystick", "calibration", "record". Any thread.
class EventLog {
 public:
  static constexpr std::size_t kKept = 500;  // the oldest go first
  void add(const std::string& kind, const std::string& text);
  // The events after seq (0: all kept), and in *next the seq to ask from next time.
  nlohmann::json since(uint64_t seq, uint64_t* next) const;

 private:
  struct Event {
    uint64_t seq;
    double wallMs;
    std::string kind, text;
  };
  mutable platform::Mutex mu_;
  std::deque<Event> events_;
  uint64_t next_ = 1;
};

// A module's link turning: lost, back, first contact. FAKE modules are never polled.
class LinkWatch {
 public:
  void check(std::size_t module, const std::string& name, bool fake, int link, bool contacted, EventLog& log);

 private:
  std::vector<int> last_;  // per module: -1 not seen yet, else the last link
};

// The cycle stalling: no new cycle for kStallMs once cycles were seen (an automatic
// calibration does it by design).
class StallWatch {
 public:
  static constexpr double kStallMs = 400;
  // progress: a counter that grows with every cycle (cycles done, frames received).
  void check(double nowMs, uint64_t progress, bool autoCalibrating, EventLog& log);

 private:
  uint64_t last_ = 0;
  double lastChangeMs_ = -1;
  bool moved_ = false, stalled_ = false;
};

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
  uint64_t bytes() const { return bytes_; }  // of the file so far
  double startedMs() const { return startedMs_; }

 private:
  // The host's address towards a remote one: its sockets listen on every address, the
  // capture shows the one the system sends from.
  uint32_t localAddressFor(uint32_t remote);

  sim::PcapWriter writer_;
  bool open_ = false;
  uint64_t bytes_ = 0;
  double startedMs_ = 0;
  std::map<uint32_t, uint32_t> localAddress_;
};

}  // namespace zrn::monitor
