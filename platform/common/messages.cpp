/*
 * Holds the process-wide message sink and device clock, and limits repeated log lines by that
 * clock. Both pointers are swapped atomically, and the setters return the previous one.
 */
#include "platform/common/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace zrn::platform {
namespace {
std::atomic<MessageSink> gSink{nullptr};
std::atomic<DeviceClock> gClock{nullptr};
constexpr double kFlapWindowMs = 1000.0;
}

DeviceClock setDeviceClock(DeviceClock clock) noexcept { return gClock.exchange(clock, std::memory_order_acq_rel); }

double deviceClockMs() noexcept {
  const DeviceClock c = gClock.load(std::memory_order_acquire);
  return c ? c() : processClockMs();
}

bool FlapLimiter::pass(int* held) noexcept {
  const double now = deviceClockMs();
  // With calls at 0, 300, 700 and 1200 ms, the first passes, two are counted, and the last passes
  // with *held = 2.
  if (now - lastMs_ < kFlapWindowMs) {
    ++held_;
    return false;
  }
  *held = held_;
  held_ = 0;
  lastMs_ = now;
  return true;
}

const char* FlapLimiter::heldNote(int held) noexcept {
  // The next call on the same thread overwrites this text.
  thread_local char text[64];
  text[0] = '\0';
  if (held > 0) std::snprintf(text, sizeof text, " (%d avisos retenidos)", held);
  return text;
}

bool FlapLimiter::due(int* held) noexcept {
  if (held_ == 0 || deviceClockMs() - lastMs_ < kFlapWindowMs) return false;
  return pass(held);
}

MessageSink setMessageSink(MessageSink sink) noexcept { return gSink.exchange(sink, std::memory_order_acq_rel); }

void deviceMessage(const char* fmt, ...) noexcept {
  MessageSink sink = gSink.load(std::memory_order_acquire);
  if (!sink) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  // Longer lines are cut to 511 bytes.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  sink(line);
}

}  // namespace zrn::platform

