// What the cabin reads of USB joysticks and keyboard keys. Cabin code reads devices only
// through these calls, never from the platform directly, so that tests can install a
// stand-in source with setInputSource.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace zrn {

inline constexpr int kJoysticks = 6;  // joystick ids 0..5 have a table entry

// One joystick's state as the platform's extended joystick query gives it.
struct JoystickEntry {
  uint32_t size = 52;     // set at start, as the platform's record expects
  uint32_t flags = 255;   // ask for every value
  uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;  // axis positions, 0..65535
  uint32_t buttons = 0;   // bit n: button n + 1 pressed
  uint32_t buttonNumber = 0;
  uint32_t pov = 0;       // hat: 0, 9000, 18000, 27000 hundredths of a degree; 65535 centred
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual bool joystickPresent(unsigned id) noexcept = 0;
  // Fills *out with the joystick's present state; false (and *out untouched) on failure.
  virtual bool readJoystick(unsigned id, JoystickEntry* out) noexcept = 0;
  // True while the key of that Windows virtual-key code is held down.
  virtual bool keyPressed(int virtualKey) noexcept = 0;
  // Grows when devices may have come or gone (a source that never changes keeps 0).
  virtual unsigned devicesChanged() noexcept { return 0; }
  // The joysticks plugged in now, by ascending platform id; how many.
  virtual int listJoysticks(platform::JoystickIdentity* /*out*/, int /*cap*/) noexcept { return 0; }
};

// Installs a source (nullptr: the platform's devices). Swap it only while no worker cycles.
void setInputSource(InputSource* source) noexcept;
InputSource& inputSource() noexcept;

inline bool keyPressed(int virtualKey) noexcept { return inputSource().keyPressed(virtualKey); }

}  // namespace zrn
