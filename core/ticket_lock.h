// A lock that serves its waiters in the order they came: a thread that takes it again at
// once, in a loop, never overtakes one already waiting.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace zrn {

class TicketLock {
 public:
  void lock() noexcept {
    platform::LockGuard g(mu_);
    const uint64_t ticket = next_++;
    while (serving_ != ticket) turn_.wait(mu_);
  }
  void unlock() noexcept {
    platform::LockGuard g(mu_);
    ++serving_;
    turn_.notifyAll();
  }
  // Threads holding or waiting for it (diagnostics).
  int queued() noexcept {
    platform::LockGuard g(mu_);
    return static_cast<int>(next_ - serving_);
  }

 private:
  platform::Mutex mu_;
  platform::CondVar turn_;
  uint64_t next_ ZRN_GUARDED_BY(mu_) = 0;
  uint64_t serving_ ZRN_GUARDED_BY(mu_) = 0;
};

class TicketGuard {
 public:
  explicit TicketGuard(TicketLock& l) noexcept : l_(l) { l_.lock(); }
  ~TicketGuard() { l_.unlock(); }
  TicketGuard(const TicketGuard&) = delete;
  TicketGuard& operator=(const TicketGuard&) = delete;

 private:
  TicketLock& l_;
};

}  // namespace zrn
