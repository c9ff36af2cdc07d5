#include "core/blocks.h"

#include "core/settings.h"

namespace zrn {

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
