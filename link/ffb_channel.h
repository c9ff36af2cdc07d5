// The FFB_ operations and the two ungated forms used by the cabin logic and calibration.
#pragma once

namespace zrn {

int ffbGetStatus() noexcept;
void ffbSetStrongness(float x) noexcept;
void ffbSetSpeed(float x) noexcept;
void ffbSetActive(int n) noexcept;
void ffbSetLock(int n) noexcept;
void ffbSetVehicleStarted(int n) noexcept;
void ffbUpdateWheelParameters(float a, float b, float c) noexcept;
void ffbUpdateSteeringPosition(float x) noexcept;
void ffbUpdateRoadParameters(float a, float b) noexcept;
void ffbUpdateDynamicParameters(float a, float b, float c, float d, float e) noexcept;
// Ungated: the same computations without the calibration-flag tests.
void ffbRoadParametersUngated(float a, float b) noexcept;
void ffbDynamicParametersUngated(float a, float b, float c, float d, float e) noexcept;

}  // namespace zrn
