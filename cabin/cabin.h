// Steps of the I/O cycle that belong to the cabin behaviour, and the start-time probes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cabin/pedals.h"
#include "cabin/usb_inputs.h"

namespace zrn {

void receiveBodyTracking() noexcept;  // body-tracking datagrams on KINECT_PORT, first in the cycle
// One body-tracking datagram of n bytes into the seat and lean signals; a short one changes nothing.
void takeBodyTracking(const uint8_t* datagram, std::size_t n) noexcept;
void stepRmReset() noexcept;          // the motorbike rig's reset pulse, a step of cabinFeedbackSteps
// Once per cycle, in this order. The feedback steps (steering and clutch feel, sounds,
// rumble, the calibration shortcuts, the two-axis lever) end early while a calibration
// runs; the control steps (machine controls, key, gears, mapped signals, steering and
// brake curves) run every cycle all the same.
void cabinFeedbackSteps() noexcept;  // cabinLogicA
void cabinControlSteps() noexcept;   // cabinLogicB
void calibratorLinkStep() noexcept;  // the calibrator report, every 100 ms

// Close asks the cabin logic to end a long step early (the automatic calibration's pause);
// a start clears the request.
void interruptCabinLogic() noexcept;

}  // namespace zrn
