/*
 * Passes the code to mpSendCommand; dropped, unreported, during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_sendCommand(int code) {
  zrn::guardedVoid([&] { zrn::mpSendCommand(code); });
}
