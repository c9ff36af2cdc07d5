#include "platform/common/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace zrn::platform {
namespace {
std::atomic<MessageSink> gSink{nullptr};
}

MessageSink setMessageSink(MessageSink sink) noexcept { return gSink.exchange(sink, std::memory_order_acq_rel); }

void deviceMessage(const char* fmt, ...) noexcept {
  MessageSink sink = gSink.load(std::memory_order_acquire);
  if (!sink) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  sink(line);
}

}  // namespace zrn::platform
