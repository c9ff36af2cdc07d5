/*
 * Passes five values, speed first, to ffbUpdateDynamicParameters; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_updateDynamicParameters(float speed, float b, float c, float d, float e) {
  zrn::guardedVoid([&] { zrn::ffbUpdateDynamicParameters(speed, b, c, d, e); });
}
