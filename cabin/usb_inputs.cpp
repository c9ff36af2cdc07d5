#include "cabin/usb_inputs.h"

#include "cabin/cabin_state.h"
#include "cabin/usb_devices.h"
#include "core/devices.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

constexpr int32_t kInputJoystick = 1, kInputKey = 2, kInputJoystickAlias = 3;
constexpr int32_t kFirstHat = 100, kLastHat = 103;
constexpr uint32_t kHatDirection[4] = {0, 18000, 27000, 9000};  // forward, back, left, right

// On, or off, as the record's inversion turns it.
float onOff(const SignalRecord& r, bool on) noexcept {
  const bool inverted = r.behaviour == 1;
  return (on != inverted) ? 1.0f : 0.0f;
}

// A button or key: direct, or through the push-on/push-off machine.
void evaluatePress(SignalRecord& r, bool pressed) noexcept {
  bool on = pressed;
  if (r.toggle) {
    const ToggleStep s = toggleStep(r.toggleState, pressed);
    r.toggleState = s.state;
    on = s.on;
  }
  r.value = onOff(r, on);
}

// A mapping the joystick table cannot serve (an id beyond it, a button beyond the 32-bit
// word) reads as released; it is logged once per start, not once per cycle.
void warnJoystickId(const SignalRecord& r, int32_t id) noexcept {
  if (logicCabin.usb.warnedJoystickId) return;
  logicCabin.usb.warnedJoystickId = true;
  logf("USB: la señal %s usa el joystick %d, fuera de la tabla de joysticks; se lee como suelta", r.name, id);
}

void warnButton(const SignalRecord& r, int32_t button) noexcept {
  if (logicCabin.usb.warnedButton) return;
  logicCabin.usb.warnedButton = true;
  logf("USB: la señal %s usa el botón %d, fuera de los 32 botones de un joystick; se lee como suelta", r.name, button);
}

uint32_t axisReading(const JoystickEntry& j, int32_t channel) noexcept {
  switch (channel) {
    case -1: return j.x;
    case -2: return j.y;
    case -3: return j.z;
    case -4: return j.r;
    case -5: return j.u;
    default: return j.v;
  }
}

void evaluateAxis(SignalRecord& r, const JoystickEntry& j, int32_t channel) noexcept {
  const uint32_t reading = axisReading(j, channel);
  const int32_t range = r.axisRange;
  const bool inverted = r.behaviour == 1;
  r.rawValue = static_cast<int32_t>(reading);
  if (channel == -6 && inverted) r.rawValue = static_cast<int32_t>(1u - reading);
  if (range <= 0) return;  // the loader admits 1 and above; nothing to divide by
  if (reading > static_cast<uint32_t>(range) && !logicCabin.usb.warnedAxisRange) {
    // Passed on as it is (a value above 1): the configured full scale is too small.
    logicCabin.usb.warnedAxisRange = true;
    logf("USB: la señal %s lee %u, más que su escala completa %d", r.name, reading, range);
  }
  const float v = deadZone(static_cast<float>(static_cast<double>(reading) / range), r.deadzone);
  r.value = inverted ? 1.0f - v : v;
}

void evaluateJoystick(SignalRecord& r) noexcept {
  const int32_t id = r.joystickId;
  const int32_t channel = r.inputCode;
  if (id < 0 || id >= kJoysticks) {
    warnJoystickId(r, id);
    if (channel >= 0 && channel < kFirstHat) evaluatePress(r, false);
    return;
  }
  const JoystickEntry& j = logicCabin.usb.joystickTable[id];
  if (channel >= kFirstHat) {
    if (channel <= kLastHat) r.value = j.pov == kHatDirection[channel - kFirstHat] ? 1.0f : 0.0f;
    return;
  }
  if (channel >= 0) {
    if (channel > 32) {
      warnButton(r, channel);
      evaluatePress(r, false);
      return;
    }
    // Channel 0 has the empty mask, which every button word contains: it reads as pressed.
    const uint32_t mask = channel == 0 ? 0u : (1u << (channel - 1));
    evaluatePress(r, (j.buttons & mask) == mask);
    return;
  }
  if (channel >= -6) evaluateAxis(r, j, channel);
}

}  // namespace

float deadZone(float a, float z) noexcept {
  if (z <= 0.0f) return a;
  if (z > 100.0f) z = 100.0f;
  const float c = z / 100.0f * 0.5f;
  const float d = 0.5f - c;
  if (d <= a && a <= 0.5f + c) return 0.5f;
  if (d <= 0.0f) return a < d ? 0.0f : 1.0f;  // a dead zone of 100 % leaves no travel to stretch
  if (a < d) return a / (2.0f * d);
  return (a - (0.5f + c)) / (2.0f * d) + 0.5f;
}

ToggleStep toggleStep(int32_t state, bool pressed) noexcept {
  switch (state) {
    case 0: return pressed ? ToggleStep{1, true} : ToggleStep{0, false};
    case 1: return pressed ? ToggleStep{1, true} : ToggleStep{2, true};
    case 2: return pressed ? ToggleStep{3, true} : ToggleStep{2, true};
    case 3: return pressed ? ToggleStep{3, false} : ToggleStep{0, false};
    default: return ToggleStep{0, false};  // never written by the machine: start over
  }
}

void detectJoysticks() noexcept {
  if (!cabin.settings.options.usbEnabled) {
    logf("startZRNTelvo: Modo USB NO habilitado");
    return;
  }
  logf("startZRNTelvo: Modo USB habilitado");
  assignJoysticksAtStart();
  cabin.joystickCount = kJoysticks;
  logf("startZRNTelvo: Encontrado %d dispositivos USB...", kJoysticks);
}

void readJoysticks() noexcept {
  followJoysticks();
  int32_t n = cabin.joystickCount;
  if (n > kJoysticks) n = kJoysticks;
  for (int32_t id = 0; id < n; ++id) {
    if (!cabin.joystickPresent[id] || logicCabin.usb.position[id] < 0) continue;
    const bool ok = inputSource().readJoystick(static_cast<unsigned>(logicCabin.usb.position[id]),
                                               &logicCabin.usb.joystickTable[id]);
    // One line when a joystick starts failing, not one per cycle.
    if (!ok && !logicCabin.usb.joystickFailing[id] && cabin.settings.options.debugMode)
      logf("Error reading joystick ID: %d!\n", id);
    if (!ok) joystickLost(id, !logicCabin.usb.joystickFailing[id]);
    logicCabin.usb.joystickFailing[id] = !ok;
  }
}

// Only the records the loader mapped, in the map's order: the cost follows the mappings,
// not the size of the map.
void evaluateMappedSignals() noexcept {
  for (SignalRecord* mapped : cabin.signals.mapped()) {
    SignalRecord& r = *mapped;
    const int32_t type = r.inputType;
    if (type <= 0) continue;
    if (type == kInputKey)
      evaluatePress(r, keyPressed(r.inputCode));
    else if (type == kInputJoystick || type == kInputJoystickAlias)
      evaluateJoystick(r);
  }
}

}  // namespace zrn
