#include "cabin/cabin.h"

// Cycle steps of the devices that are not part of this build do nothing: no joysticks,
// no pedals, no body tracking.
namespace zrn {

void receiveBodyTracking() noexcept {}
void readJoysticks() noexcept {}
void stepRmReset() noexcept {}
void driveClutchRumble() noexcept {}
void evaluateMappedSignals() noexcept {}
bool probePedals() noexcept { return false; }

}  // namespace zrn
