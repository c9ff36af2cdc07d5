/*
 * Turns raw kernel bytes and sysfs text into joystick and keyboard state, keeping nothing between
 * calls: all state lives in what the caller passes in. mapJoystickAxes must fill the slot table
 * before foldJoystickEvent is given axis events, since each is routed through it. Key events and
 * capability texts share one bitmap layout, bit code % 64 of word code / 64.
 */
#include "platform/linux/input_events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/joystick.h>

namespace zrn::platform::linuxdev {
namespace {

static_assert(sizeof(js_event) == kJoystickEventSize, "the kernel's joystick event is 8 bytes");

uint32_t scaled(int value) noexcept {
  // The s16 minimum, -32768, would otherwise give a negative sum and wrap when cast to unsigned.
  if (value < -32767) value = -32767;
  if (value > 32767) value = 32767;
  // The product can exceed 32 bits, hence int64_t; a centred 0 gives 32767.
  return static_cast<uint32_t>((static_cast<int64_t>(value) + 32767) * 65535 / 65534);
}

uint32_t hatReading(int x, int y) noexcept {
  if (y < 0) return 0;
  if (y > 0) return 18000;
  if (x > 0) return 9000;
  if (x < 0) return 27000;
  return kHatCentred;
}

}  // namespace

void mapJoystickAxes(const uint8_t* axisMap, int8_t* axisSlot) noexcept {
  const bool known = axisMap != nullptr;
  int next = 0;
  for (int n = 0; n < kJoystickAxes; ++n) {
    const int code = known ? axisMap[n] : (n < 6 ? n : n == 6 ? ABS_HAT0X : n == 7 ? ABS_HAT0Y : ABS_MAX);
    if (code == ABS_HAT0X)
      axisSlot[n] = kHatX;
    else if (code == ABS_HAT0Y)
      axisSlot[n] = kHatY;
    else if (code >= ABS_HAT0X && code <= ABS_HAT3Y)
      axisSlot[n] = kNoAxis;  // later hats
    else if ((known || n < 6) && next < 6)
      axisSlot[n] = static_cast<int8_t>(next++);
    else
      axisSlot[n] = kNoAxis;
  }
}

void foldJoystickEvent(JoystickFold& j, const unsigned char* record) noexcept {
  js_event e;
  std::memcpy(&e, record, sizeof e);
  // The kernel marks the initial state it reports after an open with this flag; those events fold
  // like live ones.
  const int type = e.type & ~JS_EVENT_INIT;
  if (type == JS_EVENT_BUTTON) {
    if (e.number >= 32) return;
    const uint32_t bit = 1u << e.number;
    j.state.buttons = e.value ? (j.state.buttons | bit) : (j.state.buttons & ~bit);
    j.state.buttonNumber = static_cast<uint32_t>(__builtin_popcount(j.state.buttons));
  } else if (type == JS_EVENT_AXIS) {
    if (e.number >= kJoystickAxes) return;
    const int8_t slot = j.axisSlot[e.number];
    if (slot == kHatX || slot == kHatY) {
      (slot == kHatX ? j.hatX : j.hatY) = e.value;
      // An event carries one hat axis, so the other's last value is needed to combine them.
      j.state.pov = hatReading(j.hatX, j.hatY);
      return;
    }
    uint32_t* axes[6] = {&j.state.x, &j.state.y, &j.state.z, &j.state.r, &j.state.u, &j.state.v};
    if (slot >= 0) *axes[slot] = scaled(e.value);
  }
}

bool foldKeyEvent(uint64_t* held, const unsigned char* record) noexcept {
  input_event e;
  std::memcpy(&e, record, sizeof e);
  // Autorepeat (value 2) also counts as held.
  if (e.type == EV_KEY && e.code < kKeyCodes) setKeyBit(held, e.code, e.value != 0);
  return e.type == EV_SYN && e.code == SYN_DROPPED;
}

void parseBitmap(const char* text, uint64_t* words, int nWords) noexcept {
  uint64_t found[64];
  int count = 0;
  const char* p = text;
  while (*p && count < 64) {
    while (*p == ' ' || *p == '\n') ++p;
    if (!*p) break;
    char* end = nullptr;
    const uint64_t w = std::strtoull(p, &end, 16);
    if (end == p) break;  // not a word: what came before is the bitmap
    found[count++] = w;
    p = end;
  }
  for (int i = 0; i < nWords; ++i) words[i] = 0;
  // The last word read is the lowest: "1 20" gives words[0] = 0x20, words[1] = 1.
  for (int i = 0; i < count && i < nWords; ++i) words[i] = found[count - 1 - i];
}

bool hasKeyboardKeys(const char* capabilityText) noexcept {
  uint64_t caps[kKeyWords];
  parseBitmap(capabilityText, caps, kKeyWords);
  return keyBit(caps, KEY_ENTER) || keyBit(caps, KEY_SPACE) || keyBit(caps, KEY_A) || keyBit(caps, KEY_KPENTER);
}

// On false, some outputs may already have been written.
bool ueventHidId(const char* text, unsigned* bus, unsigned* vendor, unsigned* product) noexcept {
  const char* id = std::strstr(text, "HID_ID=");
  return id && std::sscanf(id, "HID_ID=%x:%x:%x", bus, vendor, product) == 3;
}

}  // namespace zrn::platform::linuxdev
