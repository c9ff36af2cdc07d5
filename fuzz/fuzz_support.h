// Shared by the fuzz targets: a private folder for the configuration files an input is
// turned into (removed when the process ends), and the loader run on them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/loader.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn::fuzz {

class Folder {
 public:
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zrn-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Folder& folder() {
  static Folder f;
  return f;
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the three configuration files and loads them, as a start does after startInit.
inline bool loadFiles(std::string_view mainText, std::string_view defaultText, std::string_view localText) {
  const std::string m = folder().file("main.ini"), d = folder().file("default.ini"), l = folder().file("local.ini");
  writeFile(m, mainText);
  writeFile(d, defaultText);
  writeFile(l, localText);
  copyText(process.configPath, sizeof process.configPath, m);
  copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, d);
  copyText(process.localConfigPath, sizeof process.localConfigPath, l);
  process.logCreated = false;  // log lines are formatted and dropped
  cabin.signals.clear();
  try {
    return loadConfiguration();
  } catch (...) {
    return false;  // as the start counts it
  }
}

// Every signal record keeps the invariants the frame code relies on.
inline void checkMap() {
  if (!cabin.signals.find("VOID")) {
    std::fprintf(stderr, "loaded configuration without the VOID record\n");
    std::abort();
  }
  const SignalMap::KeyLess less;
  for (auto& [key, r] : cabin.signals) {
    const SignalMap::Key own(r.name);
    if (key.length > kMaxNameLen || less(key, own) || less(own, key) || cabin.signals.find(r.name) != &r) {
      std::fprintf(stderr, "signal map key and record disagree: %s\n", r.name);
      std::abort();
    }
  }
}

}  // namespace zrn::fuzz
