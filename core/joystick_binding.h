// Binding a cabin joystick index to a device by who it is instead of by plug order: the
// text of a JOYSTICK<n>_DEVICE key, and which plugged-in device it names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zrn {

// "046d:c29b", optionally followed by one of " serial=<text>", " path=<text>" or
// " name=<text>" (the text runs to the end of the value).
struct JoystickBinding {
  enum class By : uint8_t { kIds, kSerial, kPath, kName };
  bool set = false;
  bool broken = false;  // set, but not of that form: matches nothing
  uint16_t vendor = 0, product = 0;
  By by = By::kIds;
  char text[128] = "";
  char value[200] = "";  // the key's value as written, for the log
};

// False (and *out unset) when the value is not of that form.
bool parseJoystickBinding(const char* value, JoystickBinding* out) noexcept;
bool bindingMatches(const JoystickBinding& b, const platform::JoystickIdentity& d) noexcept;
// The value that binds to exactly this device: its serial when it has one, else its port
// path, else its name.
void formatJoystickBinding(const platform::JoystickIdentity& d, char* out, std::size_t cap) noexcept;

// The devices that match, the first by port path first; how many (at most cap).
int bindingCandidates(const JoystickBinding& b, const platform::JoystickIdentity* list, int n, int* out,
                      int cap) noexcept;

}  // namespace zrn
