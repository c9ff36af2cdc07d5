/*
 * Returns ffbGetStatus through the host gate, or 0 if refused.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API int FFB_getStatus(void) {
  return zrn::guarded<int>(0, [&] { return zrn::ffbGetStatus(); });
}
