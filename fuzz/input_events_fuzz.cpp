// Joystick and keyboard event records as the kernel's device files deliver them, folded
// into the state the host reads. Byte 0 picks the device: even a joystick (bit 1: the
// device answers the axis-map query, whose 64 codes come next), odd a keyboard; the rest
// is a run of records.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/input_events.h"

namespace ld = zrn::platform::linuxdev;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void joystick(const uint8_t* data, std::size_t size, bool mapped) {
  ld::JoystickFold j;
  uint8_t map[ABS_CNT] = {};
  if (mapped) {
    const std::size_t n = size < sizeof map ? size : sizeof map;
    std::memcpy(map, data, n);
    data += n;
    size -= n;
  }
  ld::mapJoystickAxes(mapped ? map : nullptr, j.axisSlot);
  bool used[6] = {};
  for (int8_t slot : j.axisSlot) {
    if (slot < ld::kHatY || slot > 5) fail("axis slot out of range");
    if (slot >= 0 && used[slot]) fail("two kernel axes feed one axis");
    if (slot >= 0) used[slot] = true;
  }
  for (; size >= ld::kJoystickEventSize; data += ld::kJoystickEventSize, size -= ld::kJoystickEventSize) {
    ld::foldJoystickEvent(j, data);
    const zrn::platform::JoystickState& s = j.state;
    for (uint32_t a : {s.x, s.y, s.z, s.r, s.u, s.v})
      if (a > 65535) fail("axis beyond 65535");
    if (s.pov != 0 && s.pov != 9000 && s.pov != 18000 && s.pov != 27000 && s.pov != zrn::platform::kHatCentred)
      fail("hat reading that is no direction");
    if (s.buttonNumber != static_cast<uint32_t>(__builtin_popcount(s.buttons))) fail("button number and buttons disagree");
  }
}

void keyboard(const uint8_t* data, std::size_t size) {
  uint64_t held[ld::kKeyWords] = {};
  uint64_t pressed[ld::kKeyWords] = {};  // codes some event pressed
  for (; size >= sizeof(input_event); data += sizeof(input_event), size -= sizeof(input_event)) {
    input_event e;
    std::memcpy(&e, data, sizeof e);
    const bool dropped = ld::foldKeyEvent(held, data);
    if (dropped != (e.type == EV_SYN && e.code == SYN_DROPPED)) fail("dropped events not told");
    if (e.type == EV_KEY && e.code < ld::kKeyCodes && e.value != 0) ld::setKeyBit(pressed, e.code, true);
    if (e.type == EV_KEY && e.code < ld::kKeyCodes && ld::keyBit(held, e.code) != (e.value != 0))
      fail("key state is not its last event's");
  }
  for (int w = 0; w < ld::kKeyWords; ++w)
    if (held[w] & ~pressed[w]) fail("a key held that no event pressed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    keyboard(data + 1, size - 1);
  else
    joystick(data + 1, size - 1, (data[0] & 2) != 0);
  return 0;
}
