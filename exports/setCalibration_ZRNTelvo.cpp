/*
 * Exports the two-value calibration of a named signal, with -2 as fallback.
 */
#include "exports/guard.h"
#include "calibration/calibration.h"

extern "C" ZRN_API int setCalibration_ZRNTelvo(const char* name, float first, float second) {
  return zrn::guarded<int>(-2, [&] { return zrn::setCalibration(name, first, second); });
}
