// The declaration rewrite: any loadable configuration, an analogue or digital calibration
// of one of its signals with any values, then the file loaded again. The rewritten file
// must load, and where it changed, hold what the calibration applied.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/input_calibration.h"
#include "core/cabin_settings.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string fileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Applied {
  float minValue, maxValue;
  int behaviour;
};

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "%s: %s\n", what, name);
  std::abort();
}

}  // namespace

// Bytes 0-11: bit 0 of byte 0 analogue or digital, byte 1 the signal, 2-9 two voltages,
// 10 the behaviour, 11 the dead zone; the rest is the main configuration file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 12), size - 12);
  if (!zrn::fuzz::loadFiles(text, "", "")) return 0;
  const bool analogue = (data[0] & 1) == 0;
  std::vector<std::string> names;
  for (auto& [key, r] : zrn::cabin.signals) {
    const int type = r.signalType;
    if (r.inputType != 0 || zrn::equalsIgnoreCase(r.name, zrn::cabin.settings.ffb.signalName))
      continue;  // no steering drive
    if (analogue ? type == zrn::kAI : (type == zrn::kBI || type == zrn::kBO)) names.push_back(r.name);
  }
  if (names.empty()) return 0;
  const std::string name = names[data[1] % names.size()];
  float first, second;
  std::memcpy(&first, data + 2, 4);
  std::memcpy(&second, data + 6, 4);
  const std::string before = fileBytes(zrn::process.configPath);
  const int result = analogue ? zrn::setCalibration2(name.c_str(), first, second, data[10] % 6 - 1, data[11])
                              : zrn::setCalibrationDigitalSignal(name.c_str(), data[10] % 4 - 1);
  if (result < -2 || result > 1) fail("calibration result out of range", name.c_str());
  const zrn::SignalRecord* live = zrn::cabin.signals.find(name);
  if (!live) fail("calibrated signal left the map", name.c_str());
  const Applied applied{live->minValue, live->maxValue, live->behaviour};
  const bool changed = fileBytes(zrn::process.configPath) != before;
  if (changed && result != 1) fail("file changed by a calibration that did not succeed", name.c_str());

  zrn::cabin.signals.clear();
  bool reloaded = false;
  try {
    reloaded = zrn::loadConfiguration();
  } catch (...) {
  }
  if (!reloaded) fail("the rewritten configuration does not load", name.c_str());
  if (!changed) return 0;
  const zrn::SignalRecord* again = zrn::cabin.signals.find(name);
  if (!again) fail("calibrated signal missing after the reload", name.c_str());
  if (again->behaviour != applied.behaviour) fail("behaviour not as applied", name.c_str());
  if (analogue) {
    // Written with six decimals.
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * (1.0f + std::fabs(b)); };
    if (!near(again->minValue, applied.minValue) || !near(again->maxValue, applied.maxValue))
      fail("range not as applied", name.c_str());
  }
  return 0;
}
