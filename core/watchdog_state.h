// The host watchdog: when a started cabin hears no write from the host for the configured
// time, the output frames carry safe values instead of the host's until it writes again.
// The host's own values stay in the records and the blocks, so they go out again as soon as
// the host is back.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/shared.h"

namespace zrn {

struct WatchdogState {
  // Set by the host's writing exports, taken back by the cycle. A writer only loads it while
  // it is already set, so host threads writing all the time share the line for reading and
  // store into it at most once per cycle.
  alignas(64) Shared<bool> hostWrote;
  std::atomic<int> hostInside{0};  // host calls under way that last seconds (calibrations)
  // Until when (clock ms) such a call counts as writing: a host thread stopped inside one
  // must not keep the cabin out of the safe state for ever.
  Shared<double> hostInsideUntil;
  // Read by every frame builder (the communication thread, a calibration burst on the host's).
  alignas(64) Shared<bool> safe;
  Shared<bool> ffbOff;          // the ramp has ended: force feedback off
  Shared<uint8_t> ffbStrength;  // strength byte the frames carry while safe
  // Written by the communication thread (and start, before the workers are released);
  // the diagnostics channel's thread reads them.
  Shared<double> lastWriteMs;   // clock of the cycle that saw the host's last write
  // Times the cabin entered the safe state since the start, for the tools: a timeout below
  // the host's write period shows as a count that climbs with every frame of the host.
  Shared<uint64_t> safeEntries;
  // Communication thread only (and start, before the workers are released).
  double enteredMs = 0.0;
  uint8_t strengthAtEntry = 0;
  // The entry line goes out at most once a second; those held back are counted in the next.
  double entryLoggedMs = 0.0;
  bool anyEntryLogged = false;
  bool thisEntryLogged = false;  // its leaving is logged too
  uint64_t entriesNotLogged = 0;
};

// On every export that writes the cabin: one relaxed load while the watchdog is off, and
// while it is on one relaxed load and at most one store per cycle.
void noteHostWrite() noexcept;

// For the life of a host call that may last longer than the timeout (the steering column's
// calibration waits seconds for the wheel): the host counts as writing all along, but no
// longer than the call can take when its thread runs (longestMs).
class HostInside {
 public:
  explicit HostInside(double longestMs) noexcept;
  ~HostInside();
  HostInside(const HostInside&) = delete;
  HostInside& operator=(const HostInside&) = delete;
};

}  // namespace zrn
