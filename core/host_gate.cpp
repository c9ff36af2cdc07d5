#include "core/host_gate.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {

// Shared calls count themselves in a counter on a cache line of its own, so that host
// threads calling at once do not pass one line between their cores. The first 48 threads to
// call each get a counter of their own, kept after the thread ends, which only they write
// (plain stores); later threads share the other 16 by read-modify-write. A call writes its
// counter and then reads the flag; the holder writes the flag and then reads every counter.
// Each side's store must reach the other core before its load reads, and the calls are the
// hot side: they keep that order only against the compiler, and the holder makes every
// running thread of the process pass a full barrier (platform::processBarrier) between its
// flag and its reads. So a call that counted itself in before the barrier is seen by the
// holder, and one that came after sees the flag. Where the system has no such barrier the
// calls count in by a read-modify-write that is in one total order with the flag.
struct alignas(64) GateCounter {
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> taken{false};  // owned counters: claimed by a thread
  bool owned = false;              // written once, before the counter is handed out
};

namespace {

constexpr unsigned kOwned = 48, kShared = 16;
GateCounter gCounters[kOwned + kShared];
std::atomic<bool> gSole{false};
std::atomic<unsigned> gNextShared{0};
// Set once, by the first holder, before its first barrier; read by every call.
std::atomic<bool> gAsymmetric{false};

GateCounter* claim() noexcept {
  for (unsigned i = 0; i < kOwned; ++i) {
    bool expected = false;
    if (!gCounters[i].taken.load(std::memory_order_relaxed) &&
        gCounters[i].taken.compare_exchange_strong(expected, true, std::memory_order_relaxed)) {
      gCounters[i].owned = true;
      return &gCounters[i];
    }
  }
  return &gCounters[kOwned + gNextShared.fetch_add(1, std::memory_order_relaxed) % kShared];
}

// Constant-initialised, so that reaching it needs no guard of a first use.
thread_local GateCounter* tCounter = nullptr;

platform::Mutex& soleMutex() noexcept {
  static platform::Mutex m;
  return m;
}

bool anyCallInProgress() noexcept {
  for (const GateCounter& c : gCounters)
    if (c.calls.load(std::memory_order_seq_cst) != 0) return true;
  return false;
}

}  // namespace

GateCounter* enterShared() noexcept {
  GateCounter* c = tCounter;
  if (!c) c = tCounter = claim();
  if (!gAsymmetric.load(std::memory_order_relaxed)) {
    c->calls.fetch_add(1, std::memory_order_seq_cst);  // in one total order with the flag
  } else {
    if (c->owned)
      c->calls.store(c->calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    else
      c->calls.fetch_add(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the holder's barrier does the rest
  }
  if (!gSole.load(std::memory_order_seq_cst)) return c;
  leaveShared(c);
  return nullptr;
}

void leaveShared(GateCounter* c) noexcept {
  if (c->owned)
    c->calls.store(c->calls.load(std::memory_order_relaxed) - 1, std::memory_order_release);
  else
    c->calls.fetch_sub(1, std::memory_order_release);
}

// The sole passage is held from enterSole to leaveSole, across the start or close it guards.
void enterSole() noexcept ZRN_NO_THREAD_SAFETY_ANALYSIS {
  soleMutex().lock();
  if (!gAsymmetric.load(std::memory_order_relaxed) && platform::processBarrierEnable())
    gAsymmetric.store(true, std::memory_order_relaxed);
  gSole.store(true, std::memory_order_seq_cst);
  platform::processBarrier();
  // Shared calls are short, except a calibration, which this waits out.
  for (int spins = 0; anyCallInProgress(); ++spins)
    if (spins > 100) platform::sleepMs(1);
}

void leaveSole() noexcept ZRN_NO_THREAD_SAFETY_ANALYSIS {
  gSole.store(false, std::memory_order_release);
  soleMutex().unlock();
}

}  // namespace zrn
