// Calibrations the cabin logic runs on its own: readings of analogue inputs in volts and
// the range calibration written into the configuration.
#pragma once

namespace zrn {

// The calibration reading: an AI signal's present voltage, -1 for a missing or non-AI signal.
float calibrationReading(const char* name) noexcept;
// Calibrates an analogue input from the voltages at the two ends of its travel and writes
// the declaration; behaviour 0 normal, 1 inverted. 1 done, 0 refused, -1 unknown, -2 file.
int calibrateAnalogueRange(const char* name, float first, float second, int behaviour) noexcept;

}  // namespace zrn
