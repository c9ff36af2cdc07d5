// Run-time fields of the per-cycle cabin logic; part of the cabin state (core/state.h).
// Written and read by the communication thread only, except where a field says otherwise.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

inline constexpr int kAutoCalEntries = 100;

// One analogue input collected by the automatic calibration (readings in volts).
struct AutoCalEntry {
  char name[52] = {};
  float initial = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
};

struct LogicState {
  // Automatic calibration (its two flags beside the force-feedback block gate the exports).
  bool autoCalAwaitRelease = false;  // the activation buttons are still held after the start
  AutoCalEntry autoCalTable[kAutoCalEntries];
  int autoCalCount = 0;
  // Set by close (host thread) so that a long step of the cycle ends early.
  Shared<bool> closeRequested;

  // Sounds: calendar seconds of the last start of each file, 0 when stopped.
  int64_t clutchSoundStamp = 0;
  int64_t retarderSoundStamp = 0;

  // Key emulation with a start button; times in seconds of the library clock.
  int keyStep = 0;  // 0 idle, 1 key on, 2 cranking, 3 releasing the start position
  bool keySequenceActive = false;
  double keyButtonTime = 0.0;
  double keyStepTime = 0.0;

  // Gear selection and gear lock.
  bool lockClutchPressed = false;
  bool lockSettingsTaken = false;  // lockEnabled and lockMode hold the loaded settings
  bool lockEnabled = false;
  int lockMode = 0;
  int lockState = -1;
  bool lockBlocked = false;
  float lastEngagedGear = 0.0f;
  float latchedRange = 0.0f;
  int keyboardGear = 0;
  int keyboardGearLatch = 0;
};

}  // namespace zrn
