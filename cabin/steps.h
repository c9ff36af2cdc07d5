// The single steps of the cabin logic, in the groups that implement them.
// cabinFeedbackSteps and cabinControlSteps (cabin/logic.cpp) run them in their fixed order;
// tests may call one alone.
#pragma once

namespace zrn {

// cabin/logic.cpp
void catSteeringFeedback() noexcept;
bool seatCalibrationShortcut() noexcept;  // true when it ran (the rest of A is skipped)
bool automaticCalibration() noexcept;     // true while it runs (the rest of A is skipped)
void clutchFrictionFeedback() noexcept;

// cabin/sounds.cpp
void clutchVibrationSound() noexcept;
void brakeRetarderSound() noexcept;

// cabin/machine_controls.cpp
void machineControlsReset() noexcept;
void brakeRetarderStages() noexcept;
void keyEmulation() noexcept;
void speedAdaptiveSteering() noexcept;
void parabolicBrake() noexcept;

// cabin/gears.cpp
int twoAxisLeverGear() noexcept;  // _get2AxisGear: the gear the two-axis lever stands in, 0 neutral
void lockClutchHysteresis() noexcept;
void twoAxisGearAndLock() noexcept;
void keyboardGear() noexcept;
void usbGearLever() noexcept;

}  // namespace zrn
