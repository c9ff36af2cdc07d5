// The calibrator report: a 23200-byte snapshot of every signal for the calibrator tool.
#pragma once

namespace zrn {

// Builds the report and sends it to the calibrator endpoint; the send's result.
int sendCalibratorReport() noexcept;

}  // namespace zrn
