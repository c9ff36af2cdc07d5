// Calibration of analogue and digital inputs at run time: the new values apply at once
// and are written into the signal's declaration in the main configuration file.
// Results: 1 done, 0 refused, -1 unknown name, -2 the configuration file could not be
// read or replaced (the new values stay active until the next start).
#pragma once

namespace zrn {

// The calibration reading: an analogue input's present voltage, -1 for a missing or
// non-analogue signal.
float calibrationReading(const char* name) noexcept;

// Range calibration from two end voltages (each limited to 0..5 V), used by the seat and
// the automatic calibrations: keeps the declaration's dead zone and centre point as they
// stand in the file and stores behaviour. The steering column answers 0 untouched.
int calibrateAnalogueRange(const char* name, float first, float second, int behaviour) noexcept;

// The host's calibration from two end voltages, with centre detection; the steering
// column (FFB_SIGNALNAME) is calibrated by driving it to its centre instead, which blocks
// the calling thread for more than 5 s.
int setCalibration(const char* name, float first, float second) noexcept;
// As setCalibration, with the behaviour (0..4) and the dead zone (percent) to store.
int setCalibration2(const char* name, float first, float second, int behaviour, int deadzone) noexcept;
// Seat-weight inputs LWEIGHT and RWEIGHT around their present readings; always 1.
int setCalibrationMBSeat() noexcept;

// Inversion (limited to 0..1) of a digital input or output: 1, -1 unknown name, -2 not a
// digital module signal or the file could not be read or replaced.
int setCalibrationDigitalSignal(const char* name, int inversion) noexcept;

}  // namespace zrn
