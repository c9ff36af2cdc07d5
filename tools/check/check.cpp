#include "check.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "config/loader.h"
#include "run/lifecycle.h"
#include "core/records.h"
#include "platform/platform.h"

namespace zrn::check {
namespace {

namespace fs = std::filesystem;

// The log goes to a file of its own in a fresh folder, read back after the load.
class ScratchLog {
 public:
  ScratchLog() {
    std::error_code ec;
    std::random_device rd;
    fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; attempt < 16 && dir_.empty(); ++attempt) {
      fs::path d = base / ("zrntelvo-check-" + std::to_string(rd()));
      if (fs::create_directory(d, ec)) dir_ = d;
    }
    file_ = dir_.empty() ? fs::path() : dir_ / "check.log";
    // The log name field is short: fall back to the working folder for a long temp path.
    if (file_.empty() || file_.string().size() >= sizeof lib.logFileName)
      file_ = "zrntelvo-check-" + std::to_string(rd()) + ".log";
  }
  ~ScratchLog() {
    std::error_code ec;
    fs::remove(file_, ec);
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool open() {
    const std::string name = file_.string();
    copyText(lib.logFileName, sizeof lib.logFileName, name);
    lib.logCreated = platform::fileCreate(name.c_str());
    return lib.logCreated;
  }
  std::string messages() const {
    std::ifstream in(file_, std::ios::binary);
    std::string out, line;
    while (std::getline(in, line)) {
      std::size_t p = line.find(": ");  // "<clock ms>: "
      out += (p == std::string::npos ? line : line.substr(p + 2)) + "\n";
    }
    return out;
  }

 private:
  fs::path dir_, file_;
};

}  // namespace

bool runCheck(int argc, const char* const* argv, std::string* log) {
  const char* paths[3] = {"./ZRNTelvoConfig.ini", "./ZRNTelvoConfigDefault.ini", "./ZRNTelvoConfigLocal.ini"};
  for (int i = 0; i < 3 && i < argc; ++i) paths[i] = argv[i];
  copyText(lib.configPath, sizeof lib.configPath, paths[0]);
  copyText(lib.defaultConfigPath, sizeof lib.defaultConfigPath, paths[1]);
  copyText(lib.localConfigPath, sizeof lib.localConfigPath, paths[2]);

  ScratchLog scratch;
  if (!scratch.open()) {
    if (log) *log = "zrntelvo-check: no se pudo crear el fichero de log temporal\n";
    return false;
  }
  startInit();
  const bool ok = loadConfiguration();
  if (log) *log = scratch.messages();
  lib.logCreated = false;
  return ok;
}

}  // namespace zrn::check
