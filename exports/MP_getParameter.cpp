/*
 * Returns mpGetParameter for the index, or 0 if the gate refuses.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API float MP_getParameter(int index) {
  return zrn::guarded<float>(0.0f, [&] { return zrn::mpGetParameter(index); });
}
