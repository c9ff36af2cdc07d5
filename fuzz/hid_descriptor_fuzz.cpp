// HID report descriptors as a wheel base's sysfs file or the Windows HID parser hands them
// over, walked for the output report of the pedals' rumble motors.
#include <cstdio>
#include <cstdlib>

#include "platform/common/pedals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t id = 0xEE;
  const bool found = zrn::platform::pedals::findRumbleReport(data, size, &id);
  if (!found && id != 0xEE) {
    std::fprintf(stderr, "a report id written although none was found\n");
    std::abort();
  }
  return 0;
}
