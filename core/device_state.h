// Run-time fields of the USB joystick, keyboard and pedal inputs; part of the cabin state.
#pragma once

#include "core/devices.h"

namespace zrn {

struct DeviceState {
  JoystickEntry joystickTable[kJoysticks];  // written and read by the communication thread
};

}  // namespace zrn
