#include <windows.h>
#include <mmsystem.h>

#include "platform/platform.h"

namespace zrn::platform {

bool joystickAvailable(unsigned id) noexcept {
  JOYCAPSA caps;
  return joyGetDevCapsA(id, &caps, sizeof caps) == JOYERR_NOERROR;
}

}  // namespace zrn::platform
