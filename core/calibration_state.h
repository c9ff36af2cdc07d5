// Run-time fields of the calibrations and the body-tracking inputs; part of the cabin state.
#pragma once

namespace zrn {

struct CalibrationState {};

}  // namespace zrn
