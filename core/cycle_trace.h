// Every cycle's signal values, for the diagnostics tools and the diagnostics channel: the
// communication thread copies the chosen records into a ring allocated beforehand at the
// end of each cycle (no allocation, no lock, never waits); readers on other threads take
// the frames they have not seen and learn when the ring overtook them. Several traces may
// be filled at once, each with its own records; with none, the cycle pays a few loads.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/records.h"

namespace zrn {

class CycleTrace {
 public:
  // The records to copy, in the order readers see them, and the frames the ring holds.
  CycleTrace(std::vector<SignalRecord*> signals, uint32_t frames);
  // A ring of signals no record backs here (filled with captureValues).
  CycleTrace(std::size_t signals, uint32_t frames);
  CycleTrace(const CycleTrace&) = delete;
  CycleTrace& operator=(const CycleTrace&) = delete;

  // One frame from the records, stamped with the time given. One writer at a time.
  void capture(double nowMs) noexcept;
  // One frame of given readings (signalCount() each): a trace of a cabin elsewhere.
  void captureValues(double nowMs, const float* raw, const float* values) noexcept;

  // Frames written so far; frame n (from 0) is readable while n >= written() - frames().
  uint64_t written() const noexcept { return written_.load(std::memory_order_acquire); }
  uint32_t frames() const noexcept { return frames_; }
  std::size_t signalCount() const noexcept { return count_; }
  const std::vector<SignalRecord*>& signals() const noexcept { return signals_; }

  // Copies frame n: its time, each signal's raw reading (volts for module analogue inputs)
  // and value (what a host reads; a digital output's written bit). False when the frame is
  // not written yet or was overwritten while being read. raw and values hold signalCount().
  bool read(uint64_t n, double* timeMs, float* raw, float* values) const noexcept;
  // Frame n's time alone (the diagnostics channel's cycle periods); false as read.
  bool readTime(uint64_t n, double* timeMs) const noexcept;

 private:
  template <class Fill>
  void put(double nowMs, Fill fill) noexcept;

  std::vector<SignalRecord*> signals_;
  std::size_t count_;
  uint32_t frames_;
  std::unique_ptr<std::atomic<float>[]> data_;     // frames x signals x (raw, value)
  std::unique_ptr<std::atomic<uint64_t>[]> tags_;  // frame n's slot holds n + 1 once written
  std::unique_ptr<std::atomic<double>[]> times_;
  std::atomic<uint64_t> written_{0};
};

// The traces the cycle fills: every consumer (the diagnostics channel, the dashboard of
// the monitor running the cabin, a test) adds its own and each gets every cycle. Add a
// trace while the records it copies exist; remove it before they go and let the cycle that
// may still hold it end (close does). At most kMaxCycleTraces at once: add answers false
// beyond them.
inline constexpr int kMaxCycleTraces = 4;
bool addCycleTrace(CycleTrace* trace) noexcept;
void removeCycleTrace(CycleTrace* trace) noexcept;
int cycleTraceCount() noexcept;

// The cycle's step: one frame into each trace there is.
void traceCycle() noexcept;

}  // namespace zrn
