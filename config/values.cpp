/*
 * Reads typed values out of a parsed configuration file and converts their text. Each reader goes
 * through an observe helper, which tells the optional observer about the read, looks the key up
 * and notes its place for the log; the reader then converts the text or falls back to the default.
 * The conversions at the start of the public part also serve text that comes from lists. The
 * observer pointer is shared by the whole process, while the cache of real defaults belongs to
 * each thread.
 */
#include "config/values.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/log.h"
#include "core/records.h"

namespace zrn {
namespace {

// parseLeadingReal sizes its buffer from this limit, so a number that leadingRealLength accepts
// fits with its terminating null.
constexpr std::size_t kShortValue = 254;  // flags and reals examine this many characters

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool isSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A plain pointer without a lock: changing it while another thread reads settings would be a data
// race.
ReadObserver* gObserver = nullptr;  // set only while no load runs

// Tells the observer of the read, notes the key's place for the log, and looks it up: one
// lookup gives both the value and the line.
inline const std::string* observe(const IniFile& f, const char* section, const char* key, ReadKind kind,
                                  const char* def) {
  // Told before the lookup, so reads of absent keys are reported too.
  if (gObserver) gObserver->read(f, section, key, kind, def);
  const IniFile::Found found = f.lookup(section, key);
  notePlaceAt(f, section, key, found.line);
  return found.value;
}

// The same steps for a section already looked up, which saves finding it again for each key.
inline const std::string* observe(const SectionReads& s, const char* key, ReadKind kind, const char* def) {
  if (gObserver) gObserver->read(s.file, s.name, key, kind, def);
  const IniFile::Found found = s.file.lookup(s.section, key);
  notePlaceAt(s.file, s.name, key, found.line);
  return found.value;
}

// The default is printed only for an observer; without one the empty text goes unused, and readInt
// applies def itself.
const std::string* observeInt(const IniFile& f, const char* section, const char* key, int32_t def) {
  char text[16] = "";
  if (gObserver) std::snprintf(text, sizeof text, "%d", static_cast<int>(def));
  return observe(f, section, key, ReadKind::kInt, text);
}

// The value a default reads back as through its six-decimal text, so 0.1234567 comes back
// as 0.123457. A load asks for the same few defaults again and again: the last ones are kept.
float defaultThroughText(float def) {
  struct Kept {
    uint32_t bits;
    float value;
    bool used;
  };
  thread_local Kept kept[32] = {};
  const auto bits = std::bit_cast<uint32_t>(def);
  // The multiplication spreads the bits and the shift keeps the top 5, giving a slot from 0 to 31.
  // Two defaults that share a slot replace each other, which costs a new conversion but never a
  // wrong value, since the full bits are compared.
  Kept& k = kept[(bits * 2654435761u) >> 27];
  // The used mark tells an empty slot from a stored 0.0, whose bits are also 0.
  if (k.used && k.bits == bits) return k.value;
  char text[512];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(def));
  k = Kept{bits, narrowToFloat(parseLeadingReal(text)), true};
  return k.value;
}

}  // namespace

void notePlaceAt(const IniFile& f, const char* section, const char* key, int line) noexcept {
  LogPlace* p = logPlaceToNote();
  if (!p) return;
  copyText(p->file, sizeof p->file, f.path());
  copyText(p->section, sizeof p->section, section);
  copyText(p->key, sizeof p->key, key);
  p->line = line;
}

void notePlaceFile(const char* path) noexcept {
  LogPlace* p = logPlaceToNote();
  if (!p) return;
  copyText(p->file, sizeof p->file, path);
  // Section and key are cleared so that an earlier read's key is not blamed for a fault of the
  // file.
  p->section[0] = p->key[0] = '\0';
  p->line = 0;
}

void notePlaceKey(const char* section, const char* key) noexcept {
  LogPlace* p = logPlaceToNote();
  if (!p) return;
  p->file[0] = '\0';
  copyText(p->section, sizeof p->section, section);
  copyText(p->key, sizeof p->key, key);
  p->line = 0;
}

void notePlace(const IniFile& f, const char* section, const char* key) noexcept {
  // The line is searched for only when a place is wanted, so other calls skip that lookup.
  if (logPlaceToNote()) notePlaceAt(f, section, key, f.keyLine(section, key));
}

