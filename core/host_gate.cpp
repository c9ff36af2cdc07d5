#include "core/host_gate.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {
namespace {

// Shared calls count themselves in a counter on a cache line of its own, so that host
// threads calling at once do not pass one line between their cores. The first 48 threads to
// call each get a counter of their own, kept after the thread ends, which only they write (a
// plain store to leave); later threads share the other 16 by read-modify-write. Either way a
// counter is written first and the flag read after it, and the holder writes the flag first
// and reads every counter after it, all in one total order (seq_cst): a call that counted
// itself in before the flag was set is seen by the holder, one that came after sees the flag.
constexpr unsigned kOwned = 48, kShared = 16;
struct alignas(64) Counter {
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> taken{false};  // owned counters: claimed by a thread
};
Counter gCounters[kOwned + kShared];
std::atomic<bool> gSole{false};
std::atomic<unsigned> gNextShared{0};

struct Passage {
  Counter* counter;
  bool owned;
};

Passage claim() noexcept {
  for (unsigned i = 0; i < kOwned; ++i) {
    bool expected = false;
    if (!gCounters[i].taken.load(std::memory_order_relaxed) &&
        gCounters[i].taken.compare_exchange_strong(expected, true, std::memory_order_relaxed))
      return {&gCounters[i], true};
  }
  return {&gCounters[kOwned + gNextShared.fetch_add(1, std::memory_order_relaxed) % kShared], false};
}

const Passage& myPassage() noexcept {
  thread_local const Passage p = claim();
  return p;
}

platform::Mutex& soleMutex() noexcept {
  static platform::Mutex m;
  return m;
}

bool anyCallInProgress() noexcept {
  for (const Counter& c : gCounters)
    if (c.calls.load(std::memory_order_seq_cst) != 0) return true;
  return false;
}

void countOut(const Passage& p) noexcept {
  if (p.owned)
    p.counter->calls.store(p.counter->calls.load(std::memory_order_relaxed) - 1, std::memory_order_release);
  else
    p.counter->calls.fetch_sub(1, std::memory_order_release);
}

}  // namespace

bool enterShared() noexcept {
  const Passage& p = myPassage();
  if (p.owned)
    p.counter->calls.store(p.counter->calls.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
  else
    p.counter->calls.fetch_add(1, std::memory_order_seq_cst);
  if (!gSole.load(std::memory_order_seq_cst)) return true;
  countOut(p);
  return false;
}

void leaveShared() noexcept { countOut(myPassage()); }

// The sole passage is held from enterSole to leaveSole, across the start or close it guards.
void enterSole() noexcept ZRN_NO_THREAD_SAFETY_ANALYSIS {
  soleMutex().lock();
  gSole.store(true, std::memory_order_seq_cst);
  // Shared calls are short, except a calibration, which this waits out.
  for (int spins = 0; anyCallInProgress(); ++spins)
    if (spins > 100) platform::sleepMs(1);
}

void leaveSole() noexcept ZRN_NO_THREAD_SAFETY_ANALYSIS {
  gSole.store(false, std::memory_order_release);
  soleMutex().unlock();
}

}  // namespace zrn
