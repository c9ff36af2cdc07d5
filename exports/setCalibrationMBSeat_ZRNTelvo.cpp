/*
 * Exports the seat calibration, which takes no arguments; the fallback is 1.
 */
#include "exports/guard.h"
#include "calibration/calibration.h"

extern "C" ZRN_API int setCalibrationMBSeat_ZRNTelvo(void) {
  return zrn::guarded<int>(1, [&] { return zrn::setCalibrationMBSeat(); });
}
