#include "core/host_gate.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {
namespace {

// Shared calls count themselves in one of several counters, each on a cache line of its
// own, and a thread keeps to one counter for its life: host threads calling at once do not
// pass one cache line between their cores. Threads beyond the stripe count share counters;
// that costs contention, never safety.
constexpr unsigned kStripes = 64;
struct alignas(64) Stripe {
  std::atomic<uint32_t> calls{0};
};
Stripe gStripes[kStripes];
std::atomic<bool> gSole{false};
std::atomic<unsigned> gNextStripe{0};

Stripe& myStripe() noexcept {
  thread_local const unsigned index = gNextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
  return gStripes[index];
}

platform::Mutex& soleMutex() noexcept {
  static platform::Mutex m;
  return m;
}

bool anyCallInProgress() noexcept {
  for (const Stripe& s : gStripes)
    if (s.calls.load(std::memory_order_seq_cst) != 0) return true;
  return false;
}

}  // namespace

// The count and the flag are written and then the other side read, both in one total order
// (seq_cst): a shared call that counted itself in before the flag was set is seen by the
// holder, and one that counted itself in after sees the flag.
bool enterShared() noexcept {
  Stripe& s = myStripe();
  s.calls.fetch_add(1, std::memory_order_seq_cst);
  if (!gSole.load(std::memory_order_seq_cst)) return true;
  s.calls.fetch_sub(1, std::memory_order_release);
  return false;
}

void leaveShared() noexcept { myStripe().calls.fetch_sub(1, std::memory_order_release); }

void enterSole() noexcept {
  soleMutex().lock();
  gSole.store(true, std::memory_order_seq_cst);
  // Shared calls are short, except a calibration, which this waits out.
  for (int spins = 0; anyCallInProgress(); ++spins)
    if (spins > 100) platform::sleepMs(1);
}

void leaveSole() noexcept {
  gSole.store(false, std::memory_order_release);
  soleMutex().unlock();
}

}  // namespace zrn
