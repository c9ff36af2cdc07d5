// The pure decoding behind the Linux joystick, keyboard and pedal backends: kernel event
// records folded into a state, sysfs texts read into numbers. Nothing here touches a file,
// so the fuzz targets and tests reach every decoder with plain bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <linux/input.h>

#include "platform/platform.h"

namespace zrn::platform::linuxdev {

// ---- joysticks (struct js_event, 8 bytes) ----
inline constexpr int8_t kNoAxis = -1, kHatX = -2, kHatY = -3;
inline constexpr int kJoystickAxes = 64;  // kernel axis numbers read
inline constexpr std::size_t kJoystickEventSize = 8;

struct JoystickFold {
  JoystickState state;
  int hatX = 0, hatY = 0;
  int8_t axisSlot[kJoystickAxes] = {};  // per kernel axis number: 0..5 X..V, or kNoAxis/kHatX/kHatY
};

// Which kernel axis feeds which part of the state. axisMap: the ABS_CNT codes of the
// device's axis-map query, or nullptr when the device does not answer it.
void mapJoystickAxes(const uint8_t* axisMap, int8_t* axisSlot) noexcept;
// Folds one 8-byte event record into the state.
void foldJoystickEvent(JoystickFold& j, const unsigned char* record) noexcept;

// ---- keyboards (struct input_event) ----
inline constexpr int kKeyCodes = KEY_MAX + 1;
inline constexpr int kKeyWords = (kKeyCodes + 63) / 64;

inline bool keyBit(const uint64_t* words, int code) noexcept { return (words[code / 64] >> (code % 64)) & 1u; }
inline void setKeyBit(uint64_t* words, int code, bool on) noexcept {
  const uint64_t m = uint64_t{1} << (code % 64);
  words[code / 64] = on ? (words[code / 64] | m) : (words[code / 64] & ~m);
}
// Folds one input_event record into the held keys; true when it says the kernel dropped
// events (the held keys must then be asked for again).
bool foldKeyEvent(uint64_t* held, const unsigned char* record) noexcept;

// ---- sysfs texts ----
// A capability bitmap: hexadecimal words separated by blanks, the highest word first; a
// 64-bit kernel's words hold 64 bits. Words beyond nWords are dropped.
void parseBitmap(const char* text, uint64_t* words, int nWords) noexcept;
// True when a key capability bitmap has the keys of a keyboard (Enter, Space, A or keypad
// Enter).
bool hasKeyboardKeys(const char* capabilityText) noexcept;
// The USB ids of a device's uevent text (its HID_ID=bus:vendor:product line).
bool ueventHidId(const char* text, unsigned* bus, unsigned* vendor, unsigned* product) noexcept;

}  // namespace zrn::platform::linuxdev
