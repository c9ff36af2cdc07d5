// Builds configuration file text for tests, and runs the loader on such files in a fresh
// temporary folder with the log captured there.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/testdir.h"

namespace zrn::test {

// Sections in the order first used, keys in the order given; setting a key again replaces
// its value in place.
class CabinConfig {
 public:
  CabinConfig& set(std::string_view section, std::string_view key, std::string_view value);
  CabinConfig& erase(std::string_view section, std::string_view key);
  // MODULE_NUMBER.
  CabinConfig& modules(int count);
  // Module i: IP_i, IP_i_TYPE, IP_i_NAME; a physical module also gets its five required
  // blocks, empty (set them afterwards to declare signals).
  CabinConfig& module(int i, std::string_view ip, int type, std::string_view name = "");
  // VP_MAP_SETTINGS IP_<i>_<key>.
  CabinConfig& block(int i, std::string_view key, std::string_view value);
  std::string text() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  Section& section(std::string_view name);
  std::vector<Section> sections_;
};

// What a start resets before the loader runs (startInit), on the state a new process
// holds: the host's force-feedback and motion parameters, the frame records, the cabin
// logic's process fields and the load's scratch are renewed too, so that nothing an
// earlier test of this process set shows.
void resetRecords();

// Writes the files into a fresh folder, points the three configuration paths and the log at
// it, and runs the loader. An absent overlay is not written.
class LoadRun {
 public:
  // An absent main text writes no main file.
  bool load(std::optional<std::string> main, std::optional<std::string> defaults = std::nullopt,
            std::optional<std::string> local = std::nullopt);
  // Runs the loader on the three paths as given (the log still goes to the folder).
  bool loadPaths(const std::string& main, const std::string& defaults, const std::string& local);
  // The messages logged by the last load, without the clock prefix (Windows-1252 bytes).
  std::vector<std::string> log() const;
  // True when some logged message equals msg (UTF-8 text, compared after conversion).
  bool logged(const char* utf8) const;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  int runs_ = 0;
};

// UTF-8 text as the log writes it.
std::string cp1252(const char* utf8);

}  // namespace zrn::test
