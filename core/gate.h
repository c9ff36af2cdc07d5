// The gate that holds a worker thread between two cycles. The worker holds it for the
// whole of each cycle, so whoever takes it (close, the motion command send, process exit)
// finds the worker between two cycles and keeps it there until it gives the gate back.
// The worker gives it up while it idles or sleeps.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/shared.h"
#include "platform/platform.h"

namespace zrn {

struct CycleGate {
  platform::Mutex mu;
  platform::CondVar cv;
  // Takers waiting or holding: the worker steps aside between cycles instead of taking
  // the mutex straight back.
  std::atomic<int> waiters{0};

  // Returns once the cycle in progress has ended; the worker starts no other meanwhile.
  void take() noexcept ZRN_ACQUIRE(mu) {
    waiters.fetch_add(1, std::memory_order_acq_rel);
    mu.lock();
  }
  void give() noexcept ZRN_RELEASE(mu) {
    waiters.fetch_sub(1, std::memory_order_acq_rel);
    cv.notifyAll();
    mu.unlock();
  }
  bool wanted() const noexcept { return waiters.load(std::memory_order_acquire) > 0; }

  // The worker's run flag and its count of completed cycles (run/'s state), for the floors
  // below that must know whether it cycles; null until the worker is made.
  std::atomic<const Shared<bool>*> runFlag{nullptr};
  std::atomic<const Shared<uint64_t>*> cycles{nullptr};
};

// The communication thread's gate.
CycleGate& commGate() noexcept;

// Keeps the communication thread between two cycles until resumeCommThread. Not reentrant.
// The gate is held from one call to the other, which the lock analysis cannot follow.
inline void holdCommThread() noexcept ZRN_NO_THREAD_SAFETY_ANALYSIS { commGate().take(); }
inline void resumeCommThread() noexcept ZRN_NO_THREAD_SAFETY_ANALYSIS { commGate().give(); }

// Whether the communication thread cycles (its run flag is set).
bool commThreadCycles() noexcept;

// Host threads: waits, without holding anything the cycle takes, until the communication
// thread has completed n more cycles; false when timeoutMs passed first.
bool awaitCommCycles(uint64_t n, uint32_t timeoutMs) noexcept;

}  // namespace zrn
