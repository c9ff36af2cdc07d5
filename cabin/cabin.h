// Steps of the I/O cycle that belong to the cabin behaviour, and the start-time probes.
#pragma once

namespace zrn {

void receiveBodyTracking() noexcept;
void readJoysticks() noexcept;
void cabinLogicA() noexcept;  // then cabinLogicB, once per cycle
void cabinLogicB() noexcept;
void calibratorLinkStep() noexcept;  // the calibrator report, every 100 ms
bool probePedals() noexcept;         // Fanatec pedals with rumble motors present

// Steps of the cabin logic kept with the devices they serve.
void stepRmReset() noexcept;            // the motorbike rig's reset pulse, every cycle
void driveClutchRumble() noexcept;      // pedal rumble from the clutch, when pedals were found
void evaluateMappedSignals() noexcept;  // USB and keyboard mapped signals

// Close asks the cabin logic to end a long step early (the automatic calibration's pause);
// a start clears the request.
void interruptCabinLogic() noexcept;

}  // namespace zrn
