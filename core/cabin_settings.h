// The settings of one cabin: operating options (OTHER_SETTINGS), feature settings and the
// gear devices. config/ reads them at each start; core, link and cabin read them. Only the
// loader writes them, except the fields the force-feedback exports share (current strength
// and speed), which are Shared<> for that reason.
#pragma once
#include <cstdint>
#include <string>

#include "core/joystick_binding.h"
#include "core/shared.h"

namespace zrn {

// OTHER_SETTINGS. The first six are read on other threads too (the log, the cycle).
struct OptionSettings {
  Shared<bool> usbEnabled;
  Shared<bool> debugMode;
  Shared<int32_t> commMode{1};
  Shared<int32_t> commDelay{1};
  Shared<bool> forcedMode;
  char zazoName[20] = {};
  bool monitorComActivated = false;
  bool lowCpuWait = false;  // LOW_CPU_WAIT: the cycle's waits sleep and spin only their end
  int32_t diagnosticsPort = 0;  // DIAGNOSTICS_PORT: UDP port of the diagnostics channel, 0 off
  char diagnosticsAddress[16] = "127.0.0.1";  // DIAGNOSTICS_ADDRESS: the address it listens on
  char diagnosticsToken[65] = "";  // DIAGNOSTICS_TOKEN: what viewers beyond this PC must give
  char monitorComPort[24] = "COM1";
  float calibrationDeadZone = 0.05f;      // DEAD_ZONE_FOR_CALIBRATION
  float calibrationMinRange = 0.25f;      // MIN_RANGE_FOR_CALIBRATION
  char calibActivationSignal1[12] = "ESPLEFT";
  char calibActivationSignal2[12] = "ESPSEL";
  char calibActivationSignal3[12] = "CLAXON";
  bool mitMode = false;
  bool keyWithButton = false;
  char keyWithButtonSignal[50] = "KEY";
  bool clutchShaker = false;
  float clutchShakerMin = 0.4f;
  float clutchShakerMax = 0.6f;
  float clutchShakerGas = 0.5f;
  float fanatecBrakeMotor = 0.0f;
  float fanatecClutchMotor = 2.0f;
  bool brakeRetarder = false;
  float brakeRetarderWidth = 0.5f;
  bool brakeRetarderSound = false;
  bool koldrumLiteHack = false;
  bool parabolicBrake = true;
  char brakeSignal[50] = "BRAKE_HW";
  char brakeVirtualSignal[50] = "BRAKE";
  bool rafagasBypass = true;
  float histeresis = 0.0f;
  bool nonLinealAI = false;
  float offsetVoltage = 0.0f;
  float spanVoltage = 5.0f;
  bool gasBrakeCombinedPedals = false;
  char gasBrakeCombinedSignal[50] = "BRAKE_GAS";
  bool hackVeskan = false;
  bool hackReziziv = false;
  float catSteeringForce = 1.0f;
  bool manetasFake = false;
  bool catSteeringActivated = false;
  int32_t catSteeringFeedbackMode = 0;
};

struct FfbSettings {
  Shared<float> strength{0.5f};  // current strength 0..1 (FFB_STRONGNESS, FFB_setStrongness)
  Shared<float> speed{0.5f};     // current speed 0..1 (FFB_SPEED, FFB_setSpeed)
  bool enabled = false;
  bool smartDeadzoneEnabled = true;
  char signalName[50] = "WHEEL_HW";
  char virtualSignalName[50] = "WHEEL";
  float voltageRunForCalibration = 7.0f;
  bool adaptativeWheelWithSpeed = true;
  float adaptativeWheelMultiplier = 0.0f;
};

struct GearLockSettings {
  bool lockEnabled = false;
  int32_t lockMode = 0;
  char clutchSignal[12] = "CLUTCH";
  float clutchValueForActivation = 0.5f;
  char activationSignal[12] = "GLOCK";
  char activationVirtualSignal[12] = "GLOCKV";
  bool inverted = false;
  char lockModeSignal0[12] = "LOCKMOD0";
  char lockModeSignal1[12] = "LOCKMOD1";
  char lockedSensorSignal[12] = "LOCKSENS";
  char rpmVirtualSignal[12] = "RPM_NORM";
  float rpmGearUpUnlockUpRatio = 1.0f;
  float rpmGearUpUnlockDownRatio = 0.3f;
  float rpmGearDownUnlockUpRatio = 1.0f;
  float rpmGearDownUnlockDownRatio = 0.4f;
  char gearEngagedVirtualSignal[16] = "GEARIN";
  float gearEngagedZone = 0.2f;
  char gamaSignal[12] = "GAMASW_HW";
  char splitterSignal[12] = "GEARSW_HW";
  char splitterVirtualSignal[12] = "GEARSW_M";
  char gamaVirtualSignal[16] = "GAMASW";
};

struct ClutchFeedbackSettings {
  bool enabled = false;
  float begin = 0.3f;
  float finish = 0.6f;
  float maxWidth = 0.2f;
  float minIntensity = 0.5f;
  float maxIntensity = 1.0f;
  float gasBlockGasValueForMaxSensation = 0.4f;
  float gasBlockIntensityMultiplier = 0.3f;
  float speedBlockSpeedValueForMaxSensation = 0.01f;
  float speedBlockIntensityMultiplier = 0.3f;
  float intensityMultiplier = 1.0f;
  char clutchSignal[12] = "CLUTCH";
  char gasSignal[12] = "GAS";
  char feedbackSignal[12] = "CLUTCH_F";
};

struct MotionSettings {
  bool permutedAxisXY = false;
  bool xAxisInverted = false;
  bool yAxisInverted = false;
  int32_t optimizationType = 0;
  int32_t motionType = 1;
  float baseSpeed = 0.5f;
  float baseParFrontal = 0.5f;
  float baseParLateral = 0.5f;
  float baseAccelerationCurve = 0.15f;
  float axisLimits[6] = {};  // AXIS0 bottom, AXIS0 top, AXIS1 bottom, AXIS1 top, AXIS2 bottom, AXIS2 top
  bool zAxisIgnored = false;
};

struct MotorbikeSettings {
  float maxInclination = 0.0f;
  float inclinationForceForSteering = 0.0f;
  float rearBrakeArtificialDrift = 0.0f;
  float deltaSeatCalibration = 1.5f;
  float deltaForSteerOffset = 0.0f;
  bool kinectModeMotorbike = false;
  int32_t kinectModeType = 0;
  int32_t kinectPort = 7777;
};

struct RmBikeSettings {
  Shared<bool> rmBike;  // RM_BIKE: selects the bike motion block and frame type 8 layout
  float rmBikeDesviation = 0.0f;
  float rmSteeringDesviation = 0.0f;
  char rmSteerSignal[12] = "STEER";
  char rmResetButtonSignal[24] = "RESETBUTTON";
};

struct CalibratorSettings {
  char ip[16] = "127.0.0.1";  // CALIBRATOR_CONFIGURATION IP: the calibrator tool's address
};

// Positions in GearDeviceSettings::gearMask.
enum GearMaskIndex : int { kGear1 = 0, kGear2, kGear3, kGear4, kGear5, kGear6, kGearR, kGearMaskCount };

// USB_KEY_MAPPED_SIGNALS: keyboard gear and USB gear lever.
struct GearDeviceSettings {
  bool keyboardGear = false;                 // KEYBOARD_GEAR
  char keyboardGearSignal[16] = "GEAR";      // KEYBOARD_GEAR_SIGNALNAME
  int32_t keyForGearUp = 38;                 // KEY_FOR_GEARUP (virtual-key code)
  int32_t keyForGearDown = 40;               // KEY_FOR_GEARDOWN
  int32_t keyForGearNeutral = 39;            // KEY_FOR_GEARNEUTRAL
  bool usbGear = false;                      // USB_GEAR
  int32_t usbGearType = 0;                   // USB_GEAR_TYPE: 0 plain, 1 range and splitter box
  char usbGearSignal[16] = "GEAR";           // USB_GEAR_SIGNALNAME
  int32_t gearUsbId = 0;                     // GEAR_USB_ID: joystick number of the shifter
  // GEAR1..GEAR6, GEARR as button masks (button n gives bit n - 1; outside 1..32 gives 0).
  // The defaults are the masks of the default button numbers 1, 2, 4, 8, 16, 32 and 64.
  uint32_t gearMask[kGearMaskCount] = {1u << 0, 1u << 1, 1u << 3, 1u << 7, 1u << 15, 1u << 31, 0u};
  char gamaSignal[16] = "GAMA_HW";           // GAMA_SIGNALNAME
  char splitterSignal[12] = "SPLITTER_HW";   // SPLITTER_SIGNALNAME
};

// GEAR2AXIS_SETTINGS, lever keys (the lock and shift keys are in GearLockSettings).
struct GearLeverSettings {
  bool gear = false;              // GEAR: gear from the two-axis lever
  int32_t gearType = 0;           // GEAR_TYPE
  char gearName[12] = "GEAR";     // GEAR_NAME
  char gearXSignal[12] = "GEARX"; // GEARX_SIGNALNAME
  char gearYSignal[12] = "GEARY"; // GEARY_SIGNALNAME
  float xNeutralZone = 0.2f;      // GEARX_NEUTRALZONE
  float yNeutralZone = 0.2f;      // GEARY_NEUTRALZONE
  float xR = 0.0f;                // GEARX_R
  float x1 = 0.2f;                // GEARX_1
  float x3 = 0.6f;                // GEARX_3
  float x5 = 0.8f;                // GEARX_5
  float x7 = 1.0f;                // GEARX_7
};

// The host watchdog (OTHER_SETTINGS): off while the timeout is 0.
struct WatchdogSettings {
  int32_t hostTimeoutMs = 0;   // HOST_TIMEOUT: ms without a host write before the safe state
  int32_t ffbRampMs = 500;     // HOST_TIMEOUT_FFB_RAMP: strength ramp to 0, then the force off
  int32_t motionCommand = -1;  // HOST_TIMEOUT_MOTION_COMMAND: code sent on entry; -1 none
  std::string safeValues;      // HOST_TIMEOUT_SAFE_VALUES: "NAME:value,..."; other outputs 0
};

// Joysticks that come and go (OTHER_SETTINGS).
struct UsbDeviceSettings {
  bool vanishedReleased = false;  // USB_VANISHED_RELEASED: a lost joystick reads released and centred
  JoystickBinding bindings[6];    // JOYSTICK0_DEVICE..JOYSTICK5_DEVICE: unset, plug order
};

// Every setting of the cabin, reset by one assignment at each start (core/state.h).
// Every setting of the cabin; each start renews them with the cabin (core/state.h).
struct CabinSettings {
  OptionSettings options;
  CalibratorSettings calibrator;
  FfbSettings ffb;
  GearLockSettings gearLock;
  ClutchFeedbackSettings clutchFeedback;
  MotionSettings motion;
  MotorbikeSettings motorbike;
  RmBikeSettings rmBike;
  GearDeviceSettings gearDevices;
  GearLeverSettings gearLever;
  WatchdogSettings watchdog;
  UsbDeviceSettings usbDevices;
};

}  // namespace zrn
