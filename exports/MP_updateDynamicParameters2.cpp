/*
 * Passes seven values in order to mpUpdateDynamicParameters2; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_updateDynamicParameters2(float a, float b, float c, float d, float e, float f, float g) {
  zrn::guardedVoid([&] { zrn::mpUpdateDynamicParameters2(a, b, c, d, e, f, g); });
}
