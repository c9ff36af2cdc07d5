// Which device each USB joystick index reads: plug order, or the device a JOYSTICK<n>_DEVICE
// binding names; followed while the library runs as devices come and go.
#pragma once

namespace zrn {

// Start, with USB enabled: sets the positions and joystickPresent of every index.
void assignJoysticksAtStart() noexcept;
// Before each poll: when the platform saw devices come or go, finds joysticks plugged in
// after start and moves a bound index to wherever its device is now.
void followJoysticks() noexcept;
// A read of that index failed: with USB_VANISHED_RELEASED it reads released and centred.
void joystickLost(int index, bool firstFailure) noexcept;

}  // namespace zrn
