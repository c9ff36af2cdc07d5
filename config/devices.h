// Gear devices that do not sit on a module: the keyboard and USB gear keys and the
// two-axis gear lever. The loader writes them at start; the gear selection reads them
// on the communication thread afterwards (never written while it cycles).
// USB and keyboard mapped signals live in their signalMap records (inputType and the
// fields beside it), not here.
#pragma once
#include <cstdint>

namespace zrn {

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

extern GearDeviceSettings gearDevices;
extern GearLeverSettings gearLever;

// Button number (counted from 1) to its 32-bit mask; 0 outside 1..32.
uint32_t buttonMask(int32_t button) noexcept;
// Strict dotted IPv4 text of a unicast host, at most 14 characters (the calibrator's).
bool validCalibratorAddress(const char* text) noexcept;

void resetDeviceSettings();

}  // namespace zrn
