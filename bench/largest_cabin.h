// The largest cabin the loader accepts, as benchmarks load it: 13 type-15 modules with every
// BO, BI, AI and PWM declaration the totals admit and one RELAY and one CHAR each, one
// VIRTUAL module with all 400 VIRTUAL signals, the 100 USB/keyboard mappings, and every
// feature of the cabin logic on, its controls declared on module 0. A share below 1 declares
// that share of every kind (at least one module): the same cabin, smaller.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zrn::bench {

std::string largestCabinText(double share = 1.0);

// A cabin's text with these OTHER_SETTINGS lines ("KEY=value\r\n" each) at the top of the
// section, where they come before the cabin's own (a later duplicate section is not read).
std::string withOptions(std::string cabinText, const std::string& lines);

// The declared signal names of largestCabinText(1.0), as written there (upper case).
std::vector<std::string> largestCabinNames();

// The same name with its letters in another case, as a host may spell it.
std::string otherCase(const std::string& name, unsigned seed);

// A folder under the temporary directory holding main.ini and the files written into it,
// removed with the object.
class CabinFolder {
 public:
  explicit CabinFolder(const std::string& mainText);
  ~CabinFolder();
  CabinFolder(const CabinFolder&) = delete;
  CabinFolder& operator=(const CabinFolder&) = delete;
  void write(const char* file, const std::string& text) const;
  std::string path(const char* file) const;
  std::size_t mainSize() const;

 private:
  std::string dir_;
};

// Points the library's configuration paths at main.ini, default.ini and local.ini of the
// folder (absent ones are skipped by the load), and, when asked, its log at bench.log there.
void useFolder(const CabinFolder& folder, bool logToFile);
void stopLogging();

}  // namespace zrn::bench
