#include "cabin/host_watchdog.h"

#include "core/blocks.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/state.h"
#include "link/motion_channel.h"

namespace zrn {
namespace {

void enter(WatchdogState& w, const WatchdogSettings& s, int64_t stamp, double now) noexcept {
  w.stampAtEntry = stamp;
  w.enteredMs = now;
  w.strengthAtEntry = process.ffb.ffbStrengthByte;
  w.ffbStrength = w.strengthAtEntry;
  w.ffbOff = false;  // the ramp below ends at once when it is 0 ms long
  w.safe = true;
  logf("Watchdog: el host no escribe desde hace %.0f ms; cabina en estado seguro", now - static_cast<double>(stamp));
  if (s.motionCommand >= 0) sendMotionCommandFromCycle(s.motionCommand);
}

void leave(WatchdogState& w, double now) noexcept {
  w.safe = false;
  w.ffbOff = false;
  logf("Watchdog: el host vuelve a escribir tras %.0f ms en estado seguro", now - w.enteredMs);
}

// Strength from its value at entry down to 0 over the ramp, then the force off.
void ramp(WatchdogState& w, const WatchdogSettings& s, double now) noexcept {
  if (w.ffbOff) return;
  const double elapsed = now - w.enteredMs;
  if (elapsed >= s.ffbRampMs) {
    w.ffbStrength = 0;
    w.ffbOff = true;
    return;
  }
  w.ffbStrength = static_cast<uint8_t>(w.strengthAtEntry * (1.0 - elapsed / s.ffbRampMs));
}

}  // namespace

void armHostWatchdog() noexcept { cabin.watchdog.lastWriteMs = static_cast<int64_t>(clockMs()); }

void watchHost() noexcept {
  const WatchdogSettings& s = cabin.settings.watchdog;
  if (s.hostTimeoutMs <= 0) return;
  WatchdogState& w = cabin.watchdog;
  const double now = clockMs();
  const int64_t stamp = w.lastWriteMs;
  if (!w.safe) {
    // The stamp lags the last write by less than one step: a host that writes at least
    // once per timeout never gets here.
    if (now - static_cast<double>(stamp) <= static_cast<double>(s.hostTimeoutMs) + kWatchdogStampStepMs) return;
    enter(w, s, stamp, now);
  } else if (stamp != w.stampAtEntry) {
    leave(w, now);
    return;
  }
  ramp(w, s, now);
}

}  // namespace zrn
