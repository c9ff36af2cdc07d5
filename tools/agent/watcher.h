// The agent's side of the diagnostics channel: one socket subscribed to the library
// (run/diagnostics_wire.h, run/diagnostics_fleet.h), every datagram taken on the agent's
// loop. It keeps the figures /metrics shows, feeds the attached dashboard of the current
// start (a new start of the library, a new generation, gets a new one: the agent follows a
// restart by itself), fills the flight recorder and tells when something happened that
// freezes a bundle.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/agent/metrics.h"
#include "tools/agent/recorder.h"
#include "tools/monitor/attach.h"
#include "tools/monitor/dashboard.h"

namespace zrn::agent {

// What the loop learns from one poll.
struct WatchEvents {
  std::vector<std::string> freeze;  // reasons to freeze a bundle: "unlink", "safe_state", "stall"
  bool newStart = false;            // a new generation appeared
  bool silent = false;              // the stream stopped (had been heard, not for staleMs)
};

struct WatchOptions {
  platform::Endpoint channel;
  std::string cabin;
  double staleMs = 1500;     // no datagram that long: zrntelvo_up 0
  double stallMs = 250;      // a cycle period this long (outside the automatic calibration): a stall
  double windowS = 5;        // the dashboard's rates
  bool record = true;        // ask for the datagrams (the flight recorder)
};

// The view of one start, with its dashboard, shared with the HTTP server's thread.
struct StartView {
  std::unique_ptr<monitor::AttachView> backend;
  std::unique_ptr<monitor::Dashboard> dashboard;
};

class Watcher {
 public:
  Watcher(WatchOptions o, FlightRecorder& recorder, std::string token);
  ~Watcher();  // unsubscribes
  bool open(std::string* error);
  WatchEvents poll(double nowMs);
  CabinFigures figures() const;  // any thread
  // The dashboard of the current start once its catalogue came, else nullptr.
  std::shared_ptr<StartView> view() const;
  // ms on the process clock of the last datagram from the library (0: none yet).
  double lastHeardMs() const;
  bool everHeard() const;
  bool started() const;

  // Figures the agent adds of its own.
  void noteBundle(const std::string& reason);
  void setNet(bool armed, bool active, uint64_t activations, uint64_t frames, double lastTimeToSafeMs);

 private:
  void take(const uint8_t* d, std::size_t n, double now, WatchEvents* ev);
  void takeStatus(const uint8_t* d, std::size_t n, double now, WatchEvents* ev);
  void takeRoundTrips(const uint8_t* d, std::size_t n);
  void takeJoysticks(const uint8_t* d, std::size_t n);
  void takeLogLines(const uint8_t* d, std::size_t n);
  void takeDatagrams(const uint8_t* d, std::size_t n, double now);
  void takeModules(WatchEvents* ev);
  void newGeneration(uint32_t gen);

  WatchOptions o_;
  FlightRecorder& recorder_;
  std::string token_;
  platform::Socket socket_ = platform::kInvalidSocket;
  double lastSubscribe_ = -1e18;
  double heard_ = 0;
  bool everHeard_ = false, silentTold_ = false;
  uint32_t generation_ = 0;
  bool haveGeneration_ = false;
  std::unique_ptr<monitor::AttachView> pending_;  // the current start's backend before its catalogue
  uint64_t logNext_ = 0;
  std::vector<int> lastLinks_;
  uint64_t stallCount_ = 0;  // periods at or above stallMs seen so far
  bool wasCalibrating_ = false;
  uint64_t lastCycles_ = 0;
  double cyclesChangedMs_ = 0;
  std::vector<std::string> lastNames_;  // per joystick index, kept across starts
  double lastFiguresNote_ = -1e18;

  mutable platform::Mutex mu_;  // what figures() and view() read
  CabinFigures f_;
  std::shared_ptr<StartView> view_;
  std::vector<uint64_t> lostFloor_;
  std::vector<Histogram> roundTrips_;  // per module, as the last round-trip datagram gave them  // lost answers never shown below what was shown
};

}  // namespace zrn::agent
