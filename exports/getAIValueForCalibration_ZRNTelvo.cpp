/*
 * Returns calibrationReading for the name, or -1 if refused or it throws.
 */
#include "exports/guard.h"
#include "calibration/calibration.h"

extern "C" ZRN_API float getAIValueForCalibration_ZRNTelvo(const char* name) {
  return zrn::guarded<float>(-1.0f, [&] { return zrn::calibrationReading(name); });
}
