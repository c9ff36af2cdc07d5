// Which device each USB joystick index reads: plug order, or the device a JOYSTICK<n>_DEVICE
// binding names; followed while the library runs as devices come and go.
#pragma once

#include "core/devices.h"

namespace zrn {

// Which platform joystick each index would read with these devices plugged in and the
// loaded bindings (-1: none), without a log line.
void joystickPositions(const platform::JoystickIdentity* list, int n, int (&pos)[kJoysticks]) noexcept;

// Start, with USB enabled: sets the positions and joystickPresent of every index.
void assignJoysticksAtStart() noexcept;
// Before each poll: when the platform saw devices come or go, finds joysticks plugged in
// after start and moves a bound index to wherever its device is now.
void followJoysticks() noexcept;
// A read of that index failed: with USB_VANISHED_RELEASED it reads released and centred.
void joystickLost(int index, bool firstFailure) noexcept;

}  // namespace zrn
