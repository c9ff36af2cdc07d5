// The configuration reference: the loader reads a probe configuration (one physical and
// one VIRTUAL module, empty overlay files) while an observer notes every key it reads, with
// its reader, default, clamp and text limit, and from which file. The descriptions of
// config/reference are matched to those keys, so a key added to a reader without a
// description, or a description of a key no reader reads, fails the generation.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "config/faults.h"
#include "config/profile.h"
#include "config/reference.h"
#include "config/values.h"
#include "core/records.h"

namespace zrn::check {
namespace {

namespace fs = std::filesystem;

// The probe has to load successfully, or no reference is generated. It also has to lead the loader
// to every described key, because a described key that is never read counts as a problem. A key
// read only under some new condition therefore needs that condition met here.
constexpr const char* kProbe =
    "[HW_SETTINGS]\nMODULE_NUMBER=2\n"
    "[IP_SETTINGS]\nIP_0=127.0.0.1\nIP_1=127.0.0.1\n"
    "[VP_MAP_SETTINGS]\n"
    "IP_0_TYPE=0\nIP_0_NAME=A\nIP_0_BO=\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n"
    "IP_1_TYPE=99\nIP_1_NAME=B\n";

// The values double as indexes into the paths vector, so they must keep the order main, default,
// local.
enum File { kMain = 0, kDefault = 1, kLocal = 2 };

struct KeyRead {
  std::string section, key;
  ReadKind kind;
  std::string def;
  int file;
};

// Keeps a reference to the paths vector, which must outlive it and hold at least three entries.
class Observer final : public ReadObserver {
 public:
  explicit Observer(const std::vector<std::string>& paths) : paths_(paths) {}
  std::vector<KeyRead> reads;
  std::map<std::string, std::pair<double, double>> clamps;  // by "SECTION\nKEY"
  std::map<std::string, std::size_t> limits;

  // The file is found by comparing path strings exactly; a path equal to none of the three counts
  // as the main file. A null default is stored as empty text.
  void read(const IniFile& f, const char* section, const char* key, ReadKind kind, const char* def) override {
    int file = kMain;
    for (int i = 0; i < 3; ++i)
      if (f.path() == paths_[static_cast<std::size_t>(i)]) file = i;
    reads.push_back(KeyRead{section, key, kind, def ? def : "", file});
  }
  // A repeated call for the same key overwrites the earlier limits. The line break in the map key
  // keeps section and key apart, as neither spans lines in an INI file.
  void bounds(const char* section, const char* key, double lo, double hi) override {
    clamps[std::string(section) + "\n" + key] = {lo, hi};
  }
  void textLimit(const char* section, const char* key, std::size_t maxChars) override {
    limits[std::string(section) + "\n" + key] = maxChars;
  }

 private:
  const std::vector<std::string>& paths_;
};

// "<n>" and "<j>" each match one or more decimal digits.
bool matches(std::string_view pattern, std::string_view key) {
  std::size_t p = 0, k = 0;
  while (p < pattern.size()) {
    // The text between the brackets is not looked at, so any placeholder name behaves alike.
    // Digits are taken greedily without backtracking: a pattern with a literal digit right after a
    // placeholder never matches.
    if (pattern[p] == '<') {
      const std::size_t close = pattern.find('>', p);
      if (close == std::string_view::npos) return false;
      const std::size_t start = k;
      while (k < key.size() && key[k] >= '0' && key[k] <= '9') ++k;
      // At least one digit is required, so "IP_<n>_TYPE" matches IP_0_TYPE and IP_12_TYPE but not
      // IP__TYPE.
      if (k == start) return false;
      p = close + 1;
    } else {
      if (k >= key.size() || key[k] != pattern[p]) return false;
      ++p, ++k;
    }
  }
  // Both sides must be used up, otherwise "IP_<n>" would also match IP_0_TYPE.
  return k == key.size();
}

// A number as a person writes it: no trailing zeros.
std::string plain(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  std::string s = text;
  // "0.500000" becomes "0.5" and "20.000000" first "20." and then "20". Without a point nothing is
  // stripped, and the loop stops at the point at the latest, so the string never runs empty.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A tiny negative value prints as "-0.000000" and would end up as "-0".
  return s == "-0" ? "0" : s;
}

const char* kindName(ReadKind k) {
  switch (k) {
    case ReadKind::kInt: return "integer";
    case ReadKind::kFlag: return "flag";
    case ReadKind::kReal: return "real";
    case ReadKind::kText: return "text";
  }
  return "?";
}

// A bare vertical bar would end the Markdown table cell early and shift the columns after it.
std::string cell(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

// One table row per description, merged from all reads that match it: the numbered keys of one
// pattern and the same key read from several files.
struct Row {
  const KeyDoc* doc = nullptr;
  ReadKind kind = ReadKind::kText;
  std::string def;
  // Tells an empty default apart from a key never read from the main file.
  bool defSet = false;
  std::set<int> files;
  bool hasBounds = false;
  double lo = 0, hi = 0;
  // 0 means that no text limit was reported.
  std::size_t limit = 0;
};

class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    std::random_device rd;
    const fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; attempt < 16 && dir_.empty(); ++attempt) {
      fs::path d = base / ("zrntelvo-reference-" + std::to_string(rd()));
      // create_directory returns false when the folder already exists, so dir_ only ever names a
      // folder made here. That matters because the destructor deletes it with all its contents.
      if (fs::create_directory(d, ec)) dir_ = d;
    }
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  std::string write(const char* name, const std::string& content) const {
    const fs::path p = dir_ / name;
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    if (!f) return {};
    const bool good = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail to reach the disk only then. An empty string reports the
    // failure.
    return std::fclose(f) == 0 && good ? p.string() : std::string();
  }

