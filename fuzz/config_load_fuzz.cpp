// The whole configuration load: main file and both overlays. The first two bytes split the
// rest of the input into the three files.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t mainLen = rest.size() * data[0] / 255;
  const std::size_t defaultLen = (rest.size() - mainLen) * data[1] / 255;
  const bool ok = zrn::fuzz::loadFiles(rest.substr(0, mainLen), rest.substr(mainLen, defaultLen),
                                       rest.substr(mainLen + defaultLen));
  if (ok) zrn::fuzz::checkMap();
  return 0;
}
