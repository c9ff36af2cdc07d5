// A clock that moves only when the test says so; sleeps and counter waits advance it, so
// time-driven code runs at once and exactly.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/clock.h"

namespace zrn::test {

class TestClock final : public ClockSource {
 public:
  explicit TestClock(double startMs = 1000.0) : nowUs_(static_cast<int64_t>(startMs * 1000.0)) {}
  double nowMs() noexcept override { return static_cast<double>(nowUs_.load()) / 1000.0; }
  // Microsecond ticks; every read moves the clock on by one tick, so a busy-wait ends.
  int64_t counter() noexcept override { return nowUs_.fetch_add(1) + 1; }
  int64_t counterFrequency() noexcept override { return 1000000; }
  void sleepMs(uint32_t ms) noexcept override {
    nowUs_.fetch_add(static_cast<int64_t>(ms) * 1000);
    sleeps_.fetch_add(1);
  }

  void advanceMs(double ms) noexcept { nowUs_.fetch_add(static_cast<int64_t>(ms * 1000.0)); }
  void setMs(double ms) noexcept { nowUs_.store(static_cast<int64_t>(ms * 1000.0)); }
  int sleeps() const noexcept { return sleeps_.load(); }

 private:
  std::atomic<int64_t> nowUs_;
  std::atomic<int> sleeps_{0};
};

// Installs the clock for the scope of a test.
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource& c) noexcept { setClockSource(&c); }
  ~ScopedClock() { setClockSource(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace zrn::test
