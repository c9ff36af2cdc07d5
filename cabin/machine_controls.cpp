// Machine controls and brake retarder: the reset of latched machine controls, the retarder
// stages, the emulated ignition key with a start position, the speed-adaptive steering and
// the squared brake.
#include <cmath>

#include "cabin/cabin_state.h"
#include "cabin/steps.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/state.h"

namespace zrn {
namespace {

// KEY1 and KEY2 are in this list, so a reset also drops the emulated key, while the step and times
// kept by keyEmulation are left as they are.
constexpr const char* kMachineControls[] = {"PARADA", "FMANO",  "LUZWORK",   "RALENTI",   "LIEBRE",
                                            "KEY1",   "KEY2",   "BOOM",      "SWING",     "PESADA",
                                            "POTENCIA1", "POTENCIA2", "BLOQAGUI", "WIPER"};
constexpr const char* kStages[] = {"RET1", "RET2", "RET3", "RET4", "RET5"};

double nowSeconds() noexcept { return clockMs() / 1000.0; }

// The speed byte counts as moving from 26 upwards: 25/255 is about 0.098 and 26/255 about 0.102.
bool vehicleMoving() noexcept { return static_cast<double>(process.ffb.speedByte.load()) / 255.0 > 0.1; }

void writeKey(float key1, float key2) noexcept {
  writeSignal("KEY1", key1);
  writeSignal("KEY2", key2);
}

}  // namespace

void machineControlsReset() noexcept {
  if (!cabin.settings.options.koldrumLiteHack || readSignal("RESET") != 1.0f) return;
  for (const char* name : kMachineControls) writeSignal(name, 0.0f);
}

// Splits the configured width into five equal parts and switches on one more stage per part. With
// a width of 0.5 a part is 0.1, so a brake of 0.25 stops the loop at k = 3 and sets RET1 to RET3.
// Anything beyond the fourth part keeps the preset 5.
void brakeRetarderStages() noexcept {
  if (!cabin.settings.options.brakeRetarder) return;
  int stages = 0;
  if (readSignal("BRAKE") > 0.05f && vehicleMoving()) {
    const float b = readSignal("BRAKE");
    const float part = cabin.settings.options.brakeRetarderWidth / 5.0f;
    stages = 5;
    for (int k = 1; k <= 4; ++k)
      if (b <= static_cast<float>(k) * part) {
        stages = k;
        break;
      }
  }
  // Writing all five on each call clears the stages as soon as the brake is released or the
  // vehicle slows down.
  for (int i = 0; i < 5; ++i) writeSignal(kStages[i], i < stages ? 1.0f : 0.0f);
}

// A press with the pedals free toggles KEY1 at once; a press with brake or clutch down in neutral
// starts a timed start sequence, which later calls carry on without looking at the button.
void keyEmulation() noexcept {
  if (!cabin.settings.options.keyWithButton) return;
  const SignalRecord* button = cabin.signals.find(cabin.settings.options.keyWithButtonSignal);
  if (!button) return;  // no button, no key
  // The time is taken once per call: a branch that stamps keyButtonTime with it makes the
  // difference 0 for the branches below, so one press cannot switch off and start again in the
  // same call.
  const double now = nowSeconds();
  if (!logicProcess.keySequenceActive) {
    const bool pressed = button->value == 1.0f;
    const float engine = readSignal("ENGINEON");
    if (engine == 0.0f && pressed && readSignal("BRAKE") < 0.2f && readSignal("CLUTCH") < 0.5f &&
        now - logicProcess.keyButtonTime > 0.5) {
      writeKey(readSignal("KEY1") == 1.0f ? 0.0f : 1.0f, 0.0f);
      logicProcess.keySequenceActive = false;
      logicProcess.keyButtonTime = now;
    }
    if (readSignal("ENGINEON") > 0.0f && pressed && now - logicProcess.keyButtonTime > 1.0) {
      writeKey(0.0f, 0.0f);
      logicProcess.keySequenceActive = false;
      logicProcess.keyButtonTime = now;
    }
    if (pressed && (readSignal("BRAKE") > 0.2f || readSignal("CLUTCH") > 0.5f) && readSignal("GEAR") == 0.0f &&
        now - logicProcess.keyButtonTime > 1.0) {
      logicProcess.keyStep = 1;
      logicProcess.keySequenceActive = true;
      logicProcess.keyButtonTime = now;
    }
    // A sequence armed just above goes on to the switch, so step 1 runs in this same call.
    if (!logicProcess.keySequenceActive) return;
  }
  // Step 1 turns KEY1 on, step 2 adds KEY2 after more than 0.5 s, and step 3 drops KEY2 after more
  // than 2.5 s and leaves KEY1 on.
  switch (logicProcess.keyStep) {
    case 1:
      writeKey(1.0f, 0.0f);
      logicProcess.keyStep = 2;
      logicProcess.keyStepTime = now;
      break;
    case 2:
      if (now - logicProcess.keyStepTime > 0.5) {
        writeKey(1.0f, 1.0f);  // cranking
        logicProcess.keyStep = 3;
        logicProcess.keyStepTime = now;
      }
      break;
    case 3:
      if (now - logicProcess.keyStepTime > 2.5) {
        writeKey(1.0f, 0.0f);
        logicProcess.keyStep = 0;
        logicProcess.keySequenceActive = false;
        logicProcess.keyStepTime = now;
      }
      break;
    default:
      break;
  }
}

void speedAdaptiveSteering() noexcept {
  if (!cabin.settings.ffb.enabled) return;
  const SignalRecord* hw = cabin.signals.find(cabin.settings.ffb.signalName);
  SignalRecord* out = cabin.signals.find(cabin.settings.ffb.virtualSignalName);
  if (!hw || !out) return;
  const float v = hw->value;
  float k = cabin.settings.ffb.adaptativeWheelMultiplier * process.vehicleSpeedRaw + 1.0f;
  if (!std::isfinite(k)) k = 1.0f;  // a NaN speed from the host leaves the steering as it is
  float w = 0.5f;
  // Each side passes pow a positive base, since a negative one with a fractional exponent would
  // give NaN; the exact centre keeps the preset 0.5.
  if (v > 0.5f)
    w = 0.5f + std::pow(v - 0.5f, k);
  else if (v < 0.5f)
    w = 0.5f - std::pow(0.5f - v, k);
  out->value = w;
}

void parabolicBrake() noexcept {
  if (!cabin.settings.options.parabolicBrake) return;
  const SignalRecord* hw = cabin.signals.find(cabin.settings.options.brakeSignal);
  SignalRecord* out = cabin.signals.find(cabin.settings.options.brakeVirtualSignal);
  if (!hw || !out) return;
  const float v = hw->value;
  // Squaring softens the first part of the travel and keeps both ends: 0.5 gives 0.25, 1 stays 1.
  out->value = v * v;
}

}  // namespace zrn
