// The calibrator report built from any loadable configuration with any record values: each
// slot names the signal of its place in the map's order, and the report ends where the map
// does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cabin/calibrator_link.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: how much of the rest is the configuration; the bytes after it become raw
  // values and values of the records in map order.
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t textLen = rest.size() * data[0] / 255;
  if (!zrn::fuzz::loadFiles(rest.substr(0, textLen), "", "")) return 0;
  const uint8_t* values = data + 1 + textLen;
  std::size_t left = size - 1 - textLen;
  for (auto& [key, r] : zrn::cabin.signals) {
    if (left < 8) break;
    int32_t raw;
    float value;
    std::memcpy(&raw, values, 4);
    std::memcpy(&value, values + 4, 4);
    r.rawValue = raw;
    r.value = value;
    values += 8;
    left -= 8;
  }
  const unsigned char* report = zrn::buildCalibratorReport();
  int slot = 0;
  for (auto& [key, r] : zrn::cabin.signals) {
    if (slot == 400) break;
    if (std::strncmp(reinterpret_cast<const char*>(report + slot * zrn::kNameSlot), r.name, zrn::kNameSlot) != 0) {
      std::fprintf(stderr, "report slot %d does not name %s\n", slot, r.name);
      std::abort();
    }
    ++slot;
  }
  if (slot < 400 && report[slot * zrn::kNameSlot] != 0) {
    std::fprintf(stderr, "report does not end after slot %d\n", slot);
    std::abort();
  }
  return 0;
}
