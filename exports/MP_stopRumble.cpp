/*
 * Calls mpStopRumble through the gate; does nothing during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_stopRumble(void) {
  zrn::guardedVoid([&] { zrn::mpStopRumble(); });
}
