#include "core/state.h"
#include "core/watchdog_state.h"

namespace zrn {

void noteHostWrite() noexcept {
  if (cabin.settings.watchdog.hostTimeoutMs <= 0) return;
  Shared<bool>& wrote = cabin.watchdog.hostWrote;
  if (!wrote.load()) wrote = true;
}

}  // namespace zrn
