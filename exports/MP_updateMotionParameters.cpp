/*
 * Passes two integer choices and four float values in order to updateMotionParameters; dropped
 * during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_updateMotionParameters(int optimisation, int motionType, float speed, float accelerationCurve, float frontal, float lateral) {
  zrn::guardedVoid([&] { zrn::updateMotionParameters(optimisation, motionType, speed, accelerationCurve, frontal, lateral); });
}
