// The library's time: every time-driven step reads it here, never from the platform
// directly, so that tests can install a clock of their own and step it instead of sleeping.
#pragma once
#include <cstdint>

namespace zrn {

// A source of time. The default one is the platform's process clock (which never steps)
// and its performance counter; tests install a stand-in with setClockSource.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual double nowMs() noexcept = 0;              // ms since the process started; never steps back
  virtual int64_t counter() noexcept = 0;           // high-resolution ticks, monotonic
  virtual int64_t counterFrequency() noexcept = 0;  // ticks per second; 0 when there is no counter
  virtual void sleepMs(uint32_t ms) noexcept = 0;   // at least ms milliseconds
  // Sleeps until counter() reads about target (a little later at worst); false when the
  // source has no such timer.
  virtual bool sleepUntil(int64_t /*target*/) noexcept { return false; }
};

// Installs a source (nullptr: the platform's). The source must outlive its use; swap it
// only while no worker cycles, as test fixtures do.
void setClockSource(ClockSource* source) noexcept;
ClockSource& clockSource() noexcept;

inline double clockMs() noexcept { return clockSource().nowMs(); }
inline void clockSleepMs(uint32_t ms) noexcept { clockSource().sleepMs(ms); }

// Waits the given microseconds: whole seconds by sleeping, shorter waits by sleeping all
// but the last 10 ms and busy-waiting the rest on the counter. With the low-CPU wait on,
// waits under a second sleep on the source's timer until shortly before their end and
// busy-wait only that last part: kLowCpuSpinUs, plus, on waits over a millisecond, what the
// thread has seen its timer wake late (at most 1/32 of the wait beyond the first ms).
void preciseWait(int64_t microseconds) noexcept;

inline constexpr int64_t kLowCpuSpinUs = 60;
// LOW_CPU_WAIT of the last configuration read; off until one turns it on.
void setLowCpuWait(bool on) noexcept;
bool lowCpuWait() noexcept;

}  // namespace zrn
