#include "cabin/pedals.h"

#include <atomic>
#include <cstring>

#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/state.h"
#include "platform/platform.h"
#include "cabin/computed_signals.h"

namespace zrn {
namespace {

constexpr char16_t kPedalName[] = u"FSDevicePedalCSP";  // compared with its terminating zero
constexpr unsigned kMaxDevices = 64;                    // the enumeration ends long before
constexpr uint32_t kTestVibrationMs = 1000;

// The pedal device and its rumble motors, kept for the life of the process (a start's
// reset does not touch them). Set on the host's thread before the workers run.
std::atomic<platform::PedalDevice*> pedalDevice{nullptr};
std::atomic<platform::PedalRumble*> pedalRumble{nullptr};

bool isPedalSet(const platform::PedalDeviceInfo& info) noexcept {
  return std::memcmp(info.name, kPedalName, sizeof kPedalName) == 0;
}

void setAndSubmit(platform::PedalRumble* r, int motor, int percent) noexcept {
  r->setMotorIntensity(motor, percent);
  r->submitToDevice();
}

}  // namespace

bool probePedals() noexcept {
  // A repeated probe lets go of the device kept earlier and clears the rumble pointer before
  // searching, so a probe that fails leaves no motors to drive.
  if (platform::PedalDevice* earlier = pedalDevice.exchange(nullptr)) earlier->release();
  pedalRumble = nullptr;
  for (unsigned index = 0; index < kMaxDevices; ++index) {
    platform::PedalDevice* device = platform::enumeratePedalDevice(index);
    if (!device) return false;
    platform::PedalDeviceInfo info;
    // Zeroed first, so a query that fills in nothing leaves an empty name, which does not match.
    std::memset(&info, 0, sizeof info);
    device->getDeviceInfo(&info);
    if (!isPedalSet(info)) {
      device->release();
      continue;
    }
    pedalDevice = device;
    uint32_t caps = 0;
    device->getDeviceCaps(&caps);
    platform::PedalRumble* rumble = nullptr;
    if ((caps & platform::kPedalCapRumble) != 0) device->queryInterface(platform::kPedalRumbleInterface, &rumble);
    // The device itself stays in pedalDevice here and is released by the next probe.
    if (!rumble) return false;  // pedals without rumble motors count as none
    pedalRumble = rumble;
    char name[sizeof kPedalName];
    for (std::size_t i = 0; i < sizeof name; ++i) name[i] = static_cast<char>(info.name[i]);
    logf("Encontrada pedalera: %s. Detectados %d motores de vibración...", name, rumble->motorCount());
    setAndSubmit(rumble, 0, 100);
    setAndSubmit(rumble, 1, 100);
    // Blocks the calling thread for the whole test before both motors are set back to 0.
    clockSleepMs(kTestVibrationMs);
    setAndSubmit(rumble, 0, 0);
    setAndSubmit(rumble, 1, 0);
    return true;
  }
  return false;
}

void driveClutchRumble() noexcept {
  // Read once, so the null check and the calls below use the same pointer.
  platform::PedalRumble* rumble = pedalRumble;
  if (!rumble || !process.pedalsFound) return;
  const float clutch = readSignal("CLUTCH");
  const bool inBand = clutch < cabin.settings.options.clutchShakerMax &&
                      clutch > cabin.settings.options.clutchShakerMin && readSignal("GEAR") != 0.0f &&
                      getValue(cabin.settings.gearLock.rpmVirtualSignal) > 0.0f;
  // Zero is submitted outside the band too; that is what stops the motors when the clutch leaves
  // it.
  const int intensity = inBand ? 100 : 0;
  const float motor = cabin.settings.options.fanatecClutchMotor;
  // Above 1 means both motors; otherwise the cast drops the fraction, so 0.9 selects motor 0 and
  // 1.0 motor 1.
  if (motor > 1.0f) {
    setAndSubmit(rumble, 0, intensity);
    setAndSubmit(rumble, 1, intensity);
  } else {
    setAndSubmit(rumble, static_cast<int>(motor), intensity);
  }
}

}  // namespace zrn
