#include "cabin/host_watchdog.h"

#include "core/blocks.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/state.h"
#include "link/motion_channel.h"

namespace zrn {
namespace {

constexpr double kEntryLogPeriodMs = 1000.0;

void enter(WatchdogState& w, const WatchdogSettings& s, double now) noexcept {
  w.enteredMs = now;
  w.strengthAtEntry = process.ffb.ffbStrengthByte;
  w.ffbStrength = w.strengthAtEntry;
  w.ffbOff = false;  // the ramp below ends at once when it is 0 ms long
  w.safe = true;
  w.safeEntries = w.safeEntries.load() + 1;
  // A host that writes a little slower than the timeout enters and leaves on every frame.
  w.thisEntryLogged = !w.anyEntryLogged || now - w.entryLoggedMs >= kEntryLogPeriodMs;
  if (w.thisEntryLogged) {
    if (w.entriesNotLogged > 0)
      logf("Watchdog: el host no escribe desde hace %.0f ms; cabina en estado seguro (y %llu veces mas sin "
           "registrar en el ultimo segundo)", now - w.lastWriteMs.load(), static_cast<unsigned long long>(w.entriesNotLogged));
    else
      logf("Watchdog: el host no escribe desde hace %.0f ms; cabina en estado seguro", now - w.lastWriteMs.load());
    w.anyEntryLogged = true;
    w.entryLoggedMs = now;
    w.entriesNotLogged = 0;
  } else {
    w.entriesNotLogged += 1;
  }
  if (s.motionCommand >= 0) sendMotionCommandFromCycle(s.motionCommand);
}

void leave(WatchdogState& w, double now) noexcept {
  w.safe = false;
  w.ffbOff = false;
  if (w.thisEntryLogged) logf("Watchdog: el host vuelve a escribir tras %.0f ms en estado seguro", now - w.enteredMs);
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

void armHostWatchdog() noexcept {
  cabin.watchdog.lastWriteMs = clockMs();
  cabin.watchdog.hostWrote = false;
}

void watchHost() noexcept {
  if (cabin.settings.watchdog.hostTimeoutMs <= 0) return;
  const double now = clockMs();
  // A write is dated by the cycle that sees it, never earlier: a host that writes at least
  // once per timeout never gets the safe state.
  const bool wrote = (cabin.watchdog.hostWrote.load() && cabin.watchdog.hostWrote.exchange(false)) ||
                     (cabin.watchdog.hostInside.load(std::memory_order_relaxed) > 0 &&
                      now <= cabin.watchdog.hostInsideUntil.load());
  if (wrote) cabin.watchdog.lastWriteMs = now;
  if (!cabin.watchdog.safe) {
    if (now - cabin.watchdog.lastWriteMs <= static_cast<double>(cabin.settings.watchdog.hostTimeoutMs)) return;
    enter(cabin.watchdog, cabin.settings.watchdog, now);
  } else if (wrote) {
    leave(cabin.watchdog, now);
    return;
  }
  ramp(cabin.watchdog, cabin.settings.watchdog, now);
}

}  // namespace zrn
