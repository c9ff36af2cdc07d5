#include "cabin/cabin.h"

// The cabin behaviour (per-cycle logic, joysticks, pedals) is not part of
// this build: its cycle steps are empty and the pedal probe finds nothing.
namespace zrn {

void readJoysticks() noexcept {}
void cabinLogicA() noexcept {}
void cabinLogicB() noexcept {}
bool probePedals() noexcept { return false; }

}  // namespace zrn
