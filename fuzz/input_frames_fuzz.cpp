// Input datagrams of every physical module type, from configured and unconfigured senders.
#include "fuzz/frames_cabin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const int kTypes[14] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15};
  return zrn::fuzz::runFrame(kTypes, data, size);
}
