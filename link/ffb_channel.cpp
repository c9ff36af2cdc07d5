#include "link/ffb_channel.h"
// PLACEHOLDER: replaced by the force-feedback channel.
namespace zrn {
int ffbGetStatus() noexcept { return 0; }
void ffbSetStrongness(float) noexcept {}
void ffbSetSpeed(float) noexcept {}
void ffbSetActive(int) noexcept {}
void ffbSetLock(int) noexcept {}
void ffbSetVehicleStarted(int) noexcept {}
void ffbUpdateWheelParameters(float, float, float) noexcept {}
void ffbUpdateSteeringPosition(float) noexcept {}
void ffbUpdateRoadParameters(float, float) noexcept {}
void ffbUpdateDynamicParameters(float, float, float, float, float) noexcept {}
void ffbRoadParametersUngated(float, float) noexcept {}
void ffbDynamicParametersUngated(float, float, float, float, float) noexcept {}
}
