#include "core/gate.h"

#include "core/state.h"

namespace zrn {

// Built on first use: the workers build it before themselves, so it outlives them.
CycleGate& commGate() noexcept {
  static CycleGate gate;
  return gate;
}

bool awaitCommCycles(uint64_t n, uint32_t timeoutMs) noexcept {
  const uint64_t until = process.cyclesDone.load() + n;
  const double deadline = platform::processClockMs() + timeoutMs;
  while (process.cyclesDone.load() < until) {
    if (platform::processClockMs() > deadline) return false;
    platform::sleepMs(1);
  }
  return true;
}

}  // namespace zrn
