/*
 * Checks configuration files by running the library's own loader on them and explaining what it
 * did with each key. checkConfiguration() fills in default paths, runLoader() loads with an
 * observer that notes every read, and Checker compares those reads with the files' real content to
 * find misspelt, unread, missing or misread entries. The result is sorted and can be printed as
 * text or JSON. The loader works on the process-wide process and cabin objects, so checks must run
 * one at a time, and the module table describes the most recent load.
 */
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "config/declarations.h"
#include "config/faults.h"
#include "config/loader.h"
#include "config/profile.h"
#include "config/values.h"
#include "core/findings.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "link/module_types.h"
#include "platform/platform.h"
#include "run/lifecycle.h"

namespace zrn::check {
namespace {

namespace fs = std::filesystem;

// The log goes to a file of its own in a fresh folder, read back after the load.
class ScratchLog {
 public:
  // create_directory returns false for a folder that exists, so dir_ is set only for one made
  // here. After 16 failed tries it stays empty and the log goes to the working folder.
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
    if (file_.empty() || file_.string().size() >= sizeof process.logFileName)
      file_ = "zrntelvo-check-" + std::to_string(rd()) + ".log";
  }
  ~ScratchLog() {
    std::error_code ec;
    // Removed by itself first, as the file may lie in the working folder and not under dir_.
    fs::remove(file_, ec);
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Points the library's log at the scratch file; messages() can then read it back.
  bool open() {
    const std::string name = file_.string();
    copyText(process.logFileName, sizeof process.logFileName, name);
    process.logCreated = platform::fileCreate(name.c_str());
    return process.logCreated;
  }
  std::string messages() const {
    std::ifstream in(file_, std::ios::binary);
    std::string out, line;
    while (std::getline(in, line)) {
      // Cuts the time up to the first ": ", so "1234: [A] KEY: bad" becomes "[A] KEY: bad". A line
      // without it is kept whole.
      std::size_t p = line.find(": ");  // "<clock ms>: "
      out += (p == std::string::npos ? line : line.substr(p + 2)) + "\n";
    }
    return out;
  }

 private:
  fs::path dir_, file_;
};

// Changes ASCII letters alone and leaves other bytes as they are, whatever the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// One read the loader made, with where its value came from.
struct Read {
  std::string path, section, key;  // section and key as the loader names them
  ReadKind kind;
  bool present = false;  // the key exists with "="
  std::string value;
  int line = 0;
  bool sectionPresent = false;
};

// Looks up every key the loader asks for a second time, to learn its text, its line and whether
// its section exists. Entries stay in reading order and a key read twice appears twice; searches
// from the back rely on that to find the last read. The strings are copied, so they remain valid
// after the loader drops its files.
class ReadLog final : public ReadObserver {
 public:
  std::vector<Read> reads;
  void read(const IniFile& f, const char* section, const char* key, ReadKind kind, const char*) override {
    Read r;
    r.path = f.path();
    r.section = section;
    r.key = key;
    r.kind = kind;
    const std::string* v = f.find(section, key);
    r.present = v != nullptr;
    if (v) r.value = *v;
    r.line = f.keyLine(section, key);
    r.sectionPresent = f.hasSection(section);
    reads.push_back(std::move(r));
  }
  void bounds(const char*, const char*, double, double) override {}
  void textLimit(const char*, const char*, std::size_t) override {}
};

// Counts the insertions, deletions and replacements that turn one name into the other, ignoring
// case: MODUL_NUMBER and MODULE_NUMBER are 1 apart. A single row of the usual table is enough,
// since diag saves the upper left value before it is overwritten.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = CaseInsensitiveLess::fold(static_cast<unsigned char>(a[i - 1])) ==
                        CaseInsensitiveLess::fold(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The closest known name, when it is close enough to be a misspelling of it.
std::string nearest(std::string_view name, const std::set<std::string>& known) {
  std::string best;
  std::size_t bestD = ~std::size_t{0};
  for (const auto& k : known) {
    const std::size_t d = editDistance(name, k);
    if (d < bestD) bestD = d, best = k;
  }
  // Short names may differ by 2, longer ones by a quarter of their length, so 12 letters allow 3.
  // Distance 0 gives no suggestion because the name is then spelt right. With no known names bestD
  // stays huge and the result is empty.
  const std::size_t limit = std::max<std::size_t>(2, name.size() / 4);
  return bestD > 0 && bestD <= limit ? best : std::string();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// What the integer and real readers make of a value, when it is not what the text says.
std::string numberProblem(const Read& r) {
  const std::string& v = r.value;
  if (r.kind == ReadKind::kFlag) {
    // An empty flag raises no warning, in line with the number kinds below.
    if (equalsIgnoreCase(v, "true") || equalsIgnoreCase(v, "false") || v.empty()) return {};
    return "\"" + v + "\" is read as false: only \"true\" (any case) switches it on";
  }
  if (v.empty()) return {};
  std::size_t i = 0;
  if (r.kind == ReadKind::kInt) {
    // A minus is the one sign accepted here, so "+5" ends up reported as not a whole number.
    if (i < v.size() && v[i] == '-') ++i;
    const std::size_t d0 = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    const std::string readAs = std::to_string(parseLeadingInt(v));
    if (i == d0) return "\"" + v + "\" is not a whole number: it is read as 0";
    std::size_t j = i;
    while (j < v.size() && blank(v[j])) ++j;
    // If the digits reach the end of the text the function returns here, so v[i] below is a valid
    // character.
    if (j == v.size()) return {};
    // "2.5" or "2,5" gets the advice about whole numbers; "25ms" falls through to the general
    // message.
    if ((v[i] == '.' || v[i] == ',') && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9')
      return "\"" + v + "\" is read as " + readAs + ": this key takes a whole number";
    return "\"" + v + "\" is read as " + readAs + ": the text after the number is ignored";
  }
  // Real: what the real reader takes as its number.
  i = leadingRealLength(v);
  char readAs[64];
  std::snprintf(readAs, sizeof readAs, "%g", parseLeadingReal(v));
  if (i == 0) return "\"" + v + "\" is not a number: it is read as 0";
  std::size_t j = i;
  while (j < v.size() && blank(v[j])) ++j;
  if (j == v.size()) return {};
  // For "0,5" the number ends after the 0, so the message says it is read as 0 and names the comma
  // as the cause.
  if (v[i] == ',' && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9')
    return "\"" + v + "\" has a decimal comma: it is read as " + readAs + " (write a point)";
  return "\"" + v + "\" is read as " + std::string(readAs) + ": the text after the number is ignored";
}

// A whole line the writer meant as a note: the reader keeps it as a key nobody reads.
bool isNoteLine(std::string_view key) { return !key.empty() && (key[0] == ';' || key[0] == '#'); }

// Where a note written after a value starts (a blank, then ';' or '#'); npos when none.
std::size_t inlineNote(const std::string& v) {
  // Starts at 1 because a note needs a blank before it: "a;b" is a plain value. For "5 ; lamp" the
  // result is 1, where the blanks begin.
  for (std::size_t i = 1; i < v.size(); ++i)
    if ((v[i] == ';' || v[i] == '#') && blank(v[i - 1])) {
      std::size_t b = i;
      while (b > 0 && blank(v[b - 1])) --b;
      return b;
    }
  return std::string::npos;
}

// Why the library would not read this file although it is there; "" when it would (or the
// file is simply absent).
std::string fileProblem(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);  // follows links, opens nothing
  // An absent file is no problem here, and neither is one whose status cannot be read.
  if (ec || !fs::exists(st)) return {};
  if (!fs::is_regular_file(st))
    return fs::is_directory(st) ? "this is a folder, not a configuration file"
                                : "this is not a regular file (a device or a FIFO)";
  const auto size = fs::file_size(path, ec);
  if (!ec && size > platform::kFileReadLimit)
    return "the file is larger than " + std::to_string(platform::kFileReadLimit >> 20) + " MiB";
  return {};
}

bool isNumberToken(std::string_view t) {
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  // Whatever follows an '@' is left out of the test, so "0.5@3" passes as a number. The rest must
  // be a number to its last character, so "5x" does not.
  const std::size_t at = t.find('@');
  if (at != std::string_view::npos) t = t.substr(0, at);
  return !t.empty() && leadingRealLength(t) == t.size();
}

// A decimal comma splits an analogue or PWM declaration's numbers into more tokens than
// the declaration takes: a signal followed by more numbers than its kind has fields.
std::string decimalCommaHint(const Read& rd) {
  if (rd.section != "VP_MAP_SETTINGS") return {};
  const std::string k = upper(rd.key);
  // The key's ending decides how many numbers may follow a signal; other keys give no hint.
  std::size_t fields = 0;
  if (k.size() > 3 && k.compare(k.size() - 3, 3, "_AI") == 0) fields = 4;
  if (k.size() > 4 && k.compare(k.size() - 4, 4, "_PWM") == 0) fields = 1;
  if (fields == 0 || rd.value.find(',') == std::string::npos) return {};
  const std::vector<std::string_view> t = splitList(rd.value);
  // For a _PWM key, "LAMP,0,5" splits into LAMP, 0 and 5. Two numbers follow where one is allowed,
  // so the hint appears. The first signal with too many numbers ends the search.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (isNumberToken(t[i]) || equalsIgnoreCase(t[i], "[VOID]")) continue;
    std::size_t numbers = 0;
    while (i + 1 + numbers < t.size() && isNumberToken(t[i + 1 + numbers])) ++numbers;
    if (numbers > fields)
      return "; " + std::string(t[i]) + " is followed by " + std::to_string(numbers) + " numbers where it takes " +
             std::to_string(fields) + ": a decimal comma? Write decimals with a point (0.5, not 0,5)";
  }
  return {};
}

// Adds findings to the report from three sources: the loader's own findings, its recorded reads
// and a fresh parse of the same files. It keeps references to the paths, the reads and the report,
// so these must outlive it. The report's modules must be filled in before cabinWarnings() is
// called.
class Checker {
 public:
  Checker(const std::vector<std::string>& paths, const std::vector<Read>& reads, Report& r)
      : paths_(paths), reads_(reads), r_(r) {
    for (const auto& p : paths_) files_[p].load(p.c_str());
    // Names read from whichever file are pooled here as candidates for spelling suggestions; which
    // file a key was read from is checked separately.
    for (const auto& rd : reads_) {
      knownSections_.insert(upper(rd.section));
      knownKeys_[upper(rd.section)].insert(upper(rd.key));
    }
  }

  // What the loader found, each at its place: an absent key points at its section (or at
  // what asked for it), a section that is not there at the nearest misspelt one.
  void loaderFindings(const std::vector<zrn::Finding>& found) {
    const IniFile& main = files_[paths_[0]];
    for (const zrn::Finding& f : found) {
      // Fatal findings become errors, all others warnings.
      const bool error = f.severity == Severity::kFatal;
      const std::string code = f.kind ? f.kind->code : "";
      std::string file = f.place.file, section = f.place.section, key = f.place.key;
      int line = f.place.line;
      char text[512];
      renderFinding(f, text, sizeof text, false);
      // renderFinding begins with "[SECTION] KEY: ", which this report keeps apart.
      std::string msg = text;
      // The same prefix is rebuilt and removed if the text starts with it, or section and key
      // would show twice in the output.
      const std::string lead = (section.empty() ? "" : "[" + section + "] ") + (key.empty() ? "" : key + ": ");
      if (msg.rfind(lead, 0) == 0) msg.erase(0, lead.size());
      // A key checked once every file is read (safe values) has the value of the last file
      // that gives it; other such faults (virtual signals) are the cabin's.
      if (file.empty() && !key.empty())
        for (auto it = reads_.rbegin(); it != reads_.rend() && file.empty(); ++it)
          if (it->present && equalsIgnoreCase(it->section, section) && equalsIgnoreCase(it->key, key)) {
            file = it->path;
            line = it->line;
          }
      // A finding without a file, or about a file that could not be used, is listed under the main
      // configuration.
      if (file.empty() || code == "file-missing" || code == "file-not-regular" || code == "file-too-large")
        file = paths_[0];
      if (f.kind && f.kind->hint[0]) msg += std::string("; ") + f.kind->hint;
      const Read* rd = readOf(file, section, key);
      if (rd && rd->present) msg += decimalCommaHint(*rd);
      // An absent key has no line, so its section's line is shown if there is one.
      if (!key.empty() && line == 0 && rd && rd->sectionPresent) line = files_[file].sectionLine(section);
      // With MODULE_NUMBER at 3 the text says modules 0 to 2 need an address, and it points at the
      // line with the count, which may be what is really wrong. An absent count is taken as 3.
      if (code == "key-missing" && section == "IP_SETTINGS") {
        const int declared = readInt(main, "HW_SETTINGS", "MODULE_NUMBER", 3);
        const int ln = main.keyLine("HW_SETTINGS", "MODULE_NUMBER");
        msg += ": MODULE_NUMBER" + (ln ? " (line " + std::to_string(ln) + ")" : std::string(" (absent: 3)")) +
               " declares modules 0 to " + std::to_string(declared - 1) + ", each needs an address";
        if (ln) line = ln;
      }
      if (rd && !rd->sectionPresent) {
        msg += "; there is no section [" + section + "]";
        const IniFile& in = files_[file];
        std::set<std::string> present;
        // The search runs from the wanted name to the names in the file, the reverse of
        // unreadWarnings(). If the loader wants IP_SETTINGS and the file has IP_SETTING, the
        // finding points at that line.
        in.forEachSection([&](const IniFile::SectionInfo& s) { present.insert(std::string(s.name)); });
        const std::string near = nearest(section, present);
        if (!near.empty()) {
          line = in.sectionLine(near);
          msg += ": [" + near + "] at line " + std::to_string(line) + " looks like it misspelt";
        }
      }
      add(error, file, line, section, key, msg, code);
    }
    // A failed load must show at least one error, even if the loader gave no fatal finding.
    if (!r_.ok && std::none_of(r_.findings.begin(), r_.findings.end(), [](const Finding& f) { return f.error; }))
      add(true, paths_[0], 0, "", "", "the load failed", "");
  }

  void valueWarnings() {
    std::set<std::string> seen;
    for (const auto& rd : reads_) {
      if (!rd.present) continue;
      // The loader can read a key more than once; one warning per file and key is enough.
      if (!seen.insert(rd.path + "\n" + upper(rd.section) + "\n" + upper(rd.key)).second) continue;
      const std::size_t note = inlineNote(rd.value);
      if (note != std::string::npos) {
        add(false, rd.path, rd.line, rd.section, rd.key,
            "\"" + rd.value.substr(note) + "\" is part of the value: the reader knows no comments after a value "
            "(put the note on a line of its own)");
        // The note also spoils the number, so checking further would report the same mistake
        // twice.
        continue;
      }
      if (rd.kind == ReadKind::kText) continue;
      const std::string p = numberProblem(rd);
      if (!p.empty()) add(false, rd.path, rd.line, rd.section, rd.key, p);
    }
  }

  // Keys the loader reads with a default that is almost never what the writer meant.
  void missingKeyWarnings() {
    for (const auto& rd : reads_) {
      // Without its section every key is missing: the section's finding says so.
      if (rd.present || !rd.sectionPresent || rd.section != "VP_MAP_SETTINGS") continue;
      const std::string k = upper(rd.key);
      // Matches names such as IP_12_TYPE. The 3 characters before the number and the 5 after it
      // make 8, so 10 - 8 = 2 characters are cut out as "12".
      if (k.size() < 8 || k.compare(k.size() - 5, 5, "_TYPE") != 0) continue;
      const int line = files_[rd.path].sectionLine(rd.section);
      add(false, rd.path, line, rd.section, rd.key,
          "the key is missing: module " + k.substr(3, k.size() - 8) + " is taken as type 0");
    }
  }

  // Problems of a file as such, before anything is read from it.
  void fileWarnings() {
    // Begins with the second path; the main file is not covered by this warning.
    for (std::size_t i = 1; i < paths_.size(); ++i) {
      const std::string why = fileProblem(paths_[i]);
      if (!why.empty()) add(false, paths_[i], 0, "", "", why + ": the library reads it as a missing file");
    }
  }

  // Compares what stands in a file with what was read from that same file. It needs a completed
  // load, since a loader that stopped early would leave good keys looking unread.
  void unreadWarnings() {
    for (const auto& p : paths_) {
      const IniFile& f = files_[p];
      if (f.path().empty()) continue;
      std::set<std::string> readSections, readKeys;
      for (const auto& rd : reads_)
        if (rd.path == p) {
          readSections.insert(upper(rd.section));
          readKeys.insert(upper(rd.section) + "\n" + upper(rd.key));
        }
      struct Item {
        int line;
        std::string section, key;
      };
      std::vector<Item> unread;
      // The reader knows no comments: a note line is a key nobody reads, as its writer meant.
      // A section counts only for what else it holds.
      std::set<std::string> meaningful;
      f.forEachKey([&](const IniFile::KeyInfo& k) {
        if (!isNoteLine(k.key)) meaningful.insert(upper(k.section));
      });
      // An unread section gives one finding for itself and none for its keys. The nameless section
      // holds what comes before the first header and counts only if it has more than notes.
      f.forEachSection([&](const IniFile::SectionInfo& s) {
        if (!readSections.count(upper(s.name)) && (!s.name.empty() || meaningful.count("")))
          unread.push_back({s.line, std::string(s.name), ""});
      });
      f.forEachKey([&](const IniFile::KeyInfo& k) {
        if (readSections.count(upper(k.section)) && !isNoteLine(k.key) &&
            !readKeys.count(upper(k.section) + "\n" + upper(k.key)))
          unread.push_back({k.line, std::string(k.section), std::string(k.key)});
      });
      // Sections and keys were collected separately; sorting puts them back in file order.
      std::sort(unread.begin(), unread.end(), [](const Item& a, const Item& b) { return a.line < b.line; });
      for (const auto& u : unread) {
        if (u.key.empty() && u.section.empty()) {
          add(false, p, u.line, "", "", "keys before the first [section] are not read by the library");
        } else if (u.key.empty()) {
          std::string msg = "section [" + u.section + "] is not read by the library";
          const std::string near = nearest(u.section, knownSections_);
          if (!near.empty()) msg += " (did you mean [" + near + "]?)";
          add(false, p, u.line, u.section, "", msg);
        } else {
          std::string msg = "key " + u.key + " is not read from this file";
          auto known = knownKeys_.find(upper(u.section));
          // The candidates are keys read from this section in all files. A correct key that merely
          // stands in the wrong file matches itself at distance 0, so no other name is suggested
          // for it.
          const std::string near = known == knownKeys_.end() ? std::string() : nearest(u.key, known->second);
          if (!near.empty()) msg += " (did you mean " + near + "?)";
          add(false, p, u.line, u.section, u.key, msg);
        }
      }
      for (const auto& [name, line] : f.ignoredSections())
        add(false, p, line, name, "", "a second section [" + name + "]: its keys are ignored");
    }
  }

  // What the declared modules and the settings say about each other after a load.
  void cabinWarnings() {
    // Uses the cabin object as the load left it, so it makes sense only after a good load.
    const IniFile& main = files_[paths_[0]];
    for (const auto& m : r_.modules) {
      const std::string typeKey = "IP_" + std::to_string(m.number) + "_TYPE";
      const int line = main.keyLine("VP_MAP_SETTINGS", typeKey);
      // Negative types are FAKE modules and are left out, as they have no frames by design.
      if (m.type >= 0 && frameLength(m.type) == 0)
        add(false, paths_[0], line, "VP_MAP_SETTINGS", typeKey,
            "module type " + std::to_string(m.type) +
                " has no frame layout: the module gets no frames and is never found");
      int total = 0;
      for (int k : m.signals) total += k;
      // A FAKE module without signals is a placeholder: declared, never contacted.
      if (total == 0 && m.type >= 0)
        add(false, paths_[0], line, "VP_MAP_SETTINGS", typeKey,
            "module " + std::to_string(m.number) + " (" + m.name + ") declares no signals");
    }
    std::set<std::string> seen;
    for (const auto& rd : reads_) {
      if (rd.kind != ReadKind::kText || !rd.present || rd.value.empty()) continue;
      const std::string key = upper(rd.key);
      // Virtual signal names are skipped: those keys contain SIGNALNAME too, but are not checked
      // against the modules here.
      if (key.find("SIGNALNAME") == std::string::npos || key.find("VIRTUALSIGNALNAME") != std::string::npos) continue;
      if (equalsIgnoreCase(rd.value, "NONE") || equalsIgnoreCase(rd.value, "[VOID]")) continue;
      if (cabin.signals.find(rd.value)) continue;
      // Tested last, so only keys that do get a warning are remembered.
      if (!seen.insert(rd.path + "\n" + upper(rd.key)).second) continue;
      add(false, rd.path, rd.line, rd.section, rd.key,
          "names the signal " + rd.value + ", which no module declares");
    }
    hostTimeoutWarning();
  }

  // A host writes once per frame; a timeout within a few cycles of that parks the cabin and
  // frees it again on every frame.
  void hostTimeoutWarning() {
    const int32_t timeout = cabin.settings.watchdog.hostTimeoutMs;
    // Zero or less gives no warning.
    if (timeout <= 0) return;
    const int32_t delay = cabin.settings.options.commDelay.load();
    int exchanged = 0;
    for (const auto& m : r_.modules) exchanged += m.type >= 0 ? 1 : 0;
    // In mode 0 a cycle takes one delay per real module, in other modes a single delay, and both
    // factors count as at least 1. Five modules with a delay of 4 make 20 ms, so the least timeout
    // is 80 and a value of 60 is reported. In another mode the cycle is 4 ms and the floor of 50
    // applies.
    const int32_t cycle = (cabin.settings.options.commMode.load() == 0 ? (exchanged > 0 ? exchanged : 1) : 1) *
                          (delay > 0 ? delay : 1);
    constexpr int32_t kFrameMs = 50;  // a few frames of a host drawing at 30 to 60 per second
    const int32_t least = 4 * cycle > kFrameMs ? 4 * cycle : kFrameMs;
    if (timeout >= least) return;
    // The loop keeps the last match, so the warning points at the last file that gives the key.
    const Read* at = nullptr;
    for (const auto& rd : reads_)
      if (rd.present && upper(rd.key) == "HOST_TIMEOUT") at = &rd;
    add(false, at ? at->path : paths_[0], at ? at->line : 0, "OTHER_SETTINGS", "HOST_TIMEOUT",
        "HOST_TIMEOUT=" + std::to_string(timeout) + " is below " + std::to_string(least) +
            " ms (four cycles of " + std::to_string(cycle) + " ms, or a few frames of the host): a host that "
            "writes once per frame puts the cabin in and out of the safe state all the time");
  }

 private:
  void add(bool error, const std::string& file, int line, const std::string& section, const std::string& key,
           const std::string& message, const std::string& code = "") {
    r_.findings.push_back(Finding{error, file, line, section, key, message, code});
  }

  // The last read of this key of that file, or nullptr.
  const Read* readOf(const std::string& file, const std::string& section, const std::string& key) const {
    if (key.empty()) return nullptr;
    // Searched from the back, because a key may have been read several times.
    for (auto it = reads_.rbegin(); it != reads_.rend(); ++it)
      if (it->path == file && equalsIgnoreCase(it->section, section) && equalsIgnoreCase(it->key, key)) return &*it;
    return nullptr;
  }

  const std::vector<std::string>& paths_;
  const std::vector<Read>& reads_;
  Report& r_;
  std::map<std::string, IniFile> files_;
  std::set<std::string> knownSections_;
  std::map<std::string, std::set<std::string>> knownKeys_;
};

// Builds the module table from the loaded cabin, first the rows and then the signal counts, as the
// second loop checks module numbers against the rows.
void fillModules(Report& r) {
  const int count = cabin.moduleCount;
  for (int i = 0; i < count && i < kMaxModules; ++i) {
    const ModuleRecord& m = cabin.modules[i];
    ModuleRow row;
    row.number = i;
    row.name = m.name;
    row.type = m.type;
    row.address = m.address;
    // Types from 99 up have a port of their own; the others are shown with the fixed one.
    row.port = m.type >= 99 ? m.port : 1234;
    r.modules.push_back(row);
  }
  for (auto& [name, rec] : cabin.signals) {
    const int t = rec.signalType, in = rec.inputType, mod = rec.module;
    // Signals without a valid module, or with an input type other than 0 and 3, are not counted.
    if (mod < 0 || mod >= static_cast<int>(r.modules.size()) || (in != 0 && in != 3)) continue;
    // The slot order is shared with the columns of formatText() and the names in formatJson(), so
    // a change here must be made there too. Types without a slot stay at -1 and are left out.
    int slot = -1;
    if (t >= kBO && t <= kRELAY) slot = t;
    if (t == kCHAR) slot = 5;
    if (t == kInputSignalBin) slot = 6;
    if (t == kOutputSignalBin) slot = 7;
    if (t == kInputSignalFloat) slot = 8;
    if (t == kOutputSignalFloat) slot = 9;
    if (t == kOutputSignalChar) slot = 10;
    if (slot >= 0) r.modules[static_cast<std::size_t>(mod)].signals[slot] += 1;
  }
}

}  // namespace

// Makes valid UTF-8 from any byte string. 0xE9 is U+00E9 and becomes C3 A9, while 0x80 is U+20AC
// and becomes E2 82 AC. Three bytes are the most it needs, as no result lies above U+FFFF.
std::string utf8FromCp1252(std::string_view text) {
  // 0x80..0x9F, where Windows-1252 differs from Latin-1; 0 marks its five unassigned bytes,
  // which become U+FFFD.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char32_t u = c < 0xA0 ? kHigh[c - 0x80] : c;
    if (u == 0) u = 0xFFFD;
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    // The last byte has the same form for both lengths.
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

namespace {

// A line of 0 means that no line is known, and the number is then left off.
std::string where(const Finding& f) {
  std::string out = f.file;
  if (f.line > 0) out += ":" + std::to_string(f.line);
  return out;
}

std::string jsonText(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else if (c >= 0x80) {
      out += utf8FromCp1252(std::string_view(reinterpret_cast<const char*>(&c), 1));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// Returns exactly three paths, which runLoader() depends on. Given paths replace the defaults by
// position, so a single one changes the main file and keeps the other two; paths after the third
// are ignored.
std::vector<std::string> withDefaultPaths(const std::vector<std::string>& given) {
  std::vector<std::string> paths = {"./ZRNTelvoConfig.ini", "./ZRNTelvoConfigDefault.ini",
                                    "./ZRNTelvoConfigLocal.ini"};
  for (std::size_t i = 0; i < 3 && i < given.size(); ++i) paths[i] = given[i];
  return paths;
}

// Returns false only when the scratch log cannot be created, and the loader has then not run and
// ok is untouched. Whether the configuration itself loaded is told by ok. paths needs three
// entries.
bool runLoader(const std::vector<std::string>& paths, ReadObserver* observer, std::string* log, bool* ok,
               std::vector<zrn::Finding>* found) {
  copyText(process.configPath, sizeof process.configPath, paths[0]);
  copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, paths[1]);
  copyText(process.localConfigPath, sizeof process.localConfigPath, paths[2]);
  ScratchLog scratch;
  if (!scratch.open()) return false;
  // Must be set before the load starts, or the first reads would be missed.
  setReadObserver(observer);
  startInit();
  {
    LogErrorCapture capture;  // collects the findings and notes their places
    *ok = loadConfiguration();
    // The findings belong to the capture, so they are copied out before the block ends.
    if (found && capture.findings())
      for (int i = 0; i < capture.findings()->count(); ++i) found->push_back((*capture.findings())[i]);
  }
  // The observer is usually a local of the caller, so the library must not keep its address.
  setReadObserver(nullptr);
  *log = scratch.messages();
  // Cleared while the file still exists, since scratch deletes it on return and the library must
  // not go on treating it as its log.
  process.logCreated = false;
  return true;
}

// An error in setting up the check is returned as a finding, so callers handle it like any other
// failed report.
Report checkConfiguration(const std::vector<std::string>& given) {
  const std::vector<std::string> paths = withDefaultPaths(given);
  Report r;
  ReadLog observed;
  std::vector<zrn::Finding> found;
  if (!runLoader(paths, &observed, &r.log, &r.ok, &found)) {
    r.log = "zrntelvo-check: cannot create a temporary log file\n";
    r.findings.push_back(Finding{true, "", 0, "", "", "cannot create a temporary log file", ""});
    return r;
  }
  const std::vector<Read>& reads = observed.reads;

  // Without a read of the module section the table would describe a cabin these files did not
  // define.
  bool modulesRead = false;
  for (const auto& rd : reads)
    if (rd.section == "VP_MAP_SETTINGS") modulesRead = true;
  // After a failed load the table would show modules half read.
  if (modulesRead && r.ok) fillModules(r);
  Checker c(paths, reads, r);
  c.loaderFindings(found);
  c.fileWarnings();
  c.missingKeyWarnings();
  c.valueWarnings();
  // These two need a complete load; after a failed one they would add false warnings to the real
  // error.
  if (r.ok) {
    c.unreadWarnings();
    c.cabinWarnings();
  }
  // Errors first, then file by file in the order of reading, line by line.
  auto fileRank = [&](const std::string& f) {
    // A file that is not among the three paths gets rank 3 and goes last.
    return static_cast<int>(std::find(paths.begin(), paths.end(), f) - paths.begin());
  };
  // A stable sort keeps findings of the same line in the order they were added, which leaves the
  // loader's own ahead of the checks.
  std::stable_sort(r.findings.begin(), r.findings.end(), [&](const Finding& a, const Finding& b) {
    if (a.error != b.error) return a.error;
    if (a.file != b.file) return fileRank(a.file) < fileRank(b.file);
    return a.line < b.line;
  });
  return r;
}

// One line per finding in the form file:line: severity: [SECTION] KEY: message, then the module
// table if there is one. Text is written in its original bytes, unlike in the JSON form.
std::string formatText(const Report& r) {
  std::string out;
  for (const auto& f : r.findings) {
    out += where(f) + ": " + (f.error ? "error" : "warning") + ": ";
    if (!f.section.empty()) out += "[" + f.section + "] ";
    if (!f.key.empty()) out += f.key + ": ";
    out += f.message + "\n";
  }
  if (!r.modules.empty()) {
    out += "modules:\n";
    char line[256];
    // The widths must match those of the two row formats below.
    std::snprintf(line, sizeof line, "  %2s %-16s %5s %-21s %4s %4s %4s %4s %5s %4s %s\n", "#", "NAME", "TYPE",
                  "ADDRESS", "BO", "BI", "AI", "PWM", "RELAY", "CHAR", "VIRTUAL IN/OUT BIN, IN/OUT FLOAT, OUT CHAR");
    out += line;
    for (const auto& m : r.modules) {
      const std::string addr = m.address + ":" + std::to_string(m.port);
      const char* kind = m.type < 0 ? " (FAKE)" : "";
      // These modules have virtual signals, so the physical columns show dashes and slots 6 to 10
      // fill the last column.
      if (m.type >= 99) {
        std::snprintf(line, sizeof line, "  %2d %-16s %5d %-21s %4s %4s %4s %4s %5s %4s %d/%d, %d/%d, %d\n", m.number,
                      m.name.c_str(), m.type, addr.c_str(), "-", "-", "-", "-", "-", "-", m.signals[6], m.signals[7],
                      m.signals[8], m.signals[9], m.signals[10]);
      } else {
        std::snprintf(line, sizeof line, "  %2d %-16s %5d %-21s %4d %4d %4d %4d %5d %4d%s\n", m.number,
                      m.name.c_str(), m.type, addr.c_str(), m.signals[0], m.signals[1], m.signals[2], m.signals[3],
                      m.signals[4], m.signals[5], kind);
      }
      out += line;
    }
  }
  return out;
}

// Writes the whole report as one line of JSON. Empty lists stay in place as [], so a reader finds
// the same fields in every report.
std::string formatJson(const Report& r) {
  std::string out = "{\"ok\":";
  out += r.ok ? "true" : "false";
  out += ",\"findings\":[";
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    const Finding& f = r.findings[i];
    out += i ? "," : "";
    out += "{\"severity\":" + jsonText(f.error ? "error" : "warning") + ",\"file\":" + jsonText(f.file) +
           ",\"line\":" + std::to_string(f.line) + ",\"section\":" + jsonText(f.section) +
           ",\"key\":" + jsonText(f.key) + ",\"code\":" + jsonText(f.code) + ",\"message\":" + jsonText(f.message) +
           "}";
  }
  out += "],\"modules\":[";
  // In the order of the slots that fillModules() counts into.
  static const char* kKinds[11] = {"BO", "BI", "AI", "PWM", "RELAY", "CHAR", "INPUT_SIGNAL_BIN",
                                   "OUTPUT_SIGNAL_BIN", "INPUT_SIGNAL_FLOAT", "OUTPUT_SIGNAL_FLOAT",
                                   "OUTPUT_SIGNAL_CHAR"};
  for (std::size_t i = 0; i < r.modules.size(); ++i) {
    const ModuleRow& m = r.modules[i];
    out += i ? "," : "";
    out += "{\"number\":" + std::to_string(m.number) + ",\"name\":" + jsonText(m.name) +
           ",\"type\":" + std::to_string(m.type) + ",\"address\":" + jsonText(m.address) +
           ",\"port\":" + std::to_string(m.port) + ",\"signals\":{";
    for (int k = 0; k < 11; ++k)
      out += std::string(k ? "," : "") + jsonText(kKinds[k]) + ":" + std::to_string(m.signals[k]);
    out += "}}";
  }
  out += "],\"log\":[";
  // The log is split into one string per line. A final line break adds no empty entry: "a" and
  // "b", each ended by a break, give two.
  std::istringstream in(r.log);
  bool first = true;
  for (std::string l; std::getline(in, l); first = false) out += (first ? "" : ",") + jsonText(l);
  out += "]}\n";
  return out;
}

// argv holds the paths alone, without a program name in front. The result tells whether the load
// succeeded, so warnings do not make it false. log may be null.
bool runCheck(int argc, const char* const* argv, std::string* log) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3 && i < argc; ++i) paths.push_back(argv[i]);
  Report r = checkConfiguration(paths);
  if (log) *log = r.log;
  return r.ok;
}

}  // namespace zrn::check
