#include "core/gate.h"

namespace zrn {

// Built on first use: the workers build it before themselves, so it outlives them.
CycleGate& commGate() noexcept {
  static CycleGate gate;
  return gate;
}

bool commThreadCycles() noexcept {
  const Shared<bool>* run = commGate().runFlag.load(std::memory_order_acquire);
  return run && run->load();
}

bool awaitCommCycles(uint64_t n, uint32_t timeoutMs) noexcept {
  const Shared<uint64_t>* cycles = commGate().cycles.load(std::memory_order_acquire);
  if (!cycles) return false;
  const uint64_t until = cycles->load() + n;
  const double deadline = platform::processClockMs() + timeoutMs;
  while (cycles->load() < until) {
    if (platform::processClockMs() > deadline) return false;
    platform::sleepMs(1);
  }
  return true;
}

}  // namespace zrn
