#include "run/cycle.h"

#include "cabin/cabin.h"
#include "cabin/host_watchdog.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/cycle_trace.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/motion_channel.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace zrn {
namespace {

constexpr int32_t kRepollInterval = 1000;

// Some other module is linked, so its receive, in this cycle or the next, takes up what a
// re-poll brings.
bool linkedReceiveFollows(int except, int n) noexcept {
  for (int k = 0; k < n; ++k)
    if (k != except && !isFakeModule(cabin.modules[k].type) && cabin.modules[k].linkState == kLinked) return true;
  return false;
}

void exchangeOneByOne() noexcept {
  const int n = cabin.moduleCount;
  const int64_t delayUs = static_cast<int64_t>(cabin.settings.options.commDelay.load()) * 1000;
  for (int i = 0; i < n; ++i) {
    ModuleRecord& m = cabin.modules[i];
    if (isFakeModule(m.type)) continue;  // stays as discovery left it
    if (m.linkState == kLinked) {
      sendOutputFrame(i);
      preciseWait(delayUs);
      receiveModuleFrame(i);
    }
    if (m.linkState == kUnlinked) {
      if (m.pollCounter >= kRepollInterval) {
        sendOutputFrame(i);
        preciseWait(delayUs);
        m.pollCounter = 0;
        // With no module linked nothing else receives: the answer would never be read.
        if (!linkedReceiveFollows(i, n)) receiveRepollAnswer(i);
      } else {
        m.pollCounter += 1;
      }
    }
  }
}

void exchangeAllAtOnce() noexcept {
  const int n = cabin.moduleCount;
  for (int i = 0; i < n; ++i)
    if (!isFakeModule(cabin.modules[i].type)) sendOutputFrame(i);
  preciseWait(static_cast<int64_t>(cabin.settings.options.commDelay.load()) * 1000);
  for (int i = 0; i < n; ++i) {
    receiveAllFrames();
    if (isFakeModule(cabin.modules[i].type)) continue;
    applySilenceRule(i);
  }
}

}  // namespace

void ioCycle() noexcept {
  platform::socketClearError();  // the cycle reports its own socket errors
  if (cabin.settings.motorbike.kinectModeMotorbike) receiveBodyTracking();
  watchHost();  // before the frames: they carry the safe values from this cycle on
  sendHandedMotionCommand();  // a host's command goes out between two exchanges
  const int32_t mode = cabin.settings.options.commMode;
  if (mode == 0)
    exchangeOneByOne();
  else
    exchangeAllAtOnce();
  if (cabin.joystickCount > 0 && cabin.settings.options.usbEnabled) readJoysticks();
  cabinFeedbackSteps();
  cabinControlSteps();
  traceCycle();
  const int code = platform::socketLastError();
  process.lastCommError = code;
  if (code != 0 && code != platform::kSocketWouldBlock && cabin.settings.options.debugMode) {
    if (mode == 0)
      logf("Error en comunicaciones 0x02: %d", code);
    else
      logf("Error en comunicaciones 0x03: %d", code);
  }
}

uint64_t completedCycles() noexcept { return runProcess.cyclesDone; }

}  // namespace zrn
