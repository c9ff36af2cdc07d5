#include "config/loader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/declarations.h"
#include "config/faults.h"
#include "config/load_scratch.h"
#include "config/loader_steps.h"
#include "config/options.h"
#include "config/profile.h"
#include "config/safe_values.h"
#include "config/values.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"

namespace zrn {

LoadScratch loadScratch;

namespace {

// A longer path is not read at all: cutting it could open another file (and calibration
// writes back into the main file).
constexpr std::size_t kMaxPathLen = 254;
constexpr std::size_t kMaxAddressLen = 15;

// severity: fatal for the main file; an overlay file that cannot be read counts as absent.
bool pathUsable(const char* path, Severity severity) {
  if (std::strlen(path) <= kMaxPathLen) return true;
  logf("Error. La ruta del fichero tiene más de %d caracteres", static_cast<int>(kMaxPathLen));
  notePlaceFile(path);
  noteFindingAs(severity, faultKind(Fault::kPathTooLong));
  return false;
}

// Why the main file could not be read: the reader refuses what is not a regular file
// without opening it, and files beyond its limit.
Fault unreadableFile(const char* path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);  // opens nothing
  if (ec || !std::filesystem::exists(st)) return Fault::kFileMissing;
  if (!std::filesystem::is_regular_file(st)) return Fault::kFileNotRegular;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > platform::kFileReadLimit) return Fault::kFileTooLarge;
  return Fault::kFileMissing;  // there, but it would not open
}

// Frames go only to a host address: strict dotted IPv4, no "this network", multicast or
// broadcast address.
bool unicastAddress(const std::string& text) {
  if (text.size() > kMaxAddressLen) return false;
  uint32_t addr = 0;
  if (!platform::parseIPv4(text.c_str(), &addr)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(&addr);  // network order: first octet first
  return b[0] != 0 && b[0] < 224;
}

bool readModuleCount(const IniFile& main) {
  const int32_t n = readInt(main, "HW_SETTINGS", "MODULE_NUMBER", 3);
  if (n < 1 || n > kMaxModules) {
    logf("Error al declarar el número de módulos de TELVO");
    found(Fault::kModuleCountRange, std::to_string(n));
    // A count beyond the table is never left where module loops would read it.
    cabin.moduleCount = 0;
    return false;
  }
  cabin.moduleCount = n;
  return true;
}

// Every address, before any other module key. *texts keeps the full texts for the
// check made once the types are known.
bool readAddresses(const IniFile& main, std::string (&texts)[kMaxModules]) {
  char key[24];
  for (int i = 0; i < cabin.moduleCount; ++i) {
    std::snprintf(key, sizeof key, "IP_%d", i);
    texts[i] = readText(main, "IP_SETTINGS", key, "ERROR");
    copyText(cabin.modules[i].address, sizeof cabin.modules[i].address, texts[i]);
    if (equalsIgnoreCase(texts[i], "ERROR")) {
      found(Fault::kKeyMissing);
      return false;
    }
  }
  return true;
}

// Module i: type, name, port, then its signals.
bool readModule(const IniFile& main, int i, const std::string& address) {
  char key[32];
  ModuleRecord& m = cabin.modules[i];
  std::snprintf(key, sizeof key, "IP_%d_TYPE", i);
  m.type = readInt(main, "VP_MAP_SETTINGS", key, 0);
  std::snprintf(key, sizeof key, "IP_%d_NAME", i);
  const std::string name = readText(main, "VP_MAP_SETTINGS", key, "NONAME");
  noteTextLimit("VP_MAP_SETTINGS", key, sizeof m.name - 1);
  if (name.size() >= sizeof m.name) {
    logf("Warning parseando fichero. IP_%d_NAME tiene más de %d caracteres. Se recorta.", i,
         static_cast<int>(sizeof m.name - 1));
    found(Fault::kModuleNameCut, name, atMostCharacters(sizeof m.name - 1));
  }
  copyText(m.name, sizeof m.name, name);
  if (isVirtualModule(m.type)) {
    std::snprintf(key, sizeof key, "IP_%d_PORT", i);
    m.port = readInt(main, "VP_MAP_SETTINGS", key, 1704);
    // A port outside 1..65535 would be cut to another port by the socket layer.
    if (m.port < 1 || m.port > 65535) {
      logf("Error parseando el fichero. Bloque VP_MAP_SETTINGS. El puerto IP_%d_PORT=%d del módulo %s está fuera "
           "de rango (1 a 65535)",
           i, static_cast<int>(m.port), m.name);
      found(Fault::kPortRange, std::to_string(m.port));
      return false;
    }
  }
  // FAKE modules (negative type) are never sent to; every other module must have a host address.
  if (!isFakeModule(m.type) && !unicastAddress(address)) {
    std::snprintf(key, sizeof key, "IP_%d", i);
    notePlace(main, "IP_SETTINGS", key);
    logf("Error parseando el fichero. Bloque IP_SETTINGS. La dirección IP_%d=%.60s del módulo %s no es una "
         "dirección IPv4 válida de un equipo (a.b.c.d, como máximo %d caracteres)",
         i, address.c_str(), m.name, static_cast<int>(kMaxAddressLen));
    found(Fault::kAddressInvalid, address);
    return false;
  }
  return readModuleDeclarations(main, i);
}

// One overlay file (default or local): the overlay keys over what the earlier files gave.
void overlay(const char* path, bool isDefaultFile) {
  logf("Cargando datos configuracion fichero: %s", path);
  IniFile f;
  if (!pathUsable(path, Severity::kWarning) || !f.load(path)) {
    logf("Archivo no encontrado...");
    return;
  }
  logf("Ok...");
  overlayOptions(f);
  overlayFeatureSettings(f, isDefaultFile);
}

}  // namespace

bool loadConfiguration() {
  LogBurst burst;  // hundreds of lines: keep the log open between them
  renew(loadScratch);  // the settings were renewed with the cabin by the start

  // The main file; without it the load fails with DEBUG_MODE on.
  logf("Cargando datos configuracion fichero: %s", process.configPath);
  IniFile main;
  if (!pathUsable(process.configPath, Severity::kFatal) || !main.load(process.configPath)) {
    cabin.settings.options.debugMode = true;
    logf("Error. Archivo no encontrado");
    if (std::strlen(process.configPath) <= kMaxPathLen) {
      notePlaceFile(process.configPath);
      found(unreadableFile(process.configPath));
    }
    return false;
  }
  // The module count, every address, then each module with its signals.
  if (!readModuleCount(main)) return false;
  std::string addresses[kMaxModules];
  if (!readAddresses(main, addresses)) return false;
  beginDeclarations();
  for (int i = 0; i < cabin.moduleCount; ++i)
    if (!readModule(main, i, addresses[i])) return false;

  // Device, option and feature settings of the main file.
  if (!readDeviceSettings(main)) return false;
  readOptions(main);
  readFeatureSettings(main);
  readLateOptions(main);

  // The default file, then the local one, over what the main file gave.
  overlay(process.defaultConfigPath, true);
  overlay(process.localConfigPath, false);
  if (loadScratch.optionRejected) return false;

  // Checks and virtual signals, then the summary and the signal-map report.
  if (!finishSettingsAndVirtuals()) return false;
  resolveSafeValues();
  logSummaryAndReport();
  return true;
}

}  // namespace zrn
