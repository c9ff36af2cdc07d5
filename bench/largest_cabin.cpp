/*
 * Generates the text of a cabin configuration at a chosen share of full size, lists the signal
 * names in it, and keeps such a text on disk for the library to load. Text and name list both
 * start from declarations() and share the name helpers, so they agree at share 1.0. A caller
 * builds the text, may pass it through withOptions, and gives it to a CabinFolder, whose path it
 * starts from directly or through useFolder. The folder must outlive that use, since its
 * destructor deletes the files.
 */
#include "largest_cabin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/records.h"
#include "core/state.h"

namespace zrn::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kPhysical = 13;

// The controls the cabin logic reads, declared first on module 0.
const std::vector<std::string> kControlBO = {"PARADA", "FMANO", "LUZWORK", "RALENTI", "LIEBRE", "BOOM", "SWING",
                                             "PESADA", "POTENCIA1", "POTENCIA2", "BLOQAGUI", "WIPER", "GLOCK"};
const std::vector<std::string> kControlBI = {"IGNITION", "CLAXON",   "ESPLEFT",  "ESPSEL",      "RESET",  "KEY",
                                             "GAMASW_HW", "GEARSW_HW", "LOCKMOD0", "LOCKMOD1", "SPLITTER_HW",
                                             "GAMA_HW",  "HWRET1",   "HWRET2",   "HWRET3"};
const std::vector<std::string> kControlAI = {"CLUTCH", "GAS", "BRAKE_HW", "GEARX", "GEARY", "WHEEL_HW", "AIN2", "AIN5"};
const std::vector<std::string> kControlPWM = {"STEER_POS_PWM"};

// The position here is the f in virtualName(f, j), and the loops over f run to a literal 5, so a
// change in length must reach them too.
const char* const kFamilies[] = {"INPUT_SIGNAL_BIN", "OUTPUT_SIGNAL_BIN", "INPUT_SIGNAL_FLOAT", "OUTPUT_SIGNAL_FLOAT",
                                 "OUTPUT_SIGNAL_CHAR"};

// Rounds to nearest, but never below 1, so every kind survives a tiny share: 13 at 0.25 gives 3,
// at 0.01 gives 1.
int scaled(int n, double share) { return std::max(1, static_cast<int>(n * share + 0.5)); }

// The controls, then generic names, up to count.
std::vector<std::string> names(const std::vector<std::string>& controls, const char* stem, int count) {
  // A count below the number of controls keeps only the first ones; otherwise generic names fill
  // the rest. For BO at full size, 13 controls are followed by PANEL_LAMP_0 to PANEL_LAMP_86.
  std::vector<std::string> v(controls.begin(), controls.begin() + std::min<std::size_t>(controls.size(), count));
  for (int i = 0; static_cast<int>(v.size()) < count; ++i) v.push_back(std::string(stem) + std::to_string(i));
  return v;
}

struct Declarations {
  int physical;
  std::vector<std::string> bo, bi, ai, pwm;
  int virtualPerFamily, mapped;
};

// At share 0.25 this gives 3 physical modules, 25 names each of BO, BI and AI, 5 PWM, 20 virtual
// signals per family and 25 mappings.
Declarations declarations(double share) {
  Declarations d;
  d.physical = scaled(kPhysical, share);
  d.bo = names(kControlBO, "PANEL_LAMP_", scaled(100, share));
  d.bi = names(kControlBI, "PANEL_BUTTON_", scaled(100, share));
  d.ai = names(kControlAI, "LEVER_AXIS_", scaled(100, share));
  d.pwm = names(kControlPWM, "GAUGE_NEEDLE_", scaled(20, share));
  d.virtualPerFamily = scaled(80, share);
  d.mapped = scaled(100, share);
  return d;
}

std::string mappedName(int j) { return "USB_MAPPED_" + std::to_string(j); }
std::string relayName(int i) { return "RELAY_" + std::to_string(i); }
std::string textName(int i) { return "DISPLAY_TEXT_" + std::to_string(i); }
std::string virtualName(int f, int j) { return "SIM_VALUE_" + std::to_string(f) + "_" + std::to_string(j); }

}  // namespace

