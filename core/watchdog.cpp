#include "core/clock.h"
#include "core/state.h"
#include "core/watchdog_state.h"

namespace zrn {

void noteHostWrite() noexcept {
  if (cabin.settings.watchdog.hostTimeoutMs <= 0) return;
  const auto now = static_cast<int64_t>(clockMs());
  Shared<int64_t>& stamp = cabin.watchdog.lastWriteMs;
  if (now - stamp.load() >= kWatchdogStampStepMs) stamp = now;
}

}  // namespace zrn
