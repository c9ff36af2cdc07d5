/*
 * Builds INI text in memory and feeds it to the configuration loader. CabinConfig keeps ordered
 * sections of ordered keys; its helpers write through set, and text renders the result. LoadRun
 * puts such texts in numbered files, points the global paths and log name in process at them,
 * renews the shared records and calls loadConfiguration. Its log and logged then read the log file
 * back.
 */
#include "cabin_config.h"

#include <cstring>
#include <sstream>

#include "cabin/cabin_state.h"
#include "config/load_scratch.h"
#include "config/loader.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "run/lifecycle.h"

namespace zrn::test {

// Adds the section when it is absent. The reference lasts only until another section is added,
// since growth of the vector may move them.
CabinConfig::Section& CabinConfig::section(std::string_view name) {
  for (auto& s : sections_)
    if (s.name == name) return s;
  sections_.push_back({std::string(name), {}});
  return sections_.back();
}

CabinConfig& CabinConfig::set(std::string_view sec, std::string_view key, std::string_view value) {
  Section& s = section(sec);
  for (auto& kv : s.keys)
    if (kv.first == key) {
      kv.second = value;
      return *this;
    }
  s.keys.emplace_back(std::string(key), std::string(value));
  return *this;
}

// An absent key is no error, but looking up an absent section adds it, and text then shows it as a
// bare header.
CabinConfig& CabinConfig::erase(std::string_view sec, std::string_view key) {
  Section& s = section(sec);
  for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
    if (it->first == key) {
      s.keys.erase(it);
      break;
    }
  return *this;
}

CabinConfig& CabinConfig::modules(int count) { return set("HW_SETTINGS", "MODULE_NUMBER", std::to_string(count)); }

CabinConfig& CabinConfig::module(int i, std::string_view ip, int type, std::string_view name) {
  const std::string p = "IP_" + std::to_string(i);
  set("IP_SETTINGS", p, ip);
  set("VP_MAP_SETTINGS", p + "_TYPE", std::to_string(type));
  set("VP_MAP_SETTINGS", p + "_NAME", name.empty() ? std::string("M").append(std::to_string(i)) : std::string(name));
  // Types from 99 up get only address, type and name. For lower ones, calling module again with
  // the same i empties blocks filled in before, because set replaces values.
  if (type < 99)
    for (const char* b : {"_BO", "_BI", "_AI", "_PWM", "_RELAY"}) set("VP_MAP_SETTINGS", p + b, "");
  return *this;
}

CabinConfig& CabinConfig::block(int i, std::string_view key, std::string_view value) {
  return set("VP_MAP_SETTINGS", "IP_" + std::to_string(i) + "_" + std::string(key), value);
}

std::string CabinConfig::text() const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const auto& [k, v] : s.keys) out += k + "=" + v + "\r\n";
  }
  return out;
}

void resetRecords() {
  renew(process.ffb);
  process.vehicleSpeedRaw = 0.0f;
  renew(process.motion);
  renew(process.bikeMotion);
  for (RumbleEffect& e : process.rumbleEffects) e = RumbleEffect{};
  resetFrameRecords();
  std::memset(linkProcess.motionCommand, 0, sizeof linkProcess.motionCommand);
  renew(logicProcess);
  renew(loadScratch);
  // Comes last, so that what startInit sets is not wiped by the renewals above.
  startInit();
}

bool LoadRun::load(std::optional<std::string> main, std::optional<std::string> defaults,
                   std::optional<std::string> local) {
  ++runs_;
  // The run number keeps loads apart: a second load without defaults names default2.ini, which was
  // not written, and not the default1.ini of the first.
  const std::string tag = std::to_string(runs_);
  if (main) writeFile(dir_.file("main" + tag + ".ini"), *main);
  if (defaults) writeFile(dir_.file("default" + tag + ".ini"), *defaults);
  if (local) writeFile(dir_.file("local" + tag + ".ini"), *local);
  return loadPaths(dir_.file("main" + tag + ".ini"), dir_.file("default" + tag + ".ini"),
                   dir_.file("local" + tag + ".ini"));
}

bool LoadRun::loadPaths(const std::string& main, const std::string& defaults, const std::string& local) {
  copyText(process.configPath, sizeof process.configPath, main);
  copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, defaults);
  copyText(process.localConfigPath, sizeof process.localConfigPath, local);
  const std::string logPath = dir_.file("log.txt");
  copyText(process.logFileName, sizeof process.logFileName, logPath);
  writeFile(logPath, "");
  process.logCreated = true;
  resetRecords();
  return loadConfiguration();
}

std::vector<std::string> LoadRun::log() const {
  std::istringstream f(readFile(dir_.file("log.txt")));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(f, line)) {
    // Cuts at the first colon followed by a space: "10:20:30: M1: ok" gives "M1: ok". A line
    // without one is kept whole.
    std::size_t colon = line.find(": ");
    lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
  }
  return lines;
}

bool LoadRun::logged(const char* utf8) const {
  const std::string want = cp1252(utf8);
  for (const auto& l : log())
    if (l == want) return true;
  return false;
}

std::string cp1252(const char* utf8) {
  // A Windows-1252 character takes one byte and a UTF-8 one at least one, so the input length plus
  // the terminator is room enough; the resize below drops the unused tail.
  std::string out(std::strlen(utf8) + 1, '\0');
  utf8ToCp1252(utf8, out.data(), out.size());
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace zrn::test
