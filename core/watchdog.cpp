/*
 * Records host activity in the cabin's watchdog state: a flag for writes, a count and deadline for
 * long calls.
 */
#include "core/clock.h"
#include "core/state.h"
#include "core/watchdog_state.h"

namespace zrn {

void noteHostWrite() noexcept {
  if (cabin.settings.watchdog.hostTimeoutMs <= 0) return;
  if (!cabin.watchdog.hostWrote.load()) cabin.watchdog.hostWrote = true;
}

HostInside::HostInside(double longestMs) noexcept {
  cabin.watchdog.hostInsideUntil = clockMs() + longestMs;
  // A count, so overlapping calls can end in any order.
  cabin.watchdog.hostInside.fetch_add(1, std::memory_order_relaxed);
}
HostInside::~HostInside() { cabin.watchdog.hostInside.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace zrn
