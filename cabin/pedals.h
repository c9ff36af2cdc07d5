// Rumble motors of the pedals: the probe at the first start and the clutch rumble of
// every cycle.
#pragma once

namespace zrn {

// Looks for a pedal set with rumble motors, keeps it for the life of the process and
// shakes both motors for one second; true when found.
bool probePedals() noexcept;
// The clutch's engagement zone on the chosen motors (cabin logic, while pedals were found).
void driveClutchRumble() noexcept;

}  // namespace zrn
