// Calibrations of analogue and digital inputs, written into the main configuration file.
#include "calibration/input_calibration.h"
#include "exports/guard.h"

// Gives -1 without reading while a start or close is under way, and when the reading throws.
extern "C" ZRN_API float getAIValueForCalibration_ZRNTelvo(const char* name) {
  return zrn::guarded<float>(-1.0f, [&] { return zrn::calibrationReading(name); });
}

// -2 comes back without calibrating during a start or close, and also when the calibration throws.
extern "C" ZRN_API int setCalibration_ZRNTelvo(const char* name, float first, float second) {
  return zrn::guarded<int>(-2, [&] { return zrn::setCalibration(name, first, second); });
}

extern "C" ZRN_API int setCalibration_ZRNTelvo2(const char* name, float first, float second, int behaviour,
                                                int deadzone) {
  return zrn::guarded<int>(-2, [&] { return zrn::setCalibration2(name, first, second, behaviour, deadzone); });
}

// The value for a closed gate or an exception is 1 here, not the -2 of the other setters.
extern "C" ZRN_API int setCalibrationMBSeat_ZRNTelvo(void) {
  return zrn::guarded<int>(1, [&] { return zrn::setCalibrationMBSeat(); });
}

// As in setCalibration_ZRNTelvo, -2 covers a closed gate and an exception.
extern "C" ZRN_API int setCalibrationDigitalSignal_ZRNTelvo(const char* name, int inversion) {
  return zrn::guarded<int>(-2, [&] { return zrn::setCalibrationDigitalSignal(name, inversion); });
}
