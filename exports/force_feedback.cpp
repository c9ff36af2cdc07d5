// The steering force-feedback channel.
#include "exports/guard.h"
#include "link/ffb_channel.h"

// A 0 may come from the guard itself, when the gate refuses or the call throws.
extern "C" ZRN_API int FFB_getStatus(void) {
  return zrn::guarded<int>(0, [&] { return zrn::ffbGetStatus(); });
}

// Returns nothing, so the host cannot tell a strength that was dropped at the gate.
extern "C" ZRN_API void FFB_setStrongness(float strength) {
  zrn::guardedVoid([&] { zrn::ffbSetStrongness(strength); });
}

extern "C" ZRN_API void FFB_setSpeed(float speed) {
  zrn::guardedVoid([&] { zrn::ffbSetSpeed(speed); });
}

// The int goes on unchanged; no narrowing to 0 or 1 happens here.
extern "C" ZRN_API void FFB_setActive(int active) {
  zrn::guardedVoid([&] { zrn::ffbSetActive(active); });
}

extern "C" ZRN_API void FFB_setLock(int locked) {
  zrn::guardedVoid([&] { zrn::ffbSetLock(locked); });
}

// Sent during a start or close, the flag is lost, not queued; the host has to send it again.
extern "C" ZRN_API void FFB_setVehicleStarted(int started) {
  zrn::guardedVoid([&] { zrn::ffbSetVehicleStarted(started); });
}

extern "C" ZRN_API void FFB_updateWheelParameters(float a, float b, float c) {
  zrn::guardedVoid([&] { zrn::ffbUpdateWheelParameters(a, b, c); });
}

extern "C" ZRN_API void FFB_updateSteeringPosition(float position) {
  zrn::guardedVoid([&] { zrn::ffbUpdateSteeringPosition(position); });
}

extern "C" ZRN_API void FFB_updateRoadParameters(float a, float b) {
  zrn::guardedVoid([&] { zrn::ffbUpdateRoadParameters(a, b); });
}

// The argument order is kept, with speed first.
extern "C" ZRN_API void FFB_updateDynamicParameters(float speed, float b, float c, float d, float e) {
  zrn::guardedVoid([&] { zrn::ffbUpdateDynamicParameters(speed, b, c, d, e); });
}
