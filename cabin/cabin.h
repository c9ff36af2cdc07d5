// Steps of the I/O cycle that belong to the cabin behaviour, and the start-time probes.
#pragma once

#include "cabin/pedals.h"
#include "cabin/usb_inputs.h"

namespace zrn {

void receiveBodyTracking() noexcept;
void cabinLogicA() noexcept;  // then cabinLogicB, once per cycle
void cabinLogicB() noexcept;
void calibratorLinkStep() noexcept;  // the calibrator report, every 100 ms
void stepRmReset() noexcept;         // the motorbike rig's reset pulse, a step of cabinLogicA

// Close asks the cabin logic to end a long step early (the automatic calibration's pause);
// a start clears the request.
void interruptCabinLogic() noexcept;

}  // namespace zrn
