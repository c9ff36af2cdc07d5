/*
 * Holds the shared force-feedback and motion state, and reads or writes the platform status in one
 * of two motion blocks, chosen by the rmBike setting anew on each call.
 */
#include "config/settings.h"
#include "link/ffb.h"
#include "link/motion.h"

namespace zrn {

FfbBlock ffbBlock;
Shared<float> vehicleSpeedRaw;
Shared<bool> autoCalBusy;
Shared<bool> autoCalActive;

MotionBlock motionBlock;
BikeMotionBlock bikeMotionBlock;
RumbleEffect rumbleEffectTable[10];
uint8_t motionCommand[8];

int32_t platformStatus() noexcept {
  return rmBikeSettings.rmBike ? bikeMotionBlock.platformStatus.load() : motionBlock.platformStatus.load();
}

void setPlatformStatus(int32_t v) noexcept {
  if (rmBikeSettings.rmBike)
    bikeMotionBlock.platformStatus = v;
  else
    motionBlock.platformStatus = v;
}

}  // namespace zrn
