// The host watchdog: when a started cabin hears no write from the host for the configured
// time, the output frames carry safe values instead of the host's until it writes again.
// The host's own values stay in the records and the blocks, so they go out again as soon as
// the host is back.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

// Host writes closer together than this store no new stamp: a host writing hundreds of
// values a frame from several threads then writes the shared line about once a frame.
inline constexpr int64_t kWatchdogStampStepMs = 4;

struct WatchdogState {
  // Clock ms of the last write the host made (host threads; the communication thread reads).
  alignas(64) Shared<int64_t> lastWriteMs;
  // Read by every frame builder (the communication thread, a calibration burst on the host's).
  alignas(64) Shared<bool> safe;
  Shared<bool> ffbOff;          // the ramp has ended: force feedback off
  Shared<uint8_t> ffbStrength;  // strength byte the frames carry while safe
  // Communication thread only.
  int64_t stampAtEntry = 0;
  double enteredMs = 0.0;
  uint8_t strengthAtEntry = 0;
};

// On every export that writes the cabin: one relaxed load while the watchdog is off, at most
// one relaxed store when it is on.
void noteHostWrite() noexcept;

}  // namespace zrn