std::string largestCabinText(double share) {
  const Declarations d = declarations(share);
  std::ostringstream s;
  // One more than the physical modules: the virtual module takes the index after the last of them.
  const int modules = d.physical + 1;
  s << "[HW_SETTINGS]\r\nMODULE_NUMBER=" << modules << "\r\n[IP_SETTINGS]\r\n";
  for (int i = 0; i < modules; ++i) s << "IP_" << i << "=127.0.0." << 10 + i << "\r\n";
  s << "[VP_MAP_SETTINGS]\r\n";
  // Each kind's names in runs over the physical modules, module 0 first.
  auto list = [&](int module, const char* key, const std::vector<std::string>& all, const char* tail) {
    // Rounded up so that no name is left over: 100 names over 13 modules make 8 each, with 4 on
    // the last. 20 PWM names make 2 each, so modules 10 to 12 get the key with an empty list.
    const std::size_t per = (all.size() + d.physical - 1) / d.physical;
    s << "IP_" << module << key << "=";
    for (std::size_t n = module * per, k = 0; n < all.size() && k < per; ++n, ++k)
      s << (k ? "," : "") << all[n] << tail;
    s << "\r\n";
  };
  for (int i = 0; i < d.physical; ++i) {
    s << "IP_" << i << "_TYPE=15\r\nIP_" << i << "_NAME=MODULO " << i << "\r\n";
    list(i, "_BO", d.bo, ",0");
    list(i, "_BI", d.bi, ",0");
    list(i, "_AI", d.ai, ",0,5,0,0");
    list(i, "_PWM", d.pwm, ",1");
    s << "IP_" << i << "_RELAY=" << relayName(i) << "\r\nIP_" << i << "_CHAR=" << textName(i) << "\r\n";
  }
  const int v = d.physical;
  s << "IP_" << v << "_TYPE=99\r\nIP_" << v << "_NAME=SIM\r\nIP_" << v << "_PORT=1704\r\n";
  for (int f = 0; f < 5; ++f)
    for (int j = 0; j < d.virtualPerFamily; ++j)
      s << "IP_" << v << "_" << kFamilies[f] << j << "=" << virtualName(f, j) << "\r\n";
  s << "[OTHER_SETTINGS]\r\nCOMM_MODE=1\r\nCOMM_DELAY=1\r\nFORCED_MODE=true\r\nUSB_ENABLED=true\r\n"
       "KEY_WITH_BUTTON=true\r\nCLUTCH_SHAKER=true\r\nBRAKE_RETARDER=true\r\nBRAKE_RETARDER_SOUND=true\r\n"
       "KOLDRUM_LITE_HACK=true\r\nPARABOLIC_BRAKE=true\r\nCAT_STEERING_ACTIVATED=true\r\n"
       "CAT_STEERING_FEEDBACK_MODE=1\r\n"
       "[FFB_SETTINGS]\r\nFFB_ENABLED=true\r\nADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER=0.5\r\n"
       "[GEAR2AXIS_SETTINGS]\r\nGEAR=true\r\nGEAR_TYPE=1\r\nLOCK_SYSTEM_ENABLED=true\r\nLOCK_MODE=1\r\n"
       "[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\r\nENABLED=true\r\n"
       "[USB_KEY_MAPPED_SIGNALS]\r\nKEYBOARD_GEAR=true\r\nKEYBOARD_GEAR_SIGNALNAME=KGEAR\r\nUSB_GEAR=true\r\n"
       "USB_GEAR_TYPE=1\r\nUSB_GEAR_SIGNALNAME=UGEAR\r\n";
  // Keys, buttons (some push-on/push-off), axes with a dead zone, hats.
  for (int j = 0; j < d.mapped; ++j) {
    s << "SIGNAL" << j << "=" << mappedName(j) << ",";
    switch (j % 4) {
      // The flags are bools streamed as 1 or 0, and the modulo keeps the fourth field within 65 to
      // 90. For j = 4 the value is USB_MAPPED_4,2,0,1,69,0,0,0.
      case 0: s << "2,0,1," << 65 + j % 26 << "," << (j % 8 == 0) << ",0,0"; break;
      case 1: s << "1," << j % 6 << ",1," << 1 + j % 32 << "," << (j % 3 == 0) << ",0,0"; break;
      // For j = 10 the fields are 1,4,65535,-5,0,1,10.
      case 2: s << "1," << j % 6 << ",65535," << -(1 + j % 6) << ",0," << (j % 5 == 0) << ",10"; break;
      default: s << "1," << j % 6 << ",1," << 100 + j % 4 << ",0,0,0"; break;
    }
    s << "\r\n";
  }
  return s.str();
}

