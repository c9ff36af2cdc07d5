#include "core/cycle_trace.h"

#include "core/analog.h"
#include "core/clock.h"

namespace zrn {
namespace {

std::atomic<CycleTrace*> gTraces[kMaxCycleTraces];  // zero-initialised: static storage

}  // namespace

// The delegated constructor sees no records and allocates no room for values, so the count is set
// and the value array replaced here. The record list stays empty: capture() would store a time but
// no values.
CycleTrace::CycleTrace(std::size_t signals, uint32_t frames) : CycleTrace(std::vector<SignalRecord*>{}, frames) {
  count_ = signals;
  data_.reset(new std::atomic<float>[static_cast<std::size_t>(frames_) * count_ * 2]);
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames_) * count_ * 2; ++i)
    data_[i].store(0, std::memory_order_relaxed);
}

// The sizes come from the member signals_, since the parameter has been moved from by then; this
// relies on signals_ being declared first. Zero frames become one, which keeps the modulo by
// frames_ valid.
CycleTrace::CycleTrace(std::vector<SignalRecord*> signals, uint32_t frames)
    : signals_(std::move(signals)),
      count_(signals_.size()),
      frames_(frames < 1 ? 1 : frames),
      data_(new std::atomic<float>[static_cast<std::size_t>(frames_) * signals_.size() * 2]),
      tags_(new std::atomic<uint64_t>[frames_]),
      times_(new std::atomic<double>[frames_]) {
  for (uint32_t i = 0; i < frames_; ++i) {
    // Zero matches no frame, as even frame 0 is tagged 1, so reads fail until a slot is filled.
    tags_[i].store(0, std::memory_order_relaxed);
    times_[i].store(0, std::memory_order_relaxed);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames_) * signals_.size() * 2; ++i)
    data_[i].store(0, std::memory_order_relaxed);
}

template <class Fill>
void CycleTrace::put(double nowMs, Fill fill) noexcept {
  // Relaxed is enough because the writer alone changes this counter. With 4 frames, frame 5 goes
  // to slot 1 and is tagged 6.
  const uint64_t n = written_.load(std::memory_order_relaxed);
  const uint32_t slot = static_cast<uint32_t>(n % frames_);
  // A reader that finds the tag changed after copying throws its copy away. No fences
  // (the thread sanitizer does not model them): the tag's exchange keeps the stores after
  // it, and a reader that loads (acquire) a value stored (release) after it sees the tag
  // changed. On x86 these orders cost nothing over relaxed ones.
  tags_[slot].exchange(0, std::memory_order_acquire);
  times_[slot].store(nowMs, std::memory_order_release);
  fill(data_.get() + static_cast<std::size_t>(slot) * count_ * 2);
  tags_[slot].store(n + 1, std::memory_order_release);
  written_.store(n + 1, std::memory_order_release);
}

void CycleTrace::capture(double nowMs) noexcept {
  put(nowMs, [this](std::atomic<float>* d) {
    for (const SignalRecord* r : signals_) {
      const int t = r->signalType;
      const float raw = t == kAI && r->inputType == 0 ? rawToVolts(*r) : static_cast<float>(r->rawValue.load());
      // For kBO and kRELAY both stored numbers come from rawValue.
      const float value = t == kBO || t == kRELAY ? static_cast<float>(r->rawValue.load()) : r->value.load();
      d[0].store(raw, std::memory_order_release);
      d[1].store(value, std::memory_order_release);
      d += 2;
    }
  });
}

void CycleTrace::captureValues(double nowMs, const float* raw, const float* values) noexcept {
  put(nowMs, [&](std::atomic<float>* d) {
    for (std::size_t i = 0; i < count_; ++i) {
      d[2 * i].store(raw[i], std::memory_order_release);
      d[2 * i + 1].store(values[i], std::memory_order_release);
    }
  });
}

bool CycleTrace::read(uint64_t n, double* timeMs, float* raw, float* values) const noexcept {
  // With 4 frames, asking for frame 1 after frame 5 was written finds tag 6 instead of 2 and
  // fails.
  const uint32_t slot = static_cast<uint32_t>(n % frames_);
  if (tags_[slot].load(std::memory_order_acquire) != n + 1) return false;
  *timeMs = times_[slot].load(std::memory_order_acquire);
  const std::atomic<float>* d = data_.get() + static_cast<std::size_t>(slot) * count_ * 2;
  for (std::size_t i = 0; i < count_; ++i) {
    raw[i] = d[2 * i].load(std::memory_order_acquire);
    values[i] = d[2 * i + 1].load(std::memory_order_acquire);
  }
  // On false here the output arrays are already filled, possibly from two frames, so the caller
  // must discard them.
  return tags_[slot].load(std::memory_order_relaxed) == n + 1;
}

bool CycleTrace::readTime(uint64_t n, double* timeMs) const noexcept {
  const uint32_t slot = static_cast<uint32_t>(n % frames_);
  if (tags_[slot].load(std::memory_order_acquire) != n + 1) return false;
  *timeMs = times_[slot].load(std::memory_order_acquire);
  return tags_[slot].load(std::memory_order_relaxed) == n + 1;
}

bool addCycleTrace(CycleTrace* trace) noexcept {
  if (!trace) return false;
  for (auto& slot : gTraces) {
    CycleTrace* empty = nullptr;
    if (slot.compare_exchange_strong(empty, trace, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void removeCycleTrace(CycleTrace* trace) noexcept {
  for (auto& slot : gTraces) {
    CycleTrace* mine = trace;
    slot.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
  }
}

int cycleTraceCount() noexcept {
  int n = 0;
  for (auto& slot : gTraces) n += slot.load(std::memory_order_acquire) != nullptr;
  return n;
}

void traceCycle() noexcept {
  double now = -1;
  for (auto& slot : gTraces)
    if (CycleTrace* t = slot.load(std::memory_order_acquire)) {
      if (now < 0) now = clockMs();  // one time for every trace: the same cycle
      t->capture(now);
    }
}

}  // namespace zrn
