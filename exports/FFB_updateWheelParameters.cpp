/*
 * Passes three values to ffbUpdateWheelParameters; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_updateWheelParameters(float a, float b, float c) {
  zrn::guardedVoid([&] { zrn::ffbUpdateWheelParameters(a, b, c); });
}
