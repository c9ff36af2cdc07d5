/*
 * Hands out the source that joystick and key reads go through: the installed one, or the
 * platform's devices when none is set. While the program's static objects are initialised it also
 * connects the platform layer to this library's log and clock.
 */
#include "core/devices.h"

#include <atomic>

#include "core/clock.h"
#include "core/log.h"
#include "platform/platform.h"

namespace zrn {
namespace {

// The platform's devices.
class PlatformInput final : public InputSource {
 public:
  bool joystickPresent(unsigned id) noexcept override { return platform::joystickAvailable(id); }
  bool readJoystick(unsigned id, JoystickEntry* out) noexcept override {
    // Read into a local first, so a failed read leaves *out as it was. The size and flags fields
    // are not copied and keep the caller's values.
    platform::JoystickState s;
    if (!platform::joystickRead(id, &s)) return false;
    out->x = s.x;
    out->y = s.y;
    out->z = s.z;
    out->r = s.r;
    out->u = s.u;
    out->v = s.v;
    out->buttons = s.buttons;
    out->buttonNumber = s.buttonNumber;
    out->pov = s.pov;
    return true;
  }
  bool keyPressed(int virtualKey) noexcept override { return platform::keyDown(virtualKey); }
  unsigned devicesChanged() noexcept override { return platform::inputDevicesChanged(); }
  int listJoysticks(platform::JoystickIdentity* out, int cap) noexcept override {
    return platform::joystickList(out, cap);
  }
};

PlatformInput gPlatformInput;
std::atomic<InputSource*> gSource{nullptr};

// What the device backends report goes to the run-time log.
void logDeviceMessage(const char* line) noexcept {
  char text[512];
  utf8ToCp1252(line, text, sizeof text);
  logLine(text);
}
// The comma expression makes the registration run as part of initialising the constant, whose own
// value is not used.
[[maybe_unused]] const bool gDeviceMessagesLogged = (platform::setMessageSink(&logDeviceMessage), true);
// The backends' rate limits run on the library's clock, so tests step them.
double deviceClock() { return clockMs(); }
[[maybe_unused]] const bool gDeviceClockSet = (platform::setDeviceClock(&deviceClock), true);

}  // namespace

// The release store pairs with the acquire load in inputSource(), so a thread that gets the new
// pointer also sees the object behind it set up. Only the pointer is kept; the caller still owns
// the source.
void setInputSource(InputSource* source) noexcept { gSource.store(source, std::memory_order_release); }

InputSource& inputSource() noexcept {
  InputSource* s = gSource.load(std::memory_order_acquire);
  return s ? *s : gPlatformInput;
}

}  // namespace zrn
