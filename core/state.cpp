#include "core/state.h"

#include <memory>

namespace zrn {

// Defined before the process state, so destroyed after it.
Cabin cabin;
ProcessState process;

SignalMap& signalMap = cabin.records.signalMap;
ModuleRecord (&moduleTable)[kMaxModules] = cabin.records.moduleTable;
Shared<int32_t>& moduleCount = cabin.records.moduleCount;
int32_t& modulePort = cabin.records.modulePort;
Shared<uint64_t>& unattributedDatagrams = cabin.records.unattributedDatagrams;
char (&channelNames)[kMaxModules][kChannelKinds][kChannelsPerKind][kNameSlot] = cabin.names.channelNames;
char (&listNames)[kMaxModules][kListKinds][kListChannels][kNameSlot] = cabin.names.listNames;
LibraryState& lib = process.lib;

OptionSettings& options = cabin.settings.options;
CalibratorSettings& calibratorSettings = cabin.settings.calibratorSettings;
FfbSettings& ffbSettings = cabin.settings.ffbSettings;
GearLockSettings& gearLockSettings = cabin.settings.gearLockSettings;
ClutchFeedbackSettings& clutchFeedback = cabin.settings.clutchFeedback;
MotionSettings& motionSettings = cabin.settings.motionSettings;
MotorbikeSettings& motorbikeSettings = cabin.settings.motorbikeSettings;
RmBikeSettings& rmBikeSettings = cabin.settings.rmBikeSettings;
GearDeviceSettings& gearDevices = cabin.settings.gearDevices;
GearLeverSettings& gearLever = cabin.settings.gearLever;

FfbBlock& ffbBlock = cabin.blocks.ffbBlock;
Shared<float>& vehicleSpeedRaw = cabin.blocks.vehicleSpeedRaw;
Shared<bool>& autoCalBusy = cabin.blocks.autoCalBusy;
Shared<bool>& autoCalActive = cabin.blocks.autoCalActive;
MotionBlock& motionBlock = cabin.blocks.motionBlock;
BikeMotionBlock& bikeMotionBlock = cabin.blocks.bikeMotionBlock;
RumbleEffect (&rumbleEffectTable)[10] = cabin.blocks.rumbleEffectTable;
uint8_t (&motionCommand)[8] = cabin.blocks.motionCommand;

Shared<int32_t>& rmResetState = cabin.link.rmResetState;
Shared<double>& rmResetTime = cabin.link.rmResetTime;

SocketSet& sockets = process.sockets;

namespace {

// Back to the default value where it lies: no temporary (the name tables and slots are
// megabytes, host threads have small stacks) and no copy (some members are atomics).
template <class T>
void renew(T& x) noexcept {
  std::destroy_at(&x);
  std::construct_at(&x);
}

}  // namespace

void resetCabin() noexcept {
  renew(cabin);
  static_cast<LibraryOptions&>(lib) = LibraryOptions{};
  static_cast<LibraryCabin&>(lib) = LibraryCabin{};
}

}  // namespace zrn
