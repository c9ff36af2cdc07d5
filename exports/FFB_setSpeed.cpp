/*
 * Passes the speed to ffbSetSpeed; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_setSpeed(float speed) {
  zrn::guardedVoid([&] { zrn::ffbSetSpeed(speed); });
}