// "-12abc" gives -12 and "4294967297" wraps to 1. A leading plus or blank stops the scan at once
// and gives 0.
int32_t parseLeadingInt(std::string_view v) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && v[i] == '-') negative = true, ++i;
  uint32_t acc = 0;  // wraps modulo 2^32, as the platform's reader does
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) acc = acc * 10u + static_cast<uint32_t>(v[i] - '0');
  // Negating while unsigned keeps the wrap defined, so "-2147483648" gives the lowest int32_t
  // without signed overflow.
  if (negative) acc = 0u - acc;
  return static_cast<int32_t>(acc);
}

// Only measures; callers compare the result with the text's size to refuse trailing characters.
// Text beyond the limit is not counted.
std::size_t leadingRealLength(std::string_view v) noexcept {
  if (v.size() > kShortValue) v = v.substr(0, kShortValue);
  std::size_t i = 0;
  while (i < v.size() && isSpace(v[i])) ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;  // not a number; "inf", "nan" and hex forms are not numbers here
  // An exponent counts only when a digit follows: "2e-3" takes 4 characters, while "2e" and "2e+"
  // take 1.
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
    if (j < v.size() && v[j] >= '0' && v[j] <= '9') {
      while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
      i = j;
    }
  }
  return i;
}

double parseLeadingReal(std::string_view v) noexcept {
  const std::size_t i = leadingRealLength(v);
  if (i == 0) return 0.0;
  std::size_t start = 0;
  while (start < i && isSpace(v[start])) ++start;
  // strtod needs a terminated string, which a view does not promise. Copying just the measured
  // part also keeps it from reading "0x10" as hexadecimal: only "0" is passed on.
  char buf[kShortValue + 1];
  const std::size_t len = i - start;
  v.copy(buf, len, start);
  buf[len] = '\0';
  return std::strtod(buf, nullptr);
}

float narrowToFloat(double d) noexcept {
  // Out of float range is undefined for a plain conversion: saturate to infinity instead.
  if (d > static_cast<double>(FLT_MAX)) return HUGE_VALF;
  // NaN fails both comparisons and reaches the plain conversion, which keeps it NaN.
  if (d < -static_cast<double>(FLT_MAX)) return -HUGE_VALF;
  return static_cast<float>(d);
}

void setReadObserver(ReadObserver* observer) noexcept { gObserver = observer; }

// Only reports the bounds; the caller does the clamping.
void noteBounds(const char* section, const char* key, double lo, double hi) {
  if (gObserver) gObserver->bounds(section, key, lo, hi);
}

void noteTextLimit(const char* section, const char* key, std::size_t maxChars) {
  if (gObserver) gObserver->textLimit(section, key, maxChars);
}

int32_t readInt(const IniFile& f, const char* section, const char* key, int32_t def) {
  const std::string* v = observeInt(f, section, key, def);
  // A key present but empty gives def here, whereas readFlag then gives false and readReal 0.
  if (!v || v->empty()) return def;
  return parseLeadingInt(*v);
}

bool readFlag(const IniFile& f, const char* section, const char* key, bool def) {
  const std::string* v = observe(f, section, key, ReadKind::kFlag, def ? "true" : "false");
  if (!v) return def;
  std::string_view s(*v);
  // The whole text has to match, so "1", "yes" and "true x" are false even when def is true.
  return equalsIgnoreCase(s.substr(0, kShortValue), "true");
}

float readReal(const IniFile& f, const char* section, const char* key, float def) {
  char text[512] = "";
  if (gObserver) std::snprintf(text, sizeof text, "%f", static_cast<double>(def));
  const std::string* v = observe(f, section, key, ReadKind::kReal, text);
  if (v) return narrowToFloat(parseLeadingReal(*v));
  // An absent key gives the same float as a file that spells the default out with six decimals.
  return defaultThroughText(def);
}

std::string readText(const IniFile& f, const char* section, const char* key, const char* def) {
  const std::string* v = observe(f, section, key, ReadKind::kText, def ? def : "");
  // A null def counts as empty text, and a long default is cut to the same limit as a value from
  // the file.
  if (!v) return def ? std::string(def).substr(0, kMaxTextValue) : std::string();
  return v->substr(0, kMaxTextValue);
}

// The result points into the file's text or into def, so it must not outlive either.
std::string_view readTextView(const SectionReads& s, const char* key, const char* def) {
  const std::string* v = observe(s, key, ReadKind::kText, def ? def : "");
  if (!v) return def ? std::string_view(def).substr(0, kMaxTextValue) : std::string_view();
  return std::string_view(*v).substr(0, kMaxTextValue);
}

}  // namespace zrn
