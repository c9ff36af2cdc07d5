/*
 * Passes the strength to ffbSetStrongness; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_setStrongness(float strength) {
  zrn::guardedVoid([&] { zrn::ffbSetStrongness(strength); });
}
