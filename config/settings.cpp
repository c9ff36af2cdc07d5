#include "config/settings.h"

#include "config/devices.h"

namespace zrn {

OptionSettings options;
CalibratorSettings calibratorSettings;
FfbSettings ffbSettings;
GearLockSettings gearLockSettings;
ClutchFeedbackSettings clutchFeedback;
MotionSettings motionSettings;
MotorbikeSettings motorbikeSettings;
RmBikeSettings rmBikeSettings;

void resetSettings() {
  options = OptionSettings{};
  calibratorSettings = CalibratorSettings{};
  ffbSettings = FfbSettings{};
  gearLockSettings = GearLockSettings{};
  clutchFeedback = ClutchFeedbackSettings{};
  motionSettings = MotionSettings{};
  motorbikeSettings = MotorbikeSettings{};
  rmBikeSettings = RmBikeSettings{};
  resetDeviceSettings();
}

}  // namespace zrn
