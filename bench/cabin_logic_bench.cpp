// One pass of the cabin logic (cabinFeedbackSteps then cabinControlSteps) with every feature of the
// cabin behaviour switched on, on a cabin of 14 modules and about 700 signals, with the
// allocations of the pass counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "alloc_count.h"
#include "cabin/cabin.h"
#include "config/loader.h"
#include "core/blocks.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/sound.h"
#include "core/state.h"
#include "run/lifecycle.h"

namespace {

namespace fs = std::filesystem;

// 12 type-15 modules (90 BO, 100 BI, 94 AI and 12 PWM, the most the tables admit, with the
// controls the cabin logic reads on module 0) and two VIRTUAL modules of 200 signals each:
// about 700 signals; every feature on.
std::string cabinText() {
  std::ostringstream s;
  s << "[HW_SETTINGS]\r\nMODULE_NUMBER=14\r\n[IP_SETTINGS]\r\n";
  for (int i = 0; i < 14; ++i) s << "IP_" << i << "=127.0.0." << 10 + i << "\r\n";
  s << "[VP_MAP_SETTINGS]\r\n";
  s << "IP_0_TYPE=15\r\nIP_0_NAME=CABINA\r\n"
       "IP_0_BO=PARADA,0,FMANO,0,LUZWORK,0,RALENTI,0,LIEBRE,0,BOOM,0,SWING,0,PESADA,0,POTENCIA1,0,POTENCIA2,0,"
       "BLOQAGUI,0,WIPER,0,GLOCK,0\r\n"
       "IP_0_BI=IGNITION,0,CLAXON,0,ESPLEFT,0,ESPSEL,0,RESET,0,KEY,0,GAMASW_HW,0,GEARSW_HW,0,LOCKMOD0,0,"
       "LOCKMOD1,0,SPLITTER_HW,0,GAMA_HW,0\r\n"
       "IP_0_AI=CLUTCH,0,5,0,0,GAS,0,5,0,0,BRAKE_HW,0,5,0,0,GEARX,0,5,0,0,GEARY,0,5,0,0,WHEEL_HW,0,5,0,0\r\n"
       "IP_0_PWM=STEER_POS_PWM,1\r\nIP_0_RELAY=\r\n";
  for (int i = 1; i < 12; ++i) {
    s << "IP_" << i << "_TYPE=15\r\nIP_" << i << "_NAME=MODULO " << i << "\r\n";
    auto list = [&](const char* key, const char* kind, int count, const char* tail) {
      s << "IP_" << i << key << "=";
      for (int n = 0; n < count; ++n) s << (n ? "," : "") << "M" << i << "_" << kind << n << tail;
      s << "\r\n";
    };
    list("_BO", "BO", 7, ",0");
    list("_BI", "BI", 8, ",0");
    list("_AI", "AI", 8, ",0,5,0,0");
    list("_PWM", "PWM", 1, ",1");
    s << "IP_" << i << "_RELAY=\r\n";
  }
  const char* families[] = {"INPUT_SIGNAL_BIN", "OUTPUT_SIGNAL_BIN", "INPUT_SIGNAL_FLOAT", "OUTPUT_SIGNAL_FLOAT"};
  for (int i = 12; i < 14; ++i) {
    s << "IP_" << i << "_TYPE=99\r\nIP_" << i << "_NAME=SIM\r\nIP_" << i << "_PORT=" << 1700 + i << "\r\n";
    for (int f = 0; f < 4; ++f)
      for (int j = 0; j < 50; ++j)
        s << "IP_" << i << "_" << families[f] << j << "=V" << i << "_" << f << "_" << j << "\r\n";
  }
  s << "[OTHER_SETTINGS]\r\nCOMM_DELAY=1\r\nKEY_WITH_BUTTON=true\r\nCLUTCH_SHAKER=true\r\nBRAKE_RETARDER=true\r\n"
       "BRAKE_RETARDER_SOUND=true\r\nKOLDRUM_LITE_HACK=true\r\nPARABOLIC_BRAKE=true\r\nCAT_STEERING_ACTIVATED=true\r\n"
       "CAT_STEERING_FEEDBACK_MODE=1\r\n"
       "[FFB_SETTINGS]\r\nFFB_ENABLED=true\r\nADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER=0.5\r\n"
       "[GEAR2AXIS_SETTINGS]\r\nGEAR=true\r\nGEAR_TYPE=1\r\nLOCK_SYSTEM_ENABLED=true\r\nLOCK_MODE=1\r\n"
       "[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\r\nENABLED=true\r\n"
       "[USB_KEY_MAPPED_SIGNALS]\r\nKEYBOARD_GEAR=true\r\nKEYBOARD_GEAR_SIGNALNAME=KGEAR\r\nUSB_GEAR=true\r\n"
       "USB_GEAR_TYPE=1\r\nUSB_GEAR_SIGNALNAME=UGEAR\r\n";
  return s.str();
}

// The pass starts no sound of the platform: the benchmark measures the logic.
class QuietSound final : public zrn::SoundSink {
 public:
  void start(const char*) noexcept override { ++starts; }
  void stop() noexcept override {}
  int starts = 0;
};

class Cabin {
 public:
  Cabin() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("zrn-cabin-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "main.ini", std::ios::binary) << cabinText();
    zrn::copyText(zrn::process.configPath, sizeof zrn::process.configPath, (dir_ / "main.ini").string());
    zrn::copyText(zrn::process.defaultConfigPath, sizeof zrn::process.defaultConfigPath, (dir_ / "none.ini").string());
    zrn::copyText(zrn::process.localConfigPath, sizeof zrn::process.localConfigPath, (dir_ / "none.ini").string());
    // The load's lines go to a log in the folder, to tell why a load failed.
    const std::string log = (dir_ / "load.log").string();
    zrn::process.logCreated = log.size() < sizeof zrn::process.logFileName;
    if (zrn::process.logCreated) zrn::copyText(zrn::process.logFileName, sizeof zrn::process.logFileName, log);
    zrn::resetCabin();
    zrn::cabin.signals.clear();
    ok = zrn::loadConfiguration();
    zrn::process.logCreated = false;
    // The gear signals of the keyboard and the USB lever (only the lever's is created by
    // the load) and the friction-point feedback, as the host's virtual signals.
    for (const char* n : {"KGEAR", "UGEAR", "CLUTCH_F"})
      if (ok && !zrn::cabin.signals.find(n)) zrn::cabin.signals.insert(n)->signalType = zrn::kVirtual;
    if (!ok) {
      std::ifstream in(log, std::ios::binary);
      std::string line, last;
      while (std::getline(in, line)) last = line;
      std::fprintf(stderr, "cabin logic benchmark: the load failed: %s\n", last.c_str());
    }
    zrn::setSoundSink(&sound);
    // A vehicle on the move in first gear, clutch at the friction point, braking lightly.
    auto set = [](const char* n, float v) {
      if (zrn::SignalRecord* r = zrn::cabin.signals.find(n)) r->value = v;
    };
    set("CLUTCH", 0.45f);
    set("GAS", 0.2f);
    set("BRAKE_HW", 0.55f);
    set("GEARX", 0.2f);
    set("GEARY", 0.1f);
    set("WHEEL_HW", 0.7f);
    set("LOCKMOD0", 1);  // clutch lock
    set("LOCKMOD1", 0);
    set("SPLITTER_HW", 1);
    zrn::setValue("RPM_NORM", 0.5f);
    zrn::setValue("ENGINEON", 1);
    zrn::process.ffb.vehicleStartedByte = 1;
    zrn::process.ffb.speedByte = 100;
    zrn::process.vehicleSpeedRaw = 0.4f;
  }
  ~Cabin() {
    zrn::setSoundSink(nullptr);
    zrn::cabin.signals.clear();
    zrn::resetCabin();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok = false;
  QuietSound sound;

 private:
  fs::path dir_;
};

void BM_CabinLogicPass(benchmark::State& state) {
  Cabin cabin;
  if (!cabin.ok) return state.SkipWithError("the cabin did not load");
  zrn::cabinFeedbackSteps();  // first pass: the lock and sound state settle
  zrn::cabinControlSteps();
  const uint64_t allocsBefore = zrn::bench::allocationCount();
  for (auto _ : state) {
    zrn::cabinFeedbackSteps();
    zrn::cabinControlSteps();
  }
  const uint64_t allocs = zrn::bench::allocationCount() - allocsBefore;
  state.counters["allocs"] = static_cast<double>(allocs);
  state.counters["signals"] = static_cast<double>(zrn::cabin.signals.size());
  if (zrn::readSignal("RET3") != 1.0f || zrn::readSignal("GEAR") != 1.0f)
    state.SkipWithError("the pass did not run every feature");
  if (allocs != 0) state.SkipWithError("the pass allocated");
}
BENCHMARK(BM_CabinLogicPass)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
