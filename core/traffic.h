// Per-module traffic counters, for diagnostics tools inside the process (no export shows
// them). The frame senders and receivers write them, serialised by their own locks, so each
// counter has one writer at a time; anyone may read them.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

// Why a datagram on the receive socket was not taken as a module's answer.
enum RejectReason : int {
  kRejectWrongAddress = 0,  // byte 1 names the module, the sender is another address
  kRejectBadIndex = 1,      // from the module's address, byte 1 names no declared module
  kRejectLate = 2,          // the module's answer came while another module's was awaited
  kRejectReasons = 3,
};

// Round-trip samples kept per module: the last answers, enough for a few seconds of
// cycles; a reader takes those of the window it wants.
inline constexpr int kRoundTripSamples = 2048;
// A receive stamp this much before its send is the two clocks' rounding, not an older answer.
inline constexpr double kStampSlackMs = 0.05;

struct ModuleTraffic {
  Shared<uint64_t> framesSent;
  Shared<uint64_t> sendErrors;
  Shared<uint64_t> answersAccepted;  // taken and decoded
  Shared<uint64_t> rejected[kRejectReasons];
  Shared<uint64_t> silentPeriods;  // times the module was marked unlinked after its silence

  // Round trips on the process clock, from the last send to the arrival of the first
  // accepted answer after it (a duplicate or a second answer to the same frame adds no sample).
  Shared<double> lastSendMs;      // written by the sender
  Shared<double> answeredSendMs;  // the send the last sample measured; written by the receiver
  // Each sample: the answer's time in whole ms (high 32 bits), the round trip as float
  // bits (low 32); 0 is an empty slot.
  Shared<uint64_t> roundTrips[kRoundTripSamples];
  Shared<uint32_t> nextRoundTrip;
};

// Called by the sender after a successful send, by the receiver with each accepted answer:
// nowMs when it was read, arrivedMs when it reached the machine (the round trip ends there;
// a read after the cycle's wait would measure the wait).
inline void noteSent(ModuleTraffic& t, double nowMs) noexcept { t.lastSendMs = nowMs; }
void noteAnswered(ModuleTraffic& t, double nowMs, double arrivedMs) noexcept;
inline void noteAnswered(ModuleTraffic& t, double nowMs) noexcept { noteAnswered(t, nowMs, nowMs); }

struct RoundTripFigures {
  int samples = 0;  // answers measured within the window
  double medianMs = 0, worstMs = 0;
};
// The round trips of answers that came within the last windowMs before nowMs. Any thread;
// never allocates.
RoundTripFigures roundTripFigures(const ModuleTraffic& t, double nowMs, double windowMs) noexcept;

inline const char* rejectReasonName(int reason) noexcept {
  switch (reason) {
    case kRejectWrongAddress: return "address";
    case kRejectBadIndex: return "index";
    case kRejectLate: return "late";
    default: return "?";
  }
}

}  // namespace zrn
