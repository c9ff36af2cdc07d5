// Input datagrams of VIRTUAL modules (both types), beside FAKE modules, codes without a
// layout and the last physical type, from configured and unconfigured senders.
#include "fuzz/frames_cabin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const int kTypes[14] = {16, 99, 100, -1, 6, 10, 2, 5, 7, 8, 99, 100, 0, 3};
  return zrn::fuzz::runFrame(kTypes, data, size);
}
