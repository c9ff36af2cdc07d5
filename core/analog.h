// Analogue input conversion: raw counts to volts, and volts to the normalised value the
// host reads, with the signal's calibration, behaviour and the HISTERESIS filter.
#pragma once

#include "core/records.h"

namespace zrn {

inline constexpr int kScaleTypes = 17;     // module types 0 to 16
inline constexpr int kScaleChannels = 20;  // channels 0 to 19

extern const int fullScaleCounts[kScaleTypes];
extern const int channelFullVolts[kScaleTypes][kScaleChannels];

// The voltage at the input (0 for FAKE modules and types outside the scale tables).
float rawToVolts(const SignalRecord& r) noexcept;
// 0..1 (0 or 1 for the threshold behaviours); -1 when r's name is not in cabin.signals.
// Updates lastValue of the map's record of that name.
float convertAnalogue(const SignalRecord& r) noexcept;
// The same, with the map's record already at hand (the frame decoder's form): reads the
// calibration from r and updates mapRecord->lastValue; mapRecord null gives -1.
float convertAnalogue(const SignalRecord& r, SignalRecord* mapRecord) noexcept;

}  // namespace zrn
