// The diagnostics channel's fleet part (run/diagnostics_fleet.h): status, round-trip
// histograms, joysticks, log lines and, for a subscriber that asks, every datagram both
// ways. Runs on the channel's thread; its only piece on the cycle's path is the datagram
// tap, installed while someone asks: an atomic add and a copy into a ring allocated when
// the first request came, never a lock or an allocation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/log.h"
#include "core/records.h"
#include "platform/platform.h"
#include "run/diagnostics_fleet.h"
#include "run/diagnostics_wire.h"

namespace zrn {

class CycleTrace;

// Where the fleet part's datagrams go: every viewer, or one (false: no viewer there).
class FleetSink {
 public:
  virtual void toAll(const uint8_t* d, std::size_t n, bool freshOnly) noexcept = 0;
  virtual bool toOne(const platform::Endpoint& to, const uint8_t* d, std::size_t n) noexcept = 0;

 protected:
  ~FleetSink() = default;
};

class FleetPublisher {
 public:
  // A subscriber of the channel as the fleet part sees it; fresh: it joined this period.
  struct Subscribed {
    platform::Endpoint to;
    bool fresh = false;
  };
  FleetPublisher(uint32_t generation, const CycleTrace* trace) noexcept;
  ~FleetPublisher();  // removes the tap and frees the ring: only once the workers stopped
  FleetPublisher(const FleetPublisher&) = delete;
  FleetPublisher& operator=(const FleetPublisher&) = delete;

  // A datagram that came to the channel: true when it was a fleet request (taken).
  bool takeRequest(const platform::Endpoint& from, const uint8_t* d, std::size_t n, double now) noexcept;
  // Each period of the channel's thread, with the subscribers of the moment.
  void step(FleetSink& sink, const Subscribed* subs, int count, double now) noexcept;
  // At close, once the channel's thread ended: the status once more, saying the library is
  // no longer started, so that a viewer tells a close from a stream that stopped.
  void farewell(FleetSink& sink) noexcept;

 private:
  struct Want {
    platform::Endpoint to;
    double seenMs = 0;
  };
  void notePeriods() noexcept;
  void noteRoundTrips() noexcept;
  void sendFigures(FleetSink& sink, bool closing) noexcept;
  void sendJoysticks(FleetSink& sink, bool freshOnly) noexcept;
  void sendLogLines(FleetSink& sink, bool anyFresh) noexcept;
  void sendDatagrams(FleetSink* sink, const Subscribed* subs, int count, double now) noexcept;
  bool datagramTap() const noexcept;

  uint32_t generation_;
  const CycleTrace* trace_;
  uint64_t periodNext_ = 0;
  double previousMs_ = 0;
  bool havePrevious_ = false;
  uint64_t periodCounts_[diag::kPeriodBuckets + 1] = {};
  double periodSum_ = 0;
  uint32_t rttNext_[kMaxModules] = {};
  uint64_t rttCounts_[kMaxModules][diag::kRoundTripBuckets + 1] = {};
  double rttSum_[kMaxModules] = {};
  double lastFiguresMs_ = -1e18, lastJoysticksMs_ = -1e18;
  uint64_t logNext_ = 1;
  Want wants_[diag::kMaxSubscribers];
  int wantCount_ = 0;
  uint64_t ringNext_ = 0, lost_ = 0;
  LogTailLine lines_[kLogTailLines];
  uint8_t buf_[diag::kMaxDatagram];
};

}  // namespace zrn
