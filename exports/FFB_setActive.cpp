/*
 * Passes the flag to ffbSetActive; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_setActive(int active) {
  zrn::guardedVoid([&] { zrn::ffbSetActive(active); });
}
