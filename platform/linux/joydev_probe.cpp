// Linux-only: joystick presence through the joydev device files.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::platform {

bool joystickAvailable(unsigned id) noexcept {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/input/js%u", id);
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace zrn::platform
