/*
 * Passes the position to ffbUpdateSteeringPosition; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/ffb_channel.h"

extern "C" ZRN_API void FFB_updateSteeringPosition(float position) {
  zrn::guardedVoid([&] { zrn::ffbUpdateSteeringPosition(position); });
}
