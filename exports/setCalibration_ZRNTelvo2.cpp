/*
 * Exports the calibration that also takes a behaviour and a dead zone; 1 means success, -2 is the
 * fallback.
 */
#include "exports/guard.h"
#include "calibration/calibration.h"

extern "C" ZRN_API int setCalibration_ZRNTelvo2(const char* name, float first, float second, int behaviour,
                                                int deadzone) {
  return zrn::guarded<int>(-2, [&] { return zrn::setCalibration2(name, first, second, behaviour, deadzone); });
}
