// Texts of the device files in sysfs: key capability bitmaps (byte 0 even) and uevent
// files (byte 0 odd), read the way the keyboard and pedal backends find their devices.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/input_events.h"

namespace ld = zrn::platform::linuxdev;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The backends read at most 1023 bytes of such a file and end them with a zero.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1 < 1023 ? size - 1 : 1023);
  text = text.c_str();
  if (data[0] & 1) {
    unsigned bus = 0, vendor = 0, product = 0;
    ld::ueventHidId(text.c_str(), &bus, &vendor, &product);
    return 0;
  }
  uint64_t small[1], words[ld::kKeyWords];
  ld::parseBitmap(text.c_str(), small, 1);
  ld::parseBitmap(text.c_str(), words, ld::kKeyWords);
  // A narrower read is the lowest words of a wider one.
  if (small[0] != words[0]) {
    std::fprintf(stderr, "the lowest word depends on the width read\n");
    std::abort();
  }
  ld::hasKeyboardKeys(text.c_str());
  return 0;
}
