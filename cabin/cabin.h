// Steps of the I/O cycle that belong to the cabin behaviour, and the start-time probes.
#pragma once

#include "cabin/pedals.h"
#include "cabin/usb_inputs.h"

namespace zrn {

void receiveBodyTracking() noexcept;
void cabinLogicA() noexcept;
void cabinLogicB() noexcept;
void calibratorLinkStep() noexcept;  // the calibrator report, every 100 ms

}  // namespace zrn
