// Loading the largest configuration the loader accepts, with and without the log, beside
// reading its bytes from the file; the load of growing cabins; the INI reader alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/loader.h"
#include "config/profile.h"
#include "core/records.h"
#include "core/state.h"
#include "run/lifecycle.h"
#include "largest_cabin.h"
#include "platform/platform.h"

namespace {

namespace zb = zrn::bench;

// The overlay files as a site has them: OTHER_SETTINGS, most of them as in the main file.
std::string overlayFile() {
  static const char* const kKeys[] = {
      "DEBUG_MODE=false", "MONITOR_COM_ACTIVATED=false", "MONITOR_COM_PORT=COM2", "ZAZO_NAME=BANCO",
      "COMM_DELAY=2", "COMM_MODE=1", "FORCED_MODE=true", "DEAD_ZONE_FOR_CALIBRATION=0.06",
      "MIN_RANGE_FOR_CALIBRATION=0.3", "CALIBMODE_ACTIVATION_SIGNALNAME1=ESPLEFT", "USB_ENABLED=true",
      "KEY_WITH_BUTTON=true", "CLUTCH_SHAKER=true", "CLUTCH_SHAKER_MIN=0.45", "BRAKE_RETARDER_WIDTH=0.4",
      "HISTERESIS=0.01"};
  std::ostringstream s;
  s << "[OTHER_SETTINGS]\r\n";
  for (const char* k : kKeys) s << k << "\r\n";
  return s.str();
}

struct Files {
  zb::CabinFolder folder;
  explicit Files(double share, bool logged) : folder(zb::largestCabinText(share)) {
    folder.write("default.ini", overlayFile());
    folder.write("local.ini", overlayFile());
    zb::useFolder(folder, logged);
  }
  ~Files() {
    zb::stopLogging();
    zrn::resetCabin();
  }
};

bool loadOnce() {
  zrn::cabin.signals.clear();
  return zrn::loadConfiguration();
}

using zb::nowUs;

// Reads the whole file as the load's first step must, into a buffer of its size.
std::size_t readFile(const std::string& path, std::vector<char>& buf) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  return n;
}

// The load of the largest cabin and the read of its main file in turn; medians. Target:
// the load with the log written at most 1 ms (the read is printed beside it, with the ratio).
void loadAgainstRead(benchmark::State& state, bool logged) {
  Files files(1.0, logged);
  std::vector<char> buf(files.folder.mainSize());
  std::vector<double> load, read;
  for (auto _ : state) {
    const double t0 = nowUs();
    if (!loadOnce()) return state.SkipWithError("load failed");
    const double t1 = nowUs();
    if (readFile(files.folder.path("main.ini"), buf) != buf.size()) return state.SkipWithError("read failed");
    const double t2 = nowUs();
    load.push_back(t1 - t0);
    read.push_back(t2 - t1);
  }
  state.counters["signals"] = static_cast<double>(zrn::cabin.signals.size());
  state.counters["bytes"] = static_cast<double>(buf.size());
  state.counters["read_ms"] = zb::median(read) / 1000.0;
  state.counters["ratio_to_read"] = zb::median(load) / zb::median(read);
  if (logged)
    zb::expectAtMost(state, "BM_LoadLargestLogged", "load_ms", zb::median(load) / 1000.0, 1.0);
  else
    state.counters["load_ms"] = zb::median(load) / 1000.0;
}

void BM_LoadLargest(benchmark::State& state) { loadAgainstRead(state, false); }
BENCHMARK(BM_LoadLargest)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_LoadLargestLogged(benchmark::State& state) { loadAgainstRead(state, true); }
BENCHMARK(BM_LoadLargestLogged)->Iterations(200)->Unit(benchmark::kMillisecond);

// Cabins of 1/8, 1/4, 1/2 and all of the largest one's declarations.
void BM_LoadBySize(benchmark::State& state) {
  Files files(1.0 / static_cast<double>(state.range(0)), false);
  for (auto _ : state)
    if (!loadOnce()) return state.SkipWithError("load failed");
  state.counters["signals"] = static_cast<double>(zrn::cabin.signals.size());
  state.SetComplexityN(static_cast<int64_t>(zrn::cabin.signals.size()));
}
BENCHMARK(BM_LoadBySize)->Arg(8)->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The reader alone on the same growing files: parse, then one key looked up.
void BM_ParseBySize(benchmark::State& state) {
  const std::string text = zb::largestCabinText(1.0 / static_cast<double>(state.range(0)));
  for (auto _ : state) {
    zrn::IniFile f;
    f.parse(text);
    benchmark::DoNotOptimize(f.find("VP_MAP_SETTINGS", "IP_0_TYPE"));
  }
  state.SetComplexityN(static_cast<int64_t>(text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBySize)->Arg(8)->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

}  // namespace
