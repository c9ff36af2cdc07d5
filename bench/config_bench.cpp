// Loading a configuration at the limits of the tables, and how the cost grows with the
// size of the file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "config/loader.h"
#include "config/profile.h"
#include "core/records.h"
#include "core/state.h"

namespace {

namespace fs = std::filesystem;

const char* const kOverlayKeys[] = {
    "DEBUG_MODE=false", "MONITOR_COM_ACTIVATED=false", "MONITOR_COM_PORT=COM2", "ZAZO_NAME=BANCO",
    "COMM_DELAY=2", "COMM_MODE=1", "FORCED_MODE=true", "DEAD_ZONE_FOR_CALIBRATION=0.06",
    "MIN_RANGE_FOR_CALIBRATION=0.3", "CALIBMODE_ACTIVATION_SIGNALNAME1=ESPLEFT", "USB_ENABLED=false",
    "KEY_WITH_BUTTON=false", "CLUTCH_SHAKER=true", "CLUTCH_SHAKER_MIN=0.45", "BRAKE_RETARDER_WIDTH=0.4",
    "HISTERESIS=0.01"};

// The most one file can declare: 13 physical modules with 100 BO, 100 BI, 100 AI and 20 PWM
// between them and one RELAY and one CHAR each, and one VIRTUAL module with all 400 VIRTUAL
// signals (80 of each family). RELAY and CHAR blocks hold one name per module, so 13 of each
// is their limit beside a VIRTUAL module, below the 20 the totals would allow. Padding adds
// harmless lines up to the size wanted.
constexpr int kPhysical = 13;
constexpr std::size_t kSignalsAtLimits = 100 + 100 + 100 + 20 + kPhysical + kPhysical + 400 + 1;  // + "VOID"

std::string limitConfig(std::size_t padTo = 0) {
  std::ostringstream s;
  s << "[HW_SETTINGS]\r\nMODULE_NUMBER=14\r\n[IP_SETTINGS]\r\n";
  for (int i = 0; i < 14; ++i) s << "IP_" << i << "=127.0.0." << 10 + i << "\r\n";
  s << "[VP_MAP_SETTINGS]\r\n";
  int bo = 0, bi = 0, ai = 0, pwm = 0;
  for (int i = 0; i < kPhysical; ++i) {
    s << "IP_" << i << "_TYPE=1\r\nIP_" << i << "_NAME=MODULO " << i << "\r\n";
    auto list = [&](const char* key, const char* prefix, int& counter, int total, const char* tail) {
      s << "IP_" << i << key << "=";
      for (int n = 0; counter < total && n < (total + kPhysical - 1) / kPhysical; ++n, ++counter)
        s << (n ? "," : "") << prefix << counter << tail;
      s << "\r\n";
    };
    list("_BO", "LAMP_", bo, 100, ",0");
    list("_BI", "BUTTON_", bi, 100, ",1");
    list("_AI", "AXIS_", ai, 100, ",0.5,4.5,2@2.5,1");
    list("_PWM", "FAN_", pwm, 20, ",0.5");
    s << "IP_" << i << "_RELAY=RELAY_" << i << "\r\nIP_" << i << "_CHAR=TEXT_" << i << "\r\n";
  }
  const char* families[] = {"INPUT_SIGNAL_BIN", "OUTPUT_SIGNAL_BIN", "INPUT_SIGNAL_FLOAT", "OUTPUT_SIGNAL_FLOAT",
                            "OUTPUT_SIGNAL_CHAR"};
  const int v = kPhysical;
  s << "IP_" << v << "_TYPE=99\r\nIP_" << v << "_NAME=SIM\r\nIP_" << v << "_PORT=1704\r\n";
  for (int f = 0; f < 5; ++f)
    for (int j = 0; j < 80; ++j) s << "IP_" << v << "_" << families[f] << j << "=V" << f << "_" << j << "\r\n";
  s << "[OTHER_SETTINGS]\r\n";
  for (const char* k : kOverlayKeys) s << k << "\r\n";
  const std::string filler(60, 'n');
  for (int n = 0; static_cast<std::size_t>(s.tellp()) < padTo; ++n)
    s << "[NOTES_" << n << "]\r\nTEXT=" << filler << "\r\nLINE_" << n << "=" << filler << "\r\n";
  return s.str();
}

std::string overlayFile() {
  std::ostringstream s;
  s << "[OTHER_SETTINGS]\r\n";
  for (const char* k : kOverlayKeys) s << k << "\r\n";
  return s.str();
}

class Files {
 public:
  explicit Files(std::size_t padTo) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("zrncfg-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    write("main.ini", limitConfig(padTo));
    write("default.ini", overlayFile());
    write("local.ini", overlayFile());
    zrn::copyText(zrn::process.configPath, sizeof zrn::process.configPath, (dir_ / "main.ini").string());
    zrn::copyText(zrn::process.defaultConfigPath, sizeof zrn::process.defaultConfigPath,
                  (dir_ / "default.ini").string());
    zrn::copyText(zrn::process.localConfigPath, sizeof zrn::process.localConfigPath, (dir_ / "local.ini").string());
    zrn::process.logCreated = false;  // log lines are formatted and dropped
  }
  ~Files() {
    zrn::process.logCreated = false;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::size_t mainSize() const { return fs::file_size(dir_ / "main.ini"); }
  // Lines go to a log file in the folder, one open-append-close per line, as at start.
  void logToFile() {
    const std::string log = (dir_ / "bench.log").string();
    if (log.size() >= sizeof zrn::process.logFileName) return;
    zrn::copyText(zrn::process.logFileName, sizeof zrn::process.logFileName, log);
    std::ofstream(log, std::ios::binary | std::ios::trunc);
    zrn::process.logCreated = true;
  }

 private:
  void write(const char* name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

void loadOnce(benchmark::State& state) {
  zrn::cabin.signals.clear();
  if (!zrn::loadConfiguration()) state.SkipWithError("load failed");
  else if (zrn::cabin.signals.size() < kSignalsAtLimits)
    state.SkipWithError("not every declaration was loaded");
}

void BM_LoadAtLimits(benchmark::State& state) {
  Files files(0);
  for (auto _ : state) loadOnce(state);
  state.counters["signals"] = static_cast<double>(zrn::cabin.signals.size());
  state.counters["bytes"] = static_cast<double>(files.mainSize());
}
BENCHMARK(BM_LoadAtLimits)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with every line written to the log file (the signal-map report included).
void BM_LoadAtLimitsLogged(benchmark::State& state) {
  Files files(0);
  files.logToFile();
  for (auto _ : state) loadOnce(state);
}
BENCHMARK(BM_LoadAtLimitsLogged)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole load with the main file padded to 1x, 2x and 4x its size at the limits.
void BM_LoadBySize(benchmark::State& state) {
  const std::size_t base = limitConfig().size();
  Files files(base * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) loadOnce(state);
  state.SetComplexityN(static_cast<int64_t>(files.mainSize()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.mainSize()));
}
BENCHMARK(BM_LoadBySize)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The reader alone: parse, then every key of the file looked up once.
void BM_ParseBySize(benchmark::State& state) {
  const std::string text = limitConfig(limitConfig().size() * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    zrn::IniFile f;
    f.parse(text);
    benchmark::DoNotOptimize(f.find("VP_MAP_SETTINGS", "IP_13_OUTPUT_SIGNAL_FLOAT49"));
  }
  state.SetComplexityN(static_cast<int64_t>(text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBySize)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

}  // namespace
