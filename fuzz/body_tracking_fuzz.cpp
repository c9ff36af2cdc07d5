// Body-tracking datagrams into the seat and lean signals. Byte 0 picks what each of the six
// signals is in the cabin (a virtual signal, or an output of each kind, or free); the rest
// is the datagram.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cabin/cabin.h"
#include "core/state.h"

namespace {

const char* const kNames[] = {"RWEIGHT", "LWEIGHT", "KINECT_BODY_LEAN", "KINECT_BODY_FOUND", "KINECT_BODY_POS",
                              "KINECT_DEVICE_FOUND"};
const int kTypes[] = {zrn::kVirtual, zrn::kBO, zrn::kPWM, zrn::kRELAY, zrn::kFree};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  zrn::cabin.signals.clear();
  unsigned pick = data[0];
  for (const char* n : kNames) {
    zrn::SignalRecord* r = zrn::cabin.signals.insert(n);
    r->signalType = kTypes[pick % 5];
    r->pwmScale = 0.5f;
    pick /= 5;
  }
  zrn::takeBodyTracking(data + 1, size - 1);
  if (size - 1 < 20) return 0;
  float lean;
  std::memcpy(&lean, data + 1 + 12, 4);  // little-endian, as the wire
  const zrn::SignalRecord* r = zrn::cabin.signals.find("KINECT_BODY_LEAN");
  const float got = r->value;
  if (r->signalType == zrn::kVirtual && !(got == lean || (std::isnan(got) && std::isnan(lean)))) {
    std::fprintf(stderr, "the lean reads %g, the datagram said %g\n", static_cast<double>(got), static_cast<double>(lean));
    std::abort();
  }
  return 0;
}
