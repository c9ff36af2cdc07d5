// zrntelvo-check: runs the configuration loader alone (no sockets, no threads) on a
// cabin's files, hands back the log lines it produced and explains them: where a failure
// happened (file, section, key, line) and what the loader accepts silently although it is
// most likely a mistake.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zrn {
class ReadObserver;
struct Finding;
}

namespace zrn::check {

struct Finding {
  bool error = false;  // false: a warning, which does not fail the check
  std::string file;
  int line = 0;  // 1-based; 0 when the key is absent from the file
  std::string section, key;
  std::string message;  // plain English
  std::string code;     // the loader's stable code of the fault; "" for the checker's own warnings
};

struct ModuleRow {
  int number = 0;
  std::string name;
  int type = 0;
  std::string address;
  int port = 0;
  // Declared signals by kind: BO, BI, AI, PWM, RELAY, CHAR, then the VIRTUAL lists
  // INPUT_SIGNAL_BIN, OUTPUT_SIGNAL_BIN, INPUT_SIGNAL_FLOAT, OUTPUT_SIGNAL_FLOAT,
  // OUTPUT_SIGNAL_CHAR.
  int signals[11] = {};
};

struct Report {
  bool ok = false;
  std::string log;  // the loader's lines as the log file holds them, without the clock prefix
  std::vector<Finding> findings;
  std::vector<ModuleRow> modules;  // only when the module declarations were read
};

// paths: up to three (main, default, local); absent ones take the library's defaults.
Report checkConfiguration(const std::vector<std::string>& paths);

// Runs the library's loader alone on exactly three paths (main, default, local) while
// observer (may be null) watches its reads: *log receives the lines it logged, *ok its
// result. False when no temporary log could be made (nothing was loaded).
// *found (may be null) receives the loader's findings.
bool runLoader(const std::vector<std::string>& paths, ReadObserver* observer, std::string* log, bool* ok,
               std::vector<zrn::Finding>* found = nullptr);

// The configuration reference in Markdown, from the loader's reads of a probe
// configuration and the key descriptions of config/reference. False, with the reasons in
// *problems, when a key read has no description or a description names no key read.
bool configurationReference(std::string* markdown, std::string* problems);

std::string formatText(const Report& r);  // the findings and the module table
std::string formatJson(const Report& r);  // the same, with the log lines, as one object
// The loader's texts are Windows-1252 (the log file stays so); terminals and JSON read UTF-8.
std::string utf8FromCp1252(std::string_view text);

// The older interface: *log receives the logged lines; true when the load succeeded.
bool runCheck(int argc, const char* const* argv, std::string* log);

}  // namespace zrn::check
