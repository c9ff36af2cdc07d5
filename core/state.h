// The state of the one process-wide cabin. Each member is a plain struct whose default
// value is its load-time value, so a start resets it with one assignment.
#pragma once

#include "core/calibration_state.h"
#include "core/device_state.h"
#include "core/logic_state.h"

namespace zrn {

struct Cabin {
  LogicState logic;
  DeviceState devices;
  CalibrationState calibration;
};

extern Cabin cabin;

// Every member of the cabin back to its load-time value (start does this before a load).
void resetCabin() noexcept;

}  // namespace zrn
