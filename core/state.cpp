#include "core/state.h"

namespace zrn {

Cabin cabin;

void resetCabin() noexcept {
  cabin.logic = LogicState{};
  cabin.devices = DeviceState{};
  cabin.calibration = CalibrationState{};
}

}  // namespace zrn
