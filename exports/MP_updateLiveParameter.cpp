/*
 * Passes position and value to mpUpdateLiveParameter; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_updateLiveParameter(int position, float value) {
  zrn::guardedVoid([&] { zrn::mpUpdateLiveParameter(position, value); });
}
