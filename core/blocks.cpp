/*
 * Reads and writes the platform status in the motion block that rmBike selects at each call; the
 * other block's status stays untouched.
 */
#include "core/blocks.h"

#include "core/cabin_settings.h"
#include "core/state.h"

namespace zrn {

int32_t platformStatus() noexcept {
  return cabin.settings.rmBike.rmBike ? process.bikeMotion.platformStatus.load() : process.motion.platformStatus.load();
}

void setPlatformStatus(int32_t v) noexcept {
  if (cabin.settings.rmBike.rmBike)
    process.bikeMotion.platformStatus = v;
  else
    process.motion.platformStatus = v;
}

}  // namespace zrn
