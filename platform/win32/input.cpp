// Joysticks and keys on Windows: the multimedia joystick functions (winmm) and the
// keyboard key state (user32).
//
// Mapping: joyGetDevCapsA answers for a joystick id that is connected (its name and
// numbers of axes and buttons go to the log); joyGetPosEx with JOY_RETURNALL fills the
// extended state record, whose X, Y, Z, R, U, V positions, button bits, button number and
// point-of-view hat are the joystick state as they stand. A key is held while the high bit
// of GetKeyState for its virtual-key code is set. A joystick whose reads start failing (it
// was unplugged) is logged once, and once more when it answers again.
#include <windows.h>
#include <mmsystem.h>

#include "platform/common/messages.h"
#include "platform/platform.h"

namespace zrn::platform {

void setDeviceRoot(const char*) noexcept {}

namespace {
bool gFound[kJoystickIds] = {};    // by the last capability query (start)
bool gFailing[kJoystickIds] = {};  // the communication thread's reads only
}

bool joystickAvailable(unsigned id) noexcept {
  if (id >= kJoystickIds) return false;
  gFailing[id] = gFound[id] = false;
  JOYCAPSA caps{};
  const MMRESULT rc = joyGetDevCapsA(id, &caps, sizeof caps);
  if (rc != JOYERR_NOERROR) {
    deviceMessage("Joystick %u ausente: joyGetDevCapsA %u", id, static_cast<unsigned>(rc));
    return false;
  }
  gFound[id] = true;
  caps.szPname[sizeof caps.szPname - 1] = '\0';
  deviceMessage("Joystick %u encontrado: \"%s\", %u ejes, %u botones", id, caps.szPname,
                static_cast<unsigned>(caps.wNumAxes), static_cast<unsigned>(caps.wNumButtons));
  return true;
}

bool joystickRead(unsigned id, JoystickState* out) noexcept {
  if (id >= kJoystickIds || !out) return false;
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  const MMRESULT rc = joyGetPosEx(id, &info);
  if (rc != JOYERR_NOERROR) {
    if (gFound[id] && !gFailing[id]) deviceMessage("Joystick %u desconectado: joyGetPosEx %u", id, static_cast<unsigned>(rc));
    gFailing[id] = true;
    return false;
  }
  if (gFailing[id]) deviceMessage("Joystick %u conectado de nuevo", id);
  gFailing[id] = false;
  out->x = info.dwXpos;
  out->y = info.dwYpos;
  out->z = info.dwZpos;
  out->r = info.dwRpos;
  out->u = info.dwUpos;
  out->v = info.dwVpos;
  out->buttons = info.dwButtons;
  out->buttonNumber = info.dwButtonNumber;
  out->pov = info.dwPOV;
  return true;
}

bool keyDown(int virtualKey) noexcept { return (GetKeyState(virtualKey) & 0x8000) != 0; }

}  // namespace zrn::platform
