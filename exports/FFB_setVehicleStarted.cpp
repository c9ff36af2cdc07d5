/*
 * Passes the flag to ffbSetVehicleStarted; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_setVehicleStarted(int started) {
  zrn::guardedVoid([&] { zrn::ffbSetVehicleStarted(started); });
}
