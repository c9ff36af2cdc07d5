// The clutch-vibration and brake-retarder sounds: a file restarted every 5 s while its
// condition holds, stopped once when the condition ends within 5 s of the last start.
#include <cmath>
#include <cstdint>
#include <ctime>

#include "cabin/cabin_state.h"
#include "cabin/steps.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/signals.h"
#include "core/sound.h"
#include "core/state.h"

namespace zrn {
namespace {

// Calendar seconds, moving with the library clock: the offset to the calendar is taken
// once, so tests step the sounds with their clock and a change of the system time does not
// freeze a sound.
int64_t calendarSeconds() noexcept {
  static const int64_t offset =
      static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(std::floor(clockMs() / 1000.0));
  return offset + static_cast<int64_t>(std::floor(clockMs() / 1000.0));
}

void soundStep(bool condition, int64_t& stamp, const char* file) noexcept {
  const int64_t now = calendarSeconds();
  if (condition) {
    if (now - stamp > 4) {
      stamp = now;
      startSound(file);
    }
    return;
  }
  if (now - stamp < 5) stopSound();
  stamp = 0;
}

}  // namespace

void clutchVibrationSound() noexcept {
  if (!cabin.settings.options.clutchShaker) return;
  const float clutch = readSignal("CLUTCH");
  const bool on = clutch < cabin.settings.options.clutchShakerMax && clutch > cabin.settings.options.clutchShakerMin &&
                  readSignal("GEAR") == 1.0f && process.ffb.vehicleStartedByte == 1;
  soundStep(on, logicCabin.clutchSoundStamp, "clutch_vibration.wav");
}

void brakeRetarderSound() noexcept {
  if (!cabin.settings.options.brakeRetarderSound) return;
  static constexpr const char* kStages[] = {"RET5", "RET4", "RET3", "RET2", "RET1"};
  bool on = false;
  for (const char* stage : kStages)
    if (readSignal(stage) > 0.5f) {
      on = true;
      break;
    }
  on = on && process.ffb.speedByte >= 1;
  soundStep(on, logicCabin.retarderSoundStamp, "brake_retarder.wav");
}

}  // namespace zrn
