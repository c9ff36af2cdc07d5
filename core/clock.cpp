#include "core/clock.h"

#include <atomic>

#include "platform/platform.h"

namespace zrn {
namespace {

constexpr int64_t kBusyWaitPartMs = 10;

class PlatformClock final : public ClockSource {
 public:
  double nowMs() noexcept override { return platform::processClockMs(); }
  int64_t counter() noexcept override { return platform::perfCounter(); }
  int64_t counterFrequency() noexcept override {
    int64_t f = 0;
    return platform::perfFrequency(&f) && f > 0 ? f : 0;
  }
  void sleepMs(uint32_t ms) noexcept override { platform::sleepMs(ms); }
  bool sleepUntil(int64_t target) noexcept override { return platform::sleepUntilCounter(target); }
};

PlatformClock gPlatformClock;
std::atomic<ClockSource*> gSource{nullptr};
std::atomic<bool> gLowCpuWait{false};

}  // namespace

void setClockSource(ClockSource* source) noexcept { gSource.store(source, std::memory_order_release); }

ClockSource& clockSource() noexcept {
  ClockSource* s = gSource.load(std::memory_order_acquire);
  return s ? *s : gPlatformClock;
}

void setLowCpuWait(bool on) noexcept { gLowCpuWait.store(on, std::memory_order_relaxed); }
bool lowCpuWait() noexcept { return gLowCpuWait.load(std::memory_order_relaxed); }

namespace {

// How late this thread's timer wakes, learnt from its own waits: a sample above the
// estimate moves it up by an eighth of the gap, one below it down by a sixty-fourth, which
// settles near the 90th percentile of the lateness. Samples are capped at a millisecond, so
// one long preemption does not make every later wait spin. Per thread and per source, so a
// test's scripted clock learns nothing from the platform's.
struct TimerLateness {
  ClockSource* source = nullptr;
  int64_t estimateNs = 0;
  void note(int64_t lateNs) noexcept {
    if (lateNs < 0) lateNs = 0;
    if (lateNs > 1000000) lateNs = 1000000;
    if (lateNs > estimateNs)
      estimateNs += (lateNs - estimateNs + 7) / 8;
    else
      estimateNs -= (estimateNs - lateNs) / 64;
  }
};
thread_local TimerLateness tLateness;

// The part of a low-CPU wait of ns left to the spin: kLowCpuSpinUs, plus what the timer is
// learnt to be late, up to 1/32 of the wait beyond its first millisecond (a millisecond
// cycle already spends most of its tenth of a core on the exchange and the fixed part).
int64_t lowCpuSpinNs(int64_t ns) noexcept {
  const int64_t room = ns > 1000000 ? (ns - 1000000) / 32 : 0;
  return kLowCpuSpinUs * 1000 + (tLateness.estimateNs < room ? tLateness.estimateNs : room);
}

}  // namespace

void preciseWait(int64_t us) noexcept {
  if (us <= 0) return;
  ClockSource& clock = clockSource();
  const int64_t s = us / 1000000;
  const int64_t rest = us - s * 1000000;
  const int64_t ns = rest * 1000;
  if (s > 0) {
    clock.sleepMs(static_cast<uint32_t>(s * 1000 + rest / 1000));
    return;
  }
  const int64_t freq = clock.counterFrequency();
  if (freq <= 0) {
    clock.sleepMs(static_cast<uint32_t>(ns / 1000000));
    return;
  }
  const double ticksPerNs = static_cast<double>(freq) / 1e9;
  const int64_t target = clock.counter() + static_cast<int64_t>(static_cast<double>(ns) * ticksPerNs);
  bool slept = false;
  if (lowCpuWait()) {
    if (tLateness.source != &clock) tLateness = TimerLateness{&clock, 0};
    const int64_t spinNs = lowCpuSpinNs(ns);
    const int64_t aim = target - static_cast<int64_t>(static_cast<double>(spinNs) * ticksPerNs);
    if (ns <= kLowCpuSpinUs * 1000) {
      slept = true;  // short enough to spin whole
    } else if (clock.sleepUntil(aim)) {
      slept = true;
      tLateness.note(static_cast<int64_t>(static_cast<double>(clock.counter() - aim) / ticksPerNs));
    }
  }
  const int64_t m = ns / 1000000 - kBusyWaitPartMs;
  if (!slept && m > 0) clock.sleepMs(static_cast<uint32_t>(m));
  while (clock.counter() < target) {
  }
}

}  // namespace zrn