 private:
  fs::path dir_;
};

}  // namespace

// Works in three stages: load the probe under an Observer, merge its reads into rows while
// collecting every mismatch, then print. Problems are gathered rather than stopping at the first,
// and *markdown stays untouched unless there are none.
bool configurationReference(std::string* markdown, std::string* problems) {
  problems->clear();
  TempFolder dir;
  const std::vector<std::string> paths = {dir.ok() ? dir.write("main.ini", kProbe) : "",
                                          dir.ok() ? dir.write("default.ini", "") : "",
                                          dir.ok() ? dir.write("local.ini", "") : ""};
  if (paths[0].empty() || paths[1].empty() || paths[2].empty()) {
    *problems = "cannot write the probe configuration to a temporary folder\n";
    return false;
  }
  Observer seen(paths);
  std::string log;
  bool loaded = false;
  if (!runLoader(paths, &seen, &log, &loaded) || !loaded) {
    *problems = "the probe configuration does not load:\n" + log;
    return false;
  }

  std::size_t keyCount = 0, sectionCount = 0;
  const KeyDoc* docs = keyDocs(&keyCount);
  const SectionDoc* sections = sectionDocs(&sectionCount);
  // Keyed by the address of the description in the keyDocs table, so IP_0_TYPE and IP_1_TYPE share
  // a row when one pattern covers both.
  std::map<const KeyDoc*, Row> rows;
  // Keeps the sections in the order of their first read, which the sorted maps would lose.
  std::vector<std::string> sectionOrder;
  std::map<std::string, std::vector<const KeyDoc*>> bySection;
  std::set<std::string> undocumented;
  for (const KeyRead& r : seen.reads) {
    const KeyDoc* doc = nullptr;
    // The first match wins, so a description of one particular key must stand before a pattern
    // that also covers it.
    for (std::size_t i = 0; i < keyCount && !doc; ++i)
      if (equalsIgnoreCase(docs[i].section, r.section) && matches(docs[i].key, r.key)) doc = &docs[i];
    if (!doc) {
      // A key can be read once per file; the set reports it only once.
      if (undocumented.insert(r.section + " " + r.key).second)
        *problems += "[" + r.section + "] " + r.key + " is read but has no description in config/reference.cpp\n";
      continue;
    }
    auto [it, added] = rows.try_emplace(doc);
    Row& row = it->second;
    if (added) {
      row.doc = doc;
      row.kind = r.kind;
      if (bySection.find(doc->section) == bySection.end()) sectionOrder.push_back(doc->section);
      bySection[doc->section].push_back(doc);
    } else if (row.kind != r.kind) {
      *problems += "[" + r.section + "] " + doc->key + " is read with two different readers\n";
    }
    row.files.insert(r.file);
    // An overlay reads with the current value as its default; the key's own is the main file's.
    if (r.file == kMain) {
      // Keys sharing a row must agree on their default, as the table has one cell for it: 1 for
      // one number and 2 for another is reported as a problem.
      if (!row.defSet) {
        row.def = r.def;
        row.defSet = true;
      } else if (row.def != r.def) {
        *problems += "[" + r.section + "] " + doc->key + ": its keys have different defaults (" + row.def + ", " +
                     r.def + "): describe them one by one\n";
      }
    }
    // Looked up by the concrete key, not the pattern, and only after the load, so it does not
    // matter whether a clamp was reported before or after its read.
    const std::string id = r.section + "\n" + r.key;
    if (auto b = seen.clamps.find(id); b != seen.clamps.end()) {
      row.hasBounds = true;
      row.lo = b->second.first;
      row.hi = b->second.second;
    }
    if (auto l = seen.limits.find(id); l != seen.limits.end()) row.limit = l->second;
  }
  for (std::size_t i = 0; i < keyCount; ++i)
    if (rows.find(&docs[i]) == rows.end())
      *problems += std::string("[") + docs[i].section + "] " + docs[i].key +
                   " is described in config/reference.cpp but the loader never reads it\n";
  std::map<std::string, const char*> sectionText;
  for (std::size_t i = 0; i < sectionCount; ++i) sectionText[sections[i].section] = sections[i].text;
  for (const std::string& s : sectionOrder)
    if (!sectionText.count(s)) *problems += "section [" + s + "] has no description in config/reference.cpp\n";
  // The section with the empty name holds the introduction printed under the title, so it needs no
  // keys.
  for (const auto& [name, text] : sectionText)
    if (!bySection.count(name) && !name.empty())
      *problems += "section [" + name + "] is described but the loader reads no key of it\n";
  // The printing below relies on this exit: sectionText[s] would insert a null pointer for a
  // section without a description.
  if (!problems->empty()) return false;

  std::string& out = *markdown;
  out = "# Configuration reference\n\n"
        "<!-- Generated by `zrntelvo-check --reference` from the loader's own reads and the\n"
        "     descriptions in config/reference.cpp; edit those, then regenerate this file. -->\n\n";
  if (sectionText.count("")) out += std::string(sectionText[""]) + "\n\n";
  for (const std::string& s : sectionOrder) {
    out += "## " + s + "\n\n" + sectionText[s] + "\n\n";
    out += "| Key | Reader | Default | Range | Read from | Effect |\n|---|---|---|---|---|---|\n";
    for (const KeyDoc* doc : bySection[s]) {
      const Row& row = rows[doc];
      std::string def;
      if (row.kind == ReadKind::kText) def = row.def.empty() ? "(empty)" : "`" + row.def + "`";
      else if (row.kind == ReadKind::kReal) def = plain(std::strtod(row.def.c_str(), nullptr));
      else def = row.def;
      // No read from the main file means no default of the key's own to show.
      if (!row.defSet) def = "-";
      std::string range;
      // Joins the non-empty parts, for example "clamped to 0..255; at most 8 characters".
      auto addRange = [&](const std::string& part) {
        if (!part.empty()) range += (range.empty() ? "" : "; ") + part;
      };
      if (row.hasBounds) {
        // An upper bound this large stands for no upper limit, so only the lower one is described:
        // with lo 1 the cell reads "below 1 counts as 1".
        if (row.hi >= 1e30) addRange("below " + plain(row.lo) + " counts as " + plain(row.lo));
        else addRange("clamped to " + plain(row.lo) + ".." + plain(row.hi));
      }
      addRange(doc->range);
      if (row.limit) addRange("at most " + std::to_string(row.limit) + " characters");
      std::string files;
      if (row.files.count(kMain)) files = "main";
      if (row.files.count(kDefault)) files += ", default";
      if (row.files.count(kLocal)) files += ", local";
      out += "| `" + cell(doc->key) + "` | " + kindName(row.kind) + " | " + cell(def) + " | " + cell(range) +
             " | " + files + " | " + cell(doc->text) + " |\n";
    }
    out += "\n";
  }
  out += "## Findings\n\n"
         "What the loader finds wrong, each with a stable code: the log writes its line, a failed start "
         "names the first fatal one (`zrnGetLastStartError`), `zrntelvo-check` lists every one at its line "
         "(`--json` gives the code). A fatal finding fails the start with -1; a warning does not.\n\n"
         "| Code | Severity | What is wrong | Allowed | Hint |\n|---|---|---|---|---|\n";
  // Walks the enum by number, so the Fault values must run from 0 without gaps, with kCount last.
  for (int i = 0; i < static_cast<int>(Fault::kCount); ++i) {
    const FindingKind& k = faultKind(static_cast<Fault>(i));
    out += "| `" + std::string(k.code) + "` | " + (k.severity == Severity::kFatal ? "fatal" : "warning") + " | " +
           cell(k.message) + " | " + cell(k.allowed) + " | " + cell(k.hint) + " |\n";
  }
  return true;
}

}  // namespace zrn::check
