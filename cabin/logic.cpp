// The per-cycle cabin logic: the fixed order of its steps, and the steps of its own (CAT
// steering feedback, the seat-weight shortcut, the automatic calibration, the clutch
// friction-point feedback). Every signal is looked up by name on every access.
#include <cmath>
#include <cstdint>

#include "cabin/cabin.h"
#include "cabin/cabin_state.h"
#include "cabin/steps.h"
#include "calibration/input_calibration.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/state.h"
#include "link/ffb_channel.h"
#include "link/frames.h"
#include "cabin/computed_signals.h"

namespace zrn {
namespace {

constexpr uint32_t kAutoCalPauseMs = 5000;
// Close is noticed about one slice late at most, because the request is checked before each sleep.
constexpr uint32_t kPauseSliceMs = 10;

// 0..1; NaN gives 0.
float clamp01(float v) noexcept {
  // The negated test catches NaN, which would otherwise reach the conversion to a byte in
  // unitByte, where it is undefined.
  if (!(v > 0.0f)) return 0.0f;
  return v >= 1.0f ? 1.0f : v;
}

// The fraction is dropped: 0.5 gives 127, and only 1 gives 255.
uint8_t unitByte(float v) noexcept { return static_cast<uint8_t>(clamp01(v) * 255.0f); }

// All three signals must exist: an unknown or empty name reads -1 and keeps the calibration from
// starting.
bool allActivationPressed() noexcept {
  return getValue(cabin.settings.options.calibActivationSignal1) > 0.5f &&
         getValue(cabin.settings.options.calibActivationSignal2) > 0.5f &&
         getValue(cabin.settings.options.calibActivationSignal3) > 0.5f;
}

// Overwrites the host's values in the shared block. Nothing is saved first, since ffbRestore takes
// strength and speed from the settings again.
void ffbDrive(uint8_t strength, uint8_t speed) noexcept {
  process.ffb.ffbActive = 1;
  process.ffb.ffbLock = 0;
  process.ffb.ffbStrengthByte = strength;
  process.ffb.ffbSpeedByte = speed;
  process.ffb.vehicleStartedByte = 1;
}

// The block as the host last set it, the steering force on or off.
void ffbRestore(bool forceOn) noexcept {
  process.ffb.ffbSpeedByte = unitByte(cabin.settings.ffb.speed);
  process.ffb.ffbStrengthByte = unitByte(cabin.settings.ffb.strength);
  process.ffb.ffbActive = forceOn ? 1 : 0;
  process.ffb.ffbLock = 0;
  process.ffb.vehicleStartedByte = 1;
  ffbDynamicParametersUngated(0, 0, 0, 0, 0);
  process.ffb.roadByte1 = 0;
  process.ffb.roadByte2 = 0;
}

// Waits on the library clock in short slices; false when close asked to end it early.
bool interruptiblePause(uint32_t ms) noexcept {
  const double until = clockMs() + ms;
  while (clockMs() < until) {
    if (logicCabin.closeRequested) return false;
    clockSleepMs(kPauseSliceMs);
  }
  // Checked once more, as the request may arrive during the last sleep.
  return !logicCabin.closeRequested;
}

void collectAnalogueInputs() noexcept {
  logicProcess.autoCalCount = 0;
  for (auto& [name, rec] : cabin.signals) {
    if (logicProcess.autoCalCount >= kAutoCalEntries) break;
    // Only analogue inputs are collected, and those beyond the table's size are left out of the
    // calibration.
    if (rec.signalType != kAI) continue;
    AutoCalEntry& e = logicProcess.autoCalTable[logicProcess.autoCalCount++];
    copyText(e.name, sizeof e.name, rec.name);
    const float v = calibrationReading(e.name);
    // The reading at this moment is the rest position that finishAutomaticCalibration later
    // compares both extremes with.
    e.initial = e.minimum = e.maximum = v;
  }
}

void widenRanges() noexcept {
  for (int i = 0; i < logicProcess.autoCalCount; ++i) {
    AutoCalEntry& e = logicProcess.autoCalTable[i];
    const float v = calibrationReading(e.name);
    if (v < e.minimum) e.minimum = v;
    if (v > e.maximum) e.maximum = v;
  }
}

// The second press: centre the wheel, let the inputs settle, write every range.
void finishAutomaticCalibration() noexcept {
  ffbDrive(127, 255);
  ffbDynamicParametersUngated(1, 0, 0, 0, 0);
  process.ffb.roadByte1 = 127;
  process.ffb.roadByte2 = 0;
  // The pause below holds up the whole cycle, so the new force values are exchanged before it
  // begins.
  moduleExchangeBurst();
  if (!interruptiblePause(kAutoCalPauseMs)) {
    // Close is waiting for this cycle: write nothing, leave the steering force off as
    // close would have, and give the block back to the host.
    ffbRestore(false);
    cabin.autoCalBusy = false;
    cabin.autoCalActive = false;
    logicCabin.autoCalAwaitRelease = false;
    logf("Calibración automatica interrumpida por cierre de la libreria. No se guarda ninguna calibración...");
    return;
  }
  moduleExchangeBurst();
  for (int i = 0; i < logicProcess.autoCalCount; ++i) {
    const AutoCalEntry& e = logicProcess.autoCalTable[i];
    // Tells on which side of its travel the input rests. Initial 0.5, minimum 0.4 and maximum 4.5
    // compare 4.0 with 0.1 and give 0; an initial 4.4 compares 0.1 with 4.0 and gives 1. A tie, as
    // for an input that did not move, gives 1.
    const int behaviour = std::fabs(e.maximum - e.initial) <= std::fabs(e.minimum - e.initial) ? 1 : 0;
    calibrateAnalogueRange(e.name, e.minimum, e.maximum, behaviour);
  }
  ffbRestore(true);
  moduleExchangeBurst();
  cabin.autoCalBusy = false;
  cabin.autoCalActive = false;
  logf("Finalizado proceso de calibración automatica...");
}

}  // namespace

// Only sets a flag. The pause ends on it, and automaticCalibration starts no new calibration while
// it is set.
void interruptCabinLogic() noexcept { logicCabin.closeRequested = true; }

void catSteeringFeedback() noexcept {
  if (!cabin.settings.options.catSteeringActivated) return;
  // 0.5 is the output without force; it is also what mode 0 and a small error write.
  float out = 0.5f;
  if (cabin.settings.options.catSteeringFeedbackMode != 0) {
    // The actuator position runs opposite to the wheel, hence 1 minus it. With STEER_POS_ACT 0.3
    // and WHEEL 0.5 the error is 0.2, and a force of 1 gives 0.5 + 0.2 = 0.7.
    const float e = static_cast<float>(std::fabs(static_cast<double>(1.0f - readSignal("STEER_POS_ACT") -
                                                                     readSignal("WHEEL"))));
    // Errors up to 0.1 are a dead band. A NaN error passes this test and is caught by the finite
    // check below.
    if (!(e <= 0.1f)) {
      const float act = readSignal("STEER_POS_ACT");
      const float wheel = readSignal("WHEEL");
      const float d = cabin.settings.options.catSteeringForce * e;
      out = (1.0f - act) > wheel ? 0.5f + d : 0.5f - d;
      if (!std::isfinite(out)) out = 0.5f;  // a NaN input reaches no frame
    }
  }
  writeSignal("STEER_POS_PWM", out);
}

// Acts on every cycle while both signals are on, and returns true so that the later feedback steps
// are skipped.
bool seatCalibrationShortcut() noexcept {
  if (!(readSignal("IGNITION") > 0.5f && readSignal("CLAXON") > 0.5f)) return false;
  static constexpr const char* kSeats[] = {"LWEIGHT", "RWEIGHT"};
  const float delta = cabin.settings.motorbike.deltaSeatCalibration;
  for (const char* name : kSeats) {
    // The present reading becomes the middle of the new range: 2.0 with a delta of 0.5 gives about
    // 1.5 to 2.5.
    const float first = calibrationReading(name);
    const float second = calibrationReading(name);
    calibrateAnalogueRange(name, second - delta, first + delta, 0);
  }
  return true;
}

// Runs over many cycles: the first press starts it, the release collects the inputs, each later
// cycle widens their ranges, and a second press finishes it. It returns true throughout, which
// makes cabinFeedbackSteps end early.
bool automaticCalibration() noexcept {
  if (!cabin.autoCalActive) {
    if (logicCabin.closeRequested || !allActivationPressed()) return false;
    cabin.autoCalBusy = true;
    cabin.autoCalActive = true;
    logicCabin.autoCalAwaitRelease = true;
    ffbDrive(51, 76);
    ffbDynamicParametersUngated(0.1f, 0, 0, 0, 0);
    ffbRoadParametersUngated(0, 0.2f);
  }
  // Without waiting for the release, the press that started the calibration would also finish it.
  if (logicCabin.autoCalAwaitRelease) {
    if (allActivationPressed()) return true;
    logicCabin.autoCalAwaitRelease = false;
    logf("Comando calibración automatica detectado...");
    collectAnalogueInputs();
  }
  widenRanges();
  if (allActivationPressed()) finishAutomaticCalibration();
  return true;
}

void clutchFrictionFeedback() noexcept {
  if (!cabin.settings.clutchFeedback.enabled) return;
  float v = 0.0f;
  // Outside first gear, or with the vehicle not started, v stays 0 and is still written, which
  // ends a vibration left from an earlier cycle.
  if (twoAxisLeverGear() == 1 && process.ffb.vehicleStartedByte == 1) {
    const float c = getValue(cabin.settings.clutchFeedback.clutchSignal);
    const float g = getValue(cabin.settings.clutchFeedback.gasSignal);
    const float b = cabin.settings.clutchFeedback.begin, fin = cabin.settings.clutchFeedback.finish,
                imin = cabin.settings.clutchFeedback.minIntensity, imax = cabin.settings.clutchFeedback.maxIntensity;
    // The plateau lies midway between begin and finish: 0.2, 0.8 and a width of 0.2 give p1 = 0.4
    // and p2 = 0.6. Intensity climbs from minimum to maximum before it and falls back after it;
    // with 0.2 and 1.0 as limits, a clutch at 0.3 gives 0.6.
    const float p1 = (fin - b) * 0.5f - cabin.settings.clutchFeedback.maxWidth * 0.5f + b;
    const float p2 = p1 + cabin.settings.clutchFeedback.maxWidth;
    // An empty ramp (FEEDBACK_FINISH at the plateau's end, or the plateau at the begin)
    // contributes nothing: no division by its zero length.
    if (b < c && c < p1 && p1 - b > 0.0f)
      v = (c - b) / (p1 - b) * (imax - imin) + imin;
    else if (p1 <= c && c <= p2)
      v = imax;
    else if (p2 < c && c < fin && fin - p2 > 0.0f)
      v = (c - p2) / (fin - p2) * (imin - imax) + imax;
    v = clamp01(v);
    // Gas strengthens the effect in proportion, up to the multiplier: a multiplier of 0.5 at half
    // the full-sensation gas gives t = 0.25, so 0.4 becomes 0.5. Zero gas over a zero full value
    // gives NaN, which clamp01 turns into 0.
    float t = cabin.settings.clutchFeedback.gasBlockIntensityMultiplier * g /
              cabin.settings.clutchFeedback.gasBlockGasValueForMaxSensation;
    if (t > cabin.settings.clutchFeedback.gasBlockIntensityMultiplier)
      t = cabin.settings.clutchFeedback.gasBlockIntensityMultiplier;
    v = clamp01(v + t * v);
    // The byte is scaled to 0..1, so the speed value for maximum sensation is on that scale too.
    const float speed = static_cast<float>(process.ffb.ffbSpeedByte.load()) / 255.0f;
    t = cabin.settings.clutchFeedback.speedBlockIntensityMultiplier * speed /
        cabin.settings.clutchFeedback.speedBlockSpeedValueForMaxSensation;
    if (t > cabin.settings.clutchFeedback.speedBlockIntensityMultiplier)
      t = cabin.settings.clutchFeedback.speedBlockIntensityMultiplier;
    v = clamp01(v + t * v);
    // Applied last, so it scales the finished intensity, boosts included.
    v = clamp01(v * cabin.settings.clutchFeedback.intensityMultiplier);
  }
  writeSignal(cabin.settings.clutchFeedback.feedbackSignal, v);
}

void cabinFeedbackSteps() noexcept {
  catSteeringFeedback();
  stepRmReset();
  // Both early returns also skip the gear lever, so its signals keep their last values meanwhile.
  if (seatCalibrationShortcut()) return;
  if (automaticCalibration()) return;
  // Has to run before twoAxisGearAndLock, which decides on the clutch state set here.
  lockClutchHysteresis();
  clutchFrictionFeedback();
  clutchVibrationSound();
  if (process.pedalsFound) driveClutchRumble();
  brakeRetarderSound();
  if (cabin.settings.gearLever.gear) twoAxisGearAndLock();
}

void cabinControlSteps() noexcept {
  machineControlsReset();
  brakeRetarderStages();
  keyEmulation();
  keyboardGear();
  // Runs after keyboardGear, so if both are enabled on the same signal the USB lever's gear
  // stands.
  usbGearLever();
  evaluateMappedSignals();
  speedAdaptiveSteering();
  parabolicBrake();
}

}  // namespace zrn
