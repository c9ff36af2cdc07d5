#include "core/devices.h"

#include <atomic>

#include "platform/platform.h"

namespace zrn {
namespace {

// The platform's devices. Joystick state and key state have no backend yet: every
// joystick reads as failed and every key as released.
class PlatformInput final : public InputSource {
 public:
  bool joystickPresent(unsigned id) noexcept override { return platform::joystickAvailable(id); }
  bool readJoystick(unsigned, JoystickEntry*) noexcept override { return false; }
  bool keyPressed(int) noexcept override { return false; }
};

PlatformInput gPlatformInput;
std::atomic<InputSource*> gSource{nullptr};

}  // namespace

void setInputSource(InputSource* source) noexcept { gSource.store(source, std::memory_order_release); }

InputSource& inputSource() noexcept {
  InputSource* s = gSource.load(std::memory_order_acquire);
  return s ? *s : gPlatformInput;
}

}  // namespace zrn
