// The two lifetimes of the state every floor shares. `process` lives from load to exit and
// no start or close resets it; `cabin` belongs to one configured cabin and each start
// renews it before the load. Floors above keep their own state the same way, beside their
// code (link/link_state.h, cabin/cabin_state.h); run/ renews all the cabin parts together.
#pragma once
#include <cstdint>
#include <memory>

#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/records.h"
#include "core/shared.h"
#include "core/watchdog_state.h"

namespace zrn {

struct ProcessState {
  Shared<bool> logCreated;
  char configPath[1000] = {};
  char defaultConfigPath[1000] = {};
  char localConfigPath[1000] = {};
  char logFileName[64] = {};
  Shared<bool> pedalsFound;  // probed once, at the first start
  // Last socket error of a worker or of discovery. Zeroed by each start; kept here, out
  // of the renewed cabin, because getLastCommError_ZRNTelvo reads it without the gate.
  Shared<int32_t> lastCommError;

  // The host may set the steering and motion parameters before the first start or between
  // a close and the next start: the first frames then carry them.
  FfbBlock ffb;
  Shared<float> vehicleSpeedRaw;  // last first argument of FFB_updateDynamicParameters
  MotionBlock motion;
  BikeMotionBlock bikeMotion;
  RumbleEffect rumbleEffects[10];
};

struct CabinState {
  SignalMap signals;
  ModuleRecord modules[kMaxModules];
  Shared<int32_t> moduleCount;
  // Datagrams that neither byte 1 nor the sender tie to a declared module.
  Shared<uint64_t> unattributedDatagrams;
  NameTables names;        // what the loader wrote, "END" elsewhere
  CabinSettings settings;  // every setting the loader reads

  Shared<int32_t> joystickCount;
  Shared<bool> joystickPresent[6];
  Shared<uint8_t> moduleParameter[2];
  // The automatic calibration holds the force-feedback block while set. A latch of the
  // cabin that set it: a start must not leave the next cabin's wheel taken away.
  Shared<bool> autoCalBusy;
  Shared<bool> autoCalActive;
  WatchdogState watchdog;  // the host watchdog's stamp and safe state
};

extern ProcessState process;
extern CabinState cabin;

// Back to the default value where it lies: no temporary (the module records are a quarter
// megabyte, host threads have small stacks) and no copy (some members are atomics).
template <class T>
void renew(T& x) noexcept {
  std::destroy_at(&x);
  std::construct_at(&x);
}

}  // namespace zrn
