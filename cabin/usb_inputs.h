// USB joysticks and keyboard keys mapped onto signals: detection at start, the poll of
// every cycle, and the evaluation of the mapped signals.
#pragma once
#include <cstdint>

namespace zrn {

// Start, with USB enabled: which joystick ids answer; the log lines of the start.
void detectJoysticks() noexcept;
void readJoysticks() noexcept;          // every cycle, when USB is enabled and joysticks counted
void evaluateMappedSignals() noexcept;  // every cycle, in the cabin logic

// The normalised reading a (0..1) with a centre dead zone of z percent: the centre band
// reads 0.5 and the travel outside it is stretched so that 0 and 1 stay 0 and 1.
float deadZone(float a, float z) noexcept;

// One step of the push-on/push-off machine: the next state (0..3) and whether the output is on.
struct ToggleStep {
  int32_t state;
  bool on;
};
ToggleStep toggleStep(int32_t state, bool pressed) noexcept;

}  // namespace zrn
