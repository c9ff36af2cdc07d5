// The state only cabin/ uses. LogicProcess lives for the process: the key emulation and
// the automatic calibration's table survive close and start, and the calibrator report's
// buffer is never cleared. LogicCabin belongs to one cabin and each start renews it
// (run/lifecycle.cpp). Written and read by the communication thread only, except where a
// field says otherwise.
#pragma once
#include <cstdint>

#include "core/devices.h"
#include "core/records.h"
#include "core/shared.h"

namespace zrn {

inline constexpr int kAutoCalEntries = 100;
inline constexpr int kCalibratorReportSize = 23200;

// One analogue input collected by the automatic calibration (readings in volts).
struct AutoCalEntry {
  char name[52] = {};
  float initial = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
};

struct LogicProcess {
  // Automatic calibration: a new calibration rebuilds them, close does not clear them.
  AutoCalEntry autoCalTable[kAutoCalEntries];
  int autoCalCount = 0;

  // Key emulation with a start button; times in seconds of the library clock. A start
  // sequence once begun runs to its end, across a close and a start.
  int keyStep = 0;  // 0 idle, 1 key on, 2 cranking, 3 releasing the start position
  bool keySequenceActive = false;
  double keyButtonTime = 0.0;
  double keyStepTime = 0.0;

  // The calibrator report (calibrator thread); slots after the end marker keep what
  // earlier reports left there.
  uint8_t calibratorReport[kCalibratorReportSize] = {};
};

// The USB joystick, keyboard and pedal inputs.
struct UsbInputState {
  JoystickEntry joystickTable[kJoysticks];
  bool joystickFailing[kJoysticks] = {};  // the last read of that joystick failed
  bool warnedJoystickId = false;          // a mapping named a joystick beyond the table
  bool warnedButton = false;              // a mapping named a button beyond the 32-bit word
  bool warnedAxisRange = false;           // an axis read beyond its configured full scale
  // Which platform joystick each index reads (-1 none): plug order unless bound.
  int position[kJoysticks] = {0, 1, 2, 3, 4, 5};
  unsigned changesSeen = 0;  // the platform's device changes already followed
  // Last binding line and last loss line per index: a chattering connector logs once a second.
  double lineMs[kJoysticks] = {-1e18, -1e18, -1e18, -1e18, -1e18, -1e18};
  double lostLineMs[kJoysticks] = {-1e18, -1e18, -1e18, -1e18, -1e18, -1e18};
};

struct LogicCabin {
  bool autoCalAwaitRelease = false;  // the activation buttons are still held after the start
  // Set by close (host thread) so that a long step of the cycle ends early.
  Shared<bool> closeRequested;

  // Sounds: calendar seconds of the last start of each file, 0 when stopped.
  int64_t clutchSoundStamp = 0;
  int64_t retarderSoundStamp = 0;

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

  UsbInputState usb;
};

extern LogicProcess logicProcess;
extern LogicCabin logicCabin;

}  // namespace zrn
