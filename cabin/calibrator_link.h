// The calibrator report: a 23200-byte snapshot of every signal for the calibrator tool.
#pragma once

#include "cabin/cabin_state.h"

namespace zrn {

// Builds the report into its process-wide buffer (logicProcess.calibratorReport) and
// returns it (kCalibratorReportSize bytes). Calibrator thread only.
const unsigned char* buildCalibratorReport() noexcept;
// Builds the report and sends it to the calibrator endpoint; the send's result.
int sendCalibratorReport() noexcept;

}  // namespace zrn
