// Run-time fields of the USB joystick, keyboard and pedal inputs; part of the cabin state.
#pragma once

#include "core/devices.h"

namespace zrn {

// All written and read by the communication thread.
struct DeviceState {
  JoystickEntry joystickTable[kJoysticks];
  bool joystickFailing[kJoysticks] = {};  // the last read of that joystick failed
  bool warnedJoystickId = false;          // a mapping named a joystick beyond the table
  bool warnedButton = false;              // a mapping named a button beyond the 32-bit word
  bool warnedAxisRange = false;           // an axis read beyond its configured full scale
  // Which platform joystick each index reads (-1 none): plug order unless bound.
  int position[kJoysticks] = {0, 1, 2, 3, 4, 5};
  unsigned changesSeen = 0;                // the platform's device changes already followed
  // Last binding line and last loss line per index: a chattering connector logs once a second.
  double lineMs[kJoysticks] = {-1e18, -1e18, -1e18, -1e18, -1e18, -1e18};
  double lostLineMs[kJoysticks] = {-1e18, -1e18, -1e18, -1e18, -1e18, -1e18};
};

}  // namespace zrn
