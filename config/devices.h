// Gear devices that do not sit on a module: the keyboard and USB gear keys and the
// two-axis gear lever (GearDeviceSettings, GearLeverSettings in core/settings.h). The
// loader writes them at start; the gear selection reads them on the communication thread
// afterwards (never written while it cycles). USB and keyboard mapped signals live in
// their records in cabin.signals (inputType and the fields beside it), not here.
#pragma once
#include <cstdint>

#include "core/cabin_settings.h"

namespace zrn {

// Button number (counted from 1) to its 32-bit mask; 0 outside 1..32.
uint32_t buttonMask(int32_t button) noexcept;
// Strict dotted IPv4 text of a unicast host, at most 14 characters (the calibrator's).
bool validCalibratorAddress(const char* text) noexcept;

}  // namespace zrn
