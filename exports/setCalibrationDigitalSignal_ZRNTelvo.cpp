/*
 * Exports the digital signal calibration; 1 means success, -2 is the fallback.
 */
#include "exports/guard.h"
#include "calibration/calibration.h"

extern "C" ZRN_API int setCalibrationDigitalSignal_ZRNTelvo(const char* name, int inversion) {
  return zrn::guarded<int>(-2, [&] { return zrn::setCalibrationDigitalSignal(name, inversion); });
}
