/*
 * Passes both values to ffbUpdateRoadParameters; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_updateRoadParameters(float a, float b) {
  zrn::guardedVoid([&] { zrn::ffbUpdateRoadParameters(a, b); });
}
