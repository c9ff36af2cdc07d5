#include "core/host_gate.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {
namespace {

// Low bits: shared calls in progress. Top bit: a start or close holds the gate. One
// read-modify-write on each side tells them apart: a shared call that counted itself in
// before the top bit was set is seen by the waiting holder, one that came after sees the bit.
constexpr uint32_t kSole = 0x80000000u;
std::atomic<uint32_t> gGate{0};

platform::Mutex& soleMutex() noexcept {
  static platform::Mutex m;
  return m;
}

}  // namespace

bool enterShared() noexcept {
  if ((gGate.fetch_add(1, std::memory_order_acquire) & kSole) == 0) return true;
  gGate.fetch_sub(1, std::memory_order_release);
  return false;
}

void leaveShared() noexcept { gGate.fetch_sub(1, std::memory_order_release); }

void enterSole() noexcept {
  soleMutex().lock();
  gGate.fetch_or(kSole, std::memory_order_acq_rel);
  // Shared calls are short, except a calibration, which this waits out.
  for (int spins = 0; (gGate.load(std::memory_order_acquire) & ~kSole) != 0; ++spins)
    if (spins > 100) platform::sleepMs(1);
}

void leaveSole() noexcept {
  gGate.fetch_and(~kSole, std::memory_order_release);
  soleMutex().unlock();
}

}  // namespace zrn
