/*
 * Passes the flag to ffbSetLock; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_setLock(int locked) {
  zrn::guardedVoid([&] { zrn::ffbSetLock(locked); });
}
