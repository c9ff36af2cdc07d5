/*
 * Passes five values in order to mpUpdateDynamicParameters; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_updateDynamicParameters(float a, float b, float c, float d, float e) {
  zrn::guardedVoid([&] { zrn::mpUpdateDynamicParameters(a, b, c, d, e); });
}
