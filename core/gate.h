// The gate that holds a worker thread between two cycles. The worker holds it for the
// whole of each cycle, so whoever takes it (close, the motion command send, process exit)
// finds the worker between two cycles and keeps it there until it gives the gate back.
// The worker gives it up while it idles or sleeps.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {

struct CycleGate {
  platform::Mutex mu;
  platform::CondVar cv;
  // Takers waiting or holding: the worker steps aside between cycles instead of taking
  // the mutex straight back.
  std::atomic<int> waiters{0};

  // Returns once the cycle in progress has ended; the worker starts no other meanwhile.
  void take() noexcept {
    waiters.fetch_add(1, std::memory_order_acq_rel);
    mu.lock();
  }
  void give() noexcept {
    waiters.fetch_sub(1, std::memory_order_acq_rel);
    cv.notifyAll();
    mu.unlock();
  }
  bool wanted() const noexcept { return waiters.load(std::memory_order_acquire) > 0; }
};

// The communication thread's gate.
CycleGate& commGate() noexcept;

// Keeps the communication thread between two cycles until resumeCommThread. Not reentrant.
inline void holdCommThread() noexcept { commGate().take(); }
inline void resumeCommThread() noexcept { commGate().give(); }

// Host threads: waits, without holding anything the cycle takes, until the communication
// thread has completed n more cycles; false when timeoutMs passed first.
bool awaitCommCycles(uint64_t n, uint32_t timeoutMs) noexcept;

}  // namespace zrn