std::string withOptions(std::string cabinText, const std::string& lines) {
  // Must match the header written by largestCabinText, line ending included; a text without it
  // comes back unchanged.
  const std::string section = "[OTHER_SETTINGS]\r\n";
  const std::size_t at = cabinText.find(section);
  if (at != std::string::npos) cabinText.insert(at + section.size(), lines);
  return cabinText;
}

// 846 names at full size: 320 from the four lists, 26 relays and texts, 400 virtual and 100
// mapped.
std::vector<std::string> largestCabinNames() {
  const Declarations d = declarations(1.0);
  std::vector<std::string> all;
  for (const auto* kind : {&d.bo, &d.bi, &d.ai, &d.pwm}) all.insert(all.end(), kind->begin(), kind->end());
  for (int i = 0; i < d.physical; ++i) {
    all.push_back(relayName(i));
    all.push_back(textName(i));
  }
  for (int f = 0; f < 5; ++f)
    for (int j = 0; j < d.virtualPerFamily; ++j) all.push_back(virtualName(f, j));
  for (int j = 0; j < d.mapped; ++j) all.push_back(mappedName(j));
  return all;
}

// Lowers each letter on an odd draw, so about half of them. The same name and seed give the same
// spelling in every run.
std::string otherCase(const std::string& name, unsigned seed) {
  std::string s = name;
  std::mt19937 rng(seed);
  for (char& c : s)
    if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2) c = static_cast<char>(std::tolower(c));
  return s;
}

CabinFolder::CabinFolder(const std::string& mainText) {
  std::random_device rd;
  // The random suffix keeps the folders of separate runs apart; dir_ has to be set before write(),
  // which builds its path from it.
  dir_ = (fs::temp_directory_path() / ("zrn-bench-cabin-" + std::to_string(rd()))).string();
  fs::create_directories(dir_);
  write("main.ini", mainText);
}

void CabinFolder::write(const char* file, const std::string& text) const {
  // Binary mode keeps the text's \r\n as it is on platforms that would otherwise expand the \n.
  std::ofstream(path(file), std::ios::binary) << text;
}

CabinFolder::~CabinFolder() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as an exception leaving a destructor
  // would end the program.
  fs::remove_all(dir_, ec);
}

std::string CabinFolder::path(const char* file) const { return (fs::path(dir_) / file).string(); }

std::size_t CabinFolder::mainSize() const { return fs::file_size(path("main.ini")); }

void useFolder(const CabinFolder& folder, bool logToFile) {
  copyText(process.configPath, sizeof process.configPath, folder.path("main.ini"));
  copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, folder.path("default.ini"));
  copyText(process.localConfigPath, sizeof process.localConfigPath, folder.path("local.ini"));
  const std::string log = folder.path("bench.log");
  // The path must fit with its terminator; a longer one leaves logging off instead of naming a
  // truncated file.
  process.logCreated = logToFile && log.size() < sizeof process.logFileName;
  if (process.logCreated) {
    copyText(process.logFileName, sizeof process.logFileName, log);
    // Creates the log empty, dropping lines from an earlier call on the same folder.
    std::ofstream(log, std::ios::binary | std::ios::trunc);
  }
}

void stopLogging() { process.logCreated = false; }

}  // namespace zrn::bench
