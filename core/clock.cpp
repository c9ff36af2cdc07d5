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
  const int64_t spinTicks = static_cast<int64_t>(static_cast<double>(kLowCpuSpinUs) * 1000.0 * ticksPerNs);
  const bool slept = lowCpuWait() && (ns <= kLowCpuSpinUs * 1000 || clock.sleepUntil(target - spinTicks));
  const int64_t m = ns / 1000000 - kBusyWaitPartMs;
  if (!slept && m > 0) clock.sleepMs(static_cast<uint32_t>(m));
  while (clock.counter() < target) {
  }
}

}  // namespace zrn
